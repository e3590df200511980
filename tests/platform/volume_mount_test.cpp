// SPDX-License-Identifier: GPL-3.0-or-later
// The live volume source on a real mount: a card image made with mkfs is mounted and unmounted
// while a mount watcher looks on. Skipped (saying why) where this machine cannot mount it.
#include "foundation/folders.h"
#include "platform/file_identity.h"
#include "platform/mount_watcher.h"
#include "platform/volume.h"
#include "platform/volume_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

using pm::platform::MountChange;

// Builds a small image for each file system, mounts it through a loop device and compares what the
// volume functions report with what blkid reads from the same image. The mount watcher runs
// throughout and passes its changes to the test through a locked vector, so each step waits for
// the watcher before it queries. The unmount then shows which facts survive the volume's absence.
// The fixture keeps the mount point and whether it is in use, so that cleanup also works when a
// check ends the test early.
struct CardImage {
  const char* fileSystem;
  std::vector<std::string> mkfs; // the image path is appended
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// parameter would appear as raw bytes.
void PrintTo(const CardImage& card, std::ostream* os) {
  *os << card.fileSystem;
}

std::string trimmedOutput(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class MountedCard : public ::testing::TestWithParam<CardImage> {
protected:
  // Also runs after a failed ASSERT. The lazy unmount detaches the folder even while something
  // still holds a file on it, and a null source puts the live one back.
  void TearDown() override {
    if (mounted_) pm::test::run({"umount", "-l", mount_});
    pm::platform::setVolumeSource(nullptr);
  }

  std::string mount_;
  bool mounted_ = false;
};

TEST_P(MountedCard, ShowsBlkidsFactsAndIsUnavailableAfterUnmount) {
  const CardImage& card = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
  for (const std::string& tool :
       {card.mkfs[0], std::string("mount"), std::string("umount"), std::string("blkid")})
    if (!pm::test::haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string dir = pm::test::makeTempDir("card");
  const std::string image = dir + "/card.img";
  mount_ = dir + "/PMCARD";
  std::filesystem::create_directory(mount_);
  { std::ofstream(image).close(); }
  // Growing the empty file to 16 MiB gives mkfs a device size to work with, without writing the
  // blocks.
  std::filesystem::resize_file(image, 16 << 20);
  std::vector<std::string> mkfs = card.mkfs;
  mkfs.push_back(image);
  std::string out;
  ASSERT_EQ(pm::test::run(mkfs, &out), 0) << out;
  std::string uuid;
  std::string label;
  ASSERT_EQ(pm::test::run({"blkid", "-s", "UUID", "-o", "value", image}, &uuid), 0);
  ASSERT_EQ(pm::test::run({"blkid", "-s", "LABEL", "-o", "value", image}, &label), 0);
  uuid = trimmedOutput(uuid);
  label = trimmedOutput(label);
  ASSERT_FALSE(uuid.empty());
  ASSERT_EQ(label, "PMCARD");

  pm::platform::setVolumeSource(nullptr); // the live source
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<MountChange> changes;
  // Declared after the mutex, the condition variable and the vector, so it is destroyed before
  // them and its callback cannot touch them once they are gone.
  pm::platform::MountWatcher watcher(
      [&](const MountChange& c) {
        // Other mounts may come and go on this machine; counting only this folder keeps the exact
        // sizes checked below meaningful.
        if (c.root != mount_) return;
        std::lock_guard lock(mutex);
        changes.push_back(c);
        cv.notify_all();
      },
      nullptr);
  // Returns a copy made under the lock, so the test can read it while the watcher goes on adding.
  // The count covers all changes since the start, not just new ones.
  auto waitFor = [&](size_t n) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return changes.size() >= n; });
    return changes;
  };

  if (pm::test::run({"mount", "-o", "loop", image, mount_}, &out) != 0)
    GTEST_SKIP() << "this machine cannot mount a " << card.fileSystem << " image: " << out;
  // Set directly after the mount succeeds, so any later ASSERT that returns early still gets the
  // image unmounted.
  mounted_ = true;
  auto seen = waitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].mounted);

  // The photo does not exist on the card; the volume is found from the path alone.
  const pm::platform::VolumeFacts facts = pm::platform::volumeInfo(mount_ + "/DCIM/IMG_0001.JPG");
  EXPECT_EQ(facts.root, mount_);
  EXPECT_TRUE(facts.infoAvailable);
  EXPECT_EQ(facts.fileSystem, card.fileSystem);
  EXPECT_EQ(facts.label, "PMCARD");
  EXPECT_EQ(facts.volumeGuidPath, "{" + uuid + "}");
  std::string hex;
  for (char c : uuid)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  // The serial is the first eight hex digits of the UUID with its dashes removed: a vfat UUID of
  // 1234-ABCD gives 0x1234ABCD, and a longer ext4 UUID is cut to its first 32 bits.
  EXPECT_EQ(facts.serialNumber, std::stoul(hex.substr(0, 8), nullptr, 16));
  EXPECT_EQ(facts.driveType, pm::platform::kDriveFixed) << "a loop device is no removable disk";
  EXPECT_FALSE(facts.isSystemVolume);
  EXPECT_TRUE(pm::platform::isVolumeMountPoint(mount_));
  EXPECT_NE(pm::test::readFile(pm::folders::localDataRoot() + "/known-volumes.json").find(mount_),
            std::string::npos);

  ASSERT_TRUE(pm::test::writeFile(mount_ + "/photo.jpg", "jpeg"));
  const std::optional<std::string> id = pm::platform::fileIdentity(mount_ + "/photo.jpg");
  if (pm::platform::isTrustedLocalFileSystem(card.fileSystem)) {
    ASSERT_TRUE(id.has_value());
    // 21 characters are the 5 of "fid1:" and 16 hex digits.
    EXPECT_EQ(id->substr(0, 21), "fid1:" + hex.substr(0, 16)) << "the serial is the UUID's first 8 bytes";
  } else {
    // The message is evaluated only when the check fails, which is when id has a value to
    // dereference.
    EXPECT_FALSE(id.has_value()) << *id;
  }

  ASSERT_EQ(pm::test::run({"umount", mount_}, &out), 0) << out;
  mounted_ = false;
  seen = waitFor(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[1].mounted);
  // The same path now lies under an ordinary empty folder, yet it still resolves to the card's
  // root instead of the file system around it; only the details are gone.
  const pm::platform::VolumeFacts gone = pm::platform::volumeInfo(mount_ + "/DCIM/IMG_0001.JPG");
  EXPECT_EQ(gone.root, mount_);
  EXPECT_FALSE(gone.infoAvailable);
  EXPECT_TRUE(pm::platform::isSecondaryVolumeUnavailable(mount_ + "/DCIM"));
  EXPECT_FALSE(pm::platform::isVolumeMountPoint(mount_));
}

INSTANTIATE_TEST_SUITE_P(Images, MountedCard,
                         ::testing::Values(CardImage{"vfat", {"mkfs.vfat", "-n", "PMCARD"}},
                                           CardImage{"ext4", {"mkfs.ext4", "-q", "-F", "-L", "PMCARD"}}),
                         [](const auto& info) { return std::string(info.param.fileSystem); });

} // namespace
