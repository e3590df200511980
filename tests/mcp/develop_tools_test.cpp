// SPDX-License-Identifier: GPL-3.0-or-later
// The develop family's frame: photo arguments with the grid's selection as the default, the
// selection note, and the resource URIs.
#include "mcp/develop_family.h"
#include "mcp/develop_tools.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace pm::mcp {
namespace {

using vxjson::JsonValue;

// Checks how the family turns a call into photos: from arguments, from the grid's selection or
// from a resource URI. Arguments come from JSON text through this helper, and SelectionGuard
// stands in for the grid while it is in scope. Explicit paths win and bring no note; without them
// the selection is used and the reply has to say so. Tool names and the browser's readiness are
// checked through DevelopTools, without a real photo or editor.
Args developArgs(const std::string& text) {
  JsonValue v;
  EXPECT_TRUE(vxjson::parse(text, &v)) << text;
  return Args(v);
}

// Installs a fixed selection for its lifetime. The destructor puts in an empty source and not the
// former one, so guards must not be nested: the inner one's end would also clear the outer one's
// selection.
struct SelectionGuard {
  explicit SelectionGuard(std::vector<std::string> selected) {
    SelectionSource source;
    source.commandTargets = [selected] { return selected; };
    source.rememberedImage = [] { return std::string(); };
    source.browserRunning = [] { return true; };
    setSelectionSource(std::move(source));
  }
  ~SelectionGuard() { setSelectionSource({}); }
};

TEST(DevelopFrame, PhotoArgumentsAndTheSelection) {
  const std::string dir = pm::test::makeTempDir("develop-frame");
  // The space in the name is there for the file URL below, which has to arrive with %20 decoded.
  const std::string photo = dir + "/a b.jpg";
  ASSERT_TRUE(pm::test::writeFile(photo, "x"));
  {
    SelectionGuard none({});
    // One relative path refuses the whole list, although the other one is good. The last argument
    // tells whether the tool takes one photo (true) or many (false), and also chooses between
    // `path` and `paths` in the messages.
    const PathList mixed = resolvePhotoPaths(developArgs(R"({"paths": [")" + photo + R"(", "rel.jpg"]})"), false);
    EXPECT_EQ(mixed.problem, "Refused: rel.jpg (not an absolute path).");
    EXPECT_EQ(resolvePhotoPaths(developArgs(R"({"path": ")" + dir + R"("})"), true).problem,
              test::refusedPath(dir, "a folder, not a photo"));
    const PathList url = resolvePhotoPaths(developArgs(R"({"path": "file://)" + dir + R"(/a%20b.jpg"})"), true);
    EXPECT_EQ(url.problem, "");
    ASSERT_EQ(url.paths.size(), 1u);
    EXPECT_EQ(url.paths[0], photo);
    // The path was given, so there is no selection to mention. The last check of this block
    // expects the same silence when the selection was needed but empty.
    EXPECT_EQ(selectionNoteIfUsed(url), "");
    EXPECT_EQ(resolvePhotoPaths(developArgs("{}"), true).problem,
              "no `path` given and no photo selected in the grid — pass a path (absolute or ~), or select a photo.");
    EXPECT_EQ(resolvePhotoPaths(developArgs("{}"), false).problem,
              "no `paths` given and no photo selected in the grid — pass paths (absolute or ~), or select a photo.");
    EXPECT_EQ(selectionNoteIfUsed(resolvePhotoPaths(developArgs("{}"), false)), "");
  }
  std::vector<std::string> eight;
  for (int i = 1; i <= 8; ++i) {
    eight.push_back(dir + "/p" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(pm::test::writeFile(eight.back(), "x"));
  }
  SelectionGuard selected(eight);
  const PathList list = resolvePhotoPaths(developArgs("{}"), false);
  EXPECT_EQ(list.paths, eight);
  // Six names are written out and the rest counted: 8 - 6 = 2 more.
  EXPECT_EQ(selectionNoteIfUsed(list),
            "No paths given: used the 8 selected photos (p1.jpg, p2.jpg, p3.jpg, p4.jpg, p5.jpg, p6.jpg and 2 more).");
  // A tool for one photo gets one path even though eight are selected, and the note gives that
  // path in full.
  const PathList one = resolvePhotoPaths(developArgs("{}"), true);
  ASSERT_EQ(one.paths.size(), 1u);
  EXPECT_EQ(selectionNoteIfUsed(one), "No path given: used the selected photo " + one.paths[0] + ".");
}

TEST(DevelopFrame, DispatchByName) {
  DevelopTools tools;
  EXPECT_STREQ(tools.family(), "develop");
  int responded = 0;
  const Respond respond = [&](ToolResult) { ++responded; };
  // A name outside the family is not handled, whatever the browser's state.
  setDevelopBrowserRunning([] { return false; });
  // The name is looked at before the browser's state: with the browser down these two are still
  // passed on as not handled, and do not get the message about the window. The match is
  // case-sensitive.
  EXPECT_EQ(tools.call("Get_Develop", developArgs("{}"), respond).kind, Outcome::Kind::notHandled);
  EXPECT_EQ(tools.call("render", developArgs("{}"), respond).kind, Outcome::Kind::notHandled);
  for (const char* name : {"describe_develop", "get_develop", "set_develop", "reset_develop", "auto_white_balance",
                           "copy_develop", "paste_develop", "presets", "develop_history", "masks", "negative"}) {
    // The arguments are empty, yet the answer is about the window, so readiness comes before the
    // checks on arguments.
    const Outcome o = tools.call(name, developArgs("{}"), respond);
    ASSERT_EQ(o.kind, Outcome::Kind::answered) << name;
    EXPECT_TRUE(o.result.isError) << name;
    ASSERT_EQ(o.result.content.size(), 1u) << name;
    EXPECT_EQ(o.result.content[0].text, "Plovermark's window is not ready yet: try again in a moment.") << name;
  }
  setDevelopBrowserRunning({});
  // An outcome that is answered carries its result itself; calling respond as well would answer
  // twice.
  EXPECT_EQ(responded, 0);
  // The family's resources are get_develop calls; other URIs are left to the other families.
  std::string tool;
  JsonValue args;
  ASSERT_TRUE(tools.readResource("plovermark://photo/%2Fp%2Fa.jpg/xmp", &tool, &args));
  EXPECT_EQ(tool, "get_develop");
  EXPECT_EQ(args.getString("path"), "/p/a.jpg");
  EXPECT_FALSE(tools.readResource("plovermark://photo//develop", &tool, &args));
}

TEST(DevelopFrame, ResourceUris) {
  std::string tool;
  JsonValue args;
  // The path is percent-decoded, and the last part of the URI picks the detail: xmp stays "xmp",
  // while develop becomes "full".
  ASSERT_TRUE(developResourceCall("plovermark://photo/%2Fphotos%2Fa%20b.dng/xmp", tool, args));
  EXPECT_EQ(tool, "get_develop");
  EXPECT_EQ(args.getString("path"), "/photos/a b.dng");
  EXPECT_EQ(args.getString("detail"), "xmp");
  // A path with plain slashes works too: what lies between "photo/" and the last "/develop" is
  // /photos/a.jpg.
  ASSERT_TRUE(developResourceCall("plovermark://photo//photos/a.jpg/develop", tool, args));
  EXPECT_EQ(args.getString("path"), "/photos/a.jpg");
  EXPECT_EQ(args.getString("detail"), "full");
  // Here nothing is left between those two, and an empty path is refused. The other two fail on an
  // unknown last part and on a URI that does not start with photo.
  EXPECT_FALSE(developResourceCall("plovermark://photo//develop", tool, args));
  EXPECT_FALSE(developResourceCall("plovermark://photo/%2Fa.jpg/thumbnail", tool, args));
  EXPECT_FALSE(developResourceCall("plovermark://folder/%2Fa/develop", tool, args));
}

} // namespace
} // namespace pm::mcp
