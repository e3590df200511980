// SPDX-License-Identifier: GPL-3.0-or-later
// Which plug-in code is running: a lock-free record of every call into a plug-in, read by the
// crash handler (which names the plug-in and action a fatal signal interrupted) and by the
// watcher (which reports calls that do not come back).
//
// Plug-ins run in the program's process: a crash ends the program and a hang blocks every entry
// point behind the host lock. Neither may pass silently.
//
// Threading: records may be opened and closed on any thread; the readers take no lock, so the
// record is safe to read from a signal handler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jwofx {

// Records a call into plug-in code for its lifetime: the plug-in's identifier (or the binary, for
// calls made before a plug-in is known) and the action or entry point. Texts are copied (cut to
// 127 bytes). Also gives the calling thread an alternate signal stack, so that a plug-in that
// overflows its stack is still reported.
class PluginCallRecord {
public:
  PluginCallRecord(const char* plugin, const char* action);
  ~PluginCallRecord();
  PluginCallRecord(const PluginCallRecord&) = delete;
  PluginCallRecord& operator=(const PluginCallRecord&) = delete;

private:
  int slot_ = -1; // -1 when every slot was taken (the call goes unrecorded)
};

// A call in progress, as the watcher sees it.
struct RunningCall {
  uint64_t serial = 0; // unique per call in the process
  std::string plugin;
  std::string action;
  double seconds = 0; // since the call started
};

// The calls in progress now, oldest first.
std::vector<RunningCall> runningCalls();

// The action of the plug-in's latest call still in progress (the innermost one: the action a
// call that does not come back hangs in); empty when none of its calls runs in this process.
std::string runningAction(const std::string& plugin);

// Installs the handler of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on the alternate stack).
// During a recorded call it writes "[OFX] plug-in '%s' crashed in %s (signal %d)" to the log file
// (the path is taken now) and to standard error, then hands the signal to the handler that was
// installed before. Only the first call in the process installs.
void installCrashHandler();

// The watcher's wake-up, called when a call ends while the watcher has reported some call as
// still running (so it can log the end at once). Null removes it.
void setCallEndWake(void (*wake)());
// How many calls the watcher has reported as hanging and not yet seen end.
void noteReportedCalls(int delta);

} // namespace jwofx
