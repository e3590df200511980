// SPDX-License-Identifier: GPL-3.0-or-later
// The describe screen's child process and its parent's reading of how it ended.
#include "develop/ofx/describe_screen.h"

#include "develop/ofx/bounded_child.h"
#include "develop/ofx/call_guard.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace jwofx {

namespace {

// The prefix of the child's progress lines and of the crash handler's line.
constexpr const char* kProgressPrefix = "calling ";
constexpr const char* kCrashedIn = "' crashed in ";
// The child's last line, written once every step has returned.
constexpr const char* kFinishedLine = "screened";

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

// Runs the child for one plug-in within the plug-in bounds; empty when it described the plug-in
// (or failed as a scan reports failures), else why the plug-in is refused.
std::string screenPlugin(const std::vector<std::string>& command, const std::string& binary, int index) {
  if (command.empty()) return {};
  std::vector<std::string> args = command;
  args.push_back(binary);
  args.push_back(std::to_string(index));
  BoundedChildOptions bounds;
  bounds.timeLimit = pluginTimeLimit();
  bounds.memoryLimit = pluginMemoryLimit();
  bounds.capture = true;
  const BoundedChild child = runBoundedChild(args, bounds);
  if (!child.started) return {};
  const std::string step = lastStep(child.out);
  const std::string inStep = step.empty() ? std::string() : " in " + step;
  if (child.timedOut)
    return "it did not answer" + inStep + " within " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bounds.timeLimit).count()) + " s";
  if (child.overMemory)
    return "it used more than " + memoryLimitText(bounds.memoryLimit) + " of memory" + inStep;
  const int status = child.status;
  // The host's crash handler names the action: "[OFX] plug-in '<id>' crashed in <action> (signal N)"
  // (a sanitizer build then ends the child with a status of its own instead of the signal).
  const size_t crashLine = child.err.find(kCrashedIn);
  if (WIFSIGNALED(status) || crashLine != std::string::npos) {
    std::string action = step;
    if (crashLine != std::string::npos) {
      const size_t from = crashLine + std::strlen(kCrashedIn);
      action = child.err.substr(from, child.err.find(" (signal", from) - from);
    }
    std::string text = "it crashed";
    if (!action.empty()) text += " in " + action;
    if (WIFSIGNALED(status)) text += " (signal " + std::to_string(WTERMSIG(status)) + ")";
    return text;
  }
  // A plug-in that ends the process itself (exit in an action) ends it before the last line.
  const bool finished = child.out.find(std::string("\n") + kFinishedLine + "\n") != std::string::npos ||
                        child.out.rfind(std::string(kFinishedLine) + "\n", 0) == 0;
  if (!finished || (WIFEXITED(status) && WEXITSTATUS(status) != 0))
    return "it ended its process" + inStep + " (exit status " +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 0) + ")";
  return {};
}

} // namespace

DescribeScreen childDescribeScreen(std::vector<std::string> childCommand) {
  return [command = std::move(childCommand)](const std::string& binary, int index, const std::string&) {
    return screenPlugin(command, binary, index);
  };
}

int runDescribeChild(const std::string& binary, const std::string& index) {
  endWithParent();
  endAtOnceOnExitInPluginCall(nullptr);
  char* end = nullptr;
  const long i = std::strtol(index.c_str(), &end, 10);
  if (index.empty() || *end != '\0' || i < kWholeBinary || i > 1 << 20) return 2;
  const std::string failure = describeOnePlugin(binary, int(i), printProgress);
  if (!failure.empty()) std::printf("failed %s\n", failure.c_str());
  // On a line of its own even when the plug-in's last words ended without a newline.
  std::printf("\n%s\n", kFinishedLine);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace jwofx
