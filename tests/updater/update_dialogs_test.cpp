// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's dialogs and download window: the offer's texts, the message split, the up-to-date
// note, and the download window's texts, bar and Cancel through the phases.
#include "tests/updater/updater_fixtures.h"
#include "win/updater/update_dialogs.h"
#include "win/updater/update_stage.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace pm::test::updater;

// Checks the texts and state behind the updater's dialogs without showing real ones.
// RecordingRunner keeps each dialog's specification and supplies the answer, while HubQueue stands
// in for the hub's message queue. The window cases write byte counts and phases straight into the
// shared vxupdate::state() and then call progress_refresh, which turns them into message, detail
// and bar. A cancel travels the other way, from the window's callback into the state, where the
// download callback picks it up.
TEST(UpdaterDialogs, AvailableTextTable) {
  struct Case {
    const char* version;
    const char* shortVersion;
    uint64_t length;
    const char* text;
  } cases[] = {
      {"6", "27.0", 0, "Plovermark 27.0 (build 6) is now available \xE2\x80\x94 you have 27.0 (build 5)."},
      {"27.1", "", 155189248,
       "Plovermark 27.1 is now available \xE2\x80\x94 you have 27.0. Download size: 148 MB."},
      {"7", "27.1", 512, "Plovermark 27.1 is now available \xE2\x80\x94 you have 27.0. Download size: 1 KB."},
      {"27.0", "27.0", 0, "Plovermark 27.0 is now available \xE2\x80\x94 you have 27.0."},
  };
  // The build number appears when the offered short version equals the installed 27.0 and the
  // version differs from it, as with "6". An empty short version falls back to the version, and a
  // length of 0 leaves the size out. 155,189,248 / 1,048,576 is exactly 148, while 512 bytes are
  // rounded up to 1 KB.
  for (const Case& c : cases) {
    vxupdate::AppcastItem item;
    item.version = c.version;
    item.shortVersionString = c.shortVersion;
    item.length = c.length;
    EXPECT_EQ(c.text, vxupdate::available_text(item)) << c.version;
  }
}

TEST(UpdaterDialogs, MessagesSplitAtTheFirstBlankLine) {
  RecordingRunner runner;
  vxupdate::message_box(nullptr, "Head\n\nrest\n\nmore", true);
  // A single line break does not split the text; it stays whole in the message.
  vxupdate::message_box(nullptr, "one line\nsecond", false);
  vxupdate::show_up_to_date(nullptr);
  ASSERT_EQ(3u, runner.shown.size());
  EXPECT_EQ("Head", runner.shown[0].message);
  EXPECT_EQ("rest\n\nmore", runner.shown[0].informative);
  EXPECT_STREQ("exclamationmark.triangle.fill", runner.shown[0].symbol);
  EXPECT_EQ("Plovermark", runner.shown[0].title);
  EXPECT_TRUE(runner.shown[0].cancelTitle.empty());
  EXPECT_EQ("one line\nsecond", runner.shown[1].message);
  EXPECT_STREQ("info.circle", runner.shown[1].symbol);
  EXPECT_EQ("You're up to date!", runner.shown[2].message);
  EXPECT_EQ("Plovermark 27.0 is currently the newest version available.", runner.shown[2].informative);
  // An empty title for the first button becomes "OK".
  EXPECT_TRUE(vxupdate::ask(nullptr, "T", "m", "i", "", "Later"));
  EXPECT_EQ("OK", runner.shown[3].okTitle);
  EXPECT_EQ("Later", runner.shown[3].cancelTitle);
}

TEST(UpdaterDialogs, DownloadWindowFollowsThePhases) {
  HubQueue queue;
  vxupdate::State& s = vxupdate::state();
  vxupdate::progress_show(nullptr);
  ASSERT_NE(nullptr, s.progress);
  const auto panel = s.progress;
  vxupdate::progress_show(nullptr); // a second request brings the same window forward
  EXPECT_EQ(panel, s.progress);
  // This window counts in decimal units, unlike the offer: 12,345,678 bytes read 12.3 MB, and
  // divided by 150,000,000 they give the fraction 0.0823.
  s.bytesDone = 12345678;
  s.bytesTotal = 150000000;
  vxupdate::progress_refresh();
  EXPECT_EQ("Downloading update\xE2\x80\xA6", panel->state->message);
  EXPECT_EQ("12.3 MB of 150.0 MB", panel->state->detail);
  EXPECT_NEAR(0.0823, panel->state->fraction, 0.00005);
  EXPECT_TRUE(panel->state->cancelEnabled);
  // A total of 0 means unknown: the text drops the "of" part and the bar gets a negative fraction.
  s.bytesTotal = 0;
  vxupdate::progress_refresh();
  EXPECT_EQ("12.3 MB", panel->state->detail);
  EXPECT_LT(panel->state->fraction, 0);
  // Cancel raises a flag for the download to notice, and disables the button so it cannot be
  // pressed twice.
  panel->state->onCancel(); // Cancel
  EXPECT_TRUE(s.cancelRequested);
  EXPECT_EQ("Cancelling\xE2\x80\xA6", panel->state->message);
  EXPECT_FALSE(panel->state->cancelEnabled);
  // cancelRequested is still set from above, yet the message follows the phase. From verification
  // on, the bar is full and Cancel is off.
  for (int phase : {1, 2}) {
    s.phase = phase;
    vxupdate::progress_refresh();
    EXPECT_EQ(phase == 1 ? "Verifying update\xE2\x80\xA6" : "Extracting update\xE2\x80\xA6",
              panel->state->message);
    EXPECT_EQ(1.0, panel->state->fraction);
    EXPECT_EQ("", panel->state->detail);
    EXPECT_FALSE(panel->state->cancelEnabled);
  }
  vxupdate::progress_close();
  EXPECT_EQ(nullptr, s.progress);
}

TEST(UpdaterDialogs, DownloadCallbackStoresCountsAndStopsOnCancel) {
  HubQueue queue;
  vxupdate::State& s = vxupdate::state();
  // The feed's length serves as the total until the server names one: a reported 0 leaves 500 in
  // place, 800 replaces it.
  s.bytesTotal = 500;
  int64_t last = -1;
  EXPECT_TRUE(vxupdate::download_progress(nullptr, 100, 0, last)); // an unknown total keeps the feed's
  EXPECT_EQ(100u, s.bytesDone);
  EXPECT_EQ(500u, s.bytesTotal);
  EXPECT_TRUE(vxupdate::download_progress(nullptr, 200, 800, last));
  EXPECT_EQ(800u, s.bytesTotal);
  EXPECT_FALSE(queue.posted.empty()); // the first call always gives notice
  s.cancelRequested = true;
  // Returning false is how the callback tells the download to stop.
  EXPECT_FALSE(vxupdate::download_progress(nullptr, 300, 800, last));
}

TEST(UpdaterDialogs, ReadyToInstallLaterKeepsTheStagedUpdate) {
  HubQueue queue;
  RecordingRunner runner;
  runner.answer = [](const pm::ui::DialogSpec&) { return false; };
  vxupdate::StageResult staged;
  staged.ok = true;
  staged.item.version = "6";
  staged.item.shortVersionString = "27.1";
  // A real folder, so the last check can tell that Later leaves the staged files on disk for
  // another time.
  staged.staging = pm::test::makeTempDir("staging-6");
  vxupdate::ask_install_ready(nullptr, staged);
  ASSERT_EQ(1u, runner.shown.size());
  EXPECT_EQ("Ready to Install", runner.shown[0].message);
  EXPECT_EQ("Plovermark 27.1 has been downloaded and verified. Plovermark will quit and relaunch with the "
            "new version.",
            runner.shown[0].informative);
  EXPECT_EQ("Install and Relaunch", runner.shown[0].okTitle);
  EXPECT_EQ("Later", runner.shown[0].cancelTitle);
  EXPECT_TRUE(hasLine(logLines("updater.log"), "install postponed by the user (Later)"));
  EXPECT_TRUE(std::filesystem::exists(staged.staging));
}

} // namespace
