// SPDX-License-Identifier: GPL-3.0-or-later
// End to end on a real vfat card image (the machine's own mount table): record the card, unmount
// it, list and rate from the shadow, mount it again and reconcile. Skipped, saying why, where no
// vfat image can be mounted (no loop mount and no FUSE).
#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/image_file.h"
#include "platform/offline/offline_disk_shadow.h"
#include "platform/volume.h"
#include "platform/volume_source.h"
#include "tests/support/test_support.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Waits until the volume functions see the mount point mounted (or not); true then.
bool waitForMount(const std::string& mountPoint, bool mounted) {
  // Polls instead of looking once, as the volume functions may see the change a little after the
  // mount command has returned.
  return pm::test::eventually([&] { return pm::platform::isVolumeMountPoint(mountPoint) == mounted; });
}

// The volume's presence, the store and the sidecar layer are real here; only the notices of
// removal and arrival are given by hand.
TEST(ShadowOnVfat, RecordUnmountRateRemountReconcile) {
  // Both programs are checked before anything is created or mounted: one makes the image, the
  // other reads the final rating.
  if (!pm::test::haveProgram("mkfs.vfat")) GTEST_SKIP() << "mkfs.vfat is not installed";
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  const std::string dir = pm::test::makeTempDir("vfat");
  const std::string image = dir + "/card.img";
  const std::string card = dir + "/CARD";
  fs::create_directory(card);
  std::string output;
  // Makes a sparse 8 MB file, which mkfs.vfat can format like a device.
  ASSERT_EQ(pm::test::run({"truncate", "-s", "8M", image}), 0);
  ASSERT_EQ(pm::test::run({"mkfs.vfat", "-n", "CARD", image}, &output), 0) << output;
  std::string why;
  // Holds the command that unmounts the card, and is empty when mounting failed, with the reason
  // in why.
  auto unmount = pm::test::mountImage(image, card, why);
  if (unmount.empty()) GTEST_SKIP() << "no vfat image can be mounted here: " << why;
  // A failed assertion must not leave the card mounted.
  struct Unmounter {
    // A reference, so the destructor sees the command as it is at the end: cleared after the
    // planned unmount, filled again by remount. The guard is declared before the shadow and so
    // destroyed after it, which means the shadow is gone before the card is unmounted.
    std::vector<std::string>& command;
    ~Unmounter() {
      if (!command.empty()) pm::test::run(command);
    }
  } unmounter{unmount};
  const auto remount = [&] {
    unmount = pm::test::mountImage(image, card, why);
    return !unmount.empty();
  };

  pm::platform::setVolumeSource(nullptr);
  ASSERT_TRUE(waitForMount(card, true));
  const std::string photo = card + "/IMG_1.JPG";
  ASSERT_TRUE(pm::test::writeFile(photo, "jpeg"));
  // Rating 1 to begin with, so the 4 read at the end can only come from the offline edit.
  ASSERT_TRUE(pm::test::writeFile(
      card + "/IMG_1.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                           "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                           "xmp:Rating=\"1\"/></rdf:RDF></x:xmpmeta>\n"));

  pm::offline::OfflineDiskShadow shadow({pm::folders::localData("OfflineDisks")});
  // Both callbacks hold the shadow by reference and stay installed for the whole process, so they
  // are taken out again at the end.
  pm::xmp::setSidecarLocationOverride(
      [&](const std::string& p) { return shadow.shadowSidecarPath(p, true); });
  pm::xmp::setSidecarChangedListener([&](const std::string& p) { shadow.noteOfflineSidecarWritten(p); });
  std::vector<pm::model::BrowserItem> items;
  items.emplace_back(pm::model::ImageFile(photo, 1, 0, std::nullopt, true, nullptr, std::nullopt));
  shadow.record(card, items);
  shadow.waitUntilIdle();
  const auto keys = shadow.volumeKeys();
  // The key is asked for rather than written down because mkfs.vfat gives the image its own volume
  // id.
  ASSERT_EQ(keys.size(), 1u) << "the card was not recorded";

  // Works only when no file on the card is open, which is one reason for waiting for the shadow's
  // queue above.
  ASSERT_EQ(pm::test::run(unmount, &output), 0) << output;
  // The guard must not unmount a second time.
  unmount.clear();
  ASSERT_TRUE(waitForMount(card, false));
  shadow.volumeRemoved(card);
  const auto listing = shadow.offlineListing(card);
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->files.size(), 1u);
  EXPECT_EQ(listing->files[0].path, photo);
  EXPECT_TRUE(listing->files[0].hasSidecar);
  pm::xmp::XMPSidecarManager manager;
  // Takes the card path although nothing is mounted there; the override leads the write to the
  // store copy.
  const auto rated = pm::xmp::writeSidecarRating(manager, 4, photo);
  EXPECT_EQ(rated.status, pm::xmp::kWriteOk) << rated.message;
  EXPECT_EQ(shadow.volumeCopy(keys[0])->pendingOfflineEdits, (std::vector<std::string>{"IMG_1.JPG"}));

  ASSERT_TRUE(remount()) << why;
  ASSERT_TRUE(waitForMount(card, true));
  // The arrival comes first so that the shadow counts the card as connected before it writes to
  // it.
  shadow.volumeArrived(card);
  shadow.reconcile(card, {});
  shadow.waitUntilIdle();
  EXPECT_TRUE(shadow.volumeCopy(keys[0])->pendingOfflineEdits.empty());
  std::string rating;
  // Read by an outside program from the card itself, not through the shadow; -s3 prints the bare
  // value.
  EXPECT_EQ(pm::test::run({"exiftool", "-s3", "-XMP:Rating", card + "/IMG_1.xmp"}, &rating), 0);
  EXPECT_EQ(rating, "4\n");
  pm::xmp::setSidecarLocationOverride({});
  pm::xmp::setSidecarChangedListener({});
  shadow.stop();
}

} // namespace
