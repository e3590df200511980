// SPDX-License-Identifier: GPL-3.0-or-later
// Driving this process's own windows from outside while the test's thread waits in their loop:
// keys through xdotool, reading and clicking through the AT-SPI client; and a watchdog that ends
// what is still open after a limit, so that a stray key fails a test instead of hanging it.
#pragma once

#include "tests/window/test_display.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pm::test {

// The exit status with which the AT-SPI client says AT-SPI cannot be used on this machine.
constexpr int kAccessibilitySkipped = 77;

struct DriverStep {
  enum Kind { Keys, CloseBox, Accessibility, Click, Xdo } kind;
  std::vector<std::string> words; // xdotool key names or arguments, or the AT-SPI client's commands
};
inline DriverStep keys(const std::string& names) {
  return {DriverStep::Keys, {names}};
}
inline DriverStep closeBox() {
  return {DriverStep::CloseBox, {}};
}
// A click of the first button at a point of the screen.
inline DriverStep clickAt(int x, int y) {
  return {DriverStep::Click, {std::to_string(x), std::to_string(y)}};
}
inline DriverStep accessibility(std::vector<std::string> commands) {
  return {DriverStep::Accessibility, std::move(commands)};
}
// One xdotool command with its arguments ("mousemove --sync 10 20 mousedown 1", as words).
inline DriverStep xdo(std::vector<std::string> arguments) {
  return {DriverStep::Xdo, std::move(arguments)};
}

// Waits on its own thread for the window titled `title`, activates it and takes the steps in order.
class WindowDriver {
public:
  WindowDriver(TestDisplay& display, std::string title, std::vector<DriverStep> steps);
  ~WindowDriver();
  // Waits for the steps to end; true when every one was taken.
  bool finish();
  bool done() const { return done_; }
  // What the AT-SPI client printed, and its worst exit status (0, or kAccessibilitySkipped, ...).
  const std::string& output() const { return output_; }
  int accessibilityStatus() const { return status_; }
  const std::string& error() const { return error_; }

private:
  void drive(std::vector<DriverStep> steps);
  TestDisplay& display_;
  std::string title_;
  std::string output_, error_;
  int status_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Takes the steps on the window titled `title` (a WindowDriver's run, the main context pumped
// meanwhile) until `done` holds, giving them again when the window manager lost them (a click or
// an activation that came while it was still placing a frame); how many times they ran. Each run
// that did not take every step is a test failure, with the driver's reason.
int driveUntil(TestDisplay& display, const std::string& title, const std::vector<DriverStep>& steps,
               const std::function<bool()>& done);

// One "widget ..." line of the AT-SPI client.
struct Widget {
  std::string role, name, states, value, text;
  bool hasState(const std::string& state) const;
};
std::vector<Widget> parseWidgets(const std::string& output);
size_t countRole(const std::vector<Widget>& widgets, const std::string& role);

// Answers every open dialog with "none" and closes every other window of ours after the limit.
class WindowWatchdog {
public:
  explicit WindowWatchdog(unsigned seconds = 30);
  ~WindowWatchdog();

private:
  unsigned source_ = 0;
};

// Starts GTK on the display with an accessibility bus of the test's own (skipped when either is
// missing); the bus lives as long as the returned object.
struct GtkOnDisplay {
  TestDisplay display; // 1024 × 768 logical pixels
  PrivateAccessibilityBus bus;
  std::string skipReason; // empty when everything started
  // scale: GDK_SCALE for GTK (0 leaves GTK's own).
  explicit GtkOnDisplay(int scale = 0);
};

} // namespace pm::test
