// SPDX-License-Identifier: GPL-3.0-or-later
// The describe screen's child process and its parent's reading of how it ended.
#include "develop/ofx/describe_screen.h"

#include "develop/ofx/call_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace jwofx {

namespace {

// The prefix of the child's progress lines and of the crash handler's line.
constexpr const char* kProgressPrefix = "calling ";
constexpr const char* kCrashedIn = "' crashed in ";

void printProgress(const char* step) {
  std::printf("%s%s\n", kProgressPrefix, step);
  std::fflush(stdout);
}

// The last step the child began, from its progress lines.
std::string lastStep(const std::string& out) {
  std::string step;
  size_t at = 0;
  while ((at = out.find(kProgressPrefix, at)) != std::string::npos) {
    const size_t from = at + std::strlen(kProgressPrefix);
    const size_t end = out.find('\n', from);
    if (end == std::string::npos) break;
    step = out.substr(from, end - from);
    at = end;
  }
  return step;
}

// Runs the child for one plug-in within the time limit; empty when it described the plug-in (or
// failed as a scan reports failures), else why the plug-in is refused.
std::string screenPlugin(const std::vector<std::string>& command, const std::string& binary, int index) {
  if (command.empty()) return {};
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  std::vector<std::string> args = command;
  args.push_back(binary);
  args.push_back(std::to_string(index));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  std::string stdoutText, stderrText;
  const auto limit = pluginTimeLimit();
  const auto deadline =
      std::chrono::steady_clock::now() + (limit.count() > 0 ? limit : std::chrono::hours(24));
  bool timedOut = false;
  if (failed == 0) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timedOut = true;
        break;
      }
      if (poll(fds, 2, int(std::min<int64_t>(left.count(), 1000))) < 0 && errno != EINTR) break;
      for (int k = 0; k < 2; ++k) {
        if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        const ssize_t got = read(fds[k].fd, buf, sizeof buf);
        if (got > 0) {
          (k == 0 ? stdoutText : stderrText).append(buf, size_t(got));
        } else {
          fds[k].fd = -1;
          --open;
        }
      }
    }
  }
  close(out[0]);
  close(err[0]);
  if (failed != 0) return {};
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string step = lastStep(stdoutText);
  if (timedOut)
    return "it did not answer" + (step.empty() ? std::string() : " in " + step) + " within " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
  if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) {
    // The host's crash handler names the action: "[OFX] plug-in '<id>' crashed in <action> (signal N)".
    std::string action = step;
    if (const size_t at = stderrText.find(kCrashedIn); at != std::string::npos) {
      const size_t from = at + std::strlen(kCrashedIn);
      action = stderrText.substr(from, stderrText.find(" (signal", from) - from);
    }
    std::string text = "it crashed";
    if (!action.empty()) text += " in " + action;
    if (WIFSIGNALED(status)) text += " (signal " + std::to_string(WTERMSIG(status)) + ")";
    return text;
  }
  return {};
}

} // namespace

DescribeScreen childDescribeScreen(std::vector<std::string> childCommand) {
  return [command = std::move(childCommand)](const std::string& binary, int index, const std::string&) {
    return screenPlugin(command, binary, index);
  };
}

int runDescribeChild(const std::string& binary, const std::string& index) {
  char* end = nullptr;
  const long i = std::strtol(index.c_str(), &end, 10);
  if (index.empty() || *end != '\0' || i < kWholeBinary || i > 1 << 20) return 2;
  const std::string failure = describeOnePlugin(binary, int(i), printProgress);
  if (!failure.empty()) std::printf("failed %s\n", failure.c_str());
  return 0;
}

} // namespace jwofx
