// SPDX-License-Identifier: GPL-3.0-or-later
// The network-share test over a fixture mount table: shares, local disks and the 30-second memory.
#include "browser/viewer/grid_thumbnails_network.h"
#include "platform/volume_source.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

// Checks which paths count as lying on a network share, against a mount table the test writes and
// a clock it moves by hand. SetUp installs both into the program and TearDown takes them out
// again, so the answers depend on neither the machine's mounts nor real time. In the table the
// file system type after the dash matters: nfs4 and cifs are shares, ext4 is a disk.
constexpr const char* kMounts = "27 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                                "40 27 0:45 / /mnt/disk rw,relatime shared:7 - ext4 /dev/sdc1 rw\n"
                                "42 27 0:50 / /mnt/nas rw,relatime shared:10 - nfs4 nas:/photos rw,vers=4.2\n"
                                "43 27 0:51 / /mnt/smb rw,relatime shared:11 - cifs //server/share rw\n";

class NetworkShare : public ::testing::Test {
protected:
  std::shared_ptr<pm::platform::FixtureVolumeSource> source;
  double now = 1000;
  void SetUp() override {
    pm::platform::FixtureVolumeSource::Options options;
    options.mountinfo = kMounts;
    options.home = "/home/user";
    source = std::make_shared<pm::platform::FixtureVolumeSource>(std::move(options));
    pm::platform::setVolumeSource(source);
    // The clock reads this fixture's own member, so it must be removed before the fixture is
    // destroyed.
    pm::cache::setNetworkShareClockForTesting([this] { return now; });
  }
  void TearDown() override {
    pm::cache::setNetworkShareClockForTesting(nullptr);
    pm::platform::setVolumeSource(nullptr);
  }
};

TEST_F(NetworkShare, SharesAreNetworkAndDisksAreNot) {
  // The disk is mounted under /mnt beside the shares, so the folder name alone cannot give the
  // answer.
  const std::pair<const char*, bool> cases[] = {{"/mnt/nas/2024/a.jpg", true},
                                                {"/mnt/smb/b.cr2", true},
                                                {"/mnt/disk/c.jpg", false},
                                                {"/home/user/d.jpg", false},
                                                {"", false},
                                                {"relative/e.jpg", false}};
  for (const auto& [path, network] : cases) EXPECT_EQ(pm::cache::isNetworkSharePath(path), network) << path;
}

TEST_F(NetworkShare, AnswerIsRememberedForThirtySeconds) {
  EXPECT_TRUE(pm::cache::isNetworkSharePath("/mnt/nas/a.jpg"));
  // A local disk is mounted there instead; the folder's answer stands until 30 seconds passed.
  source->setMountinfo("27 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                       "44 27 8:49 / /mnt/nas rw,relatime shared:12 - ext4 /dev/sdd1 rw\n");
  now += 29;
  // b.jpg was not asked for before and takes the answer its folder got at 1000.
  EXPECT_TRUE(pm::cache::isNetworkSharePath("/mnt/nas/b.jpg"));
  now += 2;
  // At 1031 that answer is 31 seconds old. Had the question at 1029 renewed it, this would still
  // be true.
  EXPECT_FALSE(pm::cache::isNetworkSharePath("/mnt/nas/b.jpg"));
}

} // namespace
} // namespace pm::test
