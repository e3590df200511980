// SPDX-License-Identifier: GPL-3.0-or-later
// Reconciling the sidecar edits made while the card was away with what the card holds when it
// comes back: every outcome in one table, and the failures that must keep the edit.
#include "foundation/atomic_write.h"
#include "foundation/input_file.h"
#include "tests/offline/shadow_fixture.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"

#include <atomic>

namespace offline_test {
namespace {

// The photo sits in the card's root folder, so this bare name is also its pending-edit key; a
// nested photo's key carries its folders, relative to the mount point.
const std::string kPhoto = "IMG_0001.CR3";
const std::string kSidecar = "IMG_0001.xmp";
// Hyphens stand where an ISO time has colons, which vfat file names cannot hold. Outcomes compares
// this fixed name with conflict(), which pins both the stamp's format and the clock's start time.
const std::string kConflict = "IMG_0001.xmp.conflict-2024-05-01T10-20-30Z";

// What happens to the card's own sidecar between the unplugging and the return.
enum class Disk { unchanged, missing, changed };

// One row of the Outcomes table. An empty text means "no such file" in the expected fields, but
// "left as recorded" in storeText.
struct ReconcileCase {
  const char* what;
  bool recordedSidecar;  // the card had a sidecar when it was recorded (so a digest exists)
  // May be empty only when recordedSidecar is true: otherwise there is no store copy and prepare()
  // stops at its existence check.
  std::string storeText; // the edit made while away ("" leaves the store copy as recorded)
  Disk disk;
  std::string diskText; // with Disk::changed
  // Expected:
  std::string diskAfter; // "" = the disk sidecar does not exist
  std::string conflictAfter;
  bool pending;
  // Cut off before the closing part, and holding " X " where the card's path goes; the loop below
  // fills in both.
  std::string summary; // "N sidecars ... (M conflicts"
};

// Dated before every other dated text in these tests, so a file that still holds it was plainly
// not written.
const std::string kOriginal = sidecarText(1, "2024-04-01T00:00:00Z");

class ReconcileTest : public ShadowTest {
protected:
  std::string photo() const { return card + "/" + kPhoto; }
  std::string diskSidecar() const { return card + "/" + kSidecar; }
  // The conflict copy's name at the test clock's time.
  std::string conflict() const {
    return card + "/IMG_0001.xmp.conflict-" + pm::offline::conflictStamp(pm::model::wallSeconds());
  }

  // Records the card, unplugs it and makes the offline edit.
  void prepare(bool recordedSidecar, const std::string& storeText) {
    // The order matters: the sidecar has to be on the card before recordNow() for a digest to
    // exist, and the store copy has to exist before the edit is noted, because noting without a
    // store copy adds no key.
    write(photo(), "raw");
    if (recordedSidecar) write(diskSidecar(), kOriginal);
    makeShadow();
    recordNow(card);
    goOffline();
    const auto path = shadow->shadowSidecarPath(photo(), true);
    ASSERT_TRUE(path);
    if (!storeText.empty()) ASSERT_TRUE(write(*path, storeText));
    ASSERT_TRUE(fs::exists(*path));
    shadow->noteOfflineSidecarWritten(photo());
    ASSERT_EQ(pendingKeys(), (std::vector<std::string>{kPhoto}));
  }
  // Waits for the shadow's queue before looking at done, which is a local that the callback holds
  // by reference.
  void reconcileNow() {
    comeBack();
    bool done = false;
    shadow->reconcile(card, [&] { done = true; });
    shadow->waitUntilIdle();
    EXPECT_TRUE(done);
  }
};

// The later date wins and the loser goes into the conflict copy. With equal dates, or no date on
// the disk's version, the edit wins; with no date on the edit, the disk wins.
TEST_F(ReconcileTest, Outcomes) {
  // The dates run older (2 April), diskNewer (10 April), newer (20 April). The first argument is
  // the rating; it keeps diskSameDate a different text from newer although their dates agree.
  const std::string older = sidecarText(4, "2024-04-02T00:00:00Z");
  const std::string newer = sidecarText(5, "2024-04-20T00:00:00Z");
  const std::string diskNewer = sidecarText(2, "2024-04-10T00:00:00Z");
  const std::string diskSameDate = sidecarText(2, "2024-04-20T00:00:00Z");
  const std::string diskNoDate = sidecarText(2, "");
  // The first number of each summary counts edits written to the card, so it is 0 when the disk
  // wins. Example: newer (20 April) against diskNewer (10 April) gives 1 sidecar and 1 conflict,
  // with diskNewer in the conflict copy. Identical texts still count as a conflict but leave no
  // copy. Without a recorded digest nothing shows that the disk is unchanged, so that row is
  // handled as a conflict as well.
  const std::vector<ReconcileCase> cases = {
      {"store copy unchanged", true, "", Disk::unchanged, "", kOriginal, "", false,
       "0 sidecars on X (0 conflicts"},
      {"disk sidecar missing", true, newer, Disk::missing, "", newer, "", false,
       "1 sidecars on X (0 conflicts"},
      {"disk unchanged", true, newer, Disk::unchanged, "", newer, "", false, "1 sidecars on X (0 conflicts"},
      {"both changed, the edit is newer", true, newer, Disk::changed, diskNewer, newer, diskNewer, false,
       "1 sidecars on X (1 conflicts"},
      {"both changed, the edit is older", true, older, Disk::changed, diskNewer, diskNewer, older, false,
       "0 sidecars on X (1 conflicts"},
      {"both changed, equal dates", true, newer, Disk::changed, diskSameDate, newer, diskSameDate, false,
       "1 sidecars on X (1 conflicts"},
      {"both changed, the disk has no date", true, older, Disk::changed, diskNoDate, older, diskNoDate, false,
       "1 sidecars on X (1 conflicts"},
      {"both changed, the edit has no date", true, diskNoDate, Disk::changed, newer, newer, diskNoDate, false,
       "0 sidecars on X (1 conflicts"},
      {"identical texts", true, newer, Disk::changed, newer, newer, "", false,
       "0 sidecars on X (1 conflicts"},
      {"no recorded digest", false, newer, Disk::changed, diskNewer, newer, diskNewer, false,
       "1 sidecars on X (1 conflicts"},
  };
  ASSERT_EQ(conflict(), card + "/" + kConflict);
  for (const ReconcileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // GoogleTest calls SetUp once per test, not once per row, so each row empties the store and
    // runs SetUp and TearDown itself.
    fs::remove_all(store);
    SetUp();
    prepare(c.recordedSidecar, c.storeText);
    // Leaving the mount table does not remove the card's directory, so its files can be changed
    // here while the shadow takes the card to be away.
    if (c.disk == Disk::missing) fs::remove(diskSidecar());
    if (c.disk == Disk::changed) ASSERT_TRUE(write(diskSidecar(), c.diskText));
    // Created after prepare(), so that only the reconciliation's lines are counted.
    OfflineLog log;
    reconcileNow();
    if (c.diskAfter.empty())
      EXPECT_FALSE(fs::exists(diskSidecar()));
    else
      EXPECT_EQ(read(diskSidecar()), c.diskAfter);
    if (c.conflictAfter.empty())
      EXPECT_FALSE(fs::exists(conflict()));
    else
      EXPECT_EQ(read(conflict()), c.conflictAfter);
    EXPECT_EQ(pendingKeys().empty(), !c.pending);
    std::string summary = c.summary;
    // "1 sidecars on X (0 conflicts" becomes "1 sidecars on <card> (0 conflicts", and the next
    // line adds the end. The pending figure there is the count before the run, hence 1 even though
    // nothing is pending afterwards.
    summary.replace(summary.find(" X "), 3, " " + card + " ");
    EXPECT_EQ(log.count("reconciled " + summary + ", 1 offline edits pending)"), 1u) << log.all();
    // After the tail the store copy and the digest follow the disk.
    if (!c.pending && fs::exists(diskSidecar()) && c.storeText != c.diskText) {
      // The empty key is the card's root folder, and the photo is its only file.
      const auto file = volume()->folders.at("").files.at(0);
      EXPECT_EQ(read(store + "/1234-abcd/sidecars/" + kSidecar), read(diskSidecar()));
      EXPECT_EQ(file.sidecarSize, static_cast<int64_t>(read(diskSidecar()).size()));
    }
    TearDown();
  }
}

TEST_F(ReconcileTest, NothingPendingLogsNothingAndStillCallsDone) {
  write(photo(), "raw");
  makeShadow();
  recordNow(card);
  OfflineLog log;
  bool done = false;
  shadow->reconcile(card, [&] { done = true; });
  shadow->waitUntilIdle();
  EXPECT_TRUE(done);
  EXPECT_EQ(log.count("reconciled"), 0u);
}

// Folder and photo keys are relative to the mount point, yet the reconciliation is asked for with
// the card's root and still finds the nested edit.
TEST_F(ReconcileTest, ANestedEditIsWrittenBack) {
  const std::string folder = card + "/Photos/2024";
  write(folder + "/IMG_1.JPG", "jpeg");
  write(folder + "/IMG_1.xmp", kOriginal);
  makeShadow();
  recordNow(folder);
  goOffline();
  const std::string text = sidecarText(5, "2024-04-20T00:00:00Z");
  ASSERT_TRUE(write(*shadow->shadowSidecarPath(folder + "/IMG_1.JPG", true), text));
  shadow->noteOfflineSidecarWritten(folder + "/IMG_1.JPG");
  EXPECT_EQ(pendingKeys(), (std::vector<std::string>{"Photos/2024/IMG_1.JPG"}));
  reconcileNow();
  EXPECT_EQ(read(folder + "/IMG_1.xmp"), text);
  EXPECT_TRUE(pendingKeys().empty());
}

TEST_F(ReconcileTest, AConflictCopyThatCannotBeWrittenKeepsBothVersions) {
  // Both winners are tried because each would overwrite something different: a winning edit
  // replaces the disk's sidecar, a winning disk replaces the store copy. Neither may happen before
  // the loser has been put in the conflict copy.
  for (const bool editWins : {true, false}) {
    SCOPED_TRACE(editWins ? "the edit would win" : "the disk would win");
    fs::remove_all(store);
    SetUp();
    // Against the disk's 10 April, 20 April makes the edit win and 2 April makes it lose.
    const std::string edit = sidecarText(5, editWins ? "2024-04-20T00:00:00Z" : "2024-04-02T00:00:00Z");
    const std::string disk = sidecarText(2, "2024-04-10T00:00:00Z");
    prepare(true, edit);
    ASSERT_TRUE(write(diskSidecar(), disk));
    const std::string storeCopy = store + "/1234-abcd/sidecars/" + kSidecar;
    OfflineLog log;
    comeBack();
    gAtomicWritesToFail = 1; // the conflict copy is the first file written
    pm::setAtomicWriteFaultHook(failNextAtomicWrites);
    shadow->reconcile(card, {});
    shadow->waitUntilIdle();
    pm::setAtomicWriteFaultHook(nullptr);
    // Zero shows that the fault was really used up, so the checks below do look at a failed write.
    EXPECT_EQ(gAtomicWritesToFail.load(), 0);
    EXPECT_EQ(read(diskSidecar()), disk) << "the disk keeps its version byte for byte";
    EXPECT_EQ(read(storeCopy), edit) << "the store keeps the edit";
    EXPECT_FALSE(fs::exists(conflict()));
    EXPECT_EQ(pendingKeys(), (std::vector<std::string>{kPhoto}));
    EXPECT_EQ(log.count("conflict copy not written (" + conflict() + "): "), 1u) << log.all();
    // The next run, with room on the card, settles it.
    clock.advance(1.0);
    // The card is still connected and the fault hook is gone, so the edit left pending is taken up
    // again by a plain second call.
    shadow->reconcile(card, {});
    shadow->waitUntilIdle();
    EXPECT_TRUE(pendingKeys().empty());
    EXPECT_EQ(read(diskSidecar()), editWins ? edit : disk);
    TearDown();
  }
}

std::string gUnreadable;
// Returns an errno value to fail the step, or 0 to let it go on. Only Read fails; Open still
// succeeds, so the store copy looks present but unreadable, which is a different case from a
// missing one.
int failReadOf(pm::InputFileStep step, const std::string& path, size_t*) {
  return step == pm::InputFileStep::Read && path == gUnreadable ? EIO : 0;
}

// An unreadable store copy may be readable later, so its key stays. A missing one has nothing left
// to write back, so its key is dropped and the card's sidecar is left alone.
TEST_F(ReconcileTest, AStoreCopyThatCannotBeReadStaysPending) {
  const std::string edit = sidecarText(5, "2024-04-20T00:00:00Z");
  prepare(true, edit);
  gUnreadable = store + "/1234-abcd/sidecars/" + kSidecar;
  OfflineLog log;
  comeBack();
  pm::setInputFileFaultHook(failReadOf);
  shadow->reconcile(card, {});
  shadow->waitUntilIdle();
  pm::setInputFileFaultHook(nullptr);
  EXPECT_EQ(read(diskSidecar()), kOriginal);
  EXPECT_EQ(pendingKeys(), (std::vector<std::string>{kPhoto}));
  EXPECT_EQ(log.count(kPhoto + ": the edit made with the disk away cannot be read from "), 1u) << log.all();
  // A store copy that is gone is given up.
  fs::remove(gUnreadable);
  shadow->reconcile(card, {});
  shadow->waitUntilIdle();
  EXPECT_TRUE(pendingKeys().empty());
  EXPECT_EQ(read(diskSidecar()), kOriginal);
}

TEST_F(ReconcileTest, AShadowWriteThenAnImmediateStopSavesItsKey) {
  prepare(true, "");
  // A real sidecar write through the sidecar layer's hooks, then the browser stops at once.
  installSidecarHooks();
  pm::xmp::XMPSidecarManager manager;
  // The write is given the photo's path on the card; the installed hooks lead it to the store copy
  // and report the change to the shadow.
  const auto result = pm::xmp::writeSidecarRating(manager, 3, photo());
  EXPECT_EQ(result.status, pm::xmp::kWriteOk) << result.message;
  // The clock has not been advanced, so the delayed save is not yet due and stop() itself has to
  // write the index.
  shadow->stop();
  const auto saved = savedIndex();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->pendingOfflineEdits, (std::vector<std::string>{kPhoto}));
  EXPECT_EQ(read(diskSidecar()), kOriginal) << "the card is away: nothing reaches it";
}

} // namespace
} // namespace offline_test
