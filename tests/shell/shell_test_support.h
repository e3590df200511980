// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the shell tests: pumping the GLib main context, reading the log.
#pragma once

#include "win/shell/shell.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace pm::test {

// A shell that does nothing: test shells derive from it and override only what they observe.
struct NullShell : pm::app::Shell {
  const char* name() const override { return "test"; }
  void* nativeWindow() override { return nullptr; }
  int32_t showPopupMenu(const std::vector<pm::app::MenuItem>&, int, int) override { return 0; }
  void syncMenus() override {}
  void setFullScreen(bool) override {}
  bool isFullScreen() override { return false; }
  void beginWindowDrag() override {}
  void toggleZoom() override {}
  void minimize() override {}
  void quit() override {}
  int run() override { return 0; }
  void bringToFront() override {}
  void showNotice(const std::string&, int) override {}
  double scaleOf(void*) override { return 1; }
  double contentScale() override { return 1; }
  bool pickFolder(const std::string&, std::string&) override { return false; }
  bool updatesEnabled(std::string*) override { return false; }
  void checkForUpdates() override {}
};

// Iterates the thread-default main context until done() is true, however long a loaded or sanitized
// run takes; true then (a condition that never holds is a hang, which the test's timeout ends).
bool pumpUntil(const std::function<bool()>& done);
// The same for at most `limit`, for a look of a set length; returns done() at the end.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Iterates the thread-default main context until a timer of the given delay, set now, has fired:
// the work posted before it and the timers due before it have had their turn by then, however
// slowly the machine runs.
void pumpFor(std::chrono::milliseconds time);

// The message parts ("[category] message" stripped of the time) of the log file's lines.
std::vector<std::string> logMessages(const std::string& logFile);

// Starts argv (no shell) in the working directory with standard output and error going to
// outputFile (discarded when empty); the child's pid, or -1.
int spawnIn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& outputFile = {});

// Waits for the child to end, up to the limit; its exit code, 128 + signal when killed, -1 when
// it is still running (it is then killed with SIGKILL and reaped).
int waitFor(int pid, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Whether the log file holds a line whose message part ("[category] text") equals line.
bool logHas(const std::string& line);

} // namespace pm::test
