// SPDX-License-Identifier: GPL-3.0-or-later
// Starts and stops a private Xvfb display with an optional openbox for window tests.
#include "tests/window/test_display.h"

#include "tests/support/main_context.h"
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace pm::test {
namespace {

// Starts argv with its standard output discarded, and its standard error too unless errFd (when
// >= 0) is to take it; keepFd (when >= 0) stays open as fd 3.
int start(const std::vector<std::string>& argv, int keepFd, int errFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(errFd >= 0 ? errFd : null, 2);
  if (keepFd >= 0) dup2(keepFd, 3);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

void stop(int& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (pm::test::eventually([&] { return waitpid(pid, nullptr, WNOHANG) == pid; },
                           std::chrono::milliseconds(20), std::chrono::seconds(1))) {
    pid = -1;
    return;
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

} // namespace

bool haveWindowTools() {
  for (const char* p : {"Xvfb", "openbox", "xdotool", "xprop", "import"})
    if (!haveProgram(p)) return false;
  return true;
}

TestDisplay::TestDisplay(int width, int height, bool windowManager) {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "no pipe";
    return;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  xvfb_ = start({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, fds[1]);
  close(fds[1]);
  std::string number;
  // Xvfb writes its display number once it listens; if it ends first, the pipe closes.
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, -1) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    error_ = "Xvfb did not start";
    return;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  if (windowManager && !startWindowManager()) return;
  ok_ = true;
}

bool TestDisplay::startWindowManager() {
  // openbox now and then ends at once when many displays start side by side; it is started again
  // then, and what it said names the failure when it never stays.
  std::string said;
  for (int attempt = 0; attempt < 3; ++attempt) {
    FILE* errors = std::tmpfile();
    wm_ = start({"openbox", "--sm-disable"}, -1, errors ? fileno(errors) : -1);
    // openbox owns the WM_S0 selection once it manages the screen; waited for unless it ended.
    bool ended = false;
    pm::test::eventually(
        [&] {
          ended = waitpid(wm_, nullptr, WNOHANG) == wm_;
          return ended || tool("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        },
        std::chrono::milliseconds(50));
    if (errors) {
      said.clear();
      std::rewind(errors);
      char buffer[512];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, errors)) > 0;) said.append(buffer, n);
      std::fclose(errors);
    }
    if (!ended) return true;
    wm_ = -1;
    std::fprintf(stderr, "openbox ended at its start (try %d): %s\n", attempt + 1, said.c_str());
  }
  error_ = "openbox did not start: " + said;
  return false;
}

TestDisplay::~TestDisplay() {
  stop(wm_);
  stop(xvfb_);
}

std::string TestDisplay::tool(const std::string& command) {
  std::vector<std::string> argv;
  std::istringstream in(command);
  for (std::string word; in >> word;) argv.push_back(word);
  std::string out;
  if (run(argv, &out) != 0) return {};
  return out;
}

std::string TestDisplay::waitForWindow(const std::string& title) {
  std::string out;
  pm::test::eventually(
      [&] {
        return run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &out) == 0 &&
               !out.empty();
      },
      std::chrono::milliseconds(100));
  return out.substr(0, out.find('\n'));
}

std::string TestDisplay::waitForWindow(const std::string& title, double seconds) {
  std::string out;
  if (!pm::test::eventually(
          [&] {
            return run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &out) == 0 &&
                   !out.empty();
          },
          std::chrono::milliseconds(100),
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(seconds))))
    return {};
  return out.substr(0, out.find('\n'));
}

} // namespace pm::test

#include <glib.h>
#include <sys/stat.h>

namespace pm::test {

namespace {
// The bus daemon's set-up for accessibility buses, as at-spi2-core installs it.
constexpr const char* kAccessibilityBusConfig = "/usr/share/defaults/at-spi2/accessibility.conf";
} // namespace

PrivateAccessibilityBus::PrivateAccessibilityBus() {
  struct stat st;
  if (stat(kAccessibilityBusConfig, &st) != 0 || !haveProgram("dbus-daemon")) {
    error_ = "at-spi2-core's bus set-up or dbus-daemon missing";
    return;
  }
  const std::string socket = makeTempDir("a11y") + "/bus";
  const std::string address = "unix:path=" + socket;
  setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
  const std::string configArg = std::string("--config-file=") + kAccessibilityBusConfig;
  const std::string addressArg = "--address=" + address;
  pid_ = fork();
  if (pid_ == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", addressArg.c_str(), nullptr);
    _exit(127);
  }
  if (pid_ < 0) {
    error_ = "cannot start dbus-daemon";
    return;
  }
  // Waited for until the socket is there or the daemon ended.
  bool ended = false;
  pumpMainContextUntil(
      [&] { return stat(socket.c_str(), &st) == 0 || (ended = waitpid(pid_, nullptr, WNOHANG) == pid_); },
      std::chrono::seconds(10));
  if (ended) {
    pid_ = -1;
    error_ = "the accessibility bus did not start";
  }
}

PrivateAccessibilityBus::~PrivateAccessibilityBus() {
  unsetenv("AT_SPI_BUS_ADDRESS");
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string pythonWithBindings() {
  // The system interpreter carries the GObject bindings; another python3 first on PATH may not.
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

void pumpMainContext(std::chrono::milliseconds time) {
  iterateUntilTimer(nullptr, time);
}

bool pumpMainContextFor(const std::function<bool()>& done, std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    pumpMainContext(std::chrono::milliseconds(20));
  }
  return true;
}

bool pumpMainContextUntil(const std::function<bool()>& done, std::chrono::milliseconds note) {
  // One answer per turn, and the one that ended the wait counts: asked once more, a state the
  // window manager was still changing (a frame placed, then adjusted) could answer otherwise.
  const auto noteAt = std::chrono::steady_clock::now() + note;
  bool noted = false;
  while (!done()) {
    if (!noted && std::chrono::steady_clock::now() >= noteAt) {
      std::fprintf(stderr, "still waiting for the main context's condition after %lld ms\n",
                   static_cast<long long>(note.count()));
      noted = true;
    }
    pumpMainContext(std::chrono::milliseconds(20));
  }
  return true;
}

} // namespace pm::test
