// SPDX-License-Identifier: GPL-3.0-or-later
// Crash capture: every fatal failure of the process (a fault signal, an abort, an uncaught C++
// exception, memory exhausted) writes a plain-text crash report and a small dump into the crash
// folder and ends the process with a recognisable status.
//
// The text goes twice: appended to "plovermark-crash.txt" (every crash, each block between two
// separator lines) and into "plovermark-pending-crash.txt" (the last crash only), which the next
// start turns into a crash report. The crash text is Italian, as the report readers expect it.
//
// The handlers run on the failing thread (on its alternate signal stack where it has one) and
// use async-signal-safe calls only: open, write, read, close, getdents64, unlinkat, _exit, raise
// and libunwind's local walk; no heap, no locks, no stdio. Symbols are not looked up here (libdw
// allocates and locks): the frames carry module and offset and the dump keeps the modules' build
// ids. Once both are on disk, a program that answers kSymbolizeCrashOption (enableCrashSymbolizer)
// is run again as a helper that rewrites the text with function names and lines while the
// crashed process waits; the next start adds them too where the helper could not
// (crash_symbols.h).
//
// Exits: a fault signal restores the default action and raises itself again (the parent sees
// the signal); a runtime failure (terminate, out of memory, SIGABRT) _exit(243); a second crash
// while the first one writes _exit(242); a fault without its signal information _exit(241).
// After markCrashExiting a fault signal ends the process with _exit(0) and writes nothing;
// runtime failures still write.
#pragma once

#include <string>

namespace pm::feedback {

inline constexpr const char* kCrashLogName = "plovermark-crash.txt";
inline constexpr const char* kPendingCrashName = "plovermark-pending-crash.txt";
// The product mark of the crash header, by which a pending crash is recognised.
inline constexpr const char* kCrashMark = "Plovermark (Linux)";

inline constexpr int kExitRuntimeFailure = 243;
inline constexpr int kExitSecondCrash = 242;
inline constexpr int kExitNoRecord = 241;
// Dumps kept before a new one is written.
inline constexpr int kDumpsKeptBeforeNew = 4;

// The option by which the crash handler runs the executable again to symbolise the crash it has
// just written: "<exe> --crash-symbols <pending crash> <crash log>" (runCrashSymbolizerMode).
inline constexpr const char* kSymbolizeCrashOption = "--crash-symbols";
// How long the crashed process waits for that helper before it ends without the names.
inline constexpr int kSymbolizerWaitMilliseconds = 20000;

// The executable answers kSymbolizeCrashOption: from now on a crash runs it as its symboliser.
// Programs that do not answer the option (test binaries) leave it off.
void enableCrashSymbolizer();

// Installs every handler once per process: resolves the crash folder, records the calling
// thread as the main one and the executable's path, installs the signal handlers (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT; SA_ONSTACK), std::terminate's and operator new's
// handlers, and gives the calling thread an alternate signal stack. Later calls do nothing.
void installCrashHandlers();

// The crash folder (no trailing "/"): PM_CRASH_DIR when it names an existing folder, else the
// program's local data folder (created one level when missing), else TMPDIR, else ".".
// Resolved on the first call and kept.
std::string crashFolder();

// Orderly shutdown has begun: a later fault signal ends the process quietly.
void markCrashExiting();

// Deletes the oldest "plovermark-*.dmp" files of the crash folder until at most keep remain
// (only the first 64 listed take part). Async-signal-safe.
void pruneDumps(int keep);

// Tests: called by the writer right after the header line is on disk (async-signal-safe code
// only; it may block to let another thread crash meanwhile). Null removes it.
using CrashWriteHook = void (*)();
void setCrashWriteHook(CrashWriteHook hook);

} // namespace pm::feedback
