// SPDX-License-Identifier: GPL-3.0-or-later
// The crash-in-flight marker: what the program was doing when a fatal signal ended it, kept in a
// small file for its next start, so that the next start does not do the same thing again (a
// plug-in that crashed is set aside, a photo whose decode crashed is skipped once).
//
// The file is opened once at start (openMarker), which also reads and empties what the previous
// run left. While the program runs, the work that may crash on outside input says so: a thread
// decoding a photo holds a DecodeScope; the OpenFX host records its plug-in calls itself. The
// fatal-signal handlers write the record with async-signal-safe calls only (write, ftruncate)
// into the descriptor opened at start; nothing is written while the program runs normally.
//
// The file's text, for readers such as the crash report of the next start:
//   plovermark in-flight 1
//   kind=plug-in | decode
//   signal=<number>
//   time=<seconds since 1970>
//   plug-in=<identifier>      (kind plug-in; one pair per plug-in in flight, the crashing one first)
//   action=<OpenFX action>    (kind plug-in)
//   path=<photo>              (kind decode)
// A value escapes "\" as "\\", a line end as "\n" and every other byte below 0x20 as "\xHH".
// A plug-in record replaces a decode record written for the same crash (the plug-in was running
// inside the decode); the first record of a kind wins otherwise.
#pragma once

#include <signal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::inflight {

enum class Kind { pluginCall, photoDecode };

struct Record {
  Kind kind = Kind::photoDecode;
  int signal = 0;
  int64_t time = 0;
  std::string plugin; // pluginCall: the plug-in's identifier (the first of plugins)
  std::string action; // pluginCall: the action it was running
  // pluginCall: every plug-in that was in flight, each once, the one above first.
  std::vector<std::pair<std::string, std::string>> plugins; // identifier, action
  std::string path;   // photoDecode: the photo
};

// The program's marker: "in-flight" in the program's local data folder; empty when unavailable.
std::string markerPath();

// Opens (creates, mode 0600) the marker for this run and returns what the previous run left in
// it, then empties it. Nothing when the previous run left nothing usable. Later calls switch to
// another file (tests). Any thread, but before the handlers may run.
std::optional<Record> openMarker(const std::string& path);

// The record in a marker file's text; nothing when it holds none.
std::optional<Record> parseMarker(std::string_view text);

// Marks the calling thread as decoding the photo while the scope lives (the innermost scope of a
// thread counts). Cheap: no allocation, no lock.
class DecodeScope {
public:
  explicit DecodeScope(std::string_view path);
  ~DecodeScope();
  DecodeScope(const DecodeScope&) = delete;
  DecodeScope& operator=(const DecodeScope&) = delete;

private:
  int slot_ = -1;
  int previous_ = -1;
};

// Async-signal-safe. Writes a plug-in record into the open marker.
void writePluginCrash(int signal, const char* plugin, const char* action);
// Async-signal-safe. The same for several plug-ins in flight at once (count pairs of identifier
// and action; the crashing one first).
void writePluginCrashes(int signal, const char* const* plugins, const char* const* actions, int count);
// Async-signal-safe. Writes the decode in flight (the calling thread's, else the latest of any
// thread's); false when no photo was being decoded.
bool writeDecodeCrash(int signal);

// Installs the program's handler of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on an alternate
// stack where the thread has one): it writes the decode in flight, then hands the signal to the
// handler installed before. Once per process.
void installFatalSignalHandler();

// Async-signal-safe. Hands a fatal signal to the handler that was installed before one's own (the
// default action when there was none): how every fatal-signal handler of the program ends.
void passToPrevious(int signal, siginfo_t* info, void* context, const struct sigaction& previous);

// A photo whose decode crashed the previous run: the first decode of it in this run is skipped.
void skipOnce(const std::string& path);
// True once for a path given to skipOnce (the caller then skips the decode).
bool takeSkip(const std::string& path);

} // namespace pm::inflight
