// SPDX-License-Identifier: GPL-3.0-or-later
// The real program opens the Feedback window for Help > Send Feedback…: the window appears, what
// is typed goes into its message field and Enter hands the message to the sender.
#include "tests/app/app_harness.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(FeedbackWindowEndToEnd, SendFeedbackOpensTheWindowAndSends) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  std::string error;
  const pm::test::app::PhotoFolder photos = pm::test::app::makePhotoFolder(&error);
  ASSERT_FALSE(photos.folder.empty()) << error;
  pm::test::TestDisplay display(1600, 1000, true);
  ASSERT_TRUE(display.ok()) << display.error();
  const std::string root = pm::test::makeTempDir("run");
  std::filesystem::create_directories(root + "/config/plovermark");
  ASSERT_TRUE(pm::test::writeFile(root + "/config/plovermark/settings.json", "{\"PMConsentAnswered\":true}"));
  pm::test::app::AppRun app({photos.folder},
                            {{"PM_DEV_RUN_COMMANDS", "help.sendFeedback"},
                             {"PM_FEEDBACK_ENDPOINT", "https://feedback.example.org"}},
                            root);
  ASSERT_TRUE(app.started());
  const std::string id = display.waitForWindow("Feedback", 120);
  ASSERT_FALSE(id.empty()) << app.output();
  // The main window takes the focus when it comes up, after the command ran: once the start is
  // over, the Feedback window is brought to the front as the user would.
  ASSERT_TRUE(app.waitForLogPrefix("[app] stand-ins at start (", 180s)) << app.output();
  ASSERT_EQ(0, pm::test::run({"xdotool", "windowactivate", "--sync", id}));
  ASSERT_TRUE(app.waitForFocusedWindow("Feedback", 30s)) << app.output();
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(app.typeText("The grid jumps"));
  ASSERT_TRUE(app.sendKeysToFocused({"Return"}));
  const bool submitted = app.waitForLogPrefix("[app] feedback: submitted (0 attachment(s))", 30s).has_value();
  if (!submitted) pm::test::run({"import", "-window", "root", "/tmp/w5-24-e2e.png"});
  ASSERT_TRUE(submitted) << pm::test::readFile(app.logPath()).substr(0, 4000);
  EXPECT_EQ(0, app.stop());
}

} // namespace
