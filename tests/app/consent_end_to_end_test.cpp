// SPDX-License-Identifier: GPL-3.0-or-later
// What may leave this computer, asked of the real program: a fresh profile's first-run page
// opts in to nothing unless a box is ticked, and the place the page names (Settings ▸ Privacy)
// changes each choice with effect at once: the updater's automatic check asks its feed and the
// health check goes out in the same run.
#include "foundation/json.h"
#include "tests/app/app_harness.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// Named, since the end-to-end tests are built as one unit.
namespace consent_end_to_end {

using namespace std::chrono_literals;

// The AT-SPI client's exit status when accessibility cannot be used here.
constexpr int kAccessibilitySkipped = 77;

vxjson::JsonValue storedSettings(const std::string& root) {
  vxjson::JsonValue settings;
  if (!vxjson::parse(pm::test::readFile(root + "/config/plovermark/settings.json"), &settings))
    return vxjson::JsonValue::object();
  return settings;
}

std::string stored(const vxjson::JsonValue& settings, const char* key) {
  const vxjson::JsonValue* value = settings.find(key);
  return value ? vxjson::serialize(*value) : std::string("absent");
}

TEST(ConsentEndToEnd, ContinueOnAFreshProfileWithoutTickingStoresBothChoicesOff) {
  pm::test::TestDisplay display(1600, 1000, true);
  ASSERT_TRUE(display.ok()) << display.error();
  const std::string folder = pm::test::makeTempDir("photos");
  pm::test::app::AppRun app({folder}, {{"PM_DEV_NO_WELCOME", ""}});
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(app.waitForLogPrefix("[app] WELCOME: shown", 180s)) << app.output();
  // The first-run page is asked while nothing is answered; Enter is its Continue.
  bool answered = false;
  for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
    if (!app.waitForFocusedWindow("Welcome to Plovermark", 30s)) {
      const std::string id = display.waitForWindow("Welcome to Plovermark", 10);
      if (!id.empty()) pm::test::run({"xdotool", "windowactivate", id});
      continue;
    }
    ASSERT_TRUE(app.sendKeysToFocused({"Return"}));
    answered = app.waitForLogPrefix("[app] consent: ", 20s).has_value();
  }
  ASSERT_TRUE(answered) << app.output();
  EXPECT_TRUE(app.waitForLogPrefix(
      "[app] consent: crash reports and health check off, automatic update checks off", 1s));
  EXPECT_EQ(0, app.stop());
  const vxjson::JsonValue settings = storedSettings(app.root());
  EXPECT_EQ("true", stored(settings, "PMConsentAnswered"));
  EXPECT_EQ("false", stored(settings, "QWYNSendDiagnosticLogs"));
  EXPECT_EQ("0", stored(settings, "SUEnableAutomaticChecks"));
}

TEST(ConsentEndToEnd, ThePrivacyPaneTheFirstRunPageNamesTurnsEachChoiceOnAtOnce) {
  pm::test::TestDisplay display(1600, 1000, true);
  ASSERT_TRUE(display.ok()) << display.error();
  // The pane is reached through AT-SPI, on a bus of the test's own that the program inherits:
  // the session's bus listens on one socket that the tests running beside this one share.
  pm::test::PrivateAccessibilityBus bus;
  if (!bus.error().empty()) GTEST_SKIP() << bus.error();
  unsetenv("NO_AT_BRIDGE");
  pm::test::allowLoopbackNetwork();
  pm::test::LoopbackServer server;
  ASSERT_TRUE(server.running()) << server.error();
  server.answer("/appcast.xml", pm::test::LoopbackReply::text("<rss version=\"2.0\"><channel/></rss>"));
  server.answer("/health", pm::test::LoopbackReply::text("{\"ok\":true}"));
  // Answered earlier with both choices off, on a second start (the updater checks from then on).
  const std::string root = pm::test::makeTempDir("run");
  std::filesystem::create_directories(root + "/config/plovermark");
  ASSERT_TRUE(pm::test::writeFile(root + "/config/plovermark/settings.json",
                                  "{\"PMConsentAnswered\":true,\"PMUpdateLaunchedBefore\":true,"
                                  "\"QWYNSendDiagnosticLogs\":false,\"SUEnableAutomaticChecks\":0,"
                                  "\"ShowWelcomeAtLaunch\":false}"));
  const std::string folder = pm::test::makeTempDir("photos");
  pm::test::app::AppRun app({folder},
                            {{"PM_DEV_RUN_COMMANDS", "app.settings"},
                             {"PM_UPDATE_FEED", server.url("/appcast.xml")},
                             {"PM_UPDATE_PUBLIC_KEY", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},
                             {"PM_FEEDBACK_ENDPOINT", server.url("")}},
                            root);
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(display.waitForWindow("Settings", 120).empty()) << app.output();
  ASSERT_TRUE(app.waitForLogPrefix("[app] stand-ins at start (", 180s)) << app.output();
  auto asked = [&server](const std::string& path) {
    for (const pm::test::LoopbackRequest& r : server.requests())
      if (r.path == path) return true;
    return false;
  };
  EXPECT_FALSE(asked("/appcast.xml")) << "automatic checks are off";
  EXPECT_FALSE(asked("/health")) << "crash reports and the health check are off";

  // The user opens the pane and ticks each box, as an accessibility client presses them.
  std::string output;
  const int status =
      pm::test::run({pm::test::pythonWithBindings(), pm::test::dataPath("window/atspi_client.py"),
                     std::to_string(app.pid()), "click:Settings:Privacy",
                     "wait:Check for updates automatically", "click:Settings:Check for updates automatically",
                     "click:Settings:Send crash reports and a daily health check"},
                    &output);
  if (status == kAccessibilitySkipped) GTEST_SKIP() << output;
  ASSERT_EQ(0, status) << output;
  EXPECT_TRUE(pm::test::eventually([&] { return asked("/appcast.xml"); }, pm::test::app::kLookInterval, 60s))
      << app.output();
  EXPECT_TRUE(pm::test::eventually([&] { return asked("/health"); }, pm::test::app::kLookInterval, 60s))
      << app.output();
  EXPECT_TRUE(app.waitForLogPrefix(
      "[app] consent: crash reports and health check on, automatic update checks on", 10s));
  EXPECT_EQ(0, app.stop());
  const vxjson::JsonValue settings = storedSettings(root);
  EXPECT_EQ("true", stored(settings, "QWYNSendDiagnosticLogs"));
  EXPECT_EQ("1", stored(settings, "SUEnableAutomaticChecks"));
}

} // namespace consent_end_to_end
