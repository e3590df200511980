// SPDX-License-Identifier: GPL-3.0-or-later
// The directory watcher against real folder changes: names, moves, kinds per watch, the end of a
// watch, overflow, throwing callbacks, recursive watches, and watch/unwatch racing with events.
#include "platform/directory_watcher.h"
#include "platform/system_error.h"
#include "tests/support/test_support.h"

#include "foundation/log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pm::platform::DirectoryChange;
using pm::platform::DirectoryWatcher;
using pm::platform::DirectoryWatchOptions;
using ChangeAction = DirectoryChange::Action;
using ChangeKind = DirectoryChange::Kind;
using namespace std::chrono_literals;

// The waits below wait for the event they check, however slowly a loaded or sanitized run
// delivers it; an event that never comes is a hang, which the test's own timeout ends.

const char* changeActionName(ChangeAction a) {
  // No default label: a value outside the five cases ends at the "?" below, so an unexpected
  // action fails a comparison instead of passing for a known one.
  switch (a) {
  case ChangeAction::Added:
    return "added";
  case ChangeAction::Removed:
    return "removed";
  case ChangeAction::Modified:
    return "modified";
  case ChangeAction::RenamedFrom:
    return "from";
  case ChangeAction::RenamedTo:
    return "to";
  }
  return "?";
}

// Collects the changes of any number of watches, in delivery order.
class ChangeRecorder {
public:
  // The id is kept beside each change because one recorder may serve several watches, and only the
  // id tells their changes apart afterwards.
  struct Item {
    uint64_t id;
    DirectoryChange change;
  };

  // The returned function holds a bare pointer to this recorder, so the recorder must outlive
  // every call. The tests declare it before the watcher, which is therefore destroyed first.
  DirectoryWatcher::Callback callback() {
    return [this](uint64_t id, const DirectoryChange& change) {
      std::lock_guard lock(mutex_);
      items_.push_back({id, change});
      cv_.notify_all();
    };
  }

  // "action:name" of every entry of watch id (0: all watches); Modified entries only when asked.
  std::vector<std::string> entries(uint64_t id = 0, bool withModified = false) {
    // Id 0 can stand for all watches because watch() returns 0 only for a refusal, so no recorded
    // change belongs to it.
    std::lock_guard lock(mutex_);
    return entriesLocked(id, withModified);
  }

  // Returns a copy made under the lock, so a test can walk it while the monitor thread goes on
  // appending.
  std::vector<Item> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

  // Waits until pred (run under the lock on the items) holds; true then.
  bool waitFor(const std::function<bool(const std::vector<Item>&)>& pred) {
    // pred runs with mutex_ held and must not call entries() or items(), which would lock the same
    // non-recursive mutex again. The result is there only so that calls fit into ASSERT_TRUE.
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return pred(items_); });
    return true;
  }

  // Searches the whole history, so an entry that came before the call counts too, and a name used
  // twice is satisfied by its first use. A "modified:" entry is found only with withModified set;
  // without it the wait would not end.
  bool waitForEntry(const std::string& entry, uint64_t id = 0, bool withModified = false) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] {
      const auto list = entriesLocked(id, withModified);
      return std::find(list.begin(), list.end(), entry) != list.end();
    });
    return true;
  }

private:
  // The caller holds mutex_. Changes are flattened in delivery order: one change with Added a and
  // Modified a yields just "added:a", or both texts with withModified. A change without entries
  // adds nothing.
  std::vector<std::string> entriesLocked(uint64_t id, bool withModified) const {
    std::vector<std::string> out;
    for (const Item& item : items_) {
      if (id && item.id != id) continue;
      for (const auto& e : item.change.entries)
        if (withModified || e.action != ChangeAction::Modified)
          out.push_back(std::string(changeActionName(e.action)) + ":" + e.name);
    }
    return out;
  }

  // Guards items_, which the monitor thread appends to while the test thread reads.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Item> items_;
};

// Counts changes, not entries: one Entries change carrying three names counts as one.
size_t countChanges(const std::vector<ChangeRecorder::Item>& items, uint64_t id, ChangeKind kind) {
  return size_t(std::count_if(items.begin(), items.end(), [&](const ChangeRecorder::Item& i) {
    return i.id == id && i.change.kind == kind;
  }));
}

// A fatal assertion needs a void function and leaves only this helper: the test is marked as
// failed, but its caller runs on.
void touchFile(const std::string& path, const std::string& bytes = "x") {
  ASSERT_TRUE(pm::test::writeFile(path, bytes)) << path;
}

// Returns once the watcher has handed every watch each change made so far: a marker made in
// folder (a file, or a folder for a watch of folder names) is heard by its watch `id`, then a
// second one. The watcher delivers each batch to all its watches before it reads the next, so the
// first marker's batch (or an earlier one) held every earlier change, and it has been delivered
// everywhere once the second marker is heard.
bool deliveredEverywhere(ChangeRecorder& rec, const std::string& folder, uint64_t id, bool folderMarkers = false) {
  // Shared by all tests of the process, so no marker name comes twice; a repeated name would match
  // an old entry in the recorder's history at once.
  static std::atomic<int> markers{0};
  for (int i = 0; i < 2; ++i) {
    const std::string name = "marker-" + std::to_string(++markers);
    std::error_code error;
    // The marker must be of a kind that watch `id` hears. A file marker for a watch of folder
    // names alone would leave the wait below without an end.
    const bool made = folderMarkers ? fs::create_directory(folder + "/" + name, error)
                                    : pm::test::writeFile(folder + "/" + name, "m");
    // Waiting here, before the next marker is made, keeps the two markers out of one batch. Made
    // together they could arrive in the same batch, and hearing the second would prove nothing
    // about the other watches.
    if (!made || !rec.waitForEntry("added:" + name, id)) return false;
  }
  return true;
}

// The kinds are positional: file names, folder names, last write, size. So watchKinds(false, true,
// false, false) hears folder names only.
DirectoryWatchOptions watchKinds(bool fileNames, bool directoryNames, bool lastWrite, bool size,
                                 bool recursive = false) {
  DirectoryWatchOptions o;
  o.recursive = recursive;
  o.fileNames = fileNames;
  o.directoryNames = directoryNames;
  o.lastWrite = lastWrite;
  o.size = size;
  return o;
}

TEST(DirectoryWatcher, WatchRefusalsAndIds) {
  const std::string dir = pm::test::makeTempDir("w");
  touchFile(dir + "/file");
  struct Case {
    std::string folder;
    DirectoryWatchOptions options;
    std::string error;
  };
  // The second case sets recursive and no kind, which shows that recursive alone does not count as
  // a request. The system error texts are built from errno values, so they match whatever wording
  // the platform gives.
  const Case cases[] = {
      {"", {}, "empty directory path"},
      {dir, watchKinds(false, false, false, false, true), "no change kind requested"},
      {dir + "/missing", {}, pm::platform::systemErrorText("open(directory)", ENOENT)},
      {dir + "/file", {}, pm::platform::systemErrorText("open(directory)", ENOTDIR)},
  };
  auto watcher = pm::platform::makeDirectoryWatcher();
  for (const Case& c : cases) {
    bool destroyed = false;
    // A shared_ptr runs its deleter even for a null pointer, once the last owner is gone. The
    // callback below holds a second reference, so destroyed turns true only when both are
    // released.
    auto guard = std::shared_ptr<void>(nullptr, [&](void*) { destroyed = true; });
    std::string error;
    EXPECT_EQ(watcher->watch(
                  c.folder, c.options, [guard](uint64_t, const DirectoryChange&) {}, &error),
              0u)
        << c.folder;
    EXPECT_EQ(error, c.error);
    // Gives up the test's own reference. If the watcher still kept the refused callback, its copy
    // would hold the deleter back and destroyed would stay false.
    guard.reset();
    EXPECT_TRUE(destroyed) << "the refused callback is destroyed";
  }
  // Ids count successful watches watchKinds, from 1, and are never reused.
  EXPECT_EQ(watcher->watch(dir, {}, [](uint64_t, const DirectoryChange&) {}), 1u);
  EXPECT_EQ(watcher->watch(dir, {}, [](uint64_t, const DirectoryChange&) {}), 2u);
  watcher->unwatch(2);
  // Id 2 is free again, yet the next id is 3. A trailing slash on the folder is accepted, and
  // watches 1 and 3 are left to count.
  EXPECT_EQ(watcher->watch(dir + "/", {}, [](uint64_t, const DirectoryChange&) {}), 3u);
  EXPECT_EQ(watcher->count(), 2u);
}

TEST(DirectoryWatcher, CreateRenameMoveInAndOutDelete) {
  const std::string dir = pm::test::makeTempDir("watched");
  const std::string outside = pm::test::makeTempDir("outside");
  // Made before the watch starts and outside its folder, so its first visible event is the move
  // in.
  touchFile(outside + "/incoming.jpg");
  ChangeRecorder rec;
  auto watcher = pm::platform::makeDirectoryWatcher();
  const uint64_t id = watcher->watch(dir, {}, rec.callback());
  ASSERT_NE(id, 0u);

  touchFile(dir + "/a.jpg");
  fs::rename(dir + "/a.jpg", dir + "/b.jpg");
  // A move across the edge of the watched folder shows only one end: out reads as removed and in
  // as added, while the rename inside the folder gives a from and to pair.
  fs::rename(dir + "/b.jpg", outside + "/b.jpg");
  fs::rename(outside + "/incoming.jpg", dir + "/c.jpg");
  fs::create_directory(dir + "/Sub");
  fs::remove(dir + "/c.jpg");
  fs::remove(dir + "/Sub");
  // This is the last change made, so once it is heard the earlier ones are recorded too, and the
  // exact list can be compared without a pause.
  ASSERT_TRUE(rec.waitForEntry("removed:Sub"));
  EXPECT_EQ(rec.entries(id),
            (std::vector<std::string>{"added:a.jpg", "from:a.jpg", "to:b.jpg", "removed:b.jpg", "added:c.jpg",
                                      "added:Sub", "removed:c.jpg", "removed:Sub"}));
  // Writes are left out of the exact list above and only looked for here, so the test does not
  // depend on how many Modified entries one write produces.
  const auto withWrites = rec.entries(id, true);
  EXPECT_NE(std::find(withWrites.begin(), withWrites.end(), "modified:a.jpg"), withWrites.end());
  for (const auto& item : rec.items()) EXPECT_EQ(item.change.kind, ChangeKind::Entries);
}

TEST(DirectoryWatcher, EachWatchOfOneFolderHearsOnlyItsKinds) {
  const std::string dir = pm::test::makeTempDir("shared");
  // Both files exist before the watches start, so only their later changes can be heard, not their
  // creation.
  touchFile(dir + "/old.txt", "12345");
  touchFile(dir + "/stamped.txt");
  ChangeRecorder rec;
  auto watcher = pm::platform::makeDirectoryWatcher();
  // Four watches share the folder and the recorder, each asking for a single kind. The returned
  // ids are what separates their entries below.
  const uint64_t names = watcher->watch(dir, watchKinds(true, false, false, false), rec.callback());
  const uint64_t folders = watcher->watch(dir, watchKinds(false, true, false, false), rec.callback());
  const uint64_t writes = watcher->watch(dir, watchKinds(false, false, true, false), rec.callback());
  const uint64_t sizes = watcher->watch(dir, watchKinds(false, false, false, true), rec.callback());
  ASSERT_TRUE(names && folders && writes && sizes);

  touchFile(dir + "/new.txt");
  fs::create_directory(dir + "/folder");
  // Cuts five bytes to two, which is both a write and a change of size, so both of those watches
  // must report it.
  fs::resize_file(dir + "/old.txt", 2);
  // Both times set, as a copy that keeps time stamps does: a change of the time stamp watchKinds.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  // Only the times change and the length stays, so the watch for writes must hear this and the
  // watch for sizes must not.
  ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/stamped.txt").c_str(), times, 0), 0);
  fs::rename(dir + "/folder", dir + "/renamed");
  touchFile(dir + "/last");
  // Each watch is awaited by its own last entry, since hearing one says nothing about the others.
  // The folder watch never hears "last", which is a file, so its last entry is the rename.
  ASSERT_TRUE(rec.waitForEntry("added:last", names));
  ASSERT_TRUE(rec.waitForEntry("modified:last", writes, true));
  ASSERT_TRUE(rec.waitForEntry("modified:last", sizes, true));
  ASSERT_TRUE(rec.waitForEntry("to:renamed", folders));

  // Modified entries are included on purpose: the exact lists then also prove that the two name
  // watches heard no writes.
  EXPECT_EQ(rec.entries(names, true), (std::vector<std::string>{"added:new.txt", "added:last"}));
  EXPECT_EQ(rec.entries(folders, true),
            (std::vector<std::string>{"added:folder", "from:folder", "to:renamed"}));
  auto has = [](const std::vector<std::string>& list, const std::string& e) {
    return std::find(list.begin(), list.end(), e) != list.end();
  };
  const auto written = rec.entries(writes, true);
  const auto sized = rec.entries(sizes, true);
  // rfind with position 0 matches only at the start, so this checks that each entry begins with
  // "modified:" and no name change slipped in.
  for (const auto* list : {&written, &sized})
    for (const auto& e : *list) EXPECT_EQ(e.rfind("modified:", 0), 0u) << e;
  EXPECT_TRUE(has(written, "modified:new.txt"));
  EXPECT_TRUE(has(written, "modified:old.txt"));
  EXPECT_TRUE(has(written, "modified:stamped.txt"));
  EXPECT_TRUE(has(sized, "modified:new.txt"));
  EXPECT_TRUE(has(sized, "modified:old.txt"));
  // The absence is conclusive because "modified:last", a later change, has already reached this
  // watch.
  EXPECT_FALSE(has(sized, "modified:stamped.txt")) << "a time stamp is not a size";
}

TEST(DirectoryWatcher, DeletingTheWatchedFolderEndsEachWatchWithOneError) {
  const std::string parent = pm::test::makeTempDir("p");
  const std::string dir = parent + "/gone";
  fs::create_directory(dir);
  touchFile(dir + "/inside.jpg");
  ChangeRecorder rec;
  auto watcher = pm::platform::makeDirectoryWatcher();
  const uint64_t first = watcher->watch(dir, {}, rec.callback());
  // Asks for last writes only, yet must still be told that its folder is gone: the end of a watch
  // does not depend on the kinds requested.
  const uint64_t second = watcher->watch(dir, watchKinds(false, false, true, false), rec.callback());
  // Watches the parent for folder names, so it reports the deletion as "removed:gone" and stays
  // alive itself.
  const uint64_t sibling = watcher->watch(parent, watchKinds(false, true, false, false), rec.callback());
  ASSERT_TRUE(first && second && sibling);
  EXPECT_EQ(watcher->count(), 3u);

  fs::remove_all(dir);
  // Both ends are awaited, as the two errors are separate deliveries. Entries, such as the removal
  // of inside.jpg, may come before them.
  ASSERT_TRUE(rec.waitFor([&](const auto& items) {
    return countChanges(items, first, ChangeKind::Error) && countChanges(items, second, ChangeKind::Error);
  }));
  ASSERT_TRUE(rec.waitForEntry("removed:gone", sibling));
  // Three watches less the two that ended: they leave the count by themselves, without unwatch.
  EXPECT_EQ(watcher->count(), 1u);
  watcher->unwatch(first); // gone already: nothing happens
  EXPECT_EQ(watcher->count(), 1u);
  // The parent's watch goes on; the ended ones hear nothing more.
  fs::create_directory(dir);
  // The same path exists again, but the ended watches belonged to the deleted folder and must not
  // come back to life.
  touchFile(dir + "/again.jpg");
  ASSERT_TRUE(rec.waitForEntry("added:gone", sibling));
  // Folder markers are needed, since the sibling watch hears folder names only. After this,
  // silence from the ended watches is proof and not just a delay.
  ASSERT_TRUE(deliveredEverywhere(rec, parent, sibling, true));
  const auto items = rec.items();
  for (uint64_t id : {first, second}) {
    EXPECT_EQ(countChanges(items, id, ChangeKind::Error), 1u) << id;
    // Searches from the back, so it finds the newest change of this id, which must be the error.
    const auto last = std::find_if(items.rbegin(), items.rend(), [&](const auto& i) { return i.id == id; });
    ASSERT_NE(last, items.rend());
    EXPECT_EQ(last->change.kind, ChangeKind::Error) << "nothing after the error";
    EXPECT_EQ(last->change.error, "the watched folder was deleted");
    EXPECT_TRUE(last->change.entries.empty());
  }
}

TEST(DirectoryWatcher, UnwatchAndUnwatchUnder) {
  const std::string root = pm::test::makeTempDir("root");
  // Parents come before children, as create_directory makes one level only. Photos2 shares its
  // first letters with Photos and photos differs only in case, so a plain prefix or caseless match
  // would show.
  for (const char* sub : {"/Photos", "/Photos/2024", "/Photos2", "/photos"}) fs::create_directory(root + sub);
  ChangeRecorder rec;
  auto watcher = pm::platform::makeDirectoryWatcher();
  const uint64_t photos = watcher->watch(root + "/Photos", {}, rec.callback());
  const uint64_t year = watcher->watch(root + "/Photos/2024", {}, rec.callback());
  const uint64_t photos2 = watcher->watch(root + "/Photos2", {}, rec.callback());
  const uint64_t lower = watcher->watch(root + "/photos", {}, rec.callback());
  const uint64_t top = watcher->watch(root, {}, rec.callback());
  ASSERT_TRUE(photos && year && photos2 && lower && top);

  // 0 is the refusal value and 12345 was never handed out; both are ignored and all five watches
  // remain.
  watcher->unwatch(0);
  watcher->unwatch(12345);
  EXPECT_EQ(watcher->count(), 5u);
  // Takes the watch of the folder itself and the one of 2024 below it, leaving 5 - 2 = 3. The
  // trailing slash makes no difference: the same call without it then finds nothing left.
  EXPECT_EQ(watcher->unwatchUnder(root + "/Photos/"), 2u); // not Photos2, not photos
  EXPECT_EQ(watcher->count(), 3u);
  EXPECT_EQ(watcher->unwatchUnder(root + "/Photos"), 0u);
  watcher->unwatch(top);
  // Ending a watch a second time does nothing, so the count drops by one only, from 3 to 2.
  watcher->unwatch(top);
  EXPECT_EQ(watcher->count(), 2u);

  // The folders no longer watched are written first, so any stray change from them would be
  // recorded before the markers below are heard.
  touchFile(root + "/Photos/2024/x.jpg");
  touchFile(root + "/Photos/y.jpg");
  touchFile(root + "/Photos2/z.jpg");
  touchFile(root + "/photos/w.jpg");
  ASSERT_TRUE(rec.waitForEntry("added:z.jpg", photos2));
  ASSERT_TRUE(rec.waitForEntry("added:w.jpg", lower));
  ASSERT_TRUE(deliveredEverywhere(rec, root + "/photos", lower));
  for (const auto& item : rec.items()) EXPECT_TRUE(item.id == photos2 || item.id == lower) << item.id;
  // The root has no watch of its own any more, but the two remaining ones lie below it and are
  // taken.
  EXPECT_EQ(watcher->unwatchUnder(root), 2u);
  EXPECT_EQ(watcher->count(), 0u);
}

TEST(DirectoryWatcher, OverflowWhileACallbackBlocksThenNormalEvents) {
  const std::string dir = pm::test::makeTempDir("flood");
  // Enough files to fill the kernel's queue for one descriptor, whatever this machine allows.
  size_t files = 20000;
  // 20000 stays as the floor when the limit cannot be read. A limit of 16384 gives max(20000,
  // 20384) = 20384 files, and one of 65536 gives 69536, always 4000 more than the queue holds.
  if (auto limit = pm::test::readFile("/proc/sys/fs/inotify/max_queued_events"); !limit.empty())
    files = std::max(files, size_t(std::stoul(limit)) + 4000);

  // Guards the two flags of the handshake: the callback sets blocked to say it has been entered,
  // and the test sets released to let it go.
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  bool blocked = false;
  ChangeRecorder rec;
  auto record = rec.callback();
  auto watcher = pm::platform::makeDirectoryWatcher();
  const uint64_t id =
      watcher->watch(dir, watchKinds(true, false, false, false), [&](uint64_t i, const DirectoryChange& c) {
        std::unique_lock lock(m);
        blocked = true;
        cv.notify_all();
        // Holds up the monitor thread, so nothing takes events from the queue meanwhile. Later
        // calls find released already true and pass straight through.
        cv.wait(lock, [&] { return released; });
        // Let go before recording, so m is not held while the recorder takes its own mutex.
        lock.unlock();
        record(i, c);
      });
  ASSERT_NE(id, 0u);
  touchFile(dir + "/first");
  {
    std::unique_lock lock(m);
    // The flood must not start before the callback is entered, or the watcher could read part of
    // it and the queue might not fill.
    cv.wait(lock, [&] { return blocked; });
  }
  // These events pile up unread until the queue is full; the kernel then drops the rest and queues
  // one overflow event in their place.
  for (size_t i = 0; i < files; ++i) {
    const std::string path = dir + "/f" + std::to_string(i);
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  {
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  ASSERT_TRUE(
      rec.waitFor([&](const auto& items) { return countChanges(items, id, ChangeKind::Overflow) > 0; }));
  // Made only after the overflow was heard, when the queue has been read and has room again.
  touchFile(dir + "/after");
  ASSERT_TRUE(rec.waitForEntry("added:after", id));
  const auto items = rec.items();
  // Surely found, as the wait above has already seen one; that makes the dereference below valid.
  const auto overflow = std::find_if(items.begin(), items.end(),
                                     [](const auto& i) { return i.change.kind == ChangeKind::Overflow; });
  EXPECT_TRUE(overflow->change.entries.empty());
  EXPECT_EQ(items.back().change.kind, ChangeKind::Entries);
  EXPECT_EQ(watcher->count(), 1u) << "an overflow does not end the watch";
}

TEST(DirectoryWatcher, AThrowingCallbackIsLoggedAndTheWatchGoesOn) {
  const std::string dir = pm::test::makeTempDir("throw");
  ChangeRecorder rec;
  auto record = rec.callback();
  std::atomic<int> calls{0};
  auto watcher = pm::platform::makeDirectoryWatcher();
  const uint64_t id =
      watcher->watch(dir, watchKinds(true, false, false, false), [&](uint64_t i, const DirectoryChange& c) {
        // The first call throws before it records, so what it carried is lost to the recorder. The
        // test therefore never waits for "one".
        if (calls++ == 0) throw std::runtime_error("boom");
        record(i, c);
      });
  ASSERT_NE(id, 0u);
  touchFile(dir + "/one");
  // The first callback must have started before "two" is made. Otherwise one batch could hold both
  // files, and the throw would swallow the entry awaited below.
  ASSERT_TRUE(pm::test::eventually([&] { return calls.load() != 0; }));
  ASSERT_GT(calls.load(), 0);
  touchFile(dir + "/two");
  ASSERT_TRUE(rec.waitForEntry("added:two", id));
  // Read after "two" was delivered, which comes after the failed call on the same thread, so the
  // line is in the log by now.
  EXPECT_NE(pm::test::readFile(pm::log::filePath()).find("[monitor] a watch callback threw: boom"),
            std::string::npos);
}

TEST(DirectoryWatcher, RecursiveWatchTakesInNewSubfolders) {
  const std::string dir = pm::test::makeTempDir("tree");
  const std::string outside = pm::test::makeTempDir("away");
  // These folders exist before the watch starts, so the first file below checks that a recursive
  // watch covers what is already there. Entry names are relative to the watched folder, with
  // slashes.
  fs::create_directories(dir + "/old/deep");
  fs::create_directories(outside + "/moved/inner");
  fs::create_directory_symlink(outside, dir + "/link");
  ChangeRecorder rec;
  auto watcher = pm::platform::makeDirectoryWatcher();
  const uint64_t id = watcher->watch(dir, watchKinds(true, true, false, false, true), rec.callback());
  ASSERT_NE(id, 0u);

  touchFile(dir + "/old/deep/existing.jpg");
  ASSERT_TRUE(rec.waitForEntry("added:old/deep/existing.jpg", id));
  // A new subfolder with a file made at once, before the watcher can have seen the folder.
  fs::create_directories(dir + "/new/a/b");
  // inotify watches single folders and not what lies below them, so this file may give no event of
  // its own. Its entry must come all the same, which takes a look into the newly found folder.
  touchFile(dir + "/new/a/b/quick.jpg");
  ASSERT_TRUE(rec.waitForEntry("added:new/a/b/quick.jpg", id));
  touchFile(dir + "/new/a/later.jpg");
  ASSERT_TRUE(rec.waitForEntry("added:new/a/later.jpg", id));
  // A subfolder renamed inside the tree is followed under its new name.
  fs::rename(dir + "/new", dir + "/renamed");
  ASSERT_TRUE(rec.waitForEntry("to:renamed", id));
  // The entry must read renamed/a/b and not new/a/b: the deeper levels take on the new name too,
  // though only the top folder was renamed.
  touchFile(dir + "/renamed/a/b/after.jpg");
  ASSERT_TRUE(rec.waitForEntry("added:renamed/a/b/after.jpg", id));
  // Moved in from outside: followed; moved out: forgotten.
  fs::rename(outside + "/moved", dir + "/moved");
  ASSERT_TRUE(rec.waitForEntry("added:moved", id));
  // inner came along inside the moved folder without an event of its own, yet must be watched as
  // well.
  touchFile(dir + "/moved/inner/in.jpg");
  ASSERT_TRUE(rec.waitForEntry("added:moved/inner/in.jpg", id));
  fs::rename(dir + "/old", outside + "/old");
  // The watcher must have seen the move before the next file is made, or it could still rightly
  // report that file under the old path.
  ASSERT_TRUE(rec.waitForEntry("removed:old", id));
  touchFile(outside + "/old/deep/not-ours.jpg");
  touchFile(outside + "/through-link.jpg"); // the symbolic link into it is not followed
  ASSERT_TRUE(deliveredEverywhere(rec, dir, id));
  for (const auto& e : rec.entries(id, true)) {
    EXPECT_EQ(e.find("not-ours"), std::string::npos) << e;
    EXPECT_EQ(e.find("through-link"), std::string::npos) << e;
  }
  watcher->unwatch(id);
  EXPECT_EQ(watcher->count(), 0u);
}

TEST(DirectoryWatcher, WatchAndUnwatchFromManyThreadsWhileEventsFlow) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::vector<std::string> dirs;
  for (int t = 0; t < kThreads; ++t) dirs.push_back(pm::test::makeTempDir("busy"));
  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  auto watcher = pm::platform::makeDirectoryWatcher();
  DirectoryWatcher& w = *watcher;

  // A callback that watches and unwatches from the monitor thread itself.
  const std::string nested = pm::test::makeTempDir("nested");
  // Calls back into the watcher on its own thread, which would hang if the watcher held a lock
  // those calls need. The inner watch is ended at once and the outer ends itself, so one event
  // leaves neither behind.
  const uint64_t selfId = w.watch(nested, {}, [&](uint64_t id, const DirectoryChange&) {
    const uint64_t inner = w.watch(nested, {}, [](uint64_t, const DirectoryChange&) {});
    w.unwatch(inner);
    w.unwatch(id);
    ++delivered;
  });
  ASSERT_NE(selfId, 0u);

  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      // The names repeat after 50 rounds: f0 to f49 are created first and then rewritten, so the
      // folders stay small while events go on.
      for (const auto& d : dirs) touchFile(d + "/f" + std::to_string(i % 50));
      std::this_thread::sleep_for(1ms); // a writer's pace
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const uint64_t id =
            w.watch(dirs[size_t(t)], {}, [&](uint64_t, const DirectoryChange&) { ++delivered; });
        EXPECT_NE(id, 0u);
        std::this_thread::sleep_for(2ms); // the watch lives a moment among the events
        // Odd rounds end the watch by id and even rounds by folder, 20 each per thread. Every
        // thread has its own folder, so unwatchUnder finds the watch this round made and takes
        // none from another thread.
        if (r % 2)
          w.unwatch(id);
        else
          EXPECT_GE(w.unwatchUnder(dirs[size_t(t)]), 1u);
        (void)w.count();
      }
    });
  }
  for (auto& t : threads) t.join();
  // With the threads joined, only the watch on nested is left. This file triggers its callback,
  // which ends it, and the count falls to 0.
  touchFile(nested + "/trigger");
  ASSERT_TRUE(pm::test::eventually([&] { return w.count() == 0; }));
  // The writer is stopped only now, so events still flowed during the check above. It is joined
  // before the locals it uses go away.
  stop = true;
  writer.join();
  EXPECT_EQ(w.count(), 0u);
  EXPECT_GT(delivered.load(), 0);
}

TEST(DirectoryWatcher, DestroyedWhileEventsFlowAndFromItsOwnCallback) {
  const std::string dir = pm::test::makeTempDir("bye");
  {
    auto watcher = pm::platform::makeDirectoryWatcher();
    for (int i = 0; i < 3; ++i)
      ASSERT_NE(watcher->watch(dir, {}, [](uint64_t, const DirectoryChange&) {}), 0u);
    // 200 files for three watches give the destructor below events that are still waiting.
    for (int i = 0; i < 200; ++i) touchFile(dir + "/f" + std::to_string(i));
  } // joins its monitor thread with events queued

  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // Taken out of its unique_ptr because the callback deletes it; an owner here would delete it a
  // second time.
  auto* watcher = pm::platform::makeDirectoryWatcher().release();
  ASSERT_NE(watcher->watch(
                dir, {},
                [&](uint64_t, const DirectoryChange&) {
                  // One delivery may be followed by another already under way; it finds the
                  // pointer cleared and does not delete twice.
                  if (!watcher) return;
                  delete watcher; // from the monitor thread: the thread ends on its own once this returns
                  watcher = nullptr;
                  // The flag is set and the notice sent under the lock, so the test cannot wake,
                  // return and destroy cv while notify_all is still using it.
                  std::lock_guard lock(m);
                  done = true;
                  cv.notify_all();
                }),
            0u);
  touchFile(dir + "/last");
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

TEST(DirectoryWatcher, TheProcessWatcherIsOne) {
  EXPECT_EQ(&pm::platform::directoryWatcher(), &pm::platform::directoryWatcher());
  const std::string dir = pm::test::makeTempDir("process");
  static ChangeRecorder* rec = new ChangeRecorder; // the process watcher may still call it after unwatch
  const uint64_t id = pm::platform::directoryWatcher().watch(dir, {}, rec->callback());
  ASSERT_NE(id, 0u);
  touchFile(dir + "/x");
  EXPECT_TRUE(rec->waitForEntry("added:x", id));
  // The process watcher outlives this test, so the watch has to be ended by hand.
  pm::platform::directoryWatcher().unwatch(id);
}

} // namespace
