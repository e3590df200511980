// SPDX-License-Identifier: GPL-3.0-or-later
// Volumes: which mounts the enumeration lists, the first enumeration as the starting point, a
// card plugged and pulled as the folder model and the file monitor hear of it, and device
// messages gathered into one enumeration per half second.
#include "tests/browser/services/notices_fixture.h"

#include "cache/file_monitor.h"

namespace pm::browser::testing {
namespace {

using pm::platform::FixtureVolumeSource;

// Feeds the volume enumeration a fake mount table and checks which mount points count as attached,
// what a changed table does to the known set, the log and the file monitor, and how device
// messages are gathered. An enumeration runs on the utility queue and leaves its result as a UI
// task, so the tests can stop between the two halves. The base table here holds nothing that is
// listed, and adding the card's line to it is what plugging the card in means.
const std::string kVolumesBase = "21 27 0:20 / /proc rw - proc proc rw\n"
                                 "27 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n";
const std::string kVolumesCard = "41 27 8:17 / /media/user/CARD rw - vfat /dev/sdb1 rw\n";

// The returned source is the same object the platform now reads, so a later setMountinfo on it
// changes what the next enumeration sees without installing anything again.
std::shared_ptr<FixtureVolumeSource> installVolumes(const std::string& mountinfo) {
  FixtureVolumeSource::Options options;
  options.mountinfo = mountinfo;
  // The flags differ so that a card, a fixed disk, a disk that does not answer and a share can be
  // told apart. /dev/sr0 has no entry here, and its disc is still expected in the list.
  options.devices["/dev/sdb1"] = {true, true, true, "1234-ABCD", "CARD", ""};
  options.devices["/dev/sdc1"] = {true, false, true, "5678-90EF", "ARCHIVE", ""};
  options.devices["/dev/sdd1"] = {true, true, false, "AAAA-BBBB", "DEAD", ""};
  options.devices["nas:/photos"] = {false, false, true, "", "", ""};
  // This folder lies below /home, which makes the /home mount in the table the home folder's
  // volume and keeps it out of the list.
  options.home = "/home/tester";
  auto source = std::make_shared<FixtureVolumeSource>(std::move(options));
  pm::platform::setVolumeSource(source);
  return source;
}

TEST(VolumeEnumeration, ListsTheAvailableSecondaryDisksCardsSharesAndDiscs) {
  const struct {
    const char* line;
    bool listed;
    const char* why;
  } mounts[] = {
      {"27 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw", false, "the system volume"},
      {"28 27 259:3 / /home rw - ext4 /dev/nvme0n1p3 rw", false, "the home folder's volume"},
      {"21 27 0:20 / /proc rw - proc proc rw", false, "no disk"},
      {"41 27 8:17 / /media/user/CARD rw - vfat /dev/sdb1 rw", true, "a card"},
      {"42 27 8:33 / /mnt/archive rw - ext4 /dev/sdc1 rw", true, "a fixed disk"},
      {"43 27 0:50 / /mnt/nas rw - nfs4 nas:/photos rw", true, "a share"},
      {"44 27 11:0 / /media/user/DISC ro - iso9660 /dev/sr0 ro", true, "an optical disc"},
      {"45 27 0:30 / /mnt/ram rw - tmpfs tmpfs rw", false, "a RAM disk"},
      {"46 27 8:49 / /media/user/DEAD rw - vfat /dev/sdd1 rw", false, "a disk that does not answer"},
  };
  std::string table;
  std::set<std::string> expected;
  for (const auto& m : mounts) {
    table += std::string(m.line) + "\n";
    // The mount point is taken with the platform's own parser, so both sides of the comparison
    // spell it alike.
    if (m.listed) expected.insert(pm::platform::parseMountinfo(m.line).at(0).mountPoint);
  }
  installVolumes(table);
  const std::set<std::string> roots = attachedVolumeRoots();
  EXPECT_EQ(roots, expected);
  // The set comparison above already decides the result; this pass adds the reason for the mount
  // that is wrong.
  for (const auto& m : mounts)
    EXPECT_EQ(roots.count(pm::platform::parseMountinfo(m.line).at(0).mountPoint) == 1, m.listed) << m.why;
  pm::platform::setVolumeSource(nullptr);
}

class Volumes : public NoticesTest {
protected:
  // The volume source is in place before the model is made, so the model never meets the machine's
  // real mounts through it.
  void SetUp() override {
    NoticesTest::SetUp();
    source = installVolumes(kVolumesBase);
    makeModel();
    // A file monitor that watches one folder, so that a rescan shows in the log.
    monitor = std::make_unique<pm::cache::FileMonitor>();
    const std::string watched = pm::test::makeTempDir("watched");
    ASSERT_TRUE(pm::test::writeFile(watched + "/a.jpg", "x"));
    ASSERT_TRUE(monitor->watchFile(watched + "/a.jpg"));
    services().fileMonitor = monitor.get();
  }
  void TearDown() override {
    // The services hold a raw pointer to the monitor, so it has to live until the base class has
    // finished its teardown.
    NoticesTest::TearDown();
    monitor.reset();
  }
  void enumerate() {
    detail::postVolumeEnumeration();
    settle();
  }
  // The counts run over the whole test, so a later step compares with the total so far. The word
  // "disco" is part of the search because "collegato" alone is also found inside "scollegato".
  size_t mounted() const { return logLinesWith("disco collegato: /media/user/CARD").size(); }
  size_t unmounted() const { return logLinesWith("disco scollegato: /media/user/CARD").size(); }
  size_t arrivalRescans() const { return logLinesWith("rescan (volume arrived)").size(); }

  std::shared_ptr<FixtureVolumeSource> source;
  std::unique_ptr<pm::cache::FileMonitor> monitor;
};

TEST_F(Volumes, TheFirstEnumerationIsTheStartingPointThenAPlugIsToldOnceAndAPullIsNotRescanned) {
  source->setMountinfo(kVolumesBase + kVolumesCard);
  enumerate();
  EXPECT_TRUE(services().volumesKnown);
  EXPECT_EQ(services().knownVolumes, std::set<std::string>{"/media/user/CARD"});
  EXPECT_EQ(mounted(), 0u) << "the card was there at start";
  EXPECT_EQ(arrivalRescans(), 0u);

  source->setMountinfo(kVolumesBase);
  enumerate();
  EXPECT_EQ(unmounted(), 1u);
  EXPECT_EQ(arrivalRescans(), 0u) << "a pulled card rescans nothing";
  EXPECT_TRUE(services().knownVolumes.empty());

  // The pull emptied the known set, so the same card now counts as new and is told and rescanned,
  // unlike at the start.
  source->setMountinfo(kVolumesBase + kVolumesCard);
  enumerate();
  EXPECT_EQ(mounted(), 1u);
  EXPECT_EQ(arrivalRescans(), 1u);

  enumerate(); // nothing changed
  EXPECT_EQ(mounted(), 1u);
  EXPECT_EQ(unmounted(), 1u);
  EXPECT_EQ(arrivalRescans(), 1u);
}

TEST_F(Volumes, NothingIsToldOnceStopping) {
  // This makes the empty base the known set. Without it the card would belong to the starting
  // point and go untold even with no stop.
  enumerate();
  source->setMountinfo(kVolumesBase + kVolumesCard);
  detail::postVolumeEnumeration();
  // The enumeration has finished and its result waits as a UI task before the stop is set, so it
  // is that task which must notice the stop.
  utility->waitUntilIdle();
  services().stopping.store(true);
  ui.runTasks();
  EXPECT_EQ(mounted(), 0u);
  EXPECT_TRUE(services().knownVolumes.empty());
}

TEST_F(Volumes, DeviceMessagesWithinHalfASecondMakeOneEnumeration) {
  enumerate();
  source->setMountinfo(kVolumesBase + kVolumesCard);
  // The messages come at 0, 0.1 and 0.2 s and the loop ends at 0.3 s. The first one sets the timer
  // for 0.5 s and the others leave it alone.
  for (int i = 0; i < 3; ++i) {
    deviceChanged();
    ui.advance(0.1);
  }
  EXPECT_EQ(ui.pendingTimers(), 1u);
  EXPECT_EQ(ui.delays(), std::vector<double>{0.5});
  // 0.3 + 0.19 is 0.49 s, just short of the timer; the 0.02 s further down passes it at 0.51 s.
  EXPECT_EQ(ui.advance(0.19), 0);
  utility->waitUntilIdle();
  EXPECT_EQ(ui.pendingTasks(), 0u) << "no enumeration before the half second is over";
  EXPECT_EQ(ui.advance(0.02), 1);
  utility->waitUntilIdle();
  EXPECT_EQ(ui.pendingTasks(), 1u) << "one enumeration";
  ui.runTasks();
  EXPECT_EQ(mounted(), 1u);

  // After the enumeration the next message starts a new half second.
  deviceChanged();
  EXPECT_EQ(ui.pendingTimers(), 1u);
}

TEST_F(Volumes, DeviceMessagesBeforeStartOrOnceStoppingDoNothing) {
  services().started = false;
  deviceChanged();
  EXPECT_EQ(ui.pendingTimers(), 0u);
  services().started = true;
  services().stopping.store(true);
  deviceChanged();
  EXPECT_EQ(ui.pendingTimers(), 0u);

  // A half second that ends after the stop enumerates nothing.
  services().stopping.store(false);
  // This message is accepted and sets its timer while the services run, so the check has to be
  // made again when the timer fires.
  deviceChanged();
  services().stopping.store(true);
  ui.advance(0.5);
  utility->waitUntilIdle();
  EXPECT_EQ(ui.pendingTasks(), 0u);
}

} // namespace
} // namespace pm::browser::testing
