// SPDX-License-Identifier: GPL-3.0-or-later
// The browser undo keeps one history in the order of the user's steps: a gesture that commits
// late (a rotation waits for its cached levels) goes below the steps taken after it began, and
// the steps of a photo follow it when it is renamed. Sidecars written by exiftool, renames by the
// file operations, the Trash in the test's XDG_DATA_HOME.
#include "tests/browser/services/undo_fixture.h"

#include "foundation/path.h"
#include "xmp/sidecar_edits.h"

namespace pm::browser::undotest {
namespace {

namespace fs = std::filesystem;

// History order comes from when a gesture began, not when it committed. Undo leaves a sidecar
// alone if its bytes differ from what the gesture left, so with "Rotate" on top the first undo
// would find A's rated bytes and refuse that file.
TEST_F(UndoTest, AGestureThatCommitsLateGoesBelowTheStepsAfterIt) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  const std::string a = photo("A", 1);
  const std::string b = photo("B", 1);
  const std::string plainA = keep(sidecarOf(a), "A.xmp");
  const std::string plainB = keep(sidecarOf(b), "B.xmp");

  // The rotation writes its sidecars at once and commits when its levels are done.
  std::shared_ptr<pm::xmp::SidecarUndoTransaction> rotation = pm::xmp::beginUndoTransaction("Rotate");
  ASSERT_NE(rotation, nullptr);
  for (const std::string& p : {a, b}) {
    // Capture has to precede the write, since it records the bytes that undo later puts back.
    rotation->capture(p);
    ASSERT_EQ(pm::xmp::writeOrientation(6, p).status, pm::xmp::kWriteOk);
  }
  // Taken between the two gestures: these are the bytes that undoing only the rating must bring
  // back.
  const std::string turnedA = keep(sidecarOf(a), "A6.xmp");
  rate({a}, 4, "Set Rating"); // meanwhile the photo is rated
  const std::string ratedA = keep(sidecarOf(a), "A64.xmp");
  const std::string turnedB = keep(sidecarOf(b), "B6.xmp");
  // rate() has already pumped, so "Set Rating" is registered by now and this commit arrives
  // second, yet must be placed beneath it.
  rotation->commit();
  pump();

  EXPECT_EQ(detail::undoTitle(), "Set Rating");
  ASSERT_TRUE(detail::undo());
  EXPECT_TRUE(same(sidecarOf(a), turnedA));
  EXPECT_EQ(detail::undoTitle(), "Rotate");
  ASSERT_TRUE(detail::undo());
  EXPECT_TRUE(same(sidecarOf(a), plainA));
  EXPECT_TRUE(same(sidecarOf(b), plainB));
  EXPECT_FALSE(detail::canUndo());
  EXPECT_EQ(countInLog("changed after the gesture"), 0) << logSinceStart();

  EXPECT_EQ(detail::redoTitle(), "Rotate");
  // Redo runs oldest first: "Rotate" takes A from plain to turned, and only then do its bytes
  // match what "Set Rating" started from.
  ASSERT_TRUE(detail::redo());
  ASSERT_TRUE(detail::redo());
  EXPECT_TRUE(same(sidecarOf(a), ratedA));
  EXPECT_TRUE(same(sidecarOf(b), turnedB));
  EXPECT_EQ(beeps, 0);
}

TEST_F(UndoTest, TheStepsOfARenamedPhotoFollowItsNewName) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  struct Case {
    const char* what;
    std::function<void(const std::string& photo)> step;
  };
  const Case cases[] = {
      {"a rating", [&](const std::string& p) { rate({p}, 4, "Set Rating"); }},
      {"a reset that deleted the sidecar",
       [&](const std::string& p) {
         // deleteSidecars takes no transaction, so the thread's capture routes the deletion into
         // this one. The previous capture is put back before the commit so that later writes on
         // this thread are not gathered here.
         auto reset = pm::xmp::beginUndoTransaction("Reset XMP Metadata");
         pm::xmp::SidecarUndoTransaction* previous = pm::xmp::setThreadUndoCapture(reset.get());
         EXPECT_EQ(pm::xmp::deleteSidecars(p).deleted, 1);
         pm::xmp::restoreThreadUndoCapture(previous);
         reset->commit();
         pump();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    detail::resetUndoForTesting();
    detail::undoInstall();
    // Moving the log start makes the count of one "follow" line below apply to this case alone.
    logStart = logSize();
    dir = pm::test::makeTempDir("renamed");
    const std::string p = photo("IMG_1", 2);
    const std::string before = keep(sidecarOf(p), "before.xmp");
    c.step(p);
    ASSERT_TRUE(detail::canUndo());
    // True after the rating, false after the reset. In the reset case the rename has no sidecar to
    // carry along, so undo must create Beach.xmp purely from the path held in the step.
    const bool sidecarAfterStep = fs::exists(sidecarOf(p));
    const std::string stepped = sidecarAfterStep ? keep(sidecarOf(p), "stepped.xmp") : std::string();

    const fileops::RenameResult renamed = fileops::renameFile(p, "Beach");
    ASSERT_EQ(renamed.code, fileops::kRenamed) << renamed.message;
    const std::string beach = dir + "/Beach.xmp";
    EXPECT_EQ(countInLog("undo: 1 step(s) follow IMG_1.jpg to its new name Beach.jpg"), 1);

    ASSERT_TRUE(detail::undo());
    EXPECT_FALSE(fs::exists(dir + "/IMG_1.xmp")) << "nothing is written beside the old name";
    ASSERT_TRUE(fs::exists(beach));
    EXPECT_TRUE(same(beach, before));
    ASSERT_TRUE(detail::redo());
    // Redoing the reset must delete the sidecar under its new name, while redoing the rating must
    // leave one there.
    EXPECT_EQ(fs::exists(beach), sidecarAfterStep);
    if (sidecarAfterStep) {
      EXPECT_TRUE(same(beach, stepped));
    }
    EXPECT_EQ(beeps, 0);
  }
}

TEST_F(UndoTest, ACreatedFileRenamedAfterwardsStillGoesToTheTrash) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  const std::string alias = photo("A copy", 3);
  // Read into memory now, because the rename and then the Trash take the files away from these
  // paths.
  const std::string photoBytes = pm::test::readFile(alias);
  const std::string sidecarBytes = pm::test::readFile(sidecarOf(alias));
  detail::noteCreatedFiles({alias}, "Duplicate");
  // The step was registered with the path "A copy.jpg"; undo can find the file only if the rename
  // updates that entry to C.jpg.
  ASSERT_EQ(fileops::renameFile(alias, "C").code, fileops::kRenamed);
  const std::string c = dir + "/C.jpg";

  ASSERT_TRUE(detail::undo());
  EXPECT_FALSE(fileExists(c));
  EXPECT_FALSE(fileExists(dir + "/C.xmp"));
  EXPECT_EQ(countInLog("undo: C.jpg moved to the Trash"), 1);
  ASSERT_TRUE(detail::redo());
  EXPECT_EQ(pm::test::readFile(c), photoBytes);
  EXPECT_EQ(pm::test::readFile(dir + "/C.xmp"), sidecarBytes);
  // Redo brings the file back under the name it had when trashed, not the one it was created with.
  EXPECT_FALSE(fileExists(alias));
}

} // namespace
} // namespace pm::browser::undotest
