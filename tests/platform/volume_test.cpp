// SPDX-License-Identifier: GPL-3.0-or-later
// Volume facts from a fixture mount table: every kind of volume, unplugged and remembered cards,
// the byte-exact inside test, the mountinfo and device-table readers, and the timed probe.
#include "platform/volume.h"
#include "platform/volume_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using pm::platform::FixtureDevice;
using pm::platform::FixtureVolumeSource;
using pm::platform::VolumeFacts;

// A laptop with a second NVMe disk, a camera card, a card whose label has a space, a DVD, two
// shares (the CIFS server is down) and a RAM disk, plus the usual system mounts.
constexpr const char* kVolumeTable =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "22 27 0:21 / /sys rw,relatime shared:2 - sysfs sysfs rw\n"
    "27 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "28 27 259:3 / /home rw,relatime shared:5 - ext4 /dev/nvme0n1p3 rw\n"
    "40 27 0:45 / /mnt/nvme rw,relatime shared:7 - btrfs /dev/nvme1n1p1 rw,ssd\n"
    "41 27 8:17 / /media/user/EOS_DIGITAL rw,nosuid,nodev shared:9 - vfat /dev/sdb1 rw,fmask=0022\n"
    "42 27 0:50 / /mnt/nas rw,relatime shared:10 - nfs4 nas:/photos rw,vers=4.2\n"
    "43 27 0:51 / /mnt/share rw,relatime shared:11 - cifs //server/photos rw\n"
    "44 27 11:0 / /media/user/DISC ro,nosuid shared:12 - iso9660 /dev/sr0 ro\n"
    "45 27 0:30 / /mnt/ram rw shared:13 - tmpfs tmpfs rw,size=1024k\n"
    "46 27 8:33 / /media/user/My\\040Card rw,nosuid shared:14 - exfat /dev/sdc1 rw\n"
    "47 27 259:2 /var/lib/x/hosts /etc/hosts rw - ext4 /dev/nvme0n1p2 rw\n";

// This must match the card's row in kVolumeTable byte for byte, newline included, because
// tableWithout cuts it out by a plain text search.
constexpr const char* kVolumeCardLine =
    "41 27 8:17 / /media/user/EOS_DIGITAL rw,nosuid,nodev shared:9 - vfat /dev/sdb1 rw,fmask=0022\n";

// Records are keyed by the source column of the mount table. nas:/photos has no record, yet the
// NFS share is expected to be available, so a missing record does not mean a dead server.
std::map<std::string, FixtureDevice> volumeDevices() {
  std::map<std::string, FixtureDevice> d;
  d["/dev/nvme0n1p2"] = {true, false, true, "3f0e5a2c-1b2d-4c3e-9f40-5a6b7c8d9e0f", "root", ""};
  d["/dev/nvme0n1p3"] = {true, false, true, "77aa0011-2233-4455-6677-8899aabbccdd", "home", ""};
  d["/dev/nvme1n1p1"] = {true, false, true, "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90", "Photos", ""};
  d["/dev/sdb1"] = {true, true, true, "1234-ABCD", "EOS_DIGITAL", ""};
  d["/dev/sr0"] = {true, true, true, "2024-05-01-12-00-00-00", "DISC", ""};
  d["/dev/sdc1"] = {true, true, true, "5E1F-0A2B", "My Card", ""};
  // This record makes the CIFS share the one mounted volume whose facts are unavailable.
  d["//server/photos"] = {false, false, false, "", "", ""};
  return d;
}

// Makes the new source the one that the free functions of pm::platform ask, replacing the source
// of an earlier call or test. The returned pointer lets a test swap the mount table later with
// setMountinfo; after another install, a pointer kept from before no longer affects the answers. A
// source without a known-volumes file still remembers roots that it has seen mounted, which two
// tests below rely on.
std::shared_ptr<FixtureVolumeSource> installVolumeFixture(std::string mountinfo = kVolumeTable,
                                                          std::string knownFile = {}) {
  FixtureVolumeSource::Options options;
  options.mountinfo = std::move(mountinfo);
  options.devices = volumeDevices();
  // The home folder makes /home count as a system volume beside "/", as the /home/user/Pictures
  // case expects.
  options.home = "/home/user";
  options.knownVolumesFile = std::move(knownFile);
  auto source = std::make_shared<FixtureVolumeSource>(std::move(options));
  pm::platform::setVolumeSource(source);
  return source;
}

// The line has to be present: find would otherwise give npos, and erase throws std::out_of_range
// for that position.
std::string tableWithout(std::string text, const std::string& line) {
  text.erase(text.find(line), line.size());
  return text;
}

// One path and the facts expected for it. The answers about secondary volumes have no fields of
// their own, as the loop derives them from system and available.
struct VolumeCase {
  const char* path;
  const char* root;
  uint8_t driveType;
  bool available;
  const char* fileSystem;
  const char* label;
  uint32_t serial;
  const char* guid;
  bool system;
};

// Checks that the different questions about a path agree with each other. The lookup goes by the
// table, so the photo paths need not exist on the machine that runs the test.
TEST(VolumeFacts, EveryKindOfVolumeFromTheFixtureTable) {
  installVolumeFixture();
  // The deepest mount point that holds the path wins, compared by whole components:
  // /mnt/nvme2/a.jpg shares letters with /mnt/nvme but belongs to "/". Dot-dot is resolved before
  // the lookup, so EOS_DIGITAL/../My Card ends on the second card. The serial is the first eight
  // hex digits of the uuid without dashes, for example 2024-05-01-12-00-00-00 gives 0x20240501.
  // The share that does not answer keeps its root and drive type 4 but has no other facts.
  const VolumeCase cases[] = {
      {"/", "/", 3, true, "ext4", "root", 0x3f0e5a2c, "{3f0e5a2c-1b2d-4c3e-9f40-5a6b7c8d9e0f}", true},
      {"/usr/share/x", "/", 3, true, "ext4", "root", 0x3f0e5a2c, "{3f0e5a2c-1b2d-4c3e-9f40-5a6b7c8d9e0f}",
       true},
      {"/home/user/Pictures", "/home", 3, true, "ext4", "home", 0x77aa0011,
       "{77aa0011-2233-4455-6677-8899aabbccdd}", true},
      {"/mnt/nvme/2024/a.cr3", "/mnt/nvme", 3, true, "btrfs", "Photos", 0xa1b2c3d4,
       "{a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90}", false},
      {"/mnt/nvme2/a.jpg", "/", 3, true, "ext4", "root", 0x3f0e5a2c, "{3f0e5a2c-1b2d-4c3e-9f40-5a6b7c8d9e0f}",
       true},
      {"/media/user/EOS_DIGITAL/DCIM/100CANON/IMG_0001.CR2", "/media/user/EOS_DIGITAL", 2, true, "vfat",
       "EOS_DIGITAL", 0x1234abcd, "{1234-ABCD}", false},
      {"/mnt/nas/2023", "/mnt/nas", 4, true, "nfs4", "", 0x10658c9b, "", false},
      {"/mnt/share/2023", "/mnt/share", 4, false, "", "", 0, "", false},
      {"/media/user/DISC/a.jpg", "/media/user/DISC", 5, true, "iso9660", "DISC", 0x20240501,
       "{2024-05-01-12-00-00-00}", false},
      {"/mnt/ram/a.jpg", "/mnt/ram", 6, true, "tmpfs", "", 0, "", false},
      {"/media/user/My Card/DCIM", "/media/user/My Card", 2, true, "exfat", "My Card", 0x5e1f0a2b,
       "{5E1F-0A2B}", false},
      {"/proc/self", "/proc", 0, true, "proc", "", 0, "", false},
      {"/media/user/EOS_DIGITAL/../My Card/./x", "/media/user/My Card", 2, true, "exfat", "My Card",
       0x5e1f0a2b, "{5E1F-0A2B}", false},
  };
  for (const VolumeCase& c : cases) {
    SCOPED_TRACE(c.path);
    const VolumeFacts f = pm::platform::volumeInfo(c.path);
    EXPECT_EQ(f.root, c.root);
    EXPECT_EQ(f.driveType, c.driveType);
    EXPECT_EQ(f.infoAvailable, c.available);
    EXPECT_EQ(f.fileSystem, c.fileSystem);
    EXPECT_EQ(f.label, c.label);
    EXPECT_EQ(f.serialNumber, c.serial);
    EXPECT_EQ(f.volumeGuidPath, c.guid);
    EXPECT_EQ(f.isSystemVolume, c.system);
    // A volume is secondary exactly when it is not a system volume, so /proc and the RAM disk
    // count as secondary too.
    const bool secondary = !c.system;
    EXPECT_EQ(pm::platform::isOnSecondaryVolume(c.path), secondary);
    EXPECT_EQ(pm::platform::secondaryVolumeRootOf(c.path), secondary ? c.root : "");
    // Being unavailable is reported for secondary volumes alone, so both conditions must hold.
    EXPECT_EQ(pm::platform::isSecondaryVolumeUnavailable(c.path), secondary && !c.available);
    // A row in the table is not enough: the root of the dead CIFS share is not reported as a mount
    // point.
    EXPECT_EQ(pm::platform::isVolumeMountPoint(c.root), c.available);
    EXPECT_EQ(pm::platform::volumeRoot(c.path), c.root);
  }
  EXPECT_FALSE(pm::platform::isVolumeMountPoint("/media/user/EOS_DIGITAL/DCIM"));
  // A slash at the end does not change the answer.
  EXPECT_TRUE(pm::platform::isVolumeMountPoint("/media/user/EOS_DIGITAL/"));
}

// A path must be absolute to have a volume. Relative ones, "." included, are not completed with
// the current directory but give the record with drive type 0 and no root.
TEST(VolumeFacts, PathsWithoutAVolumeGiveTheEmptyRecord) {
  installVolumeFixture();
  for (const char* path : {"", "relative/photo.jpg", "."}) {
    const VolumeFacts f = pm::platform::volumeInfo(path);
    EXPECT_TRUE(f.root.empty()) << path;
    EXPECT_EQ(f.driveType, 0) << path;
    EXPECT_FALSE(f.infoAvailable || f.isSystemVolume) << path;
    EXPECT_FALSE(pm::platform::isOnSecondaryVolume(path)) << path;
    EXPECT_FALSE(pm::platform::isSecondaryVolumeUnavailable(path)) << path;
  }
  EXPECT_FALSE(pm::platform::isVolumeMountPoint(""));
  // A table without "/" (a broken fixture) knows no root above other paths.
  installVolumeFixture("40 27 0:45 / /mnt/nvme rw - btrfs /dev/nvme1n1p1 rw\n");
  // With no row for "/" there is nothing to fall back on, so the root is empty, while paths below
  // the one mount still find theirs.
  EXPECT_EQ(pm::platform::volumeRoot("/home/x"), "");
  EXPECT_EQ(pm::platform::volumeRoot("/mnt/nvme/x"), "/mnt/nvme");
}

// Follows one card through unplugging, a new source and its return. What survives without the
// mount is the root and the drive type, enough to tell a missing card from a photo that was
// deleted.
TEST(VolumeFacts, AnUnpluggedCardKeepsItsRootAndIsUnavailableUntilItReturns) {
  const std::string known = pm::test::sandbox() + "/known-volumes.json";
  auto source = installVolumeFixture(kVolumeTable, known);
  const std::string photo = "/media/user/EOS_DIGITAL/DCIM/IMG_0001.CR2";
  ASSERT_FALSE(pm::platform::isSecondaryVolumeUnavailable(photo)); // seen mounted: remembered

  // Only the table of the same source changes, so what it learned from the query before is kept.
  source->setMountinfo(tableWithout(kVolumeTable, kVolumeCardLine));
  VolumeFacts f = pm::platform::volumeInfo(photo);
  EXPECT_EQ(f.root, "/media/user/EOS_DIGITAL");
  EXPECT_EQ(f.driveType, 2);
  EXPECT_FALSE(f.infoAvailable);
  // Facts that came from the mounted file system are emptied and not repeated from memory.
  EXPECT_EQ(f.fileSystem, "");
  EXPECT_EQ(f.label, "");
  EXPECT_EQ(f.serialNumber, 0u);
  EXPECT_FALSE(f.isSystemVolume);
  EXPECT_TRUE(pm::platform::isSecondaryVolumeUnavailable(photo));
  EXPECT_EQ(pm::platform::secondaryVolumeRootOf(photo), "/media/user/EOS_DIGITAL");
  EXPECT_FALSE(pm::platform::isVolumeMountPoint("/media/user/EOS_DIGITAL"));
  // The system volume is never unavailable, and a path beside the card is on "/".
  EXPECT_FALSE(pm::platform::isSecondaryVolumeUnavailable("/media/user/other"));
  // The remembered root is matched by whole components as well, so a folder whose name merely
  // begins like the card's is not taken for it.
  EXPECT_EQ(pm::platform::volumeRoot("/media/user/EOS_DIGITAL2"), "/");

  // Another process (a new source on the same file) remembers the card too.
  installVolumeFixture(tableWithout(kVolumeTable, kVolumeCardLine), known);
  // This source has never had a table with the card in it, so its answer can come only from the
  // known-volumes file.
  EXPECT_TRUE(pm::platform::isSecondaryVolumeUnavailable(photo));
  // The card comes back.
  source = installVolumeFixture(kVolumeTable, known);
  EXPECT_FALSE(pm::platform::isSecondaryVolumeUnavailable(photo));
  EXPECT_TRUE(pm::platform::volumeInfo(photo).infoAvailable);
}

// A remembered root yields to the real folder once that folder has content; otherwise ordinary
// photos there would be reported as lying on a missing card.
TEST(VolumeFacts, ARememberedRootThatNowHoldsAnOrdinaryFolderIsNoLongerAVolume) {
  // The old mount point became a folder with photos on the parent volume.
  const std::string dir = pm::test::makeTempDir("was-a-card");
  const std::string line = "50 27 8:49 / " + dir + " rw - vfat /dev/sdd1 rw\n";
  auto source = installVolumeFixture(std::string(kVolumeTable) + line);
  ASSERT_EQ(pm::platform::volumeRoot(dir + "/a.jpg"), dir);
  source->setMountinfo(kVolumeTable);
  EXPECT_EQ(pm::platform::volumeRoot(dir + "/a.jpg"), dir)
      << "an empty mount point still stands for the card";
  // The check of the empty folder has to come before this write. From here on the same path
  // belongs to "/", with no change to the table in between.
  ASSERT_TRUE(pm::test::writeFile(dir + "/a.jpg", "x"));
  EXPECT_EQ(pm::platform::volumeRoot(dir + "/a.jpg"), "/");
  EXPECT_FALSE(pm::platform::isSecondaryVolumeUnavailable(dir + "/a.jpg"));
}

// The listing follows the order of the table. Of its twelve rows eight remain: /proc, /sys, the
// RAM disk and the single file mounted at /etc/hosts are left out, while the share that does not
// answer stays in.
TEST(VolumeFacts, ListVolumesGivesBrowsableMountsThenRememberedOnes) {
  auto source = installVolumeFixture();
  std::vector<std::string> roots;
  for (const VolumeFacts& f : pm::platform::listVolumes()) roots.push_back(f.root);
  const std::vector<std::string> mounted = {
      "/",        "/home",      "/mnt/nvme",        "/media/user/EOS_DIGITAL",
      "/mnt/nas", "/mnt/share", "/media/user/DISC", "/media/user/My Card"};
  EXPECT_EQ(roots, mounted);
  source->setMountinfo(tableWithout(kVolumeTable, kVolumeCardLine));
  const std::vector<VolumeFacts> after = pm::platform::listVolumes();
  // The number stays at eight: seven mounted volumes and the remembered card, which moves from
  // fourth place to the end.
  ASSERT_EQ(after.size(), mounted.size());
  EXPECT_EQ(after.back().root, "/media/user/EOS_DIGITAL");
  EXPECT_FALSE(after.back().infoAvailable);
}

// The test works on path components after dot-dot and closing slashes are removed, so /photos2 is
// not inside /photos but /x/../photos/a is. Case counts, and an empty path or an empty root gives
// false.
TEST(VolumeFacts, IsAtOrInsideComparesBytes) {
  struct Case {
    const char* path;
    const char* root;
    bool inside;
  } cases[] = {
      {"/photos", "/photos", true},
      {"/photos/a.jpg", "/photos", true},
      {"/photos2", "/photos", false},
      {"/Photos", "/photos", false},
      {"/photos/a", "/photos/", true},
      {"/photos/", "/photos", true},
      {"/photos", "/photos/a", false},
      {"/a", "/", true},
      {"", "/", false},
      {"/a", "", false},
      {"/x/../photos/a", "/photos", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pm::platform::isAtOrInside(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

// The decision rests on the exact type name, so "EXT4" in capitals is refused, as are an empty
// name, the network types and the card formats.
TEST(VolumeFacts, TrustedLocalFileSystems) {
  for (const char* fs : {"ext2", "ext3", "ext4", "btrfs", "xfs", "f2fs", "zfs", "tmpfs", "overlay"})
    EXPECT_TRUE(pm::platform::isTrustedLocalFileSystem(fs)) << fs;
  for (const char* fs : {"vfat", "exfat", "ntfs", "ntfs3", "fuseblk", "nfs4", "cifs", "iso9660", "EXT4", ""})
    EXPECT_FALSE(pm::platform::isTrustedLocalFileSystem(fs)) << fs;
}

// Six lines go in and two entries come out: a faulty line is dropped without ending the read. The
// faults are plain garbage, a major number that is no number, a missing dash and a relative mount
// point.
TEST(Mountinfo, FieldsEscapesAndMalformedLines) {
  const auto entries = pm::platform::parseMountinfo(
      "36 35 98:0 /mnt1 /mnt/a\\040b\\011c\\134d rw,noatime master:1 shared:4 - ext3 /dev/My\\040Disk rw\n"
      "garbage line\n"
      "37 35 x:0 / /bad rw - ext4 /dev/sda1 rw\n"
      "38 35 8:1 / /no/dash rw ext4 /dev/sda1 rw\n"
      "39 35 8:2 / relative rw - ext4 /dev/sda2 rw\n"
      "40 35 0:7 / /mnt//b/ rw - tmpfs tmpfs rw");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].major, 98u);
  EXPECT_EQ(entries[0].minor, 0u);
  EXPECT_EQ(entries[0].root, "/mnt1");
  // Octal escapes stand for characters that would break up the fields: \040 is a space, \011 a tab
  // and \134 a backslash. The two optional fields in this row show that the type is found by the
  // dash and not by a fixed column.
  EXPECT_EQ(entries[0].mountPoint, "/mnt/a b\tc\\d");
  EXPECT_EQ(entries[0].fsType, "ext3");
  EXPECT_EQ(entries[0].source, "/dev/My Disk");
  // The last line counts even without a newline, and its mount point /mnt//b/ is brought to the
  // plain form that lookups compare with.
  EXPECT_EQ(entries[1].mountPoint, "/mnt/b");
}

// The reader is strict, so that a misspelt member in a fixture is reported and not quietly
// ignored.
TEST(Mountinfo, DeviceTableReaderAcceptsItsMembersAndNamesFaults) {
  std::map<std::string, FixtureDevice> table;
  std::string error;
  ASSERT_TRUE(pm::platform::parseDeviceTable(
      R"({"/dev/sdb1": {"uuid": "1234-ABCD", "label": "CARD", "removable": true, "type": "exfat"},
          "nas:/p": {"answers": false}, "/dev/x": {"block": false}})",
      table, &error))
      << error;
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table["/dev/sdb1"].uuid, "1234-ABCD");
  EXPECT_EQ(table["/dev/sdb1"].label, "CARD");
  EXPECT_EQ(table["/dev/sdb1"].fsType, "exfat");
  EXPECT_TRUE(table["/dev/sdb1"].removable);
  // The record does not mention answers, so this is the default: a device responds unless the
  // table says otherwise.
  EXPECT_TRUE(table["/dev/sdb1"].answers);
  EXPECT_FALSE(table["nas:/p"].answers);
  EXPECT_FALSE(table["/dev/x"].block);

  const std::pair<const char*, const char*> faults[] = {
      {"[1]", "device table: not a JSON object"},
      {R"({"/dev/a": 3})", "device table: \"/dev/a\" is not an object"},
      {R"({"/dev/a": {"removable": "yes"}})",
       "device table: \"/dev/a\": member \"removable\" is unknown or of the wrong type"},
      {R"({"/dev/a": {"uid": "x"}})",
       "device table: \"/dev/a\": member \"uid\" is unknown or of the wrong type"},
  };
  for (const auto& [json, text] : faults) {
    // A marker entry put in before each faulty text; it would be gone if the reader cleared or
    // replaced the table before finding the fault.
    table["keep"] = {};
    EXPECT_FALSE(pm::platform::parseDeviceTable(json, table, &error)) << json;
    EXPECT_EQ(error, text);
    EXPECT_EQ(table.count("keep"), 1u) << "a failed read leaves the table";
  }
  EXPECT_FALSE(pm::platform::parseDeviceTable("{", table, &error));
  // rfind with position 0 tests for a prefix. Just that part is compared here, as the rest
  // describes a syntax error.
  EXPECT_EQ(error.rfind("device table: ", 0), 0u) << error;
}

} // namespace
