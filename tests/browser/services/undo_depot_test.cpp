// SPDX-License-Identifier: GPL-3.0-or-later
// The browser undo's depot and its installation, on sidecars that exiftool wrote, compared with
// cmp: rating gestures undone and redone, sidecars changed meanwhile, the bounded stacks, created
// files through the Trash (failures made by the file operations' fault hook), and the sidecar
// layer's hooks as the installation fills them.
#include "tests/browser/services/undo_fixture.h"

#include "xmp/sidecar_edits.h"

#include <cerrno>

namespace pm::browser::undotest {
namespace {

namespace fs = std::filesystem;

TEST_F(UndoTest, RatingUndoneAndRedoneByteForByte) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  const std::string a = photo("A", 2);
  const std::string b = photo("B", 3);
  const std::string beforeA = keep(sidecarOf(a), "A.xmp");
  const std::string beforeB = keep(sidecarOf(b), "B.xmp");
  std::vector<std::string> trace;
  pm::xmp::setOperationListener([&](const std::string& op, const std::string& subject, const std::string&) {
    if (op.rfind("UNDO", 0) == 0) trace.push_back(op + " " + subject);
  });

  rate({a, b}, 5, "Set Rating");
  EXPECT_TRUE(detail::canUndo());
  EXPECT_EQ(detail::undoTitle(), "Set Rating");
  EXPECT_FALSE(detail::canRedo());
  EXPECT_EQ(exiftoolRating(sidecarOf(a)), "5");
  const std::string afterA = keep(sidecarOf(a), "A5.xmp");
  EXPECT_EQ(countInLog("undo registered: \"Set Rating\" \xE2\x80\x94 2 sidecar file(s), 0 created file(s)"),
            1);

  EXPECT_TRUE(detail::undo());
  EXPECT_TRUE(same(sidecarOf(a), beforeA));
  EXPECT_TRUE(same(sidecarOf(b), beforeB));
  EXPECT_FALSE(detail::canUndo());
  EXPECT_TRUE(detail::canRedo());
  EXPECT_EQ(detail::redoTitle(), "Set Rating");
  EXPECT_EQ(countInLog("UNDO \"Set Rating\": 2 sidecar(s) put back\n"), 1);

  EXPECT_TRUE(detail::redo());
  EXPECT_TRUE(same(sidecarOf(a), afterA));
  EXPECT_EQ(exiftoolRating(sidecarOf(b)), "5");
  EXPECT_EQ(detail::undoTitle(), "Set Rating");
  EXPECT_FALSE(detail::canRedo());
  // A redo speaks of "UNDO" too; one refresh per photo and apply.
  EXPECT_EQ(countInLog("UNDO \"Set Rating\": 2 sidecar(s) put back\n"), 2);
  EXPECT_EQ(trace, (std::vector<std::string>{"UNDO_SET_RATING A.jpg", "UNDO_SET_RATING B.jpg",
                                             "UNDO_SET_RATING A.jpg", "UNDO_SET_RATING B.jpg"}));
  EXPECT_EQ(undoNotices, 3); // registration, undo, redo
  EXPECT_EQ(beeps, 0);
}

TEST_F(UndoTest, AStepWhosePhotoHasGoneIsSaidBeforeItIsDropped) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  const struct {
    const char* what;
    bool undo;
  } cases[] = {{"undo", true}, {"redo", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = photo(std::string("Gone") + c.what, 2);
    rate({a}, 5, "Set Rating");
    if (!c.undo) ASSERT_TRUE(detail::undo());
    // The photo leaves the folder (as the Trash or a rename elsewhere takes it), its sidecar too.
    ASSERT_EQ(std::rename(a.c_str(), (a + ".away").c_str()), 0);
    ASSERT_EQ(std::rename(sidecarOf(a).c_str(), (sidecarOf(a) + ".away").c_str()), 0);
    notes.clear();
    EXPECT_FALSE(c.undo ? detail::undo() : detail::redo());
    EXPECT_EQ(notes, (std::vector<std::string>{std::string(c.undo ? "Can't undo" : "Can't redo") +
                                               " Set Rating: the photo is no longer in this folder"}));
    EXPECT_FALSE(c.undo ? detail::canUndo() : detail::canRedo()) << "the step is dropped once said";
    EXPECT_EQ(beeps, 0);
  }
}

TEST_F(UndoTest, AnUndoAfterAMoveToTheTrashSaysTheTrashIsKeptOutOfUndo) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  // Nothing to undo but the move to the Trash: the undo says why it brings nothing back.
  detail::noteTrashed(dir + "/Gone.jpg");
  EXPECT_TRUE(detail::canUndo());
  EXPECT_EQ(detail::undoTitle(), "Move to Trash");
  EXPECT_FALSE(detail::undo());
  EXPECT_EQ(notes, (std::vector<std::string>{"Can't undo Move to Trash: the Trash is kept out of undo. "
                                             "\xE2\x80\x9CGone.jpg\xE2\x80\x9D is in the Trash; put it back "
                                             "from there."}));
  EXPECT_EQ(
      countInLog("UNDO \"Move to Trash\": Gone.jpg stays in the Trash (the Trash is kept out of undo)\n"), 1);
  EXPECT_FALSE(detail::canUndo()) << "said once";
  // With a step before it, the first undo says the same and leaves that step alone (it is not
  // what the user just did); the next undo takes it.
  const std::string a = photo("Kept", 2);
  rate({a}, 5, "Set Rating");
  const std::string rated = keep(sidecarOf(a), "rated.xmp");
  detail::noteTrashed(dir + "/Other.jpg");
  EXPECT_EQ(detail::undoTitle(), "Move to Trash");
  notes.clear();
  EXPECT_FALSE(detail::undo());
  EXPECT_EQ(notes.size(), 1u);
  EXPECT_TRUE(same(sidecarOf(a), rated)) << "the older step was not taken back";
  EXPECT_EQ(detail::undoTitle(), "Set Rating");
  notes.clear();
  EXPECT_TRUE(detail::undo());
  EXPECT_TRUE(notes.empty());
  EXPECT_FALSE(detail::canUndo());
  // A step made after the move to the Trash is undone first, as ever.
  rate({a}, 4, "Set Rating");
  detail::noteTrashed(dir + "/Third.jpg");
  rate({a}, 1, "Set Rating");
  notes.clear();
  EXPECT_TRUE(detail::undo());
  EXPECT_TRUE(notes.empty());
}

TEST_F(UndoTest, SidecarRatedAgainOutsideIsLeftAlone) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  const std::string a = photo("A", 1);
  rate({a}, 4, "Set Rating");
  const auto expected = fs::file_size(sidecarOf(a));
  exiftoolRate(sidecarOf(a), 2); // another program rates it again
  const std::string theirs = keep(sidecarOf(a), "theirs.xmp");
  const auto found = fs::file_size(sidecarOf(a));

  EXPECT_FALSE(detail::undo());
  EXPECT_TRUE(same(sidecarOf(a), theirs));
  EXPECT_EQ(countInLog("undo \"Set Rating\": A.xmp changed after the gesture (expected " +
                       std::to_string(expected) + " B, found " + std::to_string(found) +
                       " B) \xE2\x80\x94 left alone"),
            1);
  EXPECT_EQ(
      countInLog("UNDO \"Set Rating\": nothing to put back \xE2\x80\x94 1 of 1 file(s) changed after the "
                 "gesture"),
      1);
  EXPECT_EQ(beeps, 1);
  EXPECT_FALSE(detail::canUndo());
  EXPECT_FALSE(detail::canRedo());
  EXPECT_EQ(detail::undoTitle(), "");
}

TEST_F(UndoTest, AGestureThatCreatedTheSidecarDeletesItAndWritesItBack) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  const std::string a = photo("A"); // no sidecar yet
  const std::string b = photo("B", 0);
  const std::string beforeB = keep(sidecarOf(b), "B.xmp");
  rate({a, b}, 3, "Set Rating");
  ASSERT_TRUE(fs::exists(dir + "/A.xmp"));
  const std::string created = keep(dir + "/A.xmp", "A.xmp");

  ASSERT_TRUE(detail::undo());
  EXPECT_FALSE(fs::exists(dir + "/A.xmp"));
  EXPECT_TRUE(same(sidecarOf(b), beforeB));
  ASSERT_TRUE(detail::redo());
  EXPECT_TRUE(same(dir + "/A.xmp", created));
  EXPECT_EQ(exiftoolRating(dir + "/A.xmp"), "3");
}

// Two sidecars of one photo count once and refresh it once; a step whose snapshot is gone is
// reported with the store's words and neither counted as put back nor as skipped.
TEST_F(UndoTest, StepsCountPerPhotoAndAFailedRestoreDoesNotStopTheOthers) {
  pm::xmp::SidecarUndoStore& store = *services().undoStore;
  const std::string a = photo("A");
  const std::string b = photo("B");
  auto change = [&](const std::string& photoPath, const std::string& sidecar) {
    pm::xmp::SidecarUndoChange c{photoPath, sidecar, {}, {}};
    EXPECT_TRUE(pm::test::writeFile(sidecar, "<x:xmpmeta before='" + sidecar + "'/>"));
    c.before = store.snapshotAndStore(sidecar);
    EXPECT_TRUE(pm::test::writeFile(sidecar, "<x:xmpmeta after='" + sidecar + "'/>"));
    c.after = store.snapshotAndStore(sidecar);
    return c;
  };
  DepotEntry entry{"Paste Settings",
                   {change(a, dir + "/A.xmp"), change(a, dir + "/A.jpg.xmp"), change(b, dir + "/B.xmp")},
                   {}};
  fs::remove(store.blobPath(*entry.changes[2].before.contentHash)); // B's earlier bytes are lost
  std::vector<std::string> trace;
  pm::xmp::setOperationListener([&](const std::string& op, const std::string& subject, const std::string&) {
    trace.push_back(op + " " + subject);
  });
  registerGesture(std::move(entry));

  ASSERT_TRUE(detail::undo());
  EXPECT_EQ(pm::test::readFile(dir + "/A.xmp"), "<x:xmpmeta before='" + dir + "/A.xmp'/>");
  EXPECT_EQ(pm::test::readFile(dir + "/A.jpg.xmp"), "<x:xmpmeta before='" + dir + "/A.jpg.xmp'/>");
  EXPECT_EQ(pm::test::readFile(dir + "/B.xmp"), "<x:xmpmeta after='" + dir + "/B.xmp'/>");
  EXPECT_EQ(
      countInLog("undo \"Paste Settings\": B.xmp could not be restored: the bytes of B.xmp are no longer in "
                 "the undo store"),
      1);
  EXPECT_EQ(countInLog("UNDO \"Paste Settings\": 1 sidecar(s) put back\n"), 1);
  EXPECT_EQ(trace, std::vector<std::string>{"UNDO_PASTE_SETTINGS A.jpg"});
  EXPECT_TRUE(detail::canRedo());
}

TEST_F(UndoTest, StacksKeepTheNewest25AndARegistrationEmptiesRedo) {
  const std::string real = photo("real");
  for (int i = 1; i <= 25; ++i)
    detail::noteCreatedFiles({dir + "/gone" + std::to_string(i) + ".jpg"}, "G" + std::to_string(i));
  detail::noteCreatedFiles({real}, "G26");
  const auto& undoStack = UndoDepot::instance().undoStack;
  ASSERT_EQ(undoStack.size(), 25u);
  EXPECT_EQ(undoStack.front().title, "G2");
  EXPECT_EQ(detail::undoTitle(), "G26");
  EXPECT_EQ(countInLog("undo registered: \"G26\" \xE2\x80\x94 0 sidecar file(s), 1 created file(s)"), 1);

  // Neither steps nor files: dropped without a line, redo keeps its entry.
  ASSERT_TRUE(detail::undo()); // real.jpg goes to the Trash
  ASSERT_TRUE(detail::canRedo());
  const size_t linesBefore = logSinceStart().size();
  registerGesture(DepotEntry{"Nothing", {}, {}});
  EXPECT_EQ(logSinceStart().size(), linesBefore);
  EXPECT_TRUE(detail::canRedo());
  EXPECT_EQ(detail::undoTitle(), "G25");

  detail::noteCreatedFiles({dir + "/other.jpg"}, "G27");
  EXPECT_FALSE(detail::canRedo());
  EXPECT_EQ(detail::redoTitle(), "");
  EXPECT_EQ(undoStack.size(), 25u);
}

TEST_F(UndoTest, CreatedFilesGoToTheTrashAndComeBack) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  const std::string a = photo("A copy", 4);
  const std::string keptPhoto = keep(a, "A copy.jpg");
  const std::string keptSidecar = keep(sidecarOf(a), "A copy.xmp");
  const std::string gone = dir + "/B copy.jpg"; // never made, so the Trash never held it
  detail::noteCreatedFiles({a, gone}, "New Version");

  ASSERT_TRUE(detail::undo());
  EXPECT_FALSE(fileExists(a));
  EXPECT_FALSE(fileExists(dir + "/A copy.xmp"));
  EXPECT_EQ(countInLog("undo: A copy.jpg moved to the Trash"), 1);
  EXPECT_EQ(countInLog("UNDO \"New Version\": 0 sidecar(s) put back, 1 file(s) moved"), 1);

  ASSERT_TRUE(detail::redo());
  EXPECT_TRUE(same(a, keptPhoto));
  EXPECT_TRUE(same(dir + "/A copy.xmp", keptSidecar));
  EXPECT_EQ(countInLog("redo: A copy.jpg taken back from the Trash"), 1);
  EXPECT_EQ(countInLog("redo: B copy.jpg is not known to be in the Trash \xE2\x80\x94 cannot be recreated"),
            1);
  EXPECT_EQ(countInLog("UNDO \"New Version\": 0 sidecar(s) put back, 1 file(s) moved"), 2);

  // And once more round: the slot learned the new Trash entries.
  ASSERT_TRUE(detail::undo());
  ASSERT_TRUE(detail::redo());
  EXPECT_TRUE(same(a, keptPhoto));
  EXPECT_TRUE(same(dir + "/A copy.xmp", keptSidecar));
}

TEST_F(UndoTest, TrashFailuresAreLoggedAndKeepWhatTheSlotKnew) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  struct Case {
    const char* what;
    fileops::FileStep step; // failed by the hook
    const char* suffix;     // of the paths it fails
    bool onUndo;            // the hook acts during the undo, else during the redo
    bool blockPath;         // a file stands at the path before the redo
    bool result;            // of the direction the hook acts in
    std::string line;       // logged
  };
  const Case cases[] = {
      {"the move to the Trash fails", fileops::FileStep::Trash, ".jpg", true, false, false,
       "undo: P.jpg could not be moved to the Trash: "},
      {"the file cannot come back", fileops::FileStep::Rename, ".jpg", false, false, false,
       "redo: P.jpg not restored: "},
      {"only the sidecar cannot come back", fileops::FileStep::Rename, ".xmp", false, false, true,
       "redo: the sidecar of P.jpg not restored: "},
      {"something stands at the path", fileops::FileStep::Stat, ".none", false, true, false,
       "UNDO \"Make Alias\": nothing to put back \xE2\x80\x94 0 of 0 file(s) changed after the gesture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    detail::resetUndoForTesting();
    logStart = logSize();
    dir = pm::test::makeTempDir("trash");
    const std::string p = photo("P", 2);
    detail::noteCreatedFiles({p}, "Make Alias");
    const std::string suffix = c.suffix;
    auto hook = [&](fileops::FileStep step, const std::string& path) {
      return step == c.step && path.size() >= suffix.size() &&
                     path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0
                 ? EIO
                 : 0;
    };
    const int beepsBefore = beeps;
    if (c.onUndo) {
      fileops::setFaultHook(hook);
      EXPECT_EQ(detail::undo(), c.result);
      fileops::setFaultHook(nullptr);
      EXPECT_TRUE(fileExists(p));
      EXPECT_FALSE(detail::canRedo());
    } else {
      ASSERT_TRUE(detail::undo());
      if (c.blockPath) {
        ASSERT_TRUE(pm::test::writeFile(p, "someone else's"));
      }
      fileops::setFaultHook(hook);
      EXPECT_EQ(detail::redo(), c.result);
      fileops::setFaultHook(nullptr);
      EXPECT_EQ(detail::canUndo(), c.result);
    }
    EXPECT_EQ(beeps - beepsBefore, c.result ? 0 : 1);
    EXPECT_EQ(countInLog(c.line), 1) << logSinceStart();
  }
}

TEST_F(UndoTest, WithoutRunningServicesNothingIsUndoneButTitlesStay) {
  const std::string p = photo("P");
  detail::noteCreatedFiles({p}, "Make Alias");
  services().started = false;
  EXPECT_FALSE(detail::canUndo());
  EXPECT_EQ(detail::undoTitle(), "Make Alias");
  EXPECT_FALSE(detail::undo());
  EXPECT_TRUE(fileExists(p));
  detail::noteCreatedFiles({p}, "Another");
  EXPECT_EQ(detail::undoTitle(), "Make Alias");
  services().started = true;
  EXPECT_TRUE(detail::canUndo());
}

TEST_F(UndoTest, InstallationEmptiesTheStoreOnceAndLogsOnce) {
  const std::string line = "browser undo installed (depth 25 gestures)";
  EXPECT_EQ(countInLog(line), 1);
  // The fixture installed on a store that held an earlier run's snapshot: make one for the next.
  detail::undoUninstall();
  detail::resetUndoForTesting();
  pm::xmp::SidecarUndoStore& store = *services().undoStore;
  fs::create_directories(store.folder());
  ASSERT_TRUE(pm::test::writeFile(store.blobPath(std::string(64, 'e')), "earlier run"));
  detail::undoInstall();
  EXPECT_FALSE(fs::exists(store.blobPath(std::string(64, 'e'))));
  EXPECT_EQ(countInLog(line), 2);

  fs::create_directories(store.folder());
  ASSERT_TRUE(pm::test::writeFile(store.blobPath(std::string(64, 'f')), "this run"));
  detail::undoInstall();
  EXPECT_TRUE(fs::exists(store.blobPath(std::string(64, 'f'))));
  EXPECT_EQ(countInLog(line), 2);

  // Without a store nothing is installed.
  detail::undoUninstall();
  detail::resetUndoForTesting();
  pm::xmp::SidecarUndoStore* saved = services().undoStore;
  services().undoStore = nullptr;
  detail::undoInstall();
  EXPECT_EQ(pm::xmp::beginUndoTransaction("Set Rating"), nullptr);
  services().undoStore = saved;
  EXPECT_EQ(countInLog(line), 2);
}

TEST_F(UndoTest, StoppingUnchangedAndUninstalledWritesRegisterNothing) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  const std::string a = photo("A", 1);
  rate({a}, 2, "Set Rating");
  ASSERT_EQ(detail::undoTitle(), "Set Rating");
  const int registered = countInLog("undo registered: ");

  // Captured but left byte for byte as it was, in a gesture and outside one.
  {
    auto transaction = pm::xmp::beginUndoTransaction("Touch");
    ASSERT_NE(transaction, nullptr);
    pm::xmp::SidecarUndoTransaction* previous = pm::xmp::setThreadUndoCapture(transaction.get());
    pm::xmp::captureBeforeWrite(a);
    pm::xmp::restoreThreadUndoCapture(previous);
    transaction->commit();
  }
  pm::xmp::captureBeforeWrite(a);
  pump();
  EXPECT_EQ(countInLog("undo registered: "), registered);

  // While the services stop: no transaction, implicit writes ignored.
  services().stopping = true;
  EXPECT_EQ(pm::xmp::beginUndoTransaction("Set Rating"), nullptr);
  EXPECT_TRUE(pm::xmp::writeSidecarRating(pm::xmp::sharedSidecarManager(), 5, a).status == pm::xmp::kWriteOk);
  pump();
  services().stopping = false;
  EXPECT_EQ(countInLog("undo registered: "), registered);

  // Uninstalled: the same, and the titles stay.
  detail::undoUninstall();
  EXPECT_EQ(pm::xmp::beginUndoTransaction("Set Rating"), nullptr);
  rate({a}, 0, "Set Rating Again");
  pm::xmp::writeSidecarRating(pm::xmp::sharedSidecarManager(), 1, a);
  pump();
  EXPECT_EQ(countInLog("undo registered: "), registered);
  EXPECT_EQ(detail::undoTitle(), "Set Rating");
}

} // namespace
} // namespace pm::browser::undotest
