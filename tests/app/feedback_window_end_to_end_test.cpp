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
  // On a loaded machine the main window can still take the focus back once; then the user
  // brings the Feedback window to the front again.
  bool submitted = false;
  for (int attempt = 0; attempt < 3 && !submitted; ++attempt) {
    ASSERT_EQ(0, pm::test::run({"xdotool", "windowactivate", "--sync", id}));
    if (!app.waitForFocusedWindow("Feedback", 30s)) continue;
    std::this_thread::sleep_for(1s); // a second for the window manager to take the focus away, if it does
    if (!app.waitForFocusedWindow("Feedback", 1s)) continue;
    ASSERT_TRUE(app.typeText("The grid jumps"));
    ASSERT_TRUE(app.sendKeysToFocused({"Return"}));
    submitted = app.waitForLogPrefix("[app] feedback: submitted (0 attachment(s))", 20s).has_value();
  }
  ASSERT_TRUE(submitted) << app.output();
  EXPECT_EQ(0, app.stop());
}

} // namespace
