// SPDX-License-Identifier: GPL-3.0-or-later
// System state: meminfo and power-supply fixtures, worker priorities, the idle-time source and
// stored file names (on a vfat image where one can be mounted).
#include "platform/system_state.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pm::platform::MemoryStatus;
using pm::platform::PowerStatus;

// Feeds each query of the system-state module fixtures with known answers, then asks the live
// machine only for what must hold anywhere. Text and folder fixtures go straight into the parsing
// functions, or through the pmtool program as a child process to check its printed form. Worker
// priority and the idle-time source are state that outlives a call, so those tests use a thread of
// their own or uninstall the source at the end. File-name lookups run against real folders, once
// on the sandbox's file system and once on a mounted vfat image whose command for unmounting is
// handed back to the test.
TEST(SystemState, MemoryStatusFromMeminfo) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    uint32_t load;
    uint64_t total, available;
  };
  // Load is the used share of the total, rounded to the nearest percent: 4000000 of 16000000 kB
  // available leaves 75, and 1 of 3 kB leaves 66.7, so 67. Without MemAvailable the sum 100 + 50 +
  // 200 = 350 kB stands in for it, giving 65. Available memory is capped at the total, so 20 of 10
  // kB reads as load 0. An invalid result has zeros in the other fields.
  const Case cases[] = {
      {"current kernel",
       "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    4000000 kB\n"
       "Buffers:          200000 kB\nCached:          2500000 kB\n",
       true, 75, 16000000ull * 1024, 4000000ull * 1024},
      {"no MemAvailable: free, buffers and page cache",
       "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 200 kB\n", true, 65, 1000 * 1024,
       350 * 1024},
      {"rounded load", "MemTotal: 3 kB\nMemAvailable: 1 kB\n", true, 67, 3 * 1024, 1024},
      {"available above total", "MemTotal: 10 kB\nMemAvailable: 20 kB\n", true, 0, 10 * 1024, 10 * 1024},
      {"no total", "MemFree: 10 kB\nMemAvailable: 5 kB\n", false, 0, 0, 0},
      {"garbage", "MemTotal: lots\nMemAvailable: -5 kB\n", false, 0, 0, 0},
      {"empty", "", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const MemoryStatus m = pm::platform::memoryStatusFromMeminfo(c.text);
    EXPECT_EQ(m.valid, c.valid) << c.name;
    EXPECT_EQ(m.loadPercent, c.load) << c.name;
    EXPECT_EQ(m.totalBytes, c.total) << c.name;
    EXPECT_EQ(m.availableBytes, c.available) << c.name;
  }
  // The live figures differ on each machine, so only the relations between them are checked.
  const MemoryStatus live = pm::platform::memoryStatus();
  EXPECT_TRUE(live.valid);
  EXPECT_GT(live.totalBytes, 0u);
  EXPECT_LE(live.availableBytes, live.totalBytes);
  EXPECT_LE(live.loadPercent, 100u);
}

TEST(SystemState, PowerStatusFromPowerSupplyFixtures) {
  // Each supply: its files (name -> contents), as the kernel lays them out.
  using Supply = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    // The outer key is the supply's folder name, the inner map its files. An absent file is a case
    // of its own, such as a battery without status.
    std::map<std::string, Supply> supplies;
    bool onBattery;
    int32_t percent;
  };
  const Supply acOnline{{"type", "Mains\n"}, {"online", "1\n"}};
  const Supply acOffline{{"type", "Mains\n"}, {"online", "0\n"}};
  // A percent of -1 means unknown. A capacity of 150 is dropped rather than clamped, yet the
  // offline mains still mean running on battery. Two batteries are averaged and rounded: (50 + 71)
  // / 2 = 60.5 gives 61. A battery with scope Device powers a peripheral and one with present 0 is
  // an empty slot, so neither counts, and offline mains without a counted battery do not mean
  // running on battery.
  const Case cases[] = {
      {"desktop without supplies", {}, false, -1},
      {"on mains, charging",
       {{"AC", acOnline}, {"BAT0", {{"type", "Battery\n"}, {"capacity", "80\n"}, {"status", "Charging\n"}}}},
       false,
       80},
      {"mains off, capacity above 100",
       {{"AC", acOffline}, {"BAT0", {{"type", "Battery\n"}, {"capacity", "150\n"}}}},
       true,
       -1},
      {"no mains supply, discharging",
       {{"BAT1", {{"type", "Battery\n"}, {"capacity", "42\n"}, {"status", "Discharging\n"}}}},
       true,
       42},
      {"only a mouse's battery",
       {{"AC", acOnline}, {"hid-mouse", {{"type", "Battery\n"}, {"scope", "Device\n"}, {"capacity", "5\n"}}}},
       false,
       -1},
      {"two batteries",
       {{"AC", acOffline},
        {"BAT0", {{"type", "Battery\n"}, {"capacity", "50\n"}}},
        {"BAT1", {{"type", "Battery\n"}, {"capacity", "71\n"}}}},
       true,
       61},
      {"battery slot empty",
       {{"AC", acOffline}, {"BAT0", {{"type", "Battery\n"}, {"present", "0\n"}}}},
       false,
       -1},
      {"mains off but no battery", {{"AC", acOffline}}, false, -1},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh folder, so supplies of an earlier case cannot leak into the next one.
    const std::string root = pm::test::makeTempDir("power_supply");
    for (const auto& [supply, files] : c.supplies) {
      fs::create_directory(root + "/" + supply);
      for (const auto& [file, text] : files)
        ASSERT_TRUE(pm::test::writeFile(root + "/" + supply + "/" + file, text));
    }
    // An existing folder without supplies is a valid answer, as on a desktop; only the folder that
    // does not exist, asked for after the loop, gives valid = false.
    const PowerStatus p = pm::platform::powerStatusFromPowerSupply(root);
    EXPECT_TRUE(p.valid) << c.name;
    EXPECT_EQ(p.onBattery, c.onBattery) << c.name;
    EXPECT_EQ(p.batteryPercent, c.percent) << c.name;
    EXPECT_FALSE(p.batterySaver) << c.name;
  }
  const PowerStatus missing =
      pm::platform::powerStatusFromPowerSupply(pm::test::sandbox() + "/no-such-folder");
  EXPECT_FALSE(missing.valid);
  EXPECT_EQ(missing.batteryPercent, -1);
  // The live query answers whatever this machine has, within range.
  const PowerStatus live = pm::platform::powerStatus();
  EXPECT_GE(live.batteryPercent, -1);
  EXPECT_LE(live.batteryPercent, 100);
}

// On Linux the nice value belongs to a thread, and PRIO_PROCESS accepts a thread id, so this reads
// the calling thread alone and not the whole process.
int currentThreadNice() {
  errno = 0;
  return getpriority(PRIO_PROCESS, id_t(gettid()));
}

TEST(SystemState, WorkerKindsLowerThePriorityAndOthersRestoreIt) {
  std::vector<std::pair<int, int>> seen; // kind, nice relative to the thread's start
  // The priority is changed on a thread of its own so that the test's thread can serve as the
  // untouched reference. The vector needs no lock because it is read only after the join.
  std::thread worker([&] {
    const int start = currentThreadNice();
    // The order matters: 0 follows 1 and 3 follows 2, so each of them has a lowered priority to
    // restore, and the second 1 shows that lowering works again afterwards. The unknown kind -7
    // restores as well.
    for (int kind : {1, 0, 2, 3, 1, -7}) {
      pm::platform::setWorkerPriority(kind);
      seen.emplace_back(kind, currentThreadNice() - start);
    }
  });
  worker.join();
  const int base = currentThreadNice();
  // Nice values end at 19, so a high starting value leaves less room: from a base of 12, kind 1
  // still adds 5 but kind 2 adds only 7. A new thread starts with its creator's nice value, which
  // is why base fits the worker too.
  const std::vector<std::pair<int, int>> expected{{1, std::min(5, 19 - base)},  {0, 0},
                                                  {2, std::min(10, 19 - base)}, {3, 0},
                                                  {1, std::min(5, 19 - base)},  {-7, 0}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(currentThreadNice(), base) << "another thread's priority is untouched";
}

TEST(SystemState, SecondsSinceLastInputComeFromTheInstalledSource) {
  EXPECT_EQ(pm::platform::secondsSinceLastInput(), 0.0) << "no source installed";
  for (double reported :
       {12.5, 0.0, -3.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    // The value is captured by copy because the installed source stays in place after this
    // iteration's variable is gone.
    pm::platform::setLastInputSource([reported] { return reported; });
    // Zero, negative, NaN and infinite reports all come out as 0, so a caller never sees an idle
    // time that is not a finite number of at least 0.
    const double expected = std::isfinite(reported) && reported > 0 ? reported : 0;
    EXPECT_EQ(pm::platform::secondsSinceLastInput(), expected) << reported;
  }
  // Installing null brings back the state without a source and leaves no lambda behind for later
  // callers.
  pm::platform::setLastInputSource(nullptr);
  EXPECT_EQ(pm::platform::secondsSinceLastInput(), 0.0);
}

TEST(SystemState, StoredFileNameOnACaseSensitiveFileSystem) {
  const std::string dir = pm::test::makeTempDir("names");
  // "a.JPG" and "A.jpg" differ only in case, which makes the lookup of "a.jpg" ambiguous on
  // purpose. "A.jpg" wins because 'A' sorts before 'a' in byte order.
  for (const char* name : {"Photo.JPG", "a.JPG", "A.jpg", "IMG_1.CR2", "Ünïcode.JPG"})
    ASSERT_TRUE(pm::test::writeFile(dir + "/" + name, "x"));
  fs::create_symlink("Photo.JPG", dir + "/link.jpg");
  // Both names share one inode, so a lookup that went by file identity instead of by name could
  // answer with the wrong one.
  fs::create_hard_link(dir + "/IMG_1.CR2", dir + "/hard.CR2");
  struct Case {
    std::string path;
    std::optional<std::string> stored;
  };
  // The patterns with * and ? would match existing files if they were expanded; nullopt shows they
  // are taken literally. The "ünïcode.jpg" case needs case folding beyond ASCII.
  const Case cases[] = {
      {dir + "/Photo.JPG", "Photo.JPG"},
      {dir + "/./Photo.JPG", "Photo.JPG"},
      {dir + "/photo.jpg", "Photo.JPG"}, // no such name: the entry that differs only in case
      {dir + "/a.jpg", "A.jpg"},         // two candidates: the smallest
      {dir + "/a.JPG", "a.JPG"},         // the name itself wins over other cases
      {dir + "/hard.CR2", "hard.CR2"},   // a hard link answers with its own name
      {dir + "/IMG_1.cr2", "IMG_1.CR2"},
      {dir + "/ünïcode.jpg", "Ünïcode.JPG"},
      {dir + "/link.jpg", "link.jpg"}, // the link itself, not its target
      {dir + "/missing.jpg", std::nullopt},
      {dir + "/*.JPG", std::nullopt},
      {dir + "/Photo.JP?", std::nullopt},
      {dir + "/no-folder/Photo.JPG", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pm::platform::storedFileName(c.path), c.stored) << c.path;
}

// Mounts a fresh vfat image at mountPoint with the kernel's driver, else through FUSE; the
// command that unmounts it, or empty when neither works here.
std::vector<std::string> mountVfatImage(const std::string& image, const std::string& mountPoint,
                                        std::string& why) {
  std::string output;
  if (!pm::test::haveProgram("mkfs.vfat")) {
    why = "mkfs.vfat missing";
    return {};
  }
  // The image must have its size before mkfs.vfat can lay out a file system in it. Only mkfs
  // output is captured, so the reason ends after the colon when truncate is what failed.
  if (pm::test::run({"truncate", "-s", "4M", image}) != 0 ||
      pm::test::run({"mkfs.vfat", image}, &output) != 0) {
    why = "mkfs.vfat failed: " + output;
    return {};
  }
  return pm::test::mountImage(image, mountPoint, why);
}

TEST(SystemState, StoredFileNameOnVfatGivesTheStoredCase) {
  const std::string dir = pm::test::makeTempDir("vfat");
  const std::string mnt = dir + "/mnt";
  fs::create_directory(mnt);
  std::string why;
  const auto unmount = mountVfatImage(dir + "/card.img", mnt, why);
  if (unmount.empty()) GTEST_SKIP() << "no vfat image can be mounted here: " << why;
  // Everything that needs the mount is collected first and checked after the unmount. A failing
  // ASSERT returns from the test at once and would otherwise leave the image mounted.
  const bool written =
      pm::test::writeFile(mnt + "/photo.jpg", "x") && pm::test::writeFile(mnt + "/Mixed.Jpg", "x");
  // vfat finds a file under any case, so the asked path itself exists here and success in opening
  // it says nothing about the stored spelling.
  const auto upper = pm::platform::storedFileName(mnt + "/photo.JPG");
  const auto mixed = pm::platform::storedFileName(mnt + "/MIXED.JPG");
  const auto missing = pm::platform::storedFileName(mnt + "/other.jpg");
  pm::test::run(unmount);
  ASSERT_TRUE(written);
  EXPECT_EQ(upper, "photo.jpg");
  EXPECT_EQ(mixed, "Mixed.Jpg");
  EXPECT_EQ(missing, std::nullopt);
}

TEST(SystemState, PmtoolReportsFixturesAndWatchesFolders) {
  const std::string dir = pm::test::makeTempDir("tool");
  ASSERT_TRUE(pm::test::writeFile(dir + "/meminfo", "MemTotal: 1000 kB\nMemAvailable: 250 kB\n"));
  fs::create_directories(dir + "/supply/BAT0");
  ASSERT_TRUE(pm::test::writeFile(dir + "/supply/BAT0/type", "Battery\n"));
  ASSERT_TRUE(pm::test::writeFile(dir + "/supply/BAT0/capacity", "33\n"));
  ASSERT_TRUE(pm::test::writeFile(dir + "/supply/BAT0/status", "Discharging\n"));
  const std::string tool = pm::test::binPath("pmtool");
  std::string out;
  ASSERT_EQ(
      pm::test::run({tool, "sys", "--meminfo", dir + "/meminfo", "--power-supply", dir + "/supply"}, &out), 0)
      << out;
  // The sizes are in bytes: 1000 * 1024 = 1024000 and 250 * 1024 = 256000, and (1000 - 250) / 1000
  // gives the 75% load.
  EXPECT_NE(out.find("memory: valid=1 load=75% total=1024000 available=256000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("power: valid=1 on-battery=1 battery-saver=0 battery=33\n"), std::string::npos) << out;

  // Files are made until the watch has reported one (it may start after the first ones).
  const std::string watched = dir + "/watched";
  fs::create_directory(watched);
  // Set on the watcher thread and polled on this one, hence atomic. The status and output strings
  // are plain because they are read only after the join.
  std::atomic<bool> finished{false};
  std::string watchOut;
  int status = -1;
  std::thread watcher([&] {
    status = pm::test::run({tool, "watch", "--kinds", "names", "--seconds", "20", "--changes", "1", watched},
                           &watchOut);
    finished = true;
  });
  int made = 0;
  pm::test::eventually(
      [&] {
        if (finished) return true;
        // Each round writes a new name, f0, f1 and so on, since rewriting an existing file would
        // not add a name to the folder.
        pm::test::writeFile(watched + "/f" + std::to_string(made++), "x");
        return false;
      },
      std::chrono::milliseconds(100));
  watcher.join();
  EXPECT_EQ(status, 0) << watchOut;
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // output begins with the line.
  EXPECT_EQ(watchOut.rfind("watching 1 " + watched + "\n", 0), 0u) << watchOut;
  // Which file is seen first depends on when the watch started, so only the common prefix "f" is
  // expected.
  EXPECT_NE(watchOut.find("\n1 added f"), std::string::npos) << watchOut;
  ASSERT_EQ(pm::test::run({tool, "watch", dir + "/missing"}, &out), 1);
  EXPECT_NE(out.find("open(directory) failed (errno 2: No such file or directory)"), std::string::npos)
      << out;
}

} // namespace
