// SPDX-License-Identifier: GPL-3.0-or-later
// set_develop and the develop write: values read back by exiftool, one browser undo step per
// photo (its name, and its undo restoring the sidecar's bytes), the all-or-nothing refusal, a
// read-only share and a failed write among the photos, an open photo written through the editor.
#include "editor/mcp_develop_write.h"
#include "tests/mcp/develop_test_support.h"
#include "xmp/sidecar_manager.h"
#include "xmp/undo_store.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using pm::mcp::ToolResult;
using vxjson::JsonValue;

// Calls set_develop on two temporary photos and checks the reply, the sidecars on disk and the
// recorded undo steps against each other. SetUp gives both photos a sidecar and routes undo steps
// into gestures; a test then builds arguments with setArgs, calls the tool, reads tags with exif
// and may put the old bytes back with undo. Bad arguments stop the whole call before a write,
// whereas a write that fails later costs just its own photo. A photo open in the editor takes
// another path and leaves no step in gestures. The last test needs no fixture and checks the
// merging of a change set by itself.
class DevelopSetTest : public develop_test::DevelopToolsTest {
protected:
  // The two start values differ (10 and 20), so the sidecars differ too and a restore into the
  // wrong file would be noticed.
  void SetUp() override {
    DevelopToolsTest::SetUp();
    recordUndoSteps(store, gestures);
    other = dir + "/b.jpg";
    ASSERT_TRUE(pm::test::writeFile(other, "x"));
    writeDevelop(photo, {{"cr.adj.3", ns::Any(10.0)}});
    writeDevelop(other, {{"cr.adj.3", ns::Any(20.0)}});
  }
  // The undo opener and the read-only folders are process-wide. Left in place, the opener would
  // refer to a destroyed store and the folders would go on refusing writes in later tests.
  void TearDown() override {
    pm::xmp::setUndoTransactionOpener(nullptr);
    pm::xmp::setReadOnlySharedFolders({}, {});
    DevelopToolsTest::TearDown();
  }
  // The fields are the text of a JSON object, to which the paths are added after parsing; this way
  // a case can be written as one literal and paths need no escaping.
  JsonValue setArgs(std::vector<std::string> paths, const std::string& fields) {
    JsonValue a;
    EXPECT_TRUE(vxjson::parse(fields, &a)) << fields;
    JsonValue list = JsonValue::array();
    for (const std::string& p : paths) list.push(JsonValue::fromString(p));
    a.set("paths", std::move(list));
    return a;
  }
  // Reads the tag with a separate program, so a mistake shared by our own writer and reader cannot
  // hide. With -s3 exiftool prints the bare value and a newline, hence "0.5\n" in the checks. It
  // has to be installed where the tests run.
  std::string exif(const std::string& sidecar, const std::string& tag) {
    std::string out;
    EXPECT_EQ(pm::test::run({"exiftool", "-s3", "-XMP-crs:" + tag, sidecar}, &out), 0) << out;
    return out;
  }
  // Restores the state saved before the write straight from the store, without the browser's undo
  // stack, so a test may undo the gestures in whatever order it likes.
  void undo(const pm::xmp::SidecarUndoGesture& g) {
    for (const pm::xmp::SidecarUndoChange& change : g.changes) {
      std::string error;
      EXPECT_TRUE(store.restore(change.before, change.sidecarPath, &error)) << error;
    }
  }
  pm::xmp::SidecarUndoStore store{pm::test::makeTempDir("set-undo")};
  std::vector<pm::xmp::SidecarUndoGesture> gestures;
  std::string other;
};

TEST_F(DevelopSetTest, EachPhotoGetsOneWriteAndOneUndoStep) {
  const std::string aBefore = pm::test::readFile(dir + "/a.xmp"),
                    bBefore = pm::test::readFile(dir + "/b.xmp");
  ToolResult r =
      call("set_develop", setArgs({photo, other}, R"({"slots": {"Exposure2012": 0.5, "Temperature": 40}})"));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r), "Develop changed on 2 photos (a.jpg, b.jpg): one write and one undo step each.");
  // The second content item is a JSON array with an entry for each photo, in the order of the
  // paths given.
  const JsonValue entries = json(r);
  ASSERT_EQ(entries.elements.size(), 2u);
  // Two fields changed and no undo_name was given, so the step gets the general name; the cases
  // further down cover one field and a given name.
  EXPECT_EQ(entries.elements[0].getString("undo"), "Change");
  EXPECT_EQ(entries.elements[0].getString("through"), "sidecar");
  EXPECT_EQ(entries.elements[0].find("changed")->elements.size(), 2u);
  for (const char* sidecar : {"/a.xmp", "/b.xmp"}) {
    // The value is stored as plain 0.5. The Temperature slot comes back under another tag,
    // IncrementalTemperature.
    EXPECT_EQ(exif(dir + sidecar, "Exposure2012"), "0.5\n") << sidecar;
    EXPECT_EQ(exif(dir + sidecar, "IncrementalTemperature"), "40\n") << sidecar;
  }
  ASSERT_EQ(gestures.size(), 2u);
  EXPECT_EQ(gestures[0].title, "Change");
  ASSERT_EQ(gestures[0].changes.size(), 1u);
  EXPECT_EQ(gestures[0].changes[0].photoPath, photo);
  EXPECT_EQ(gestures[1].changes[0].photoPath, other);
  // Compared byte for byte, so the undo has to bring back the file itself and not merely equal
  // develop values.
  undo(gestures[1]);
  EXPECT_EQ(pm::test::readFile(dir + "/b.xmp"), bBefore);
  undo(gestures[0]);
  EXPECT_EQ(pm::test::readFile(dir + "/a.xmp"), aBefore);

  // The undo step's name: the one field changed, else `undo_name` (a number as its text).
  const struct {
    const char* fields;
    const char* undo;
  } names[] = {{R"({"slots": {"Exposure2012": 1}})", "Exposure2012"},
               {R"({"slots": {"Exposure2012": 2}, "undo_name": 5})", "5"}};
  // The cases build on each other: exposure goes to 1 and then to 2, so both are real changes. The
  // call after the loop asks for 2 again and therefore finds nothing to do.
  for (const auto& c : names) {
    r = call("set_develop", setArgs({photo}, c.fields));
    ASSERT_FALSE(r.isError) << text(r);
    EXPECT_EQ(json(r).elements[0].getString("undo"), c.undo);
    EXPECT_EQ(gestures.back().title, c.undo);
  }
  // Already so: nothing written, no step, not an error.
  const size_t steps = gestures.size();
  r = call("set_develop", setArgs({photo}, R"({"slots": {"Exposure2012": 2}})"));
  EXPECT_FALSE(r.isError);
  EXPECT_EQ(text(r), "Develop changed on 0 photos (the values were already so, or nothing was asked).");
  // The photo still gets its entry, with an empty list of changes.
  EXPECT_EQ(json(r).elements[0].find("changed")->elements.size(), 0u);
  EXPECT_EQ(gestures.size(), steps);
}

TEST_F(DevelopSetTest, ARefusalOnAnyPhotoWritesNothing) {
  const std::string aBefore = pm::test::readFile(dir + "/a.xmp");
  const std::string clip = dir + "/clip.mp4";
  ASSERT_TRUE(pm::test::writeFile(clip, "x"));
  const struct {
    std::vector<std::string> paths;
    const char* fields;
    const char* refusal;
  } cases[] = {
      {{photo, clip},
       R"({"slots": {"Exposure2012": 1}})",
       "set_develop refused (nothing written): clip.mp4 — The editor does not open videos or audio files."},
      {{photo, other},
       R"({"slots": {"Exposure2012": 9}})",
       "set_develop refused (nothing written): slots.Exposure2012 (Exposure, slot 0) = 9 is outside -5…5."},
      {{photo, dir + "/gone.jpg"}, R"({"slots": {"Exposure2012": 1}})", nullptr},
  };
  // The good photo comes first in each case, so a tool that checked and wrote photo by photo would
  // already have changed a.xmp when it met the problem. A null refusal means that the wording for
  // a missing file is not fixed here, just the error.
  for (const auto& c : cases) {
    const ToolResult r = call("set_develop", setArgs(c.paths, c.fields));
    EXPECT_TRUE(r.isError);
    if (c.refusal) {
      EXPECT_EQ(text(r), c.refusal);
    }
  }
  EXPECT_EQ(pm::test::readFile(dir + "/a.xmp"), aBefore);
  EXPECT_TRUE(gestures.empty());
}

TEST_F(DevelopSetTest, AReadOnlyShareOrAFailedWriteFailsThatPhotoOnly) {
  const std::string shared = pm::test::makeTempDir("set-shared");
  const std::string locked = shared + "/c.jpg";
  ASSERT_TRUE(pm::test::writeFile(locked, "x"));
  // Only c.jpg lies in this folder. The share is not among the refusals that stop the call: a.jpg
  // is written and the reply names c.jpg as failed.
  pm::xmp::setReadOnlySharedFolders({shared}, {});
  ToolResult r = call("set_develop", setArgs({photo, locked}, R"({"slots": {"Exposure2012": 1}})"));
  EXPECT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r),
            "Develop changed on 1 photo (a.jpg): one write and one undo step each. Failed: c.jpg: “c.jpg” is "
            "in a folder shared with you as read-only. Ask the owner for editing access.");

  // Now the single photo asked for fails at its temporary file. With no photo changed the result
  // is an error, unlike the call above, where one of two succeeded.
  pm::setAtomicWriteFaultHook(develop_test::failEveryCreate);
  r = call("set_develop", setArgs({other}, R"({"slots": {"Exposure2012": 1}})"));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(
      text(r).rfind("Develop changed on 0 photos (the values were already so, or nothing was asked). Failed: "
                    "b.jpg: ",
                    0),
      0u)
      << text(r);
  pm::setAtomicWriteFaultHook(nullptr);
  // The log has the full path and has it once, so a failure is not reported twice on its way up.
  EXPECT_EQ(logCount("DEVELOP (MCP): " + other + " not written: "), 1u);
}

TEST_F(DevelopSetTest, AnOpenPhotoIsChangedThroughTheEditor) {
  // The map is filled before opening so that the editor starts from the develop that SetUp wrote.
  sidecars[photo] = pm::editor::developFromSidecar(pm::editor::readSidecarText(photo));
  openInEditor(photo);
  const ToolResult r = call("set_develop", setArgs({photo}, R"({"slots": {"Exposure2012": 0.75}})"));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(json(r).elements[0].getString("through"), "editor");
  // Exposure2012 is slot 0, so the value shows up as cr.adj.0 in the controller's own develop.
  EXPECT_EQ(controller_test::Controller::existing()->develop.get("cr.adj.0").doubleValue(), 0.75);
  EXPECT_TRUE(gestures.empty()) << "the editor's history has the step, the browser's undo none";
}

TEST(DevelopChangeSet, OnlyDevelopKeysOfPlainValuesApply) {
  ns::Dict develop{{"cr.a", ns::Any(1.0)}, {"cr.b", ns::Any(2.0)}, {"other", ns::Any(3.0)}};
  JsonValue changes;
  // Null removes a key (cr.a). Text, booleans and numbers are set, under cr. as well as for
  // pm.chain. An array or object is skipped, so cr.b keeps 2 and cr.e never appears; "other" is no
  // develop key and keeps 3 although 9 was asked.
  ASSERT_TRUE(vxjson::parse(R"({"cr.a": null, "cr.c": "t", "cr.d": true, "pm.chain": "[]", "other": 9,
                                "cr.b": [1], "cr.e": {"x": 1}, "cr.f": 0.5})",
                            &changes));
  const ns::Dict out = pm::editor::mcp::applyChangeSet(develop, changes);
  EXPECT_FALSE(out.contains("cr.a"));
  EXPECT_EQ(out.get("cr.b").doubleValue(), 2);
  EXPECT_EQ(out.get("cr.c").text, "t");
  EXPECT_EQ(out.get("cr.d").kind, ns::Any::Kind::Bool);
  EXPECT_EQ(out.get("pm.chain").text, "[]");
  EXPECT_EQ(out.get("other").doubleValue(), 3);
  EXPECT_FALSE(out.contains("cr.e"));
  EXPECT_EQ(out.get("cr.f").doubleValue(), 0.5);
  // The input still has its three keys: the changes go into a copy. Changes that are not a JSON
  // object give back an equal develop.
  EXPECT_EQ(develop.size(), 3u);
  EXPECT_EQ(pm::editor::mcp::applyChangeSet(develop, JsonValue::array()), develop);
}

} // namespace
