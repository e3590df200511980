// SPDX-License-Identifier: GPL-3.0-or-later
// The library confinement of tool arguments: a table of paths inside and outside a library of
// one folder, a single-photo favourite and an export folder, with links in and out.
#include "mcp/args.h"
#include "mcp/confinement.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace pm::mcp {
namespace {

namespace fs = std::filesystem;

// The library's rule, stated once after a list of refused paths.
const std::string kRule =
    "An assistant acts only on photos and folders inside a favourite, the folder open in the "
    "browser or a folder opened in it.";

// Builds three sibling folders under one temporary root: the library, an export folder and an
// outside folder holding one favourite photo. Each test asks about paths in this tree, with links
// crossing the border in both name and target.
class Confinement : public ::testing::Test {
protected:
  void SetUp() override {
    root = pm::test::makeTempDir("confine");
    library = root + "/library";
    outside = root + "/outside";
    exports = root + "/exports";
    for (const std::string& d : {library + "/sub", outside, exports}) fs::create_directories(d);
    for (const std::string& f : {library + "/a.jpg", library + "/sub/b.dng", library + "/notes.txt",
                                 outside + "/c.jpg", outside + "/single.png"})
      ASSERT_TRUE(pm::test::writeFile(f, "x"));
    // Four links with names inside the library: out.jpg and door lead outside, in.jpg stays
    // inside, and passwd.jpg has a photo's name but a target without one.
    fs::create_symlink(outside + "/c.jpg", library + "/out.jpg");
    fs::create_symlink(library + "/a.jpg", library + "/in.jpg");
    fs::create_symlink(outside, library + "/door");
    fs::create_symlink("/etc/passwd", library + "/passwd.jpg");
    // The source is a callback that reads the fixture's members through this, so TearDown has to
    // replace it before the fixture is gone.
    setLibraryRootsSource([this] {
      LibraryRoots roots;
      roots.folders = {library};
      // A photo root covers that one file and not its folder: single.png is taken while c.jpg
      // beside it is refused.
      roots.photos = {outside + "/single.png"};
      // A destination may receive new files but is not readable as a library folder, so exports
      // passes as a destination and is refused as a folder.
      roots.destinations = {exports};
      return roots;
    });
  }
  void TearDown() override { test::useTemporaryFolderAsLibrary(); }

  std::string root, library, outside, exports;
};

// Photos are judged by the name a link leads to: passwd.jpg is refused for its kind despite its
// extension. The contents play no part, since every file written here holds just "x". For
// /etc/passwd the kind is reported, not the location.
TEST_F(Confinement, TakesOnlyPhotosAndFoldersOfTheLibrary) {
  struct Case {
    std::string path;
    PathUse use;
    std::string refusal; // empty: taken; else a part of the refusal
  };
  const std::vector<Case> cases = {
      {library + "/a.jpg", PathUse::photo, ""},
      {library + "/sub/b.dng", PathUse::photo, ""},
      {library + "/in.jpg", PathUse::photo, ""},
      {library, PathUse::folder, ""},
      {library + "/sub", PathUse::photoOrFolder, ""},
      {outside + "/single.png", PathUse::photo, ""},
      {exports, PathUse::destination, ""},
      {library + "/sub", PathUse::destination, ""},
      {library + "/out.jpg", PathUse::photo, "it leads to " + outside + "/c.jpg, outside the library"},
      {library + "/door/c.jpg", PathUse::photo, "outside the library"},
      {library + "/door", PathUse::folder, "outside the library"},
      {library + "/passwd.jpg", PathUse::photo, "not a photo of a kind the browser lists"},
      {outside + "/c.jpg", PathUse::photo, "outside the library"},
      {outside, PathUse::destination, "new files go only into"},
      {exports, PathUse::folder, "outside the library"},
      {"/etc/passwd", PathUse::photo, "not a photo of a kind the browser lists"},
      {"/etc", PathUse::folder, "outside the library"},
      {library + "/notes.txt", PathUse::photo, "not a photo of a kind the browser lists"},
      {library + "/sub", PathUse::photo, "a folder, not a photo"},
      {library + "/a.jpg", PathUse::folder, "not a folder"},
      {library + "/gone.jpg", PathUse::photo, "no such file"},
      {library + "/gone", PathUse::folder, "no such file or folder"},
  };
  for (const Case& c : cases) {
    const std::string refusal = confinementRefusal(c.path, c.use);
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, "") << c.path;
    } else {
      // A refusal opens with the path as it was given, even when a link leads elsewhere; the
      // reason follows and is matched in part.
      EXPECT_EQ(refusal.rfind("Refused " + c.path + ": ", 0), 0u) << c.path << ": " << refusal;
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.path << ": " << refusal;
    }
  }
}

TEST_F(Confinement, ResolvedListsAndSingleArgumentsAreHeldToTheLibrary) {
  // ".." is resolved before the check, ~ and file URLs as everywhere.
  std::string why;
  EXPECT_FALSE(confinedPath(library + "/../outside/c.jpg", PathUse::photo, &why));
  // The path named is the one with ".." already resolved, so library/../outside/c.jpg cannot pass
  // on the strength of its beginning.
  EXPECT_EQ(why.rfind("Refused " + outside + "/c.jpg: ", 0), 0u) << why;
  EXPECT_EQ(confinedPath("file://" + library + "/a.jpg", PathUse::photo, &why), library + "/a.jpg");
  EXPECT_FALSE(confinedPath("relative.jpg", PathUse::photo, &why));

  vxjson::JsonValue given = vxjson::JsonValue::object();
  vxjson::JsonValue list = vxjson::JsonValue::array();
  for (const std::string& p : {library + "/a.jpg", std::string("/etc/passwd"), library + "/out.jpg"})
    list.push(vxjson::JsonValue::fromString(p));
  given.set("paths", std::move(list));
  const PathList resolved = resolvePaths(Args(given), "paths", true);
  // One refused path does not sink the call: the good one is kept, and the others are gathered in
  // problem with their reasons, followed by the rule once.
  EXPECT_EQ(resolved.paths, std::vector<std::string>{library + "/a.jpg"});
  EXPECT_EQ(resolved.problem, "Refused: /etc/passwd (not a photo of a kind the browser lists); " + library +
                                  "/out.jpg (it leads to " + outside + "/c.jpg, outside the library). " +
                                  kRule);
}

TEST_F(Confinement, TheSelectionIsHeldToTheLibraryEachTimeAToolActsOnIt) {
  // A link that leads inside when it is selected, and out of the library by the time a tool acts.
  const std::string swing = library + "/swing.jpg";
  fs::create_symlink(library + "/a.jpg", swing);
  std::vector<std::string> selected = {swing};
  std::string remembered = swing;
  // The callbacks hold references to the local variables, so the test can change the selection
  // later without installing a new source.
  setSelectionSource({[&] { return selected; }, [&] { return remembered; }, [] { return true; }});
  struct SelectionGuard {
    // Clears the source even if the test leaves early. The guard is declared after the variables
    // the callbacks refer to, so it is destroyed before them.
    ~SelectionGuard() { setSelectionSource({}); }
  } guard;
  std::string refusal;
  // Without a paths argument the selection is used. This first pass must succeed, so that the
  // refusal below can come only from the changed link.
  EXPECT_EQ(resolvePaths(Args(), "paths", true).paths, selected);
  EXPECT_EQ(focusedPhoto(&refusal), swing);

  // The selected path stays the same text and just its target changes, so a result remembered from
  // the first check would wrongly let it through.
  fs::remove(swing);
  fs::create_symlink(outside + "/c.jpg", swing);
  PathList list = resolvePaths(Args(), "paths", true);
  EXPECT_TRUE(list.fromSelection);
  EXPECT_TRUE(list.paths.empty());
  // A single refused path has its own wording, with the rule in brackets; several are joined by
  // semicolons as in the list further down.
  EXPECT_EQ(list.problem, "Refused " + swing + ": it leads to " + outside + "/c.jpg, outside the library (" +
                              confinementRule(PathUse::photo) + ").");
  EXPECT_EQ(focusedPhoto(&refusal), "");
  EXPECT_EQ(refusal, list.problem);

  // Of a selection of several, the photos the library holds stay and every other is named once.
  selected = {library + "/a.jpg", library + "/out.jpg", swing, library + "/gone.jpg"};
  remembered = library + "/a.jpg";
  list = resolvePaths(Args(), "paths", true);
  EXPECT_EQ(list.paths, std::vector<std::string>{library + "/a.jpg"});
  EXPECT_EQ(list.problem, "Refused: " + library + "/out.jpg (it leads to " + outside +
                              "/c.jpg, outside the library); " + swing + " (it leads to " + outside +
                              "/c.jpg, outside the library); " + library + "/gone.jpg (no such file). " +
                              kRule);
  // The focused photo is checked apart from the rest of the selection, so the three refused
  // neighbours do not affect it, and the refusal left by the earlier call is emptied.
  EXPECT_EQ(focusedPhoto(&refusal), library + "/a.jpg");
  EXPECT_EQ(refusal, "");
}

TEST_F(Confinement, NothingIsTakenWithoutALibrary) {
  // Empty roots stand for no library at all. a.jpg, which the table above accepts, must now be
  // refused: the absence of roots means nothing is allowed, not that there is no limit.
  setLibraryRootsSource([] { return LibraryRoots{}; });
  EXPECT_NE(confinementRefusal(library + "/a.jpg", PathUse::photo), "");
}

} // namespace
} // namespace pm::mcp
