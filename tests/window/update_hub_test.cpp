// SPDX-License-Identifier: GPL-3.0-or-later
// The update hub over a recording updater: key before feed, one start-up check, the command.
#include "foundation/log.h"
#include "tests/shell/shell_test_support.h"
#include "win/shell/services.h"
#include "win/window/update_hub.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Checks what the update hub passes on to an updater and what it holds back. A test gives the hub
// a RecordingUpdater through setUpdater, calls the hub's functions, then reads the counts from a
// Calls of its own. The hub keeps state between tests, so those that depend on its start-up call
// resetForTesting first and setUpdater after it. The install test also puts its own export and
// window services in place, and takes them out again at the end.
struct Calls {
  int hooks = 0, startUps = 0, checks = 0, stops = 0;
  std::function<bool()> mayInstallNow;
};

struct RunningExports final : pm::services::Export {
  bool running = false;
  bool isExportRunning() override { return running; }
};

struct RecordedNotes final : pm::services::NativeWindows {
  std::vector<std::string> informed;
  void inform(const std::string& message, const std::string&) override { informed.push_back(message); }
};

class RecordingUpdater final : public pm::update::Updater {
public:
  RecordingUpdater(bool key, std::string feed, Calls& calls)
      : key_(key), feed_(std::move(feed)), calls_(calls) {}
  bool hasPublicKey() override { return key_; }
  std::string feedAddress() override { return feed_; }
  void installHooks(std::function<bool()> mayInstallNow, std::function<std::string()>,
                    std::function<void()>) override {
    ++calls_.hooks;
    // Kept so that a test can ask the hub's question itself, as an updater would before it
    // installs.
    calls_.mayInstallNow = std::move(mayInstallNow);
  }
  void startUp(void*) override { ++calls_.startUps; }
  void checkNow(void*) override { ++calls_.checks; }
  bool runHelper(int, char**, int&) override { return false; }
  void stop() override { ++calls_.stops; }

private:
  bool key_;
  std::string feed_;
  // A reference, because the updater is given away as a unique_ptr and the test can read the
  // counts only through an object it still holds.
  Calls& calls_;
};

long count(const std::string& line) {
  // Compares whole messages, so a longer line that merely contains the text is not counted.
  const auto lines = pm::test::logMessages(pm::log::filePath());
  return std::count(lines.begin(), lines.end(), line);
}

TEST(UpdateHub, KeyIsTestedBeforeTheFeed) {
  struct Case {
    bool key;
    const char* feed;
    bool enabled;
    // With neither key nor feed the answer is still the missing key, which is what shows the order
    // of the two tests.
    const char* reason;
  } cases[] = {
      {false, "https://example.org/feed", false, "This build has no update key: updates are disabled."},
      {false, "", false, "This build has no update key: updates are disabled."},
      {true, "", false, "This build has no update feed: updates are disabled."},
      {true, "https://example.org/feed", true, ""},
  };
  for (const Case& c : cases) {
    Calls calls;
    pm::update::setUpdater(std::make_unique<RecordingUpdater>(c.key, c.feed, calls));
    // Filled beforehand so that the enabled row, which expects an empty reason, proves that the
    // old text is cleared.
    std::string reason = "stale";
    EXPECT_EQ(pm::update::updatesEnabled(&reason), c.enabled) << c.feed;
    EXPECT_EQ(reason, c.reason) << c.feed;
  }
  pm::update::setUpdater(nullptr);
  // Without an updater the answer is no, and a caller that wants no reason may pass null.
  EXPECT_FALSE(pm::update::updatesEnabled(nullptr));
}

TEST(UpdateHub, StartUpCheckRunsOnceAndTheCommandReachesTheUpdater) {
  Calls off;
  pm::update::resetForTesting();
  pm::update::setUpdater(std::make_unique<RecordingUpdater>(false, "https://example.org/feed", off));
  pm::update::startupCheck();
  pm::update::startupCheck();
  // One line for two calls: the second start-up check does not log again.
  EXPECT_EQ(count("[app] updater: off \xE2\x80\x94 This build has no update key: updates are disabled."), 1);
  pm::update::checkNow();
  pm::update::stop();
  EXPECT_EQ(off.hooks + off.startUps + off.checks + off.stops, 0); // never contacted

  Calls on;
  pm::update::resetForTesting();
  pm::update::setUpdater(std::make_unique<RecordingUpdater>(true, "https://example.org/feed", on));
  pm::update::startupCheck();
  pm::update::startupCheck();
  pm::update::checkNow();
  pm::update::stop();
  EXPECT_EQ(on.hooks, 1);
  EXPECT_EQ(on.startUps, 1);
  EXPECT_EQ(on.checks, 1);
  EXPECT_EQ(on.stops, 1);
}

TEST(UpdateHub, NoInstallWhileAnExportRuns) {
  Calls calls;
  pm::update::resetForTesting();
  pm::update::setUpdater(std::make_unique<RecordingUpdater>(true, "https://example.org/feed", calls));
  pm::update::ensureHub();
  // ensureHub alone hands over the hooks; no start-up check is needed for that.
  ASSERT_TRUE(calls.mayInstallNow);
  RunningExports exports;
  RecordedNotes notes;
  pm::services::install(&exports);
  pm::services::install(&notes);
  EXPECT_TRUE(calls.mayInstallNow());
  exports.running = true;
  EXPECT_FALSE(calls.mayInstallNow());
  // One message in all, so the permitted request before it told the user nothing.
  EXPECT_EQ(
      std::vector<std::string>{"An export is still running. Install the update when it has finished: choose "
                               "Help \xE2\x96\xB8 Check for Updates\xE2\x80\xA6 again."},
      notes.informed);
  // Both services are locals and must be taken out before they go. The cast picks the install
  // overload, which a bare nullptr would leave ambiguous.
  pm::services::install(static_cast<pm::services::Export*>(nullptr));
  pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
  pm::update::setUpdater(nullptr);
}

} // namespace
