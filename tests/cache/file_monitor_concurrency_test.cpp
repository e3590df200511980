// SPDX-License-Identifier: GPL-3.0-or-later
// The file monitor on real folders with a watcher of its own: notices, coalescing, names that
// differ only in case, "~" names, a lost watch and rescans.
#include "cache/file_monitor.h"
#include "foundation/path.h"
#include "platform/directory_watcher.h"
#include "tests/cache/cache_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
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
  // The notices once there are at least count of them, however long that takes.
  std::vector<std::string> after(size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return paths.size() >= count; });
    return paths;
  }
  void clear() {
    std::lock_guard lock(mutex);
    paths.clear();
  }
};

// A clock the test drives: the monitor's delayed tasks are held here, with their delays, until
// the test runs them.
struct HeldTasks {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<double, std::function<void()>>> tasks;

  void hold(double delay, std::function<void()> task) {
    std::lock_guard lock(mutex);
    tasks.emplace_back(delay, std::move(task));
    arrived.notify_all();
  }
  std::vector<double> delays() {
    std::lock_guard lock(mutex);
    std::vector<double> out;
    for (const auto& task : tasks) out.push_back(task.first);
    return out;
  }
  // Waits until at least count tasks are held; true then.
  bool waitHeld(size_t count) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return tasks.size() >= count; });
    return true;
  }
  // Runs the tasks held now (what they post is held in turn); answers how many ran.
  size_t runHeld() {
    std::vector<std::pair<double, std::function<void()>>> due;
    {
      std::lock_guard lock(mutex);
      due.swap(tasks);
    }
    for (auto& task : due) task.second();
    return due.size();
  }
};

struct MonitorFixture {
  std::unique_ptr<pm::platform::DirectoryWatcher> watcher = pm::platform::makeDirectoryWatcher();
  Notices notices;
  HeldTasks held;
  std::unique_ptr<pm::cache::FileMonitor> monitor;

  // With heldClock, the monitor's rechecks and polls wait in `held` until the test runs them.
  explicit MonitorFixture(double recheckDelay = 0.1, double pollInterval = 30, bool heldClock = false) {
    pm::cache::FileMonitor::Options options;
    options.watcher = watcher.get();
    options.recheckDelay = recheckDelay;
    options.pollInterval = pollInterval;
    options.isRemote = [](const std::string&) { return false; };
    if (heldClock)
      options.schedule = [this](double delay, std::function<void()> task) { held.hold(delay, std::move(task)); };
    monitor = std::make_unique<pm::cache::FileMonitor>(std::move(options));
    monitor->addClient("test", notices.client());
  }

  // Returns once the watcher has handed the monitor every change made in folder so far: a watch
  // of the test's own on the same watcher hears a marker file written, then a second one written
  // after that. The watcher delivers each batch to all its watches before it reads the next, so
  // the batch of the first marker (or an earlier one) held the changes before it, and it has been
  // delivered everywhere once the second marker is heard. False when a marker could not be
  // written or watched.
  bool changesDelivered(const std::string& folder) {
    // Shared with the callback, which may still run after unwatch returned.
    struct Heard {
      std::mutex mutex;
      std::condition_variable changed;
      std::vector<std::string> names;
    };
    auto heard = std::make_shared<Heard>();
    pm::platform::DirectoryWatchOptions options;
    options.directoryNames = false;
    const uint64_t id =
        watcher->watch(folder, options, [heard](uint64_t, const pm::platform::DirectoryChange& change) {
          std::lock_guard lock(heard->mutex);
          for (const auto& entry : change.entries) heard->names.push_back(entry.name);
          heard->changed.notify_all();
        });
    if (id == 0) return false;
    bool ok = true;
    for (const std::string marker : {"marker-1", "marker-2"}) {
      ok = ok && pm::test::writeFile(folder + "/" + marker, "m");
      std::unique_lock lock(heard->mutex);
      if (ok)
        heard->changed.wait(lock, [&] {
          return std::find(heard->names.begin(), heard->names.end(), marker) != heard->names.end();
        });
    }
    watcher->unwatch(id);
    return ok;
  }
  // On the held clock: the notices once the watcher has handed over every change made in folder
  // so far and the rechecks they asked for have run (a notice too many would be among them).
  std::vector<std::string> noticesOnceSettled(const std::string& folder) {
    EXPECT_TRUE(changesDelivered(folder));
    held.runHeld();
    return notices.after(0);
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
  MonitorFixture f(0.1, 30, true);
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
  EXPECT_EQ(f.noticesOnceSettled(folder), std::vector<std::string>{upper});
  f.notices.clear();
  ASSERT_TRUE(pm::test::writeFile(lower, "ab"));
  EXPECT_EQ(f.noticesOnceSettled(folder), std::vector<std::string>{lower});

  f.monitor->unwatchFile(upper);
  EXPECT_EQ(f.watcher->count(), 1u);
  f.monitor->unwatchFile(lower);
  EXPECT_EQ(f.monitor->folderCount(), 0u);
  EXPECT_EQ(f.watcher->count(), 0u);
}

// On a clock the test drives: a burst of writes asks for one recheck, due after the delay, which
// gives one notice; a time set older at the same size is rechecked and is no modification.
TEST(FileMonitor, BurstsCoalesceAndOlderTimesAreNoChange) {
  MonitorFixture f(0.5, 30, true);
  const std::string folder = pm::test::makeTempDir("burst");
  const std::string file = folder + "/a.jpg";
  ASSERT_TRUE(pm::test::writeFile(file, "0"));
  ASSERT_TRUE(f.monitor->watchFile(file));
  for (int i = 1; i <= 10; ++i) ASSERT_TRUE(pm::test::writeFile(file, std::string(static_cast<size_t>(i), 'x')));
  ASSERT_TRUE(f.changesDelivered(folder));
  EXPECT_EQ(f.held.delays(), std::vector<double>{0.5}) << "one recheck for the whole burst";
  EXPECT_TRUE(f.notices.after(0).empty()) << "nothing before the recheck is due";
  EXPECT_EQ(f.held.runHeld(), 1u);
  EXPECT_EQ(f.notices.after(0), std::vector<std::string>{file});
  f.notices.clear();

  // Same size, an older time (touch -d): rechecked, and not a modification.
  setTimeNs(file, 946684800LL * 1000000000LL);
  ASSERT_TRUE(f.changesDelivered(folder));
  EXPECT_EQ(f.held.delays(), std::vector<double>{0.5});
  EXPECT_EQ(f.held.runHeld(), 1u);
  EXPECT_TRUE(f.notices.after(0).empty());
}

TEST(FileMonitor, TildeNameComparesEveryWatchedFile) {
  MonitorFixture f(0.1, 30, true);
  const std::string folder = pm::test::makeTempDir("tilde");
  const std::string other = pm::test::makeTempDir("tilde-link");
  const std::string file = folder + "/b.jpg";
  ASSERT_TRUE(pm::test::writeFile(file, "b"));
  ASSERT_TRUE(f.monitor->watchFile(file));
  // Written through a hard link elsewhere: the watched folder hears nothing of it.
  ASSERT_EQ(link(file.c_str(), (other + "/b.jpg").c_str()), 0);
  ASSERT_TRUE(pm::test::writeFile(other + "/b.jpg", "changed elsewhere"));
  EXPECT_TRUE(f.noticesOnceSettled(folder).empty());
  ASSERT_TRUE(pm::test::writeFile(folder + "/b.jpg~", "tmp"));
  EXPECT_EQ(f.noticesOnceSettled(folder), std::vector<std::string>{file});
}

// On a clock the test drives: a lost watch is polled, each poll that finds no folder polls again,
// and the poll that finds it arms the watch again, which then hears a write.
TEST(FileMonitor, LostWatchIsPolledAndArmedAgain) {
  MonitorFixture f(0.1, 0.3, true);
  const std::string folder = pm::test::makeTempDir("lost");
  const std::string file = folder + "/c.jpg";
  ASSERT_TRUE(pm::test::writeFile(file, "c"));
  ASSERT_TRUE(f.monitor->watchFile(file));
  std::filesystem::remove_all(folder);
  // The lost watch asks for a recheck and a poll.
  ASSERT_TRUE(f.held.waitHeld(2));
  std::vector<double> delays = f.held.delays();
  std::sort(delays.begin(), delays.end());
  EXPECT_EQ(delays, (std::vector<double>{0.1, 0.3}));
  EXPECT_EQ(f.watcher->count(), 0u);
  for (int poll = 0; poll < 3; ++poll) {
    f.held.runHeld();
    EXPECT_EQ(f.held.delays(), std::vector<double>{0.3}) << "poll " << poll << " finds no folder: polls again";
    EXPECT_EQ(f.watcher->count(), 0u);
  }
  EXPECT_EQ(occurrences(cachetest::logText(), "FileMonitor: watch lost on " + folder + ": "), 1u);

  std::filesystem::create_directory(folder);
  EXPECT_EQ(f.held.runHeld(), 1u);
  EXPECT_EQ(f.watcher->count(), 1u);
  EXPECT_TRUE(f.held.delays().empty()) << "armed again, the folder is no longer polled";

  // Armed again: a new write is heard.
  ASSERT_TRUE(pm::test::writeFile(file, "c again"));
  ASSERT_TRUE(f.held.waitHeld(1));
  f.held.runHeld();
  EXPECT_EQ(f.notices.after(1), std::vector<std::string>{file});
}

TEST(FileMonitor, RescanAllLogsOnceOverEveryFolder) {
  MonitorFixture f(0.1, 30, true);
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
  for (const std::string& file : files) // nothing changed
    EXPECT_TRUE(f.noticesOnceSettled(pm::path::parent(file)).empty()) << file;

  // Notices go through the dispatcher when one is installed.
  int dispatched = 0;
  f.monitor->setDispatcher([&](std::function<void()> run) {
    ++dispatched;
    run();
  });
  ASSERT_TRUE(pm::test::writeFile(files[1], "pp"));
  EXPECT_EQ(f.noticesOnceSettled(pm::path::parent(files[1])), std::vector<std::string>{files[1]});
  EXPECT_EQ(dispatched, 1);
  f.monitor->unwatchTree(pm::path::parent(files[0]));
  EXPECT_EQ(f.monitor->folderCount(), 2u);
  f.monitor->stopAll();
  EXPECT_EQ(f.monitor->folderCount(), 0u);
  EXPECT_EQ(f.watcher->count(), 0u);
}

} // namespace
