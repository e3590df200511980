// SPDX-License-Identifier: GPL-3.0-or-later
// The shadow's load at start, its lookups while a disk is away, the noting of offline sidecar
// edits, the delayed save, and the recording of folders.
#include "foundation/atomic_write.h"
#include "foundation/crypto.h"
#include "foundation/input_file.h"
#include "tests/offline/shadow_fixture.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>

namespace offline_test {
namespace {

using pm::offline::ShadowVolume;

// Builds an index file by hand. The folders and pending arguments go in as raw JSON, so names must
// bring their own quotes, as in "IMG_1.JPG"; left empty they give {} and []. Nothing is escaped,
// so the id and the mount point must not contain quotes or backslashes.
std::string storedVolume(const std::string& uuid, const std::string& mount, const std::string& folders = {},
                         const std::string& pending = {}) {
  return R"({"volumeUUID":")" + uuid + R"(","mountPoint":")" + mount + R"(","pendingOfflineEdits":[)" +
         pending + R"(],"folders":{)" + folders + "}}";
}

// Separates a folder with no index, passed over without a word, from an index that exists but
// cannot be used, which is logged by its folder name. An empty mount point counts as unusable,
// just like an empty object.
TEST_F(ShadowTest, LoadSkipsFoldersWithoutIndexAndReportsUnreadableOnes) {
  fs::create_directories(store + "/no-index");
  write(store + "/broken/index.json", "{}");
  write(store + "/no-mount/index.json", R"({"volumeUUID":"x","mountPoint":""})");
  write(store + "/b/index.json", storedVolume("bbbb", media + "/B"));
  write(store + "/a/index.json", storedVolume("aaaa", media + "/A"));
  // The same volume id in a second folder: the load has to end up with one volume for the two
  // files.
  write(store + "/a2/index.json", storedVolume("aaaa", media + "/A"));
  int loaded = 0;
  OfflineDiskShadow::Config config;
  // Called once for the whole load, not once per volume: two volumes are loaded here and the count
  // is 1.
  config.onLoaded = [&] { ++loaded; };
  OfflineLog log;
  makeShadow(std::move(config)).start();
  // The load runs on the shadow's queue, so the counter and the volumes can be looked at only
  // after this.
  shadow->waitUntilIdle();
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(shadow->volumeKeys(), (std::vector<std::string>{"aaaa", "bbbb"}));
  EXPECT_EQ(log.count("the index of broken is not readable: ignored"), 1u);
  EXPECT_EQ(log.count("the index of no-mount is not readable: ignored"), 1u);
  EXPECT_EQ(log.count("no-index"), 0u);
  // Each volume is named once by its mount point, so /A appears a single time despite its two
  // index files.
  EXPECT_EQ(log.count("disks not connected that have a shadow: " + media + "/A, " + media + "/B"), 1u)
      << log.all();
  // Both files of the one volume stay on disk.
  EXPECT_TRUE(fs::exists(store + "/a/index.json"));
  EXPECT_TRUE(fs::exists(store + "/a2/index.json"));
}

// Here the usual order is turned round: the card is recorded first and start() loads afterwards.
// What is already in memory must win over the file.
TEST_F(ShadowTest, LoadKeepsAVolumeRecordedBeforeItAndReconcilesConnectedOnes) {
  write(card + "/IMG_1.JPG", "jpeg");
  makeShadow();
  recordNow(card);
  ASSERT_TRUE(volume());
  // A copy taken before the index file is overwritten, to compare the folders with after the load.
  const auto recorded = *volume();
  // An older file of the same volume, with a pending edit, is dropped for the recorded one.
  write(store + "/" + volumeKey() + "/index.json",
        storedVolume(volumeKey(), "/elsewhere", "", R"("IMG_1.JPG")"));
  shadow->start();
  shadow->waitUntilIdle();
  // "/elsewhere" here, or a pending key below, would mean that the loaded file had replaced the
  // recorded volume.
  EXPECT_EQ(volume()->mountPoint, card);
  EXPECT_TRUE(volume()->pendingOfflineEdits.empty());
  EXPECT_EQ(volume()->folders, recorded.folders);
}

// No reconcile() call is made: start() does it by itself when a loaded volume with pending edits
// is connected.
TEST_F(ShadowTest, LoadReconcilesAConnectedVolumesPendingEdits) {
  // The empty folder key is the card's root. The entry names a sidecar but has no digest, and the
  // card has no sidecar file, so the edit is written without a conflict.
  const std::string folders = R"("":{"files":[{"name":"IMG_1.JPG","sidecarName":"IMG_1.xmp"}]})";
  write(store + "/" + volumeKey() + "/index.json",
        storedVolume(volumeKey(), card, folders, R"("IMG_1.JPG")"));
  write(store + "/" + volumeKey() + "/sidecars/IMG_1.xmp", sidecarText(4, ""));
  write(card + "/IMG_1.JPG", "jpeg");
  OfflineLog log;
  makeShadow().start();
  shadow->waitUntilIdle();
  EXPECT_EQ(read(card + "/IMG_1.xmp"), sidecarText(4, ""));
  EXPECT_TRUE(pendingKeys().empty());
  EXPECT_EQ(log.count("reconciled 1 sidecars on " + card + " (0 conflicts, 1 offline edits pending)"), 1u)
      << log.all();
}

// The shadow answers only while the volume is away; as long as the card is connected the same
// questions get no answer, even for recorded folders.
TEST_F(ShadowTest, ListingsAndLookupsOnlyForRecordedFoldersOfVolumesAway) {
  fs::create_directories(card + "/DCIM/b");
  fs::create_directories(card + "/DCIM/A");
  write(card + "/DCIM/IMG_0001.CR3", "raw");
  write(card + "/DCIM/IMG_0001.xmp", sidecarText(2, ""));
  fs::create_directories(card + "/Unrecorded");
  makeShadow();
  recordNow(card);
  recordNow(card + "/DCIM");
  EXPECT_FALSE(shadow->offlineListing(card + "/DCIM")) << "the card is connected";
  EXPECT_FALSE(shadow->isShadowed(card));
  goOffline();
  // The folder is known by name from the root's listing, shown at the end, but was never recorded
  // itself, so it has no listing to give.
  EXPECT_FALSE(shadow->offlineListing(card + "/Unrecorded"));
  // The trailing slash is deliberate: it must find the same folder, and the paths in the answer
  // must not end up with a double slash.
  const auto listing = shadow->offlineListing(card + "/DCIM/");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->subfolders, (std::vector<std::string>{card + "/DCIM/A", card + "/DCIM/b"}));
  // The sidecar is not listed as a file of its own; it shows only as hasSidecar on its photo.
  ASSERT_EQ(listing->files.size(), 1u);
  EXPECT_EQ(listing->files[0].path, card + "/DCIM/IMG_0001.CR3");
  EXPECT_TRUE(listing->files[0].hasSidecar);
  const auto root = shadow->offlineListing(card);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->subfolders, (std::vector<std::string>{card + "/DCIM", card + "/Unrecorded"}));

  EXPECT_TRUE(shadow->isShadowed(card));
  EXPECT_TRUE(shadow->isShadowed(card + "/DCIM/x.jpg"));
  // The mount point has to match up to a path separator. A plain prefix test would take a
  // neighbour such as CARD2 for a part of CARD.
  EXPECT_FALSE(shadow->isShadowed(card + "2"));
  EXPECT_FALSE(shadow->isShadowed(card + "2/DCIM"));
  EXPECT_TRUE(shadow->lookupFile(card + "/DCIM/IMG_0001.CR3"));
  EXPECT_FALSE(shadow->lookupFile(card + "/DCIM/img_0001.cr3")) << "names match exactly";
  EXPECT_FALSE(shadow->lookupFile(card + "2/DCIM/IMG_0001.CR3"));
}

// The folder model hands a big folder's listing over shared: it is split on the shadow's queue
// and recorded as the same listing.
TEST_F(ShadowTest, ASharedListingIsRecordedLikeAListingGivenByValue) {
  fs::create_directories(card + "/DCIM/sub");
  write(card + "/DCIM/IMG_0001.CR3", "raw");
  write(card + "/DCIM/IMG_0002.JPG", "jpeg");
  write(card + "/DCIM/IMG_0001.xmp", sidecarText(3, ""));
  makeShadow();
  // A shared pointer to a const vector: the caller and the shadow can hold the same listing
  // without copying it, and neither can change it under the other.
  auto listing = std::make_shared<const std::vector<pm::model::BrowserItem>>(scanOf(card + "/DCIM"));
  shadow->recordShared(card + "/DCIM", listing);
  listing.reset(); // the shadow keeps its own hold until it is done
  shadow->waitUntilIdle();
  goOffline();
  const auto recorded = shadow->offlineListing(card + "/DCIM");
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->subfolders, std::vector<std::string>{card + "/DCIM/sub"});
  // Three files are in the folder, but the sidecar is folded into its photo, which leaves two
  // entries.
  ASSERT_EQ(recorded->files.size(), 2u);
  EXPECT_EQ(recorded->files[0].path, card + "/DCIM/IMG_0001.CR3");
  EXPECT_TRUE(recorded->files[0].hasSidecar);
  EXPECT_EQ(recorded->files[1].path, card + "/DCIM/IMG_0002.JPG");
  EXPECT_FALSE(recorded->files[1].hasSidecar);
}

// The pending keys are a set in effect: writing the same sidecar again logs a second line but does
// not add a second key.
TEST_F(ShadowTest, TwoOfflineWritesNoteOneEditKeyAndLogTwice) {
  write(card + "/Photos/2024/IMG_1.JPG", "jpeg");
  makeShadow();
  installSidecarHooks();
  recordNow(card + "/Photos/2024");
  goOffline();
  OfflineLog log;
  const std::string photo = card + "/Photos/2024/IMG_1.JPG";
  const auto path = shadow->shadowSidecarPath(photo, true);
  ASSERT_TRUE(path);
  // The store repeats the card's folder structure below the volume's id, so photos of the same
  // name in different folders do not share a store copy.
  EXPECT_EQ(*path, store + "/1234-abcd/sidecars/Photos/2024/IMG_1.xmp");
  // File first, notification second, as in a real write: the shadow looks for the store copy when
  // it is told of the change.
  for (int rating : {3, 4}) {
    ASSERT_TRUE(write(*path, sidecarText(rating, "")));
    pm::xmp::notifySidecarChanged(photo);
  }
  EXPECT_EQ(pendingKeys(), (std::vector<std::string>{"Photos/2024/IMG_1.JPG"}));
  EXPECT_EQ(log.count("sidecar of IMG_1.JPG written in the shadow (the disk is not connected)"), 2u);
  // The photo had no sidecar when it was recorded; noting the edit puts the name into its entry,
  // so listings show a sidecar from then on.
  EXPECT_EQ(volume()->folders.at("Photos/2024").files.at(0).sidecarName, "IMG_1.xmp");

  // A photo the folder did not list is added with size 0; one of a folder never recorded only
  // gets its edit key.
  const std::string added = card + "/Photos/2024/NEW.JPG";
  // The photo need not exist on the card or in the recorded listing for its sidecar to get a store
  // path.
  ASSERT_TRUE(write(*shadow->shadowSidecarPath(added, true), sidecarText(1, "")));
  shadow->noteOfflineSidecarWritten(added);
  const std::string unrecorded = card + "/Other/X.JPG";
  const auto unrecordedPath = shadow->shadowSidecarPath(unrecorded, true);
  EXPECT_EQ(*unrecordedPath, store + "/1234-abcd/sidecars/Other/X.xmp");
  ASSERT_TRUE(write(*unrecordedPath, sidecarText(1, "")));
  shadow->noteOfflineSidecarWritten(unrecorded);
  // No store copy: nothing noted.
  shadow->noteOfflineSidecarWritten(card + "/Photos/2024/NONE.JPG");
  // The keys stand in the order they were noted, not sorted: "Other/X.JPG" comes last.
  EXPECT_EQ(pendingKeys(),
            (std::vector<std::string>{"Photos/2024/IMG_1.JPG", "Photos/2024/NEW.JPG", "Other/X.JPG"}));
  const auto files = volume()->folders.at("Photos/2024").files;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].name, "NEW.JPG");
  EXPECT_EQ(files[1].size, 0);
  // With the photo itself out of reach, its time is taken from the test clock.
  EXPECT_EQ(files[1].mtime, kTestWallStart);
  EXPECT_FALSE(volume()->folders.count("Other"));
}

// When a raw file and a JPEG share a stem, the raw file gets the plain name and the JPEG keeps its
// extension in the name. If both were given IMG_1.xmp, an edit of one would overwrite the other's.
TEST_F(ShadowTest, StoreNamesKeepJpegAndRawTwinApart) {
  pm::offline::ShadowFolder folder;
  // The fourth field is the recorded sidecar name; only IMG_3.JPG has one.
  folder.files = {{"IMG_1.JPG", 0, 0, {}, {}, {}, {}, {}},
                  {"IMG_1.CR3", 0, 0, {}, {}, {}, {}, {}},
                  {"img_2.JPG", 0, 0, {}, {}, {}, {}, {}},
                  {"IMG_2.CR3", 0, 0, {}, {}, {}, {}, {}},
                  {"IMG_3.JPG", 0, 0, "IMG_3 (1).xmp", {}, {}, {}, {}}};
  // The files were filled in directly, so the folder's lookup index has to be rebuilt before names
  // are looked up through it.
  folder.rebuildIndex();
  EXPECT_EQ(pm::offline::shadowSidecarName(&folder, "/c/IMG_1.JPG"), "IMG_1.JPG.xmp");
  EXPECT_EQ(pm::offline::shadowSidecarName(&folder, "/c/IMG_1.CR3"), "IMG_1.xmp");
  EXPECT_EQ(pm::offline::shadowSidecarName(&folder, "/c/img_2.JPG"), "img_2.xmp") << "stems match exactly";
  // A recorded name is used as it stands and goes before the name worked out from the stem, which
  // would be IMG_3.xmp.
  EXPECT_EQ(pm::offline::shadowSidecarName(&folder, "/c/IMG_3.JPG"), "IMG_3 (1).xmp");
  // Without a recorded folder no twin can be known, so even a JPEG gets the plain stem name.
  EXPECT_EQ(pm::offline::shadowSidecarName(nullptr, "/c/IMG_1.JPG"), "IMG_1.xmp");
}

// The digest is taken from the decoded text, while the store copy keeps the original bytes.
// Hashing a sidecar's raw bytes to compare it with the recorded digest would make a Latin-1 file
// look changed when it is not.
TEST_F(ShadowTest, ALatin1SidecarIsDigestedAsItsUtf8Text) {
  // 0xE9 is é in Latin-1. Followed by "<" it is not valid UTF-8, whose form of the letter is the
  // two bytes C3 A9 expected below.
  const std::string latin1 = "<x:xmpmeta><dc:title>Caf\xe9</dc:title></x:xmpmeta>";
  write(card + "/IMG_1.JPG", "jpeg");
  write(card + "/IMG_1.xmp", latin1);
  makeShadow();
  recordNow(card);
  const auto file = volume()->folders.at("").files.at(0);
  ASSERT_TRUE(file.sidecarDigest);
  EXPECT_EQ(*file.sidecarDigest,
            pm::crypto::sha256Hex("<x:xmpmeta><dc:title>Caf\xc3\xa9</dc:title></x:xmpmeta>"));
  EXPECT_EQ(read(store + "/1234-abcd/sidecars/IMG_1.xmp"), latin1) << "the copy keeps the bytes";
}

// Many changes share one delayed index write, and a failed write is kept as unsaved state that
// stop() writes out.
TEST_F(ShadowTest, TenChangesRideOnOneSaveAndAFailedSaveIsRetriedAtStop) {
  for (int i = 0; i < 10; ++i) write(card + "/IMG_" + std::to_string(i) + ".JPG", "jpeg");
  makeShadow();
  recordNow(card);
  goOffline();
  // Taken after the recording, so that its own index write is not counted among those that follow.
  const uint64_t before = shadow->indexWriteCount();
  for (int i = 0; i < 10; ++i) {
    const std::string photo = card + "/IMG_" + std::to_string(i) + ".JPG";
    ASSERT_TRUE(write(*shadow->shadowSidecarPath(photo, true), sidecarText(i % 5, "")));
    shadow->noteOfflineSidecarWritten(photo);
  }
  EXPECT_EQ(shadow->indexWriteCount(), before) << "nothing is written before the delay";
  // The delay runs on the test clock, so this makes the save due without any real waiting.
  clock.advance(2.0);
  shadow->waitUntilIdle();
  EXPECT_EQ(shadow->indexWriteCount(), before + 1);
  ASSERT_TRUE(savedIndex());
  EXPECT_EQ(savedIndex()->pendingOfflineEdits.size(), 10u);

  // A failed write stays dirty: not retried on its own, but at stop.
  OfflineLog log;
  shadow->volumeRemoved(card); // no change: nothing dirty
  const std::string photo = card + "/IMG_0.JPG";
  pm::setAtomicWriteFaultHook(failNextAtomicWrites);
  // Only the next atomic write fails; later ones would go through again.
  gAtomicWritesToFail = 1;
  shadow->volumeArrived(card); // dirty, no save armed
  goOffline();
  // The eleventh edit. It arms the delayed save that is going to fail.
  ASSERT_TRUE(write(*shadow->shadowSidecarPath(card + "/NEW.JPG", true), sidecarText(1, "")));
  shadow->noteOfflineSidecarWritten(card + "/NEW.JPG");
  clock.advance(2.0);
  shadow->waitUntilIdle();
  // Taken out before the clock moves on, so that a retry would succeed if there were one; the
  // saved count staying at 10 therefore shows that none was made.
  pm::setAtomicWriteFaultHook(nullptr);
  EXPECT_EQ(log.count("index of volume 1234-abcd not saved: "), 1u) << log.all();
  EXPECT_EQ(savedIndex()->pendingOfflineEdits.size(), 10u);
  clock.advance(10.0);
  shadow->waitUntilIdle();
  EXPECT_EQ(savedIndex()->pendingOfflineEdits.size(), 10u) << "no save of its own";
  // Memory has held 11 edits since the failed save; this writes them.
  shadow->stop();
  EXPECT_EQ(savedIndex()->pendingOfflineEdits.size(), 11u);
}

// The sidecar's time and size decide whether the earlier copy and digest are used again. Both must
// be equal: a later time alone, with the same bytes, is enough to copy and hash again.
TEST_F(ShadowTest, RecordingReusesFactsOnlyOnExactTimeAndSize) {
  write(card + "/IMG_1.JPG", "jpeg");
  write(card + "/IMG_1.xmp", sidecarText(1, ""));
  write(card + "/IMG_2.JPG", "jpeg");
  write(card + "/IMG_2.acr", "acr");
  makeShadow();
  recordNow(card);
  const auto first = volume()->folders.at("");
  ASSERT_EQ(first.files.size(), 2u);
  EXPECT_EQ(first.files[0].sidecarName, "IMG_1.xmp");
  // The file holds only the text "jpeg" and no EXIF data, and is recorded with orientation 1; the
  // size 4 is the length of that text.
  EXPECT_EQ(first.files[0].exifOrientation, 1);
  EXPECT_EQ(first.files[0].size, 4);
  EXPECT_FALSE(first.files[1].sidecarName) << "an .acr is no sidecar here";
  EXPECT_FALSE(first.files[1].sidecarDigest);

  // Unchanged time and size: the copy is not made again.
  const std::string copy = store + "/1234-abcd/sidecars/IMG_1.xmp";
  // Spoils the store copy on purpose. If recording copied the sidecar again the marker would be
  // gone, so its survival shows that the copy was skipped.
  ASSERT_TRUE(write(copy, "marker"));
  recordNow(card);
  EXPECT_EQ(read(copy), "marker");
  EXPECT_EQ(volume()->folders.at("").files[0].sidecarDigest, first.files[0].sidecarDigest);

  // The same bytes one millisecond later are copied and hashed again.
  const auto stamp = pm::xmp::fileStamp(card + "/IMG_1.xmp");
  ASSERT_TRUE(stamp);
  // One million nanoseconds is one millisecond, so a comparison in whole seconds could miss the
  // change.
  const int64_t later = stamp->modifiedNs + 1000000;
  // Access time and modification time, in that order, each split into seconds and the rest in
  // nanoseconds: 1500000000 ns would become 1 s and 500000000 ns.
  const timespec times[2] = {{later / 1000000000, later % 1000000000},
                             {later / 1000000000, later % 1000000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (card + "/IMG_1.xmp").c_str(), times, 0), 0);
  recordNow(card);
  // The marker has been replaced by the card's text.
  EXPECT_EQ(read(copy), sidecarText(1, ""));
  EXPECT_NE(volume()->folders.at("").files[0].sidecarMtime, first.files[0].sidecarMtime);
}

// The old digest is what the reconciliation compares the card with. If this recording took over
// the digest of the new text (rating 2), the card would look unchanged, and the offline edit would
// overwrite it without a conflict copy.
TEST_F(ShadowTest, APendingEditKeepsTheOldFactsAndCopiesNothing) {
  write(card + "/IMG_1.JPG", "jpeg");
  write(card + "/IMG_1.xmp", sidecarText(1, ""));
  makeShadow();
  recordNow(card);
  const auto old = volume()->folders.at("").files.at(0);
  goOffline();
  const std::string copy = *shadow->shadowSidecarPath(card + "/IMG_1.JPG", true);
  ASSERT_TRUE(write(copy, sidecarText(5, "")));
  shadow->noteOfflineSidecarWritten(card + "/IMG_1.JPG");
  // Back, but recorded before the reconciliation: the store keeps the offline edit.
  plug();
  // Changed on the card as well, and with a late date, while the edit has none. Recording still
  // must not choose between them; that is left to the reconciliation.
  write(card + "/IMG_1.xmp", sidecarText(2, "2030-01-01T00:00:00Z"));
  recordNow(card);
  EXPECT_EQ(read(copy), sidecarText(5, ""));
  const auto now = volume()->folders.at("").files.at(0);
  EXPECT_EQ(now.sidecarDigest, old.sidecarDigest);
  EXPECT_EQ(now.sidecarMtime, old.sidecarMtime);
  EXPECT_EQ(pendingKeys(), (std::vector<std::string>{"IMG_1.JPG"}));
}

// Set for one unplugging: the hook clears it as it fires. It is atomic because the hook may run on
// the shadow's thread.
std::atomic<bool> gUnplugAtThird{false};
std::string gThirdPhoto;
pm::platform::FixtureVolumeSource* gSource = nullptr;
std::string gWithoutCard;
// Takes the card out of the mount table when the third photo is opened. It returns 0 every time,
// so the read itself does not fail and the shadow has to notice the missing volume by other means.
int unplugOnThirdPhoto(pm::InputFileStep step, const std::string& path, size_t*) {
  // The exchange comes last, so only a matching open uses up the flag; with it first, the opening
  // of any other file would clear it.
  if (step == pm::InputFileStep::Open && path == gThirdPhoto && gUnplugAtThird.exchange(false))
    gSource->setMountinfo(gWithoutCard);
  return 0;
}

TEST_F(ShadowTest, ADiskLeavingDuringARecordingCommitsNothing) {
  for (int i = 1; i <= 5; ++i) write(card + "/DCIM/IMG_" + std::to_string(i) + ".JPG", "jpeg");
  makeShadow();
  gThirdPhoto = card + "/DCIM/IMG_3.JPG";
  gSource = source.get();
  // Built beforehand, so the hook only has to hand over a finished table.
  gWithoutCard = mountTable(false);
  gUnplugAtThird = true;
  pm::setInputFileFaultHook(unplugOnThirdPhoto);
  OfflineLog log;
  recordNow(card + "/DCIM");
  pm::setInputFileFaultHook(nullptr);
  EXPECT_FALSE(gUnplugAtThird.load()) << "the third photo was read";
  EXPECT_EQ(log.count("the disk left while DCIM was being recorded: nothing written"), 1u) << log.all();
  // Two photos had already been read when the card left; they are dropped too, since a partly
  // recorded folder would later pass for the whole listing.
  EXPECT_FALSE(volume());
  // stop() writes what is unsaved, so a missing index file afterwards shows that the volume was
  // not even marked for saving.
  shadow->stop();
  EXPECT_FALSE(fs::exists(store + "/1234-abcd/index.json"));
}

// With a default configuration, starting and recording have no effect, but reconcile() still calls
// back so that a caller waiting for it can go on.
TEST_F(ShadowTest, AnInertShadowDoesNothing) {
  OfflineDiskShadow inert({});
  write(card + "/IMG_1.JPG", "jpeg");
  inert.start();
  inert.record(card, scanOf(card));
  inert.waitUntilIdle();
  EXPECT_TRUE(inert.volumeKeys().empty());
  bool done = false;
  inert.reconcile(card, [&] { done = true; });
  // Nothing waits before this check, so the callback has to have run inside the reconcile() call.
  EXPECT_TRUE(done);
}

} // namespace
} // namespace offline_test
