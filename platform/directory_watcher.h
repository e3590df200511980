// SPDX-License-Identifier: GPL-3.0-or-later
// The directory watcher: tells its clients, asynchronously, what changed inside folders on disk.
//
// One monitor thread per watcher reads one inotify descriptor; a folder watched by several
// watches has one kernel watch, and each watch hears only the kinds of change it asked for.
// The watcher does no debouncing or rescanning: each batch the kernel returns becomes, per
// watch, one change with the entries in the kernel's order. Moves within one batch are paired
// by their cookie (RenamedFrom, RenamedTo); a move into or out of the watched folder is an
// Added or a Removed. A recursive watch takes in subfolders as they appear (names then read
// "sub/name"), on the same file system and without following symbolic links.
//
// Every operation may be called from any thread, also from inside a callback. Callbacks run on
// the monitor thread, one at a time and never under a lock; a slow callback delays every watch
// of the watcher (the kernel keeps queueing meanwhile and reports an overflow when its queue is
// full). Clients copy the change and hand the work to their own queues. Because removal races
// with delivery, a callback can still arrive for an id after unwatch returned; clients ignore
// ids they no longer hold. A callback that throws is logged ("monitor") and its watch goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pm::platform {

// One event record; valid only during the callback (a client that keeps it copies it).
struct DirectoryChange {
  enum class Kind : int32_t {
    Entries = 0,  // the entries list what changed
    Overflow = 1, // changes were lost; re-read the folder; no entries
    Error = 2,    // the watch failed and has been removed; error says why; no entries
  };
  enum class Action : int32_t { Added = 0, Removed = 1, Modified = 2, RenamedFrom = 3, RenamedTo = 4 };
  struct Entry {
    std::string name; // relative to the watched folder: a bare name, or "sub/name" when recursive
    Action action = Action::Modified;
  };

  Kind kind = Kind::Entries;
  std::vector<Entry> entries;
  std::string error;
};

// What a watch listens for.
struct DirectoryWatchOptions {
  bool recursive = false;     // the whole subtree, not only the folder's direct children
  bool fileNames = true;      // files created, deleted, renamed or moved in and out
  bool directoryNames = true; // the same for folders
  bool lastWrite = true;      // contents written or the modification time set
  bool size = true;           // contents written or truncated
};

class DirectoryWatcher {
public:
  using Callback = std::function<void(uint64_t id, const DirectoryChange& change)>;

  virtual ~DirectoryWatcher() = default;

  // Starts watching folder (normalised first). Returns the new watch id (1, 2, 3 ... in the
  // order of successful calls, never reused), or 0 with the reason in *error (when given):
  // "empty directory path", "no change kind requested", or the system's failure to open the
  // folder or to watch it. On failure the callback is destroyed without ever being called.
  // Changes made after watch returns are reported.
  virtual uint64_t watch(std::string_view folder, const DirectoryWatchOptions& options, Callback callback,
                         std::string* error = nullptr) = 0;

  // Stops one watch. 0 and ids that name no watch (any more) are ignored.
  virtual void unwatch(uint64_t id) = 0;

  // Stops every watch whose folder is folder or lies inside it (byte-exact path keys; "/a2" is
  // not inside "/a"). Returns how many it stopped.
  virtual size_t unwatchUnder(std::string_view folder) = 0;

  // The number of live watches; drops as soon as unwatch returns or an Error was delivered.
  virtual size_t count() = 0;
};

// The process-wide watcher, made on the first call and never destroyed.
DirectoryWatcher& directoryWatcher();

// A watcher of its own with its own monitor thread (tools and tests). Destroying it waits for a
// running callback and stops the thread; destroyed from inside one of its own callbacks, it
// lets the thread finish on its own once that callback returns.
std::unique_ptr<DirectoryWatcher> makeDirectoryWatcher();

} // namespace pm::platform
