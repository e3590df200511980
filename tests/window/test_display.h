// SPDX-License-Identifier: GPL-3.0-or-later
// A private X display for window tests: its own Xvfb and openbox, so that tests running side by
// side never see each other's windows or fight over the window manager.
#pragma once

#include <string>

namespace pm::test {

class TestDisplay {
public:
  // Starts Xvfb (width × height × 24) and, when asked, openbox on it; DISPLAY then names it.
  TestDisplay(int width, int height, bool windowManager);
  ~TestDisplay();
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // Runs a tool (no shell) on this display; its standard output, or empty on failure.
  std::string tool(const std::string& command);
  // The id of the first window named exactly title, waited for however long it takes to show.
  std::string waitForWindow(const std::string& title);
  // The same for at most `seconds`, for a look that is tried again; empty when none showed.
  std::string waitForWindow(const std::string& title, double seconds);

private:
  bool startWindowManager();

  bool ok_ = false;
  std::string error_;
  int xvfb_ = -1, wm_ = -1;
};

// Whether the programs window tests need are installed.
bool haveWindowTools();

// A private accessibility bus for this test process. The machine-wide bus that the desktop's
// launcher starts listens on one fixed socket shared by every session of the user, so tests of
// several sessions would meet there; GTK's bridge and the client both take AT_SPI_BUS_ADDRESS
// instead, and the registry daemon started by this bus inherits it. Make it before GTK starts.
class PrivateAccessibilityBus {
public:
  PrivateAccessibilityBus();
  ~PrivateAccessibilityBus();
  // Empty when the bus runs.
  const std::string& error() const { return error_; }

private:
  int pid_ = -1;
  std::string error_;
};

// The python3 that carries the GObject bindings the AT-SPI client needs.
std::string pythonWithBindings();

} // namespace pm::test

#include <chrono>
#include <functional>

namespace pm::test {

// Runs the default GLib main context for the given time.
void pumpMainContext(std::chrono::milliseconds time);
// Runs the default main context until done(); true then. It has no deadline of its own, so a loaded
// or sanitized run only waits longer: once `note` has passed it says on standard error that it is
// still waiting, and a condition that never holds is ended by the test's own timeout.
bool pumpMainContextUntil(const std::function<bool()>& done, std::chrono::milliseconds note);
// Runs the default main context until done() or for at most `time`; what done() then says. For a
// test that gives its action again when the window manager lost it (a click, an activation).
bool pumpMainContextFor(const std::function<bool()>& done, std::chrono::milliseconds time);

} // namespace pm::test
