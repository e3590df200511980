// SPDX-License-Identifier: GPL-3.0-or-later
// The bounded child: started with posix_spawn, then looked at on a short tick for its end, its
// output, its time and its memory.
#include "develop/ofx/bounded_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace jwofx {

namespace {

using Clock = std::chrono::steady_clock;

// How often a child is looked at: one that allocates as fast as pages can be faulted in gains
// some hundred megabytes between two looks, and a child that ends is seen this late at most.
constexpr int kTickMs = 20;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// What the child holds, resident and swapped out, in bytes (its /proc status); 0 when it cannot
// be read (the child has just ended).
uint64_t heldBytes(pid_t pid) {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
  FILE* status = std::fopen(path, "re");
  if (!status) return 0;
  uint64_t kib = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    unsigned long long value = 0;
    if (std::sscanf(line, "VmRSS: %llu kB", &value) == 1 || std::sscanf(line, "VmSwap: %llu kB", &value) == 1)
      kib += value;
  }
  std::fclose(status);
  return kib * 1024;
}

// Reads what is there in the captured pipes (waiting at most waitMs for the first of it); a pipe
// at its end is closed and its slot set to -1. False when nothing was there.
bool readOutput(pollfd (&fds)[2], std::string* (&into)[2], int waitMs) {
  if (fds[0].fd < 0 && fds[1].fd < 0) {
    if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return false;
  }
  if (::poll(fds, 2, waitMs) <= 0) return false;
  for (int k = 0; k < 2; ++k) {
    if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
    if (got > 0)
      into[k]->append(buffer, size_t(got));
    else if (got == 0 || errno != EINTR)
      closeFd(fds[k].fd);
  }
  return true;
}

PluginExitNote exitNote = nullptr;

void endIfInPluginCall(int status, void*) {
  const std::vector<RunningCall> calls = runningCalls();
  if (calls.empty()) return;
  if (exitNote) exitNote(calls.back(), status);
  std::fflush(nullptr);
  ::_exit(status);
}

int waitForEnd(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

} // namespace

uint64_t pluginMemoryLimit() {
  if (const char* text = std::getenv(kPluginMemorySwitch); text && *text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long megabytes = std::strtoull(text, &end, 10);
    if (errno == 0 && end && *end == '\0' && megabytes > 0 && megabytes < (1ull << 40))
      return megabytes << 20;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return uint64_t(pages) * uint64_t(page) / 2;
}

std::string memoryLimitText(uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MB";
}

BoundedChild runBoundedChild(const std::vector<std::string>& argv, const BoundedChildOptions& options) {
  BoundedChild result;
  if (argv.empty()) return result;
  // The child's standard input is a pipe whose only writer is this process: the child sees from it
  // whether its parent is still there (endWithParent).
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0 ||
      (options.capture && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0))) {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) closeFd(*fd);
    return result;
  }
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  if (options.capture) {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  }
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  closeFd(in[0]);
  closeFd(out[1]);
  closeFd(err[1]);
  if (failed == 0) {
    result.started = true;
    const Clock::time_point deadline =
        options.timeLimit.count() > 0 ? Clock::now() + options.timeLimit : Clock::time_point::max();
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    Clock::time_point nextLook = Clock::now();
    for (;;) {
      int status = 0;
      const pid_t ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == pid || (ended < 0 && errno != EINTR)) { // ECHILD: reaped elsewhere, nothing to tell
        result.status = ended == pid ? status : 0;
        break;
      }
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        result.timedOut = true;
      } else if (options.memoryLimit > 0 && now >= nextLook) {
        // Once a tick, however much the child writes meanwhile.
        nextLook = now + std::chrono::milliseconds(kTickMs);
        result.overMemory = heldBytes(pid) > options.memoryLimit;
      }
      if (result.timedOut || result.overMemory) {
        ::kill(pid, SIGKILL);
        result.status = waitForEnd(pid);
        break;
      }
      readOutput(fds, into, kTickMs);
    }
    // What it wrote before it ended; a descendant that keeps a pipe open is not waited for, nor
    // read for long (4 MB at most).
    for (int piece = 0; piece < 1024 && readOutput(fds, into, 0); ++piece) {
    }
    // readOutput closed the pipes that reached their end: only the others are closed below.
    out[0] = fds[0].fd;
    err[0] = fds[1].fd;
  }
  for (int* fd : {&in[1], &out[0], &err[0]}) closeFd(*fd);
  return result;
}

void endWithParent() {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that ended before the line above sent no signal; its end of the pipe is closed then.
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, 0) == 1 && (input.revents & POLLHUP)) ::_exit(1);
}

void endAtOnceOnExitInPluginCall(PluginExitNote note) {
  static bool registered = false;
  if (registered) return;
  registered = true;
  exitNote = note;
  ::on_exit(endIfInPluginCall, nullptr);
}

} // namespace jwofx
