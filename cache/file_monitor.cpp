// SPDX-License-Identifier: GPL-3.0-or-later
#include "cache/file_monitor.h"

#include "cache/delayed_task_queue.h"
#include "cache/timestamp_policy.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "platform/directory_watcher.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace pm::cache {

namespace file_monitor_detail {

// Turns raw folder events into checked notices that a chosen file was modified. watchFile stores a
// file's baseline in its folder's monitor; handleChange marks what an event touched and queues a
// recheck, while poll marks the whole folder on a timer. recheck compares the marked files with
// the disk, stores new baselines and passes the paths to fileModified, which calls the clients.
// folderLock guards the folder map, each monitor's lock its files and flags, clientLock the
// clients and dispatcher. Where two are needed, folderLock is taken before the monitor's lock.
struct WatchedFile {
  std::string name;
  std::optional<int64_t> lastWriteNs;
  int64_t size = -1;
};

// Shared by the folder map, watch callbacks and queued tasks. path and pollAlways are set before
// arm exposes the monitor to other threads, so they are read without the lock; everything from
// files down needs it.
struct DirectoryMonitor {
  std::string path;
  std::string key;
  bool pollAlways = false;
  std::mutex lock;
  std::unordered_map<std::string, WatchedFile> files; // by the name's bytes
  uint64_t watchId = 0;
  bool recheckScheduled = false;
  bool pollScheduled = false;
  bool stopped = false;
  bool checkAll = false;
  std::unordered_set<std::string> dirtyNames;
};

// Missing facts leave the entry alone. A new entry for an absent file keeps an empty time, so
// recheck reports the file once it appears.
void storeFacts(WatchedFile& file, const std::optional<pm::platform::FileFacts>& facts) {
  if (!facts) return;
  file.lastWriteNs = facts->mtimeNs;
  file.size = facts->size;
}

bool folderIsRemote(const std::string& folder) {
  return timestampPolicy(folder).remote;
}

} // namespace file_monitor_detail

// Must be owned by a shared_ptr: otherwise weak_from_this gives an empty pointer and callbacks and
// queued tasks would do nothing. Shared ownership also lets a running task outlive the FileMonitor
// object.
struct FileMonitor::Impl : std::enable_shared_from_this<FileMonitor::Impl> {
  using DirectoryMonitor = file_monitor_detail::DirectoryMonitor;
  using MonitorPtr = std::shared_ptr<DirectoryMonitor>;

  struct Client {
    std::string name;
    FileMonitorClient callback;
  };

  pm::platform::DirectoryWatcher* watcher = nullptr;
  mutable std::mutex folderLock;
  std::unordered_map<std::string, MonitorPtr> folders;
  mutable std::mutex clientLock;
  std::vector<Client> clients;
  std::function<void(std::function<void()>)> dispatcher;
  double pollInterval = 30.0;
  double recheckDelay = 0.25;
  std::function<bool(const std::string&)> isRemote;
  std::unique_ptr<DelayedTaskQueue> queue = std::make_unique<DelayedTaskQueue>(1);
  std::function<void(double, std::function<void()>)> schedule; // the queue when empty

  // Called with the monitor's lock held when events queue a recheck, so a schedule function must
  // store the task and return. Running it on the spot would lock the same non-recursive mutex
  // again.
  void postAfter(double delaySeconds, std::function<void()> task) {
    if (schedule)
      schedule(delaySeconds, std::move(task));
    else
      queue->postAfter(delaySeconds, std::move(task));
  }

  // Returns whether a watch is live, making one if needed. A stopped monitor is refused, so a late
  // poll or rescan cannot revive a removed folder.
  bool arm(const MonitorPtr& monitor, std::string* error) {
    std::lock_guard lock(monitor->lock);
    if (monitor->stopped) return false;
    if (monitor->watchId == 0) {
      pm::platform::DirectoryWatchOptions options;
      options.recursive = false;
      options.fileNames = true;
      options.directoryNames = false;
      options.lastWrite = true;
      options.size = true;
      std::weak_ptr<Impl> weakSelf = weak_from_this();
      std::weak_ptr<DirectoryMonitor> weakMonitor = monitor;
      // The lock stays held across this call, so an event arriving on another thread waits until
      // watchId is stored and can be compared with it.
      monitor->watchId = watcher->watch(
          monitor->path, options,
          [weakSelf, weakMonitor](uint64_t id, const pm::platform::DirectoryChange& change) {
            auto self = weakSelf.lock();
            auto target = weakMonitor.lock();
            if (self && target) self->handleChange(target, id, change);
          },
          error);
    }
    return monitor->watchId != 0;
  }

  void handleChange(const MonitorPtr& monitor, uint64_t id, const pm::platform::DirectoryChange& change) {
    using Kind = pm::platform::DirectoryChange::Kind;
    std::lock_guard lock(monitor->lock);
    // Events of an ended or replaced watch carry another id. Without this test, an old watch's
    // error could clear the id of its successor.
    if (monitor->stopped || id != monitor->watchId) return;
    switch (change.kind) {
    case Kind::Entries: {
      bool any = false;
      for (const auto& entry : change.entries) {
        if (monitor->files.count(entry.name)) {
          monitor->dirtyNames.insert(entry.name);
          any = true;
        } else if (entry.name.find('~') != std::string::npos) {
          // Editors that save through a "~" file replace the original by renaming.
          monitor->checkAll = true;
          any = true;
        }
      }
      if (any) scheduleRecheckLocked(monitor);
      break;
    }
    case Kind::Overflow:
      monitor->checkAll = true;
      scheduleRecheckLocked(monitor);
      break;
    case Kind::Error:
      // Cleared first, because schedulePollLocked queues nothing for a local folder while watchId
      // is set. The poll tries arm again; the recheck catches changes made as the watch failed.
      monitor->watchId = 0;
      monitor->checkAll = true;
      pm::log::write("monitor", "FileMonitor: watch lost on " + monitor->path + ": " + change.error);
      schedulePollLocked(monitor);
      scheduleRecheckLocked(monitor);
      break;
    default:
      scheduleRecheckLocked(monitor);
      break;
    }
  }

  // Caller holds monitor->lock. The first event sets the flag and later ones just add marks: with
  // a delay of 0.25 s, events at 0, 0.1 and 0.2 s share one recheck at 0.25 s, which later events
  // do not push back.
  void scheduleRecheckLocked(const MonitorPtr& monitor) {
    if (monitor->recheckScheduled) return;
    monitor->recheckScheduled = true;
    std::weak_ptr<Impl> weakSelf = weak_from_this();
    std::weak_ptr<DirectoryMonitor> weakMonitor = monitor;
    postAfter(recheckDelay, [weakSelf, weakMonitor] {
      auto self = weakSelf.lock();
      auto target = weakMonitor.lock();
      if (self && target) self->recheck(target);
    });
  }

  // Caller holds monitor->lock. Queues a single poll; poll calls this again at its end. The chain
  // goes on while the folder has pollAlways or no watch, and ends once arm has succeeded for a
  // local folder.
  void schedulePollLocked(const MonitorPtr& monitor) {
    if (pollInterval <= 0 || monitor->pollScheduled || monitor->stopped) return;
    if (!monitor->pollAlways && monitor->watchId != 0) return;
    monitor->pollScheduled = true;
    std::weak_ptr<Impl> weakSelf = weak_from_this();
    std::weak_ptr<DirectoryMonitor> weakMonitor = monitor;
    postAfter(pollInterval, [weakSelf, weakMonitor] {
      auto self = weakSelf.lock();
      auto target = weakMonitor.lock();
      if (self && target) self->poll(target);
    });
  }

  void poll(const MonitorPtr& monitor) {
    uint64_t watchId = 0;
    {
      std::lock_guard lock(monitor->lock);
      monitor->pollScheduled = false;
      if (monitor->stopped) return;
      monitor->checkAll = true;
      watchId = monitor->watchId;
    }
    // Outside the lock, because arm takes it. Failure is ignored: recheck needs no watch, and the
    // next poll tries again.
    if (watchId == 0) arm(monitor, nullptr);
    recheck(monitor);
    std::lock_guard lock(monitor->lock);
    schedulePollLocked(monitor);
  }

  // Copies the marked files under the lock, reads the disk without it, then locks again to store
  // baselines, so slow disk reads do not block watch callbacks.
  void recheck(const MonitorPtr& monitor) {
    struct Copy {
      std::string key;
      std::string name;
      std::optional<int64_t> lastWriteNs;
      int64_t size;
    };
    std::vector<Copy> copies;
    {
      std::lock_guard lock(monitor->lock);
      // The flag and marks are taken before the disk is read, so an event during the reads queues
      // a fresh recheck instead of being lost.
      monitor->recheckScheduled = false;
      if (monitor->stopped) return;
      const bool all = monitor->checkAll;
      std::unordered_set<std::string> dirty;
      dirty.swap(monitor->dirtyNames);
      monitor->checkAll = false;
      for (const auto& [key, file] : monitor->files)
        if (all || dirty.count(key)) copies.push_back({key, file.name, file.lastWriteNs, file.size});
    }
    struct Modified {
      std::string key;
      std::string path;
      int64_t time;
      int64_t size;
    };
    std::vector<Modified> modified;
    for (const auto& copy : copies) {
      std::string path = pm::path::join(monitor->path, copy.name);
      const auto facts = pm::platform::fileFacts(path);
      if (!facts) continue; // gone or unreadable: its baseline stays
      // A file with no known time counts as modified. Against a baseline of time 500 and size 10,
      // a disk state of 500/12 or 600/10 is modified; 500/10 and 400/10 are not, since an earlier
      // time alone does not count.
      const bool unchanged = copy.lastWriteNs && *copy.lastWriteNs >= facts->mtimeNs &&
                             (copy.size == -1 || copy.size == facts->size);
      if (!unchanged) modified.push_back({copy.key, std::move(path), facts->mtimeNs, facts->size});
    }
    if (modified.empty()) return;
    {
      std::lock_guard lock(monitor->lock);
      if (monitor->stopped) return;
      for (const auto& m : modified) {
        auto it = monitor->files.find(m.key);
        // A file unwatched during the disk reads must not be added again, hence find and not
        // operator[].
        if (it == monitor->files.end()) continue;
        it->second.lastWriteNs = m.time;
        it->second.size = m.size;
      }
    }
    // Sent with the baselines stored and the lock released, so a callback may watch or unwatch
    // files in this same folder.
    for (const auto& m : modified) fileModified(m.path);
  }

  // Copies callbacks and dispatcher so that none runs under clientLock and a callback may add or
  // remove clients. A client removed after the copy can still get this notice.
  void fileModified(const std::string& path) {
    std::vector<FileMonitorClient> callbacks;
    std::function<void(std::function<void()>)> dispatch;
    {
      std::lock_guard lock(clientLock);
      for (const auto& client : clients)
        if (client.callback) callbacks.push_back(client.callback);
      dispatch = dispatcher;
    }
    if (callbacks.empty()) return;
    auto notify = [callbacks = std::move(callbacks), path] {
      for (const auto& callback : callbacks) callback(path);
    };
    if (dispatch)
      dispatch(std::move(notify));
    else
      notify();
  }

  void stopMonitor(const MonitorPtr& monitor) {
    uint64_t id = 0;
    {
      std::lock_guard lock(monitor->lock);
      monitor->stopped = true;
      id = monitor->watchId;
      monitor->watchId = 0;
    }
    // Called without the lock: a callback may be waiting for it in handleChange, and an unwatch
    // that waits for callbacks would then deadlock.
    if (id != 0) watcher->unwatch(id);
  }

  void stopWhere(const std::function<bool(const DirectoryMonitor&)>& affected) {
    std::vector<MonitorPtr> removed;
    {
      std::lock_guard lock(folderLock);
      for (auto it = folders.begin(); it != folders.end();) {
        if (affected(*it->second)) {
          removed.push_back(std::move(it->second));
          it = folders.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& monitor : removed) stopMonitor(monitor);
  }
};

FileMonitor::FileMonitor() : FileMonitor(Options{}) {}

FileMonitor::FileMonitor(Options options) : impl_(std::make_shared<Impl>()) {
  impl_->watcher = options.watcher ? options.watcher : &pm::platform::directoryWatcher();
  impl_->recheckDelay = options.recheckDelay;
  impl_->pollInterval = options.pollInterval;
  impl_->isRemote = options.isRemote ? std::move(options.isRemote) : file_monitor_detail::folderIsRemote;
  impl_->schedule = std::move(options.schedule);
}

FileMonitor::~FileMonitor() {
  // Folders go first, so that tasks still queued find their monitor stopped or gone before the
  // worker is ended.
  impl_->stopWhere([](const auto&) { return true; });
  impl_->queue->stop();
}

FileMonitor& FileMonitor::shared() {
  static FileMonitor* monitor = new FileMonitor; // notices may still arrive while the process ends
  return *monitor;
}

void FileMonitor::addClient(const std::string& name, Callback callback) {
  std::lock_guard lock(impl_->clientLock);
  for (auto& client : impl_->clients)
    if (client.name == name) {
      client.callback = std::move(callback);
      return;
    }
  impl_->clients.push_back({name, std::move(callback)});
}

void FileMonitor::removeClient(const std::string& name) {
  std::lock_guard lock(impl_->clientLock);
  std::erase_if(impl_->clients, [&](const Impl::Client& c) { return c.name == name; });
}

std::vector<std::string> FileMonitor::clientNames() const {
  std::lock_guard lock(impl_->clientLock);
  std::vector<std::string> names;
  for (const auto& client : impl_->clients) names.push_back(client.name);
  return names;
}

void FileMonitor::setDispatcher(std::function<void(std::function<void()>)> dispatcher) {
  std::lock_guard lock(impl_->clientLock);
  impl_->dispatcher = std::move(dispatcher);
}

bool FileMonitor::watchFile(std::string_view path) {
  const std::string normalised = pm::path::normalized(path);
  const std::string folder = pm::path::parent(normalised);
  const std::string name = pm::path::lastComponent(normalised);
  if (folder.empty() || name.empty()) return false;
  const std::string folderKey = pathKey(folder);
  // Held to the end of the function, so two threads cannot both create a monitor for the same new
  // folder.
  std::lock_guard folderLock(impl_->folderLock);
  if (auto it = impl_->folders.find(folderKey); it != impl_->folders.end()) {
    const auto facts = pm::platform::fileFacts(normalised);
    auto& monitor = *it->second;
    std::lock_guard lock(monitor.lock);
    // An existing entry is kept and its baseline refreshed, so a change not yet rechecked is
    // absorbed without a notice.
    auto [entry, inserted] = monitor.files.try_emplace(name);
    if (inserted) entry->second.name = name;
    file_monitor_detail::storeFacts(entry->second, facts);
    return inserted;
  }
  auto monitor = std::make_shared<file_monitor_detail::DirectoryMonitor>();
  monitor->path = folder;
  monitor->key = folderKey;
  monitor->pollAlways = impl_->isRemote(folder);
  std::string error;
  // The monitor is not in the map yet, so nothing needs undoing. Polling does not stand in for a
  // first watch that fails, even on a network folder.
  if (!impl_->arm(monitor, &error)) return false;
  const auto facts = pm::platform::fileFacts(normalised);
  {
    std::lock_guard lock(monitor->lock);
    auto& entry = monitor->files[name];
    entry.name = name;
    file_monitor_detail::storeFacts(entry, facts);
    impl_->schedulePollLocked(monitor);
  }
  impl_->folders.emplace(folderKey, std::move(monitor));
  return true;
}

void FileMonitor::unwatchFile(std::string_view path) {
  const std::string normalised = pm::path::normalized(path);
  const std::string folderKey = pathKey(pm::path::parent(normalised));
  const std::string name = pm::path::lastComponent(normalised);
  std::shared_ptr<file_monitor_detail::DirectoryMonitor> removed;
  {
    std::lock_guard folderLock(impl_->folderLock);
    auto it = impl_->folders.find(folderKey);
    if (it == impl_->folders.end()) return;
    bool empty = false;
    {
      std::lock_guard lock(it->second->lock);
      it->second->files.erase(name);
      it->second->dirtyNames.erase(name);
      empty = it->second->files.empty();
    }
    // The last file takes the folder with it: with a.jpg and b.jpg watched, removing a.jpg keeps
    // the watch and removing b.jpg ends it, after folderLock is released.
    if (empty) {
      removed = std::move(it->second);
      impl_->folders.erase(it);
    }
  }
  if (removed) impl_->stopMonitor(removed);
}

void FileMonitor::unwatchTree(std::string_view folder) {
  const std::string root = pm::path::normalized(folder);
  impl_->stopWhere([&](const auto& monitor) { return pm::path::isInside(monitor.path, root, true); });
}

void FileMonitor::rescanAll(std::string_view reason) {
  std::vector<Impl::MonitorPtr> monitors;
  {
    std::lock_guard lock(impl_->folderLock);
    for (const auto& [key, monitor] : impl_->folders) monitors.push_back(monitor);
  }
  if (monitors.empty()) return;
  pm::log::write("monitor", "FileMonitor: rescan (" + std::string(reason) + ") over " +
                                std::to_string(monitors.size()) + " director(ies)");
  std::weak_ptr<Impl> weakSelf = impl_;
  for (const auto& monitor : monitors) {
    std::weak_ptr<file_monitor_detail::DirectoryMonitor> weakMonitor = monitor;
    impl_->postAfter(0, [weakSelf, weakMonitor] {
      auto self = weakSelf.lock();
      auto target = weakMonitor.lock();
      if (!self || !target) return;
      uint64_t watchId = 0;
      {
        std::lock_guard lock(target->lock);
        if (target->stopped) return;
        target->checkAll = true;
        watchId = target->watchId;
      }
      // Restores a lost watch as poll does, which also works when polling is switched off. The
      // recheck follows even if this fails.
      if (watchId == 0) self->arm(target, nullptr);
      self->recheck(target);
    });
  }
}

void FileMonitor::stopAll() {
  impl_->stopWhere([](const auto&) { return true; });
}

size_t FileMonitor::folderCount() const {
  std::lock_guard lock(impl_->folderLock);
  return impl_->folders.size();
}

} // namespace pm::cache
