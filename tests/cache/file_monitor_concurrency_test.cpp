// SPDX-License-Identifier: GPL-3.0-or-later
// The file monitor on real folders with a watcher of its own: notices, coalescing, names that
// differ only in case, "~" names, a lost watch and rescans.
#include "cache/file_monitor.h"
#include "foundation/path.h"
#include "platform/directory_watcher.h"
#include "tests/cache/cache_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace cachetest = pm::cache::test;

struct Notices {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> paths;

  pm::cache::FileMonitorClient client() {
    return [this](const std::string& path) {
      std::lock_guard lock(mutex);
      paths.push_back(path);
      changed.notify_all();
    };
  }
  // The notices after waiting for count of them (or 5 s), then a quiet settle time.
  std::vector<std::string> after(size_t count, double settleSeconds = 0.4) {
    {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(5), [&] { return paths.size() >= count; });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
    std::lock_guard lock(mutex);
    return paths;
  }
  void clear() {
    std::lock_guard lock(mutex);
    paths.clear();
  }
};

struct MonitorFixture {
  std::unique_ptr<pm::platform::DirectoryWatcher> watcher = pm::platform::makeDirectoryWatcher();
  Notices notices;
  std::unique_ptr<pm::cache::FileMonitor> monitor;

  explicit MonitorFixture(double recheckDelay = 0.1, double pollInterval = 30) {
    pm::cache::FileMonitor::Options options;
    options.watcher = watcher.get();
    options.recheckDelay = recheckDelay;
    options.pollInterval = pollInterval;
    options.isRemote = [](const std::string&) { return false; };
    monitor = std::make_unique<pm::cache::FileMonitor>(std::move(options));
    monitor->addClient("test", notices.client());
  }
};

void setTimeNs(const std::string& path, int64_t ns) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ns / 1000000000;
  times[0].tv_nsec = times[1].tv_nsec = ns % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FileMonitor, WritesAreReportedPerNameByteForByte) {
  MonitorFixture f;
  const std::string folder = pm::test::makeTempDir("mon");
  const std::string upper = folder + "/IMG_1.JPG";
  const std::string lower = folder + "/img_1.jpg";
  ASSERT_TRUE(pm::test::writeFile(upper, "A"));
  ASSERT_TRUE(pm::test::writeFile(lower, "a"));
  EXPECT_TRUE(f.monitor->watchFile(upper));
  EXPECT_TRUE(f.monitor->watchFile(lower));
  EXPECT_FALSE(f.monitor->watchFile(lower)); // again: refreshes only
  EXPECT_FALSE(f.monitor->watchFile("relative"));
  EXPECT_EQ(f.monitor->folderCount(), 1u);
  EXPECT_EQ(f.watcher->count(), 1u);

  ASSERT_TRUE(pm::test::writeFile(upper, "AB"));
  EXPECT_EQ(f.notices.after(1), std::vector<std::string>{upper});
  f.notices.clear();
  ASSERT_TRUE(pm::test::writeFile(lower, "ab"));
  EXPECT_EQ(f.notices.after(1), std::vector<std::string>{lower});

  f.monitor->unwatchFile(upper);
  EXPECT_EQ(f.watcher->count(), 1u);
  f.monitor->unwatchFile(lower);
  EXPECT_EQ(f.monitor->folderCount(), 0u);
  EXPECT_EQ(f.watcher->count(), 0u);
}

TEST(FileMonitor, BurstsCoalesceAndOlderTimesAreNoChange) {
  MonitorFixture f(0.5);
  const std::string folder = pm::test::makeTempDir("burst");
  const std::string file = folder + "/a.jpg";
  ASSERT_TRUE(pm::test::writeFile(file, "0"));
  ASSERT_TRUE(f.monitor->watchFile(file));
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(pm::test::writeFile(file, std::string(static_cast<size_t>(i), 'x')));
  EXPECT_EQ(f.notices.after(1, 0.8).size(), 1u);
  f.notices.clear();

  // Same size, an older time (touch -d): not a modification.
  setTimeNs(file, 946684800LL * 1000000000LL);
  EXPECT_TRUE(f.notices.after(0, 1.0).empty());
}

TEST(FileMonitor, TildeNameComparesEveryWatchedFile) {
  MonitorFixture f;
  const std::string folder = pm::test::makeTempDir("tilde");
  const std::string other = pm::test::makeTempDir("tilde-link");
  const std::string file = folder + "/b.jpg";
  ASSERT_TRUE(pm::test::writeFile(file, "b"));
  ASSERT_TRUE(f.monitor->watchFile(file));
  // Written through a hard link elsewhere: the watched folder hears nothing of it.
  ASSERT_EQ(link(file.c_str(), (other + "/b.jpg").c_str()), 0);
  ASSERT_TRUE(pm::test::writeFile(other + "/b.jpg", "changed elsewhere"));
  EXPECT_TRUE(f.notices.after(0, 0.5).empty());
  ASSERT_TRUE(pm::test::writeFile(folder + "/b.jpg~", "tmp"));
  EXPECT_EQ(f.notices.after(1), std::vector<std::string>{file});
}

TEST(FileMonitor, LostWatchIsPolledAndArmedAgain) {
  MonitorFixture f(0.1, 0.3);
  const std::string folder = pm::test::makeTempDir("lost");
  const std::string file = folder + "/c.jpg";
  ASSERT_TRUE(pm::test::writeFile(file, "c"));
  ASSERT_TRUE(f.monitor->watchFile(file));
  std::filesystem::remove_all(folder);
  for (int i = 0; i < 100 && f.watcher->count() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(f.watcher->count(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(700)); // a few polls find no folder
  std::filesystem::create_directory(folder);
  for (int i = 0; i < 100 && f.watcher->count() != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(f.watcher->count(), 1u);
  EXPECT_EQ(occurrences(cachetest::logText(), "FileMonitor: watch lost on " + folder + ": "), 1u);

  // Armed again: a new write is heard.
  ASSERT_TRUE(pm::test::writeFile(file, "c again"));
  const auto paths = f.notices.after(1);
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.back(), file);
}

TEST(FileMonitor, RescanAllLogsOnceOverEveryFolder) {
  MonitorFixture f;
  f.monitor->rescanAll("nothing watched");
  EXPECT_EQ(cachetest::logText().find("rescan (nothing watched)"), std::string::npos);
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(pm::test::makeTempDir("rescan") + "/p.jpg");
    ASSERT_TRUE(pm::test::writeFile(files.back(), "p"));
    ASSERT_TRUE(f.monitor->watchFile(files.back()));
  }
  f.monitor->rescanAll("app activated");
  EXPECT_EQ(occurrences(cachetest::logText(), "[monitor] FileMonitor: rescan (app activated) over 3 director(ies)"), 1u);
  EXPECT_TRUE(f.notices.after(0, 0.5).empty()); // nothing changed

  // Notices go through the dispatcher when one is installed.
  int dispatched = 0;
  f.monitor->setDispatcher([&](std::function<void()> run) {
    ++dispatched;
    run();
  });
  ASSERT_TRUE(pm::test::writeFile(files[1], "pp"));
  EXPECT_EQ(f.notices.after(1), std::vector<std::string>{files[1]});
  EXPECT_EQ(dispatched, 1);
  f.monitor->unwatchTree(pm::path::parent(files[0]));
  EXPECT_EQ(f.monitor->folderCount(), 2u);
  f.monitor->stopAll();
  EXPECT_EQ(f.monitor->folderCount(), 0u);
  EXPECT_EQ(f.watcher->count(), 0u);
}

} // namespace
