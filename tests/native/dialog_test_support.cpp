// SPDX-License-Identifier: GPL-3.0-or-later
// The window driver, the AT-SPI client's widget lines and the window watchdog.
#include "tests/native/dialog_test_support.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace pm::test {

WindowDriver::WindowDriver(TestDisplay& display, std::string title, std::vector<DriverStep> steps)
    : display_(display), title_(std::move(title)) {
  thread_ = std::thread([this, steps = std::move(steps)]() mutable { drive(std::move(steps)); });
}

WindowDriver::~WindowDriver() {
  finish();
}

bool WindowDriver::finish() {
  if (thread_.joinable()) thread_.join();
  return error_.empty();
}

namespace {

// `xdotool mousemove --sync X Y` waits for the pointer to arrive, and when it is there already (a
// second click at the same point) it waits out its own time-out instead, some 15 s: the move is
// then made without the wait.
std::vector<std::string> withoutIdleSync(std::vector<std::string> argv) {
  if (argv.size() < 5 || argv[1] != "mousemove" || argv[2] != "--sync") return argv;
  std::string where;
  if (run({"xdotool", "getmouselocation", "--shell"}, &where) != 0) return argv;
  if (where.find("X=" + argv[3] + "\n") != std::string::npos && where.find("Y=" + argv[4] + "\n") != std::string::npos)
    argv.erase(argv.begin() + 2);
  return argv;
}

} // namespace

void WindowDriver::drive(std::vector<DriverStep> steps) {
  const std::string id = display_.waitForWindow(title_, 20);
  if (id.empty()) {
    error_ = "no window titled " + title_;
    done_ = true;
    return;
  }
  for (const DriverStep& step : steps) {
    if (step.kind == DriverStep::Accessibility) {
      std::vector<std::string> argv = {pythonWithBindings(), dataPath("window/atspi_client.py"),
                                       std::to_string(getpid())};
      argv.insert(argv.end(), step.words.begin(), step.words.end());
      std::string out;
      const int status = run(argv, &out);
      output_ += out;
      if (status != 0 && status_ != kAccessibilitySkipped) status_ = status;
      continue;
    }
    if (step.kind == DriverStep::Xdo) {
      std::vector<std::string> argv = {"xdotool"};
      argv.insert(argv.end(), step.words.begin(), step.words.end());
      if (run(withoutIdleSync(std::move(argv))) != 0) error_ = "xdotool " + step.words.front() + " failed";
      std::this_thread::sleep_for(std::chrono::milliseconds(150)); // the user's pace between steps
      continue;
    }
    if (step.kind == DriverStep::Click) {
      if (run(withoutIdleSync({"xdotool", "mousemove", "--sync", step.words[0], step.words[1], "click", "1"})) != 0)
        error_ = "xdotool click failed";
      std::this_thread::sleep_for(std::chrono::milliseconds(150)); // the user's pace between steps
      continue;
    }
    run({"xdotool", "windowactivate", "--sync", id});
    if (step.kind == DriverStep::CloseBox) {
      // The window manager closes the active window, so Alt+F4 waits until a window of this title
      // is active (on a loaded machine the activation can take longer than the pause below, and
      // the key then closed nothing: the dialog stayed open until a watchdog ended it). The title,
      // not the id: a window of an earlier run with the same title may still be listed first.
      pm::test::eventually(
          [&] {
            std::string name;
            run({"xdotool", "getactivewindow", "getwindowname"}, &name);
            while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
            if (name == title_) return true;
            run({"xdotool", "windowactivate", "--sync", id});
            return false;
          },
          std::chrono::milliseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the user's pause before the keys
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "60"};
    if (step.kind == DriverStep::CloseBox) {
      argv.push_back("alt+F4"); // the window manager's close, as the title bar's box
    } else {
      std::istringstream names(step.words.front());
      for (std::string name; names >> name;) argv.push_back(name);
    }
    if (run(argv) != 0) error_ = "xdotool key failed";
    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // the user's pace between steps
  }
  done_ = true;
}

int driveUntil(TestDisplay& display, const std::string& title, const std::vector<DriverStep>& steps,
               const std::function<bool()>& done) {
  using namespace std::chrono_literals;
  int times = 0;
  do {
    WindowDriver driver(display, title, steps);
    pumpMainContextUntil([&] { return driver.done(); }, 60s);
    const bool taken = driver.finish();
    EXPECT_TRUE(taken) << driver.error();
    pumpMainContext(300ms);
    ++times;
  } while (!pumpMainContextFor(done, 10s));
  return times;
}

bool Widget::hasState(const std::string& state) const {
  std::istringstream items(states);
  for (std::string item; std::getline(items, item, ',');)
    if (item == state) return true;
  return false;
}

std::vector<Widget> parseWidgets(const std::string& output) {
  std::vector<Widget> widgets;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("widget ", 0) != 0) continue;
    // Fields in a fixed order; a name may hold spaces.
    const char* keys[] = {" role=", " name=", " states=", " value=", " text="};
    size_t at[5];
    bool ok = true;
    size_t from = 6;
    for (int i = 0; i < 5 && ok; ++i) {
      at[i] = line.find(keys[i], from);
      ok = at[i] != std::string::npos;
      if (ok) from = at[i] + std::strlen(keys[i]);
    }
    if (!ok) continue;
    auto field = [&](int i) {
      const size_t start = at[i] + std::strlen(keys[i]);
      const size_t end = i < 4 ? at[i + 1] : line.size();
      return line.substr(start, end - start);
    };
    widgets.push_back({field(0), field(1), field(2), field(3), field(4)});
  }
  return widgets;
}

size_t countRole(const std::vector<Widget>& widgets, const std::string& role) {
  size_t n = 0;
  for (const Widget& w : widgets) n += w.role == role;
  return n;
}

WindowWatchdog::WindowWatchdog(unsigned seconds) {
  source_ = g_timeout_add_seconds(
      seconds,
      [](gpointer) -> gboolean {
        GList* windows = gtk_window_list_toplevels();
        for (GList* l = windows; l; l = l->next)
          if (GTK_IS_DIALOG(l->data)) gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_NONE);
        g_list_free(windows);
        return G_SOURCE_CONTINUE;
      },
      nullptr);
}

WindowWatchdog::~WindowWatchdog() {
  g_source_remove(source_);
}

GtkOnDisplay::GtkOnDisplay(int scale) : display(1024 * std::max(1, scale), 768 * std::max(1, scale), true) {
  if (!haveWindowTools()) {
    skipReason = "Xvfb, openbox, xdotool, xprop or import missing";
    return;
  }
  if (!display.ok()) {
    skipReason = display.error();
    return;
  }
  if (!bus.error().empty()) {
    skipReason = bus.error();
    return;
  }
  unsetenv("NO_AT_BRIDGE");
  if (scale > 0)
    setenv("GDK_SCALE", std::to_string(scale).c_str(), 1);
  else
    unsetenv("GDK_SCALE");
  if (!gtk_init_check(nullptr, nullptr)) skipReason = "GTK does not start on the display";
}

} // namespace pm::test
