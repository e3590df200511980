// SPDX-License-Identifier: GPL-3.0-or-later
// Starting, reusing, killing and replacing helper processes.
#include "foundation/helper_process/helper_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace pm::helper {

namespace {

constexpr std::string_view kTunables = "GLIBC_TUNABLES=";
constexpr std::string_view kHugePageTunable = "glibc.malloc.hugetlb";

// Whether a GLIBC_TUNABLES value (name=value pairs apart by colons) sets `name`.
bool setsTunable(std::string_view value, std::string_view name) {
  for (;;) {
    const size_t colon = value.find(':');
    const std::string_view pair = value.substr(0, colon);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
      return true;
    if (colon == std::string_view::npos) return false;
    value.remove_prefix(colon + 1);
  }
}

} // namespace

std::vector<std::string> helperEnvironment(const char* const* environment, bool hugePageHeap) {
  std::vector<std::string> out;
  bool tunablesSeen = false;
  for (const char* const* entry = environment; entry && *entry; ++entry) {
    std::string text = *entry;
    if (hugePageHeap && !tunablesSeen && std::string_view(text).substr(0, kTunables.size()) == kTunables) {
      tunablesSeen = true;
      const std::string_view value = std::string_view(text).substr(kTunables.size());
      if (!setsTunable(value, kHugePageTunable))
        text += (value.empty() ? "" : ":") + std::string(kHugePageTunable) + "=1";
    }
    out.push_back(std::move(text));
  }
  if (hugePageHeap && !tunablesSeen)
    out.push_back(std::string(kTunables) + std::string(kHugePageTunable) + "=1");
  return out;
}

struct HelperPool::Helper {
  pid_t pid = -1;
  UniqueFd socket;
  std::chrono::steady_clock::time_point idleSince;
  int nice = 0; // the priority it runs at: its starter's
};

namespace {

// The calling thread's nice value (each thread has its own; a process started from it inherits it).
int threadNice() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
  return nice == -1 && errno != 0 ? 0 : nice;
}

// The descriptor a helper finds its socket on.
constexpr int kHelperSocket = 3;

// Ends a helper for good and reaps it (a killed process ends at once).
void endProcess(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// An idle helper with something to read (it cannot have: it is idle) or a hung-up socket has ended.
bool stillListening(int socket) {
  pollfd p{socket, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

} // namespace

HelperPool::HelperPool(HelperPoolOptions options) : options_(std::move(options)) {}

void HelperPool::endIdleHelpers() {
  std::vector<std::unique_ptr<Helper>> ending;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending.swap(idle_);
  }
  for (auto& helper : ending) endProcess(helper->pid);
}

namespace {

// The pools whose idle helpers end at exit; a process has a handful at most.
constexpr size_t kPoolsEndedAtExit = 8;
std::mutex gExitPoolsLock;
HelperPool* gExitPools[kPoolsEndedAtExit] = {};

void endExitPools() {
  std::lock_guard<std::mutex> hold(gExitPoolsLock);
  for (HelperPool* pool : gExitPools)
    if (pool) pool->endIdleHelpers();
}

} // namespace

void HelperPool::endIdleHelpersAtExit() {
  std::lock_guard<std::mutex> hold(gExitPoolsLock);
  static const bool registered = std::atexit(endExitPools) == 0;
  if (!registered) return;
  for (HelperPool*& slot : gExitPools) {
    if (slot == this) return;
    if (!slot) {
      slot = this;
      return;
    }
  }
}

HelperPool::~HelperPool() {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& helper : idle_) endProcess(helper->pid);
  idle_.clear();
}

std::unique_ptr<HelperPool::Helper> HelperPool::start() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  UniqueFd ours(pair[0]), theirs(pair[1]);
  // dup2 onto the same number would keep close-on-exec: move it out of the way first.
  if (theirs.get() == kHelperSocket)
    theirs = UniqueFd(::fcntl(theirs.get(), F_DUPFD_CLOEXEC, kHelperSocket + 1));
  if (!theirs.valid()) return nullptr;

  std::vector<std::string> args;
  args.push_back(options_.executable);
  args.insert(args.end(), options_.arguments.begin(), options_.arguments.end());
  args.push_back("--helper-socket=" + std::to_string(kHelperSocket));
  if (options_.memoryLimitBytes)
    args.push_back("--memory-limit=" + std::to_string(options_.memoryLimitBytes));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), kHelperSocket);
  posix_spawn_file_actions_addclosefrom_np(&actions, kHelperSocket + 1);
  // The helper starts with no signal blocked and every signal at its default, whatever the
  // calling thread had.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> environment = helperEnvironment(environ, options_.hugePageHeap);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int failed =
      posix_spawn(&pid, options_.executable.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return nullptr;
  auto helper = std::make_unique<Helper>();
  helper->pid = pid;
  helper->socket = std::move(ours);
  helper->nice = threadNice();
  return helper;
}

std::unique_ptr<HelperPool::Helper> HelperPool::acquire() {
  // A helper runs at the priority of the thread that started it, and an unprivileged process
  // cannot raise it again: one started for background work serves callers at its priority or
  // lower, never one the user waits for.
  const int callerNice = threadNice();
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    for (;;) {
      auto it = std::find_if(idle_.rbegin(), idle_.rend(),
                             [&](const std::unique_ptr<Helper>& h) { return h->nice <= callerNice; });
      // None fast enough, and no room for another: the oldest idle helper makes room.
      const bool full = alive_ >= std::max(options_.maxHelpers, 1u);
      if (it == idle_.rend() && !(full && !idle_.empty())) break;
      std::unique_ptr<Helper> helper;
      if (it == idle_.rend()) {
        helper = std::move(idle_.front());
        idle_.erase(idle_.begin());
      } else {
        helper = std::move(*it);
        idle_.erase(std::next(it).base());
        if (stillListening(helper->socket.get()) && now - helper->idleSince < options_.idleLife) {
          busy_.push_back(helper->pid);
          return helper;
        }
      }
      --alive_;
      hold.unlock();
      endProcess(helper->pid);
      hold.lock();
    }
    if (alive_ < std::max(options_.maxHelpers, 1u)) {
      ++alive_;
      hold.unlock();
      std::unique_ptr<Helper> helper = start();
      hold.lock();
      if (!helper) {
        --alive_;
        freed_.notify_one();
        return nullptr;
      }
      ++started_;
      busy_.push_back(helper->pid);
      return helper;
    }
    freed_.wait(hold);
  }
}

void HelperPool::giveBack(std::unique_ptr<Helper> helper) {
  std::lock_guard<std::mutex> hold(lock_);
  busy_.erase(std::remove(busy_.begin(), busy_.end(), helper->pid), busy_.end());
  helper->idleSince = std::chrono::steady_clock::now();
  idle_.push_back(std::move(helper));
  freed_.notify_one();
}

void HelperPool::discard(std::unique_ptr<Helper> helper) {
  endProcess(helper->pid);
  std::lock_guard<std::mutex> hold(lock_);
  busy_.erase(std::remove(busy_.begin(), busy_.end(), helper->pid), busy_.end());
  --alive_;
  freed_.notify_one();
}

HelperOutcome HelperPool::call(const HelperMessage& request, HelperMessage& reply,
                               std::chrono::milliseconds timeLimit) {
  std::chrono::milliseconds pause{0};
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (testLimit_.count() > 0) timeLimit = testLimit_;
    pause = testPause_;
  }
  if (timeLimit.count() <= 0) timeLimit = options_.timeLimit;
  std::unique_ptr<Helper> helper = acquire();
  if (!helper) return HelperOutcome::unavailable;
  const RequestLimits limits{uint32_t(std::min<int64_t>(timeLimit.count(), UINT32_MAX)),
                             uint32_t(std::min<int64_t>(pause.count(), UINT32_MAX))};
  if (!sendHelperMessage(helper->socket.get(), request, limits)) {
    discard(std::move(helper));
    return HelperOutcome::died;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeLimit;
  switch (receiveHelperMessage(helper->socket.get(), reply, nullptr, deadline)) {
  case ReceiveResult::received:
    if (reply.kind == request.kind) {
      giveBack(std::move(helper));
      return HelperOutcome::answered;
    }
    discard(std::move(helper));
    return HelperOutcome::died;
  case ReceiveResult::timedOut:
    discard(std::move(helper));
    return HelperOutcome::timedOut;
  default:
    discard(std::move(helper));
    return HelperOutcome::died;
  }
}

void HelperPool::setTimeLimitForTesting(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> hold(lock_);
  testLimit_ = limit;
}

void HelperPool::pauseRequestsForTesting(std::chrono::milliseconds pause) {
  std::lock_guard<std::mutex> hold(lock_);
  testPause_ = pause;
}

std::vector<int> HelperPool::busyHelpersForTesting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return busy_;
}

unsigned HelperPool::startedForTesting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return started_;
}

} // namespace pm::helper
