// SPDX-License-Identifier: GPL-3.0-or-later
// The child processes that run plug-in code away from the program (the describe screen, pmtool's
// render), each under the same bounds: a time limit, and a limit on the memory it holds, looked
// at every few milliseconds and enforced by killing it. A child is started with its parent's
// death as its own (endWithParent), so none outlives the run that started it.
//
// Threading: any thread; runBoundedChild blocks the calling thread until the child has ended.
#pragma once

#include "develop/ofx/call_record.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace jwofx {

// The memory a plug-in's child may hold, resident and swapped out together: half the installed
// memory (the child shares the machine with the program that waits for it and the rest of the
// desktop). The development switch PM_DEV_OFX_MEMORY_MB gives it in megabytes instead. 0 when
// the installed memory cannot be read (no bound).
inline constexpr const char* kPluginMemorySwitch = "PM_DEV_OFX_MEMORY_MB";
uint64_t pluginMemoryLimit();

// The limit as the messages write it: "N MB".
std::string memoryLimitText(uint64_t bytes);

struct BoundedChildOptions {
  std::chrono::milliseconds timeLimit{0}; // zero or less: none
  uint64_t memoryLimit = 0;               // bytes; 0: none
  bool capture = false; // standard output and error are read into the result; else the caller's own
};

struct BoundedChild {
  bool started = false;    // false: it could not be started
  bool timedOut = false;   // killed at the time limit
  bool overMemory = false; // killed when it held more than the memory limit
  int status = 0;          // as waitpid gives it
  std::string out, err;    // what it wrote, when captured
};

// Runs argv (argv[0] a path) as a child with the caller's environment and waits for its end, killing
// it (SIGKILL) at the first bound it passes.
BoundedChild runBoundedChild(const std::vector<std::string>& argv, const BoundedChildOptions& options);

// For the child's own start: its parent's death ends it (SIGKILL), and a parent already gone ends
// it at once (runBoundedChild gives the child a pipe as standard input, whose writer is the parent).
void endWithParent();

// For the child: an exit() called while a plug-in call runs ends the process there, with the
// status given, once `note` (may be null) has been told the call and the status. The rest of the
// process's ending (static destructors, a sanitizer's leak check) would run under the call still
// in progress and could change the status. Once per process.
using PluginExitNote = void (*)(const RunningCall& call, int status);
void endAtOnceOnExitInPluginCall(PluginExitNote note);

} // namespace jwofx
