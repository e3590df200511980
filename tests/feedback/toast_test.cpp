// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notices against a fake notification service on the test's session bus.
#include "tests/support/test_support.h"
#include "win/feedback/toast.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The fake service (fake_notifications.py), its output read line by line.
class FakeService {
public:
  FakeService() {
    const std::string script = pm::test::dataPath("../feedback/fake_notifications.py");
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    gchar* argv[] = {const_cast<gchar*>(python), const_cast<gchar*>(script.c_str()), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid_, &in_,
                                  &out_, nullptr, &error)) {
      if (error) g_error_free(error);
      return;
    }
    output_ = fdopen(out_, "r");
    ready_ = nextLine() == "ready";
  }
  ~FakeService() {
    if (in_ >= 0) close(in_);
    if (output_) fclose(output_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      g_spawn_close_pid(pid_);
    }
  }
  bool ready() const { return ready_; }
  std::string nextLine() {
    char line[4096];
    if (!output_ || !fgets(line, sizeof line, output_)) return {};
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void send(const std::string& line) {
    const std::string text = line + "\n";
    (void)!write(in_, text.data(), text.size());
  }

private:
  GPid pid_ = 0;
  int in_ = -1, out_ = -1;
  FILE* output_ = nullptr;
  bool ready_ = false;
};

// A session bus of the test's own (a dbus-daemon of its own), so a fake notification service of
// another test running at the same time is never the one this test talks to, or finds.
class OwnSessionBus {
public:
  OwnSessionBus() {
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
                     const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address"), nullptr};
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid_, nullptr,
                                  &out, nullptr, &error)) {
      if (error) g_error_free(error);
      return;
    }
    FILE* output = fdopen(out, "r");
    char line[1024];
    if (output && fgets(line, sizeof line, output)) {
      address_ = line;
      while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
    }
    if (output) fclose(output);
    if (!address_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~OwnSessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      g_spawn_close_pid(pid_);
    }
  }
  bool ready() const { return !address_.empty(); }

private:
  GPid pid_ = 0;
  std::string address_;
};

bool haveSessionBus() {
  // Each test case runs in a process of its own, so the bus set here is the only one it ever uses.
  static OwnSessionBus bus;
  return bus.ready();
}

TEST(Toast, TwoNoticesShareOneNotificationAndAClickRunsOnTheUiThread) {
  if (!haveSessionBus()) GTEST_SKIP() << "no D-Bus session";
  FakeService service;
  ASSERT_TRUE(service.ready());
  EXPECT_TRUE(pm::toast::hasPackageIdentity());
  int clicks = 0;
  std::thread::id clickThread;
  std::string error;
  ASSERT_TRUE(pm::toast::show("Export finished", "12 photos", {}, &error)) << error;
  const std::string first = service.nextLine();
  EXPECT_EQ(0u, first.find("notify 1 0 Export finished|12 photos||")) << first;
  EXPECT_NE(std::string::npos, first.find("x-plovermark-tag")) << first;
  ASSERT_TRUE(pm::toast::show(
      "Export finished", "3 failed",
      [&] {
        ++clicks;
        clickThread = std::this_thread::get_id();
      },
      &error))
      << error;
  // The second replaces the first: the same id, now with its click action.
  const std::string second = service.nextLine();
  EXPECT_EQ(0u, second.find("notify 1 1 Export finished|3 failed|default,Open|")) << second;
  service.send("invoke 1");
  ASSERT_TRUE(pm::test::eventually([&] {
    while (clicks == 0 && g_main_context_iteration(nullptr, FALSE)) {
    }
    return clicks != 0;
  }));
  EXPECT_EQ(1, clicks);
  EXPECT_EQ(std::this_thread::get_id(), clickThread);
}

TEST(Toast, WithoutAServiceTheNoticeFailsWithTheReason) {
  if (!haveSessionBus()) GTEST_SKIP() << "no D-Bus session";
  EXPECT_FALSE(pm::toast::hasPackageIdentity());
  std::string error;
  bool called = false;
  EXPECT_FALSE(pm::toast::show(
      "t", "b", [&] { called = true; }, &error));
  EXPECT_EQ("no notification service", error);
  EXPECT_FALSE(pm::toast::show("t", "b", {}, nullptr));
  EXPECT_FALSE(called);
}

} // namespace
