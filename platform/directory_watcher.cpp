// SPDX-License-Identifier: GPL-3.0-or-later
// The directory watcher on inotify: one descriptor, one monitor thread, one kernel watch per folder.
#include "platform/directory_watcher.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "platform/system_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace pm::platform {
namespace directory_watcher_detail {

// One read takes at most this much of the kernel's queue; events never straddle two reads.
constexpr size_t kReadBufferBytes = 64 * 1024;
// The two halves of a move are queued back to back; when a read ends between them, the second
// half is waited for this long so that the pair is still recognised as a rename.
constexpr int kMovePairWaitMs = 5;

// Creation, deletion and moves of names: what fileNames and directoryNames ask for, and what a
// recursive watch needs to follow its subfolders.
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Contents written, the modification time set (utimes arrives as IN_ATTRIB), a write finished.
constexpr uint32_t kLastWriteEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;
constexpr uint32_t kSizeEvents = IN_MODIFY;

constexpr const char* kDeletedText = "the watched folder was deleted";
constexpr const char* kUnmountedText = "the watched folder's file system was unmounted";
constexpr const char* kDroppedText = "the system stopped watching the folder";

using Action = DirectoryChange::Action;
using Kind = DirectoryChange::Kind;
using Callback = DirectoryWatcher::Callback;
using CallbackPtr = std::shared_ptr<const Callback>;

uint32_t kernelMaskOf(const DirectoryWatchOptions& o) {
  uint32_t mask = IN_DELETE_SELF; // IN_UNMOUNT and IN_IGNORED come unasked
  if (o.fileNames || o.directoryNames || o.recursive) mask |= kNameEvents;
  if (o.lastWrite) mask |= kLastWriteEvents;
  if (o.size) mask |= kSizeEvents;
  return mask;
}

std::string joinRelative(const std::string& rel, std::string_view name) {
  return rel.empty() ? std::string(name) : rel + "/" + std::string(name);
}

bool isAtOrBelow(const std::string& rel, const std::string& folder) {
  return rel == folder || (rel.size() > folder.size() && rel.compare(0, folder.size(), folder) == 0 &&
                           rel[folder.size()] == '/');
}

struct RawEvent {
  int wd;
  uint32_t mask;
  uint32_t cookie;
  std::string name;
};

// Appends the events of buffer[0, length) to events.
void parseEvents(const char* buffer, size_t length, std::vector<RawEvent>& events) {
  size_t offset = 0;
  while (offset + sizeof(inotify_event) <= length) {
    inotify_event header;
    std::memcpy(&header, buffer + offset, sizeof header);
    const size_t total = sizeof(inotify_event) + header.len;
    if (offset + total > length) break;
    const char* name = buffer + offset + sizeof(inotify_event);
    events.push_back({header.wd, header.mask, header.cookie, std::string(name, strnlen(name, header.len))});
    offset += total;
  }
}

// One user of a kernel watch: a watch and the folder's name relative to the watch's folder
// ("" for the watched folder itself, "a/b" for a subfolder of a recursive watch).
struct User {
  uint64_t id;
  std::string rel;
};

struct Watch {
  std::string folder; // normalised
  DirectoryWatchOptions options;
  CallbackPtr callback;
  dev_t device = 0;            // a recursive watch stays on its folder's file system
  std::unordered_set<int> wds; // the kernel watches it uses
};

// A change ready for its callback.
struct Outgoing {
  uint64_t id;
  CallbackPtr callback;
  DirectoryChange change;
};

// A folder tree to take into a recursive watch once the lock is released.
struct TreeJob {
  uint64_t id;
  CallbackPtr callback;
  std::string path;
  std::string rel;
  bool report; // its entries are reported as Added (a folder just created)
};

// The state shared by the watcher object and its monitor thread, which may outlive the object
// when the object is destroyed from inside a callback.
class WatcherState {
public:
  WatcherState();
  ~WatcherState();
  WatcherState(const WatcherState&) = delete;
  WatcherState& operator=(const WatcherState&) = delete;

  const std::string& creationError() const { return creationError_; }
  void setCreationError(std::string text) { creationError_ = std::move(text); }

  uint64_t watch(std::string_view folder, const DirectoryWatchOptions& options, Callback callback,
                 std::string* error);
  void unwatch(uint64_t id);
  size_t unwatchUnder(std::string_view folder);
  size_t count();

  void run();
  void requestStop();

private:
  // Adds (or widens) the kernel watch of the open folder fd; the watch descriptor, or -1 with err.
  int addKernelWatch(int fd, const std::string& path, const DirectoryWatchOptions& options, int& err);
  void attachLocked(uint64_t id, Watch& w, int wd, const std::string& rel);
  void dropUserLocked(int wd, uint64_t id);
  void removeWatchLocked(uint64_t id);
  void detachSubtreeLocked(uint64_t id, Watch& w, const std::string& rel);
  // Watches path (rel inside watch id) and every subfolder below it on the watch's file system;
  // found, when given, receives the entries met as Added. False with err when the kernel refused.
  bool watchTree(uint64_t id, const std::string& path, const std::string& rel,
                 std::vector<DirectoryChange::Entry>* found, int& err);
  bool readEvents(std::vector<char>& buffer, std::vector<RawEvent>& events);
  void deliver(const std::vector<RawEvent>& events);
  void fail(const std::string& text);
  static void invoke(const Outgoing& o);

  int inotifyFd_ = -1;
  int stopFd_ = -1;
  int epollFd_ = -1;
  std::string creationError_; // set before the thread starts, read-only afterwards
  std::atomic<bool> stopping_{false};

  std::mutex mutex_; // guards everything below; never held while a callback runs
  uint64_t counter_ = 0;
  std::map<uint64_t, Watch> watches_;
  std::unordered_map<int, std::vector<User>> nodes_; // kernel watch -> its users
  std::string brokenError_;                          // the monitor thread ended on a failure
};

WatcherState::WatcherState() {
  inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0) {
    creationError_ = systemErrorText("inotify_init1", errno);
    return;
  }
  stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stopFd_ < 0) {
    creationError_ = systemErrorText("eventfd", errno);
    return;
  }
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epollFd_ < 0) {
    creationError_ = systemErrorText("epoll_create1", errno);
    return;
  }
  for (int fd : {inotifyFd_, stopFd_}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      creationError_ = systemErrorText("epoll_ctl", errno);
      return;
    }
  }
}

WatcherState::~WatcherState() {
  for (int fd : {epollFd_, stopFd_, inotifyFd_})
    if (fd >= 0) close(fd);
}

int WatcherState::addKernelWatch(int fd, const std::string& path, const DirectoryWatchOptions& options,
                                 int& err) {
  // Through the open descriptor: the kernel watch lands on the folder that was opened and
  // checked, and no path lookup (which can hang on a dead network mount) runs under the lock.
  // Without /proc the path has to do.
  static const bool haveProcFd = access("/proc/self/fd", F_OK) == 0;
  char proc[48];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  const int wd = inotify_add_watch(inotifyFd_, haveProcFd ? proc : path.c_str(),
                                   kernelMaskOf(options) | IN_MASK_ADD | IN_ONLYDIR | IN_EXCL_UNLINK);
  if (wd < 0) err = errno;
  return wd;
}

void WatcherState::attachLocked(uint64_t id, Watch& w, int wd, const std::string& rel) {
  std::vector<User>& users = nodes_[wd];
  for (const User& u : users)
    if (u.id == id) return; // reached twice (a folder mounted into its own tree): the first name stays
  users.push_back({id, rel});
  w.wds.insert(wd);
}

void WatcherState::dropUserLocked(int wd, uint64_t id) {
  auto it = nodes_.find(wd);
  if (it == nodes_.end()) return;
  std::erase_if(it->second, [id](const User& u) { return u.id == id; });
  if (it->second.empty()) {
    inotify_rm_watch(inotifyFd_, wd); // fails harmlessly when the kernel dropped it already
    nodes_.erase(it);
  }
}

void WatcherState::removeWatchLocked(uint64_t id) {
  auto it = watches_.find(id);
  if (it == watches_.end()) return;
  for (int wd : it->second.wds) dropUserLocked(wd, id);
  watches_.erase(it);
}

void WatcherState::detachSubtreeLocked(uint64_t id, Watch& w, const std::string& rel) {
  for (auto wdIt = w.wds.begin(); wdIt != w.wds.end();) {
    bool below = false;
    if (auto node = nodes_.find(*wdIt); node != nodes_.end())
      for (const User& u : node->second)
        if (u.id == id) below = isAtOrBelow(u.rel, rel);
    if (below) {
      dropUserLocked(*wdIt, id);
      wdIt = w.wds.erase(wdIt);
    } else {
      ++wdIt;
    }
  }
}

uint64_t WatcherState::watch(std::string_view folder, const DirectoryWatchOptions& options, Callback callback,
                             std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return uint64_t(0);
  };
  if (!creationError_.empty()) return fail(creationError_);
  {
    std::lock_guard lock(mutex_);
    if (!brokenError_.empty()) return fail(brokenError_);
  }
  const std::string normalized = pm::path::normalized(folder);
  if (normalized.empty()) return fail("empty directory path");
  if (!options.fileNames && !options.directoryNames && !options.lastWrite && !options.size)
    return fail("no change kind requested");

  const int fd = open(normalized.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(systemErrorText("open(directory)", errno));
  struct stat st {};
  fstat(fd, &st);
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    int err = 0;
    const int wd = addKernelWatch(fd, normalized, options, err);
    if (wd < 0) {
      close(fd);
      return fail(systemErrorText("inotify_add_watch(directory)", err));
    }
    id = ++counter_;
    Watch& w = watches_[id];
    w.folder = normalized;
    w.options = options;
    w.callback = std::make_shared<const Callback>(std::move(callback));
    w.device = st.st_dev;
    attachLocked(id, w, wd, "");
  }
  close(fd);
  if (options.recursive) {
    // The whole tree is watched before watch returns, so that no change after it is missed.
    int err = 0;
    if (!watchTree(id, normalized, "", nullptr, err)) {
      std::lock_guard lock(mutex_);
      removeWatchLocked(id);
      return fail(systemErrorText("inotify_add_watch(directory)", err));
    }
  }
  return id;
}

bool WatcherState::watchTree(uint64_t id, const std::string& path, const std::string& rel,
                             std::vector<DirectoryChange::Entry>* found, int& err) {
  std::vector<std::pair<std::string, std::string>> pending{{path, rel}};
  std::unordered_set<ino_t> visited;
  while (!pending.empty()) {
    auto [folder, folderRel] = std::move(pending.back());
    pending.pop_back();
    // A kernel watch comes before the listing, so a subfolder made meanwhile is either listed
    // or announced. Subfolders are never reached through a symbolic link.
    const int fd =
        open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folderRel.empty() ? 0 : O_NOFOLLOW));
    if (fd < 0) continue; // gone, or replaced by something else, meanwhile
    struct stat st {};
    if (fstat(fd, &st) != 0 || !visited.insert(st.st_ino).second) {
      close(fd);
      continue;
    }
    DirectoryWatchOptions options;
    {
      std::lock_guard lock(mutex_);
      auto it = watches_.find(id);
      if (it == watches_.end()) { // unwatched meanwhile
        close(fd);
        return true;
      }
      if (st.st_dev != it->second.device) { // another file system is mounted here
        close(fd);
        continue;
      }
      const int wd = addKernelWatch(fd, folder, it->second.options, err);
      if (wd < 0) {
        close(fd);
        if (err == ENOENT || err == ENOTDIR) continue;
        return false;
      }
      attachLocked(id, it->second, wd, folderRel);
      options = it->second.options;
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
      close(fd);
      continue;
    }
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      bool isDir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat child {};
        isDir =
            fstatat(dirfd(dir), entry->d_name, &child, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(child.st_mode);
      }
      std::string childRel = joinRelative(folderRel, name);
      if (found && (isDir ? options.directoryNames : options.fileNames))
        found->push_back({childRel, Action::Added});
      if (isDir) pending.emplace_back(pm::path::join(folder, name), std::move(childRel));
    }
    closedir(dir);
  }
  return true;
}

void WatcherState::unwatch(uint64_t id) {
  if (id == 0) return;
  std::lock_guard lock(mutex_);
  removeWatchLocked(id);
}

size_t WatcherState::unwatchUnder(std::string_view folder) {
  std::lock_guard lock(mutex_);
  std::vector<uint64_t> ids;
  for (const auto& [id, w] : watches_)
    if (pm::path::isInside(w.folder, folder, true)) ids.push_back(id);
  for (uint64_t id : ids) removeWatchLocked(id);
  return ids.size();
}

size_t WatcherState::count() {
  std::lock_guard lock(mutex_);
  return watches_.size();
}

void WatcherState::requestStop() {
  stopping_.store(true);
  const uint64_t one = 1;
  if (stopFd_ >= 0) (void)!write(stopFd_, &one, sizeof one);
}

bool WatcherState::readEvents(std::vector<char>& buffer, std::vector<RawEvent>& events) {
  for (;;) {
    const ssize_t n = read(inotifyFd_, buffer.data(), buffer.size());
    if (n > 0) {
      parseEvents(buffer.data(), size_t(n), events);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    fail(systemErrorText("read(inotify)", n < 0 ? errno : EIO));
    return false;
  }
}

void WatcherState::run() {
  std::vector<char> buffer(kReadBufferBytes);
  std::vector<RawEvent> events;
  for (;;) {
    epoll_event ready[2];
    const int n = epoll_wait(epollFd_, ready, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(systemErrorText("epoll_wait", errno));
      return;
    }
    if (stopping_.load()) return;
    events.clear();
    if (!readEvents(buffer, events)) return;
    if (!events.empty() && (events.back().mask & IN_MOVED_FROM)) {
      pollfd more{inotifyFd_, POLLIN, 0};
      if (poll(&more, 1, kMovePairWaitMs) > 0 && !readEvents(buffer, events)) return;
    }
    if (!events.empty()) deliver(events);
  }
}

void WatcherState::deliver(const std::vector<RawEvent>& events) {
  std::vector<Outgoing> out;
  std::unordered_map<uint64_t, size_t> openChange; // watch -> its Entries change in out
  std::vector<TreeJob> jobs;
  auto entriesOf = [&](uint64_t id, const CallbackPtr& callback) -> std::vector<DirectoryChange::Entry>& {
    auto [it, added] = openChange.try_emplace(id, out.size());
    if (added) out.push_back({id, callback, {}});
    return out[it->second].change.entries;
  };
  auto special = [&](uint64_t id, const CallbackPtr& callback, Kind kind, std::string text) {
    openChange.erase(id);
    Outgoing o{id, callback, {}};
    o.change.kind = kind;
    o.change.error = std::move(text);
    out.push_back(std::move(o));
  };

  {
    std::lock_guard lock(mutex_);
    // The move halves each watch sees in this batch: a half whose partner the watch also sees
    // is a rename, the other halves are moves in or out.
    std::set<std::pair<uint64_t, uint32_t>> movedFrom, movedTo;
    for (const RawEvent& e : events) {
      if (!(e.mask & (IN_MOVED_FROM | IN_MOVED_TO)) || e.cookie == 0) continue;
      auto node = nodes_.find(e.wd);
      if (node == nodes_.end()) continue;
      for (const User& u : node->second)
        (e.mask & IN_MOVED_FROM ? movedFrom : movedTo).insert({u.id, e.cookie});
    }

    for (const RawEvent& e : events) {
      if (e.mask & IN_Q_OVERFLOW) {
        for (auto& [id, w] : watches_) {
          special(id, w.callback, Kind::Overflow, {});
          // Subfolders made while events were lost are taken in now.
          if (w.options.recursive) jobs.push_back({id, w.callback, w.folder, "", false});
        }
        continue;
      }
      auto node = nodes_.find(e.wd);
      if (node == nodes_.end()) continue;
      const std::vector<User> users = node->second; // the loop below may change the node
      if (e.mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED)) {
        const char* why = (e.mask & IN_UNMOUNT)       ? kUnmountedText
                          : (e.mask & IN_DELETE_SELF) ? kDeletedText
                                                      : kDroppedText;
        for (const User& u : users) {
          auto w = watches_.find(u.id);
          if (w == watches_.end()) continue;
          if (u.rel.empty()) { // the watched folder itself: the watch ends
            special(u.id, w->second.callback, Kind::Error, why);
            removeWatchLocked(u.id);
          } else { // a subfolder of a recursive watch went away; its parent reports it
            dropUserLocked(e.wd, u.id);
            w->second.wds.erase(e.wd);
          }
        }
        if (e.mask & IN_IGNORED) nodes_.erase(e.wd); // the kernel watch is gone
        continue;
      }
      if (e.name.empty()) continue; // the watched folder's own attributes
      const bool isDir = e.mask & IN_ISDIR;
      for (const User& u : users) {
        auto wIt = watches_.find(u.id);
        if (wIt == watches_.end()) continue;
        Watch& w = wIt->second;
        const std::string name = joinRelative(u.rel, e.name);
        const bool wantsNames = isDir ? w.options.directoryNames : w.options.fileNames;
        const bool followTree = isDir && w.options.recursive;
        std::optional<Action> action;
        if (e.mask & IN_CREATE) {
          if (wantsNames) action = Action::Added;
          if (followTree) jobs.push_back({u.id, w.callback, pm::path::join(w.folder, name), name, true});
        } else if (e.mask & IN_DELETE) {
          if (wantsNames) action = Action::Removed;
        } else if (e.mask & IN_MOVED_FROM) {
          if (wantsNames) action = movedTo.count({u.id, e.cookie}) ? Action::RenamedFrom : Action::Removed;
          if (followTree) detachSubtreeLocked(u.id, w, name);
        } else if (e.mask & IN_MOVED_TO) {
          if (wantsNames) action = movedFrom.count({u.id, e.cookie}) ? Action::RenamedTo : Action::Added;
          if (followTree) jobs.push_back({u.id, w.callback, pm::path::join(w.folder, name), name, false});
        } else if (e.mask & IN_MODIFY) {
          if (w.options.lastWrite || w.options.size) action = Action::Modified;
        } else if (e.mask & (IN_ATTRIB | IN_CLOSE_WRITE)) {
          if (w.options.lastWrite) action = Action::Modified;
        }
        if (action) entriesOf(u.id, w.callback).push_back({name, *action});
      }
    }
  }

  for (const TreeJob& job : jobs) {
    // A folder just made may already hold entries made before its kernel watch existed; they
    // are reported as Added (some may be reported twice).
    std::vector<DirectoryChange::Entry> found;
    int err = 0;
    const bool ok = watchTree(job.id, job.path, job.rel, job.report ? &found : nullptr, err);
    if (!found.empty()) {
      auto& entries = entriesOf(job.id, job.callback);
      entries.insert(entries.end(), std::make_move_iterator(found.begin()),
                     std::make_move_iterator(found.end()));
    }
    if (!ok) {
      std::lock_guard lock(mutex_);
      if (watches_.count(job.id)) {
        removeWatchLocked(job.id);
        special(job.id, job.callback, Kind::Error, systemErrorText("inotify_add_watch(directory)", err));
      }
    }
  }

  for (const Outgoing& o : out) invoke(o);
}

void WatcherState::invoke(const Outgoing& o) {
  if (!o.callback || !*o.callback) return;
  try {
    (*o.callback)(o.id, o.change);
  } catch (const std::exception& ex) {
    pm::log::write("monitor", std::string("a watch callback threw: ") + ex.what());
  } catch (...) {
    pm::log::write("monitor", "a watch callback threw");
  }
}

void WatcherState::fail(const std::string& text) {
  // Watching cannot go on: every watch hears it once and later watch calls fail with it.
  pm::log::write("monitor", text);
  std::vector<Outgoing> out;
  {
    std::lock_guard lock(mutex_);
    brokenError_ = text;
    for (auto& [id, w] : watches_) {
      Outgoing o{id, w.callback, {}};
      o.change.kind = Kind::Error;
      o.change.error = text;
      out.push_back(std::move(o));
    }
    for (const auto& [wd, users] : nodes_) inotify_rm_watch(inotifyFd_, wd);
    nodes_.clear();
    watches_.clear();
  }
  for (const Outgoing& o : out) invoke(o);
}

class InotifyDirectoryWatcher final : public DirectoryWatcher {
public:
  InotifyDirectoryWatcher() : state_(std::make_shared<WatcherState>()) {
    if (!state_->creationError().empty()) return;
    try {
      thread_ = std::thread([state = state_] { state->run(); });
    } catch (const std::system_error& ex) {
      state_->setCreationError(systemErrorText("pthread_create", ex.code().value()));
    }
  }

  ~InotifyDirectoryWatcher() override {
    if (!thread_.joinable()) return;
    state_->requestStop();
    // From inside a callback the thread cannot be joined; it ends once the callback returns
    // and keeps the shared state alive until then.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

  uint64_t watch(std::string_view folder, const DirectoryWatchOptions& options, Callback callback,
                 std::string* error) override {
    return state_->watch(folder, options, std::move(callback), error);
  }
  void unwatch(uint64_t id) override { state_->unwatch(id); }
  size_t unwatchUnder(std::string_view folder) override { return state_->unwatchUnder(folder); }
  size_t count() override { return state_->count(); }

private:
  std::shared_ptr<WatcherState> state_;
  std::thread thread_;
};

} // namespace directory_watcher_detail

DirectoryWatcher& directoryWatcher() {
  static DirectoryWatcher* const instance = new directory_watcher_detail::InotifyDirectoryWatcher();
  return *instance;
}

std::unique_ptr<DirectoryWatcher> makeDirectoryWatcher() {
  return std::make_unique<directory_watcher_detail::InotifyDirectoryWatcher>();
}

} // namespace pm::platform
