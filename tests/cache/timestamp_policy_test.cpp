// SPDX-License-Identifier: GPL-3.0-or-later
// Timestamp trust per file system, the policy memo, settled times, snapshots, folder signatures.
#include "cache/name_hash.h"
#include "cache/timestamp_policy.h"
#include "foundation/path.h"
#include "platform/volume.h"
#include "platform/volume_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using pm::cache::TimestampTrust;

// One mount per file-system type; "answers" false for the dead share.
std::shared_ptr<pm::platform::FixtureVolumeSource> trustFixture(const std::string& mountinfo) {
  // Nothing is read from the disk: mounts, device facts and the home folder all come from these
  // options.
  pm::platform::FixtureVolumeSource::Options options;
  options.mountinfo = mountinfo;
  // Device facts are keyed by the mount source, not by type or mount point. Of the two nfs4 rows
  // below, only the one mounted from dead:/share meets this entry and must come out Untrusted with
  // settle time 0.
  options.devices["dead:/share"] = {false, false, false, "", "", ""};
  options.home = "/home/user";
  return std::make_shared<pm::platform::FixtureVolumeSource>(std::move(options));
}

// A row is one mount and the policy expected for it. settleNs is in nanoseconds, so 100'000'000 is
// 0.1 s and 2'000'000'000 is 2 s. remote is separate from trust: davfs is Untrusted and still
// remote.
struct TrustCase {
  const char* fsType;
  const char* source;
  TimestampTrust trust;
  int64_t settleNs;
  bool remote;
};

TEST(TimestampPolicy, TrustPerFileSystem) {
  const TrustCase cases[] = {
      {"ext2", "/dev/sda2", TimestampTrust::Local, 100'000'000, false},
      {"ext3", "/dev/sda3", TimestampTrust::Local, 100'000'000, false},
      {"ext4", "/dev/sda4", TimestampTrust::Local, 100'000'000, false},
      {"btrfs", "/dev/sdb1", TimestampTrust::Local, 100'000'000, false},
      {"xfs", "/dev/sdb2", TimestampTrust::Local, 100'000'000, false},
      {"f2fs", "/dev/sdb3", TimestampTrust::Local, 100'000'000, false},
      {"zfs", "tank/photos", TimestampTrust::Local, 100'000'000, false},
      {"tmpfs", "tmpfs", TimestampTrust::Local, 100'000'000, false},
      {"overlay", "overlay", TimestampTrust::Local, 100'000'000, false},
      {"nfs", "nas:/a", TimestampTrust::Remote, 2'000'000'000, true},
      {"nfs4", "nas:/b", TimestampTrust::Remote, 2'000'000'000, true},
      {"cifs", "//server/c", TimestampTrust::Remote, 2'000'000'000, true},
      {"smb3", "//server/d", TimestampTrust::Remote, 2'000'000'000, true},
      {"9p", "hostshare", TimestampTrust::Remote, 2'000'000'000, true},
      {"fuse.sshfs", "me@host:/e", TimestampTrust::Remote, 2'000'000'000, true},
      {"ceph", "mon:/f", TimestampTrust::Remote, 2'000'000'000, true},
      {"vfat", "/dev/sdc1", TimestampTrust::Untrusted, 0, false},
      {"exfat", "/dev/sdc2", TimestampTrust::Untrusted, 0, false},
      {"ntfs3", "/dev/sdc3", TimestampTrust::Untrusted, 0, false},
      {"fuseblk", "/dev/sdc4", TimestampTrust::Untrusted, 0, false},
      {"iso9660", "/dev/sr0", TimestampTrust::Untrusted, 0, false},
      {"davfs", "https://dav/", TimestampTrust::Untrusted, 0, true}, // a network drive of no known timing
      {"nfs4", "dead:/share", TimestampTrust::Untrusted, 0, true},   // volume facts unreadable
  };
  // The root mount has id 1, which the generated mounts name as their parent.
  std::string mountinfo = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
  // Row 0 becomes "100 1 0:60 / /mnt/m0 rw - ext2 /dev/sda2 rw". Adding i to the id and to the
  // device number keeps both unique per row.
  for (size_t i = 0; i < std::size(cases); ++i)
    mountinfo += std::to_string(100 + i) + " 1 0:" + std::to_string(60 + i) + " / /mnt/m" + std::to_string(i) +
                 " rw - " + cases[i].fsType + " " + cases[i].source + " rw\n";
  auto source = trustFixture(mountinfo);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // The row index leads back to its mount. With 23 rows, /mnt/m1 is also a textual start of
    // /mnt/m10, so the lookup has to pick the right mount: m1 is a Local ext3, m10 a Remote nfs4.
    auto facts = pm::platform::volumeInfo("/mnt/m" + std::to_string(i) + "/DCIM/IMG_1.JPG", *source);
    auto policy = pm::cache::timestampPolicyOf(facts);
    // The type alone would not tell the two nfs4 rows apart in a failure message.
    std::string what = std::string(c.fsType) + " " + c.source;
    EXPECT_EQ(policy.trust, c.trust) << what;
    EXPECT_EQ(policy.settleNs, c.settleNs) << what;
    EXPECT_EQ(policy.remote, c.remote) << what;
  }
}

TEST(TimestampPolicy, AnswersAreRememberedPerPath) {
  auto source = trustFixture("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:17 / /media/card rw - ext4 /dev/sdb1 rw\n");
  // timestampPolicy(path) takes no source argument, so the fixture has to be installed for the
  // whole process. The local pointer is kept to change its mounts later.
  pm::platform::setVolumeSource(source);
  EXPECT_EQ(pm::cache::timestampPolicy("/media/card/memo/a.jpg").trust, TimestampTrust::Local);
  // The card changes from ext4 to vfat at the same mount point, so a fresh answer differs visibly
  // from a remembered one.
  source->setMountinfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 8:17 / /media/card rw - vfat /dev/sdb1 rw\n");
  // The same path within a minute: the remembered answer; another path asks the volume again.
  EXPECT_EQ(pm::cache::timestampPolicy("/media/card/memo/a.jpg").trust, TimestampTrust::Local);
  auto fresh = pm::cache::timestampPolicy("/media/card/memo/b.jpg");
  EXPECT_EQ(fresh.trust, TimestampTrust::Untrusted);
  EXPECT_EQ(fresh.fileSystem, "vfat");
  // The arguments after the path are the file time and the current time in seconds; -1 means not
  // settled. On the untrusted vfat even an age of 90 s does not help.
  EXPECT_DOUBLE_EQ(pm::cache::settledTime("/media/card/memo/b.jpg", 10.0, 100.0), -1.0);
  // a.jpg still has its remembered Local policy with 0.1 s to settle: an age of 0.05 s is too
  // young, while 0.5 s gives the file time 10.0 back.
  EXPECT_DOUBLE_EQ(pm::cache::settledTime("/media/card/memo/a.jpg", 10.0, 10.05), -1.0);
  EXPECT_DOUBLE_EQ(pm::cache::settledTime("/media/card/memo/a.jpg", 10.0, 10.5), 10.0);
  // Without this, later tests in the same process would still be answered by the fixture.
  pm::platform::setVolumeSource(nullptr);
}

// Runs against the real mounts, so it expects a root file system that counts as Local. The message
// names the type found if it does not.
TEST(TimestampPolicy, ThisMachinesRootAndATmpfsFolderAreLocal) {
  pm::platform::setVolumeSource(nullptr);
  EXPECT_EQ(pm::cache::timestampPolicy("/").trust, TimestampTrust::Local)
      << pm::cache::timestampPolicy("/").fileSystem;
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line, tmpfsFolder;
  while (tmpfsFolder.empty() && std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, word;
    fields >> id >> parent >> device >> root >> point;
    // The number of optional fields before the lone "-" varies, so words are skipped up to it. In
    // "25 1 0:23 / /run rw shared:5 - tmpfs tmpfs rw" the next word is the type.
    while (fields >> word && word != "-") {
    }
    std::string type;
    fields >> type;
    // The kernel writes a space in a mount point as \040, so a point with a backslash is not
    // usable as a path. The folder check leaves out mounts placed on a single file.
    if (type == "tmpfs" && point.find('\\') == std::string::npos && std::filesystem::is_directory(point))
      tmpfsFolder = point;
  }
  if (tmpfsFolder.empty()) GTEST_SKIP() << "no tmpfs mount on this machine";
  // photo.jpg is never created; the policy follows from the volume that would hold it.
  auto policy = pm::cache::timestampPolicy(pm::path::join(tmpfsFolder, "photo.jpg"));
  EXPECT_EQ(policy.trust, TimestampTrust::Local) << tmpfsFolder;
  EXPECT_EQ(policy.fileSystem, "tmpfs");
}

TEST(TimestampPolicy, SnapshotsAndModificationTimes) {
  pm::platform::setVolumeSource(nullptr);
  std::string folder = pm::test::makeTempDir("snap");
  std::string file = pm::path::join(folder, "IMG_1.JPG");
  ASSERT_TRUE(pm::test::writeFile(file, "x"));
  // Five seconds exceed even the 2 s of remote file systems, so only trust decides whether the
  // snapshot is settled.
  auto old = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(5);
  std::filesystem::last_write_time(file, old);
  auto ns = pm::cache::mtimeNanoseconds(file);
  ASSERT_TRUE(ns);
  // The tolerance is needed because a double cannot hold every nanosecond: near 1.7e9 seconds
  // neighbouring values lie about 2.4e-7 apart.
  EXPECT_NEAR(*pm::cache::mtimeSeconds(file), static_cast<double>(*ns) / 1e9, 1e-6);
  auto snapshot = pm::cache::fileSnapshot(file);
  ASSERT_TRUE(snapshot.valid);
  EXPECT_EQ(snapshot.lastWrite, *ns);
  EXPECT_EQ(snapshot.observedAt % 100, 0);
  // The temporary folder may lie on any file system, so the expected value is asked for instead of
  // fixed.
  bool trusted = pm::cache::timestampPolicy(file).trust != TimestampTrust::Untrusted;
  EXPECT_EQ(snapshot.settled, trusted); // written 5 s ago
  EXPECT_FALSE(pm::cache::fileSnapshot(pm::path::join(folder, "missing.jpg")).valid);
  EXPECT_FALSE(pm::cache::mtimeSeconds(pm::path::join(folder, "missing.jpg")));
}

TEST(TimestampPolicy, FolderSignatures) {
  EXPECT_EQ(pm::cache::nameHash(""), pm::cache::kNameHashBasis);
  // Each byte is XORed in first and the result multiplied afterwards, as in FNV-1a; 0x61 is "a".
  EXPECT_EQ(pm::cache::nameHash("a"), (pm::cache::kNameHashBasis ^ 0x61) * pm::cache::kNameHashPrime);

  // Each call fills a new temporary folder. The checks inside are EXPECT because ASSERT cannot
  // leave a function that returns a value.
  auto make = [](const std::string& name, std::initializer_list<const char*> files,
                 std::initializer_list<const char*> folders = {}) {
    std::string folder = pm::test::makeTempDir(name);
    for (const char* f : files) EXPECT_TRUE(pm::test::writeFile(pm::path::join(folder, f), "x"));
    for (const char* d : folders) std::filesystem::create_directory(pm::path::join(folder, d));
    return folder;
  };
  auto empty = pm::cache::folderSignature(make("empty", {}));
  EXPECT_TRUE(empty.valid);
  EXPECT_EQ(empty.entryCount, 0);
  // No entries give a sum of 0, so valid, not the signature, tells an empty folder from a missing
  // one.
  EXPECT_EQ(empty.signature, 0u);
  EXPECT_EQ(empty.sidecarCount, 0);
  EXPECT_EQ(empty.newestSidecarTime, 0);

  // The signature is a sum, so listing order cannot change it; lower-casing makes A.jpg and a.jpg one name.
  auto pair = pm::cache::folderSignature(make("pair", {"A.jpg", "a.JPG.xmp"}));
  auto reversed = pm::cache::folderSignature(make("reversed", {"a.JPG.xmp", "A.jpg"}));
  auto recased = pm::cache::folderSignature(make("recased", {"a.jpg", "A.jpg.XMP"}));
  ASSERT_TRUE(pair.valid);
  EXPECT_EQ(pair.entryCount, 2);
  EXPECT_EQ(pair.signature, pm::cache::nameHash("a.jpg") + pm::cache::nameHash("a.jpg.xmp"));
  EXPECT_EQ(pair.signature, reversed.signature);
  EXPECT_EQ(pair.signature, recased.signature);
  // a.JPG.xmp counts twice over: as one of the two entries and as the one sidecar.
  EXPECT_EQ(pair.sidecarCount, 1);
  EXPECT_GT(pair.newestSidecarTime, 0);
  EXPECT_NE(pair.folderTime, 0);

  auto renamed = pm::cache::folderSignature(make("renamed", {"B.jpg", "a.JPG.xmp"}));
  auto withFile = pm::cache::folderSignature(make("withfile", {"A.jpg", "a.JPG.xmp", "sub"}));
  auto withFolder = pm::cache::folderSignature(make("withfolder", {"A.jpg", "a.JPG.xmp"}, {"sub"}));
  EXPECT_NE(renamed.signature, pair.signature);
  EXPECT_NE(withFile.signature, withFolder.signature);
  // A folder's name hash is XORed with a constant before it is added, so a file and a folder named
  // "sub" differ. Unsigned subtraction wraps, so it isolates that one term even if the sum
  // overflowed.
  EXPECT_EQ(withFolder.signature - pair.signature, pm::cache::nameHash("sub") ^ 0x9e3779b97f4a7c15ull);

  auto missing = pm::cache::folderSignature(pm::path::join(pm::test::makeTempDir("gone"), "nothing"));
  EXPECT_FALSE(missing.valid);
  EXPECT_EQ(missing.entryCount, 0);
}

} // namespace
