// SPDX-License-Identifier: GPL-3.0-or-later
// The update check against a loopback feed, on a fake clock: the first-run answer, first and
// second launch, the automatic-checks preference, the 600 s rule, PM_NO_SPLASH, a manual check
// absorbed by a running fetch, a feed without items, a copy the package manager updates, and a
// worker that cannot be started. Stored preferences are read back from the file with jq.
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "tests/support/loopback_server.h"
#include "tests/updater/updater_fixtures.h"
#include "win/shell/preferences.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace pm::test::updater;
using pm::test::LoopbackReply;
using pm::test::LoopbackServer;

// Drives the updater's automatic and manual checks against a loopback feed, with the clock, the
// hub queue and the dialogs replaced by test doubles. A typical case writes preferences, starts a
// check, lets the queue settle, and then compares the server's requests, the recorded dialogs and
// the stored values. The updater keeps its progress in one process-wide vxupdate::state(), which
// some cases set by hand to hold a check or a download in mid-flight. Hooks put into the updater
// have to be taken out again before the fixture goes.
void* const kCheckOwner = reinterpret_cast<void*>(0x10);

size_t countInLog(const std::string& text) {
  const std::string log = pm::test::readFile(pm::log::filePath());
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

class UpdateCheck : public ::testing::Test {
protected:
  void SetUp() override {
    pm::test::allowLoopbackNetwork();
    // A fatal failure in SetUp makes gtest skip the test body, so no case runs without a feed to
    // ask.
    ASSERT_TRUE(server.running()) << server.error();
    setenv("PM_UPDATE_FEED", server.url("/feed.xml").c_str(), 1);
    unsetenv("PM_NO_SPLASH");
    // The lambda reads now at each call, so a test moves time by assigning the member. It captures
    // this, which is why TearDown must take the clock out before the fixture is destroyed.
    vxupdate::set_clock([this] { return now; });
    answerFeed({{"5", "27.0", server.url("/p5.zip"), 100, "c2ln"}}); // nothing newer
  }
  void TearDown() override {
    // These hooks are process-wide. Left in place, the clock would read a destroyed fixture and a
    // start fault would break the checks of later tests.
    vxupdate::set_clock({});
    vxupdate::set_thread_start_fault({});
    vxupdate::set_package_managed_for_testing(-1);
  }
  void answerFeed(const std::vector<FeedItem>& items) {
    // An ASSERT in a helper returns from the helper and not from the calling test, which goes on
    // with the failure recorded.
    ASSERT_TRUE(server.answer("/feed.xml", LoopbackReply::text(feedText(items))));
  }
  static void setConsent() {
    // Automatic checks wait for this answer; a manual check runs without it.
    pm::SettingsFile::set(pm::prefs::kConsentAnsweredKey, vxjson::JsonValue::makeBool(true));
  }
  // The stored value of key as jq prints it ("null" when absent).
  static std::string stored(const std::string& key) {
    std::string out;
    // The key is pasted behind a dot, so it must be a plain jq name. Strings come back with their
    // quotes, and the failure text differs from the values expected here, so a jq problem shows up
    // as a readable mismatch.
    if (pm::test::run({"jq", "-c", "." + key, pm::SettingsFile::path()}, &out) != 0) return "(jq failed)";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  size_t feedRequests() {
    size_t n = 0;
    // The comparison adds 0 or 1. Subtracting this count from the number of requests leaves those
    // for other paths, such as a package download.
    for (const auto& r : server.requests()) n += r.path == "/feed.xml";
    return n;
  }
  // One automatic run as the hub makes it.
  void autoRun() {
    vxupdate::auto_check(kCheckOwner);
    // The fetch belongs to a worker that reports back through the hub queue, so requests and
    // dialogs are looked at only once the queue has settled.
    ASSERT_TRUE(queue.settle());
  }

  // Declared first and so destroyed last, after the queue and the runner.
  LoopbackServer server;
  SigningKey key;
  HubQueue queue;
  RecordingRunner runner;
  // Seconds. The start value is recognisable when it turns up as the stored time of the last
  // check.
  int64_t now = 1'000'000;
};

TEST_F(UpdateCheck, NoFirstRunAnswerMeansNoRequest) {
  if (!pm::test::haveProgram("jq")) GTEST_SKIP() << "jq missing";
  // Rules out the first-launch rule, so the missing answer is what holds the check back.
  pm::SettingsFile::set(vxupdate::kLaunchedBeforeKey, vxjson::JsonValue::makeBool(true));
  autoRun();
  // The second run shows that the log line is written once and not at each attempt.
  autoRun();
  EXPECT_EQ(0u, server.requests().size());
  EXPECT_EQ("null", stored(vxupdate::kAutomaticChecksKey));
  EXPECT_EQ(1u, countInLog("] updater: automatic checks wait for the first-run answer\n"));
  // A manual check runs all the same.
  vxupdate::check_start(kCheckOwner, true);
  ASSERT_TRUE(queue.settle());
  EXPECT_EQ(1u, feedRequests());
  EXPECT_EQ(std::vector<std::string>{"You're up to date!"}, runner.messages());
}

TEST_F(UpdateCheck, FirstLaunchNeverChecksTheSecondDoes) {
  if (!pm::test::haveProgram("jq")) GTEST_SKIP() << "jq missing";
  setConsent();
  autoRun();
  // The first launch stores this mark and leaves the preference absent. The second launch finds
  // the mark, stores the default 1 and checks.
  EXPECT_EQ("true", stored(vxupdate::kLaunchedBeforeKey));
  EXPECT_EQ("null", stored(vxupdate::kAutomaticChecksKey));
  EXPECT_EQ(0u, feedRequests());
  autoRun();
  EXPECT_EQ("1", stored(vxupdate::kAutomaticChecksKey));
  EXPECT_EQ(1u, feedRequests());
  // The time is stored as a JSON string, hence the quotes inside the expected text.
  EXPECT_EQ("\"1000000\"", stored(vxupdate::kLastCheckKey));
  EXPECT_TRUE(runner.shown.empty()); // an automatic check finding nothing says nothing
}

TEST_F(UpdateCheck, AutomaticChecksPreferenceTable) {
  if (!pm::test::haveProgram("jq")) GTEST_SKIP() << "jq missing";
  setConsent();
  pm::SettingsFile::set(vxupdate::kLaunchedBeforeKey, vxjson::JsonValue::makeBool(true));
  // Fractions count as on when they truncate to 1, as 1.5 does, and stay as stored. The number 2
  // means off and also stays. A negative number or a string is replaced by 1, and the check runs.
  struct Case {
    vxjson::JsonValue value;
    bool checks;
    const char* storedAfter;
  } cases[] = {
      {vxjson::JsonValue::makeBool(false), false, "false"}, {vxjson::JsonValue::makeNumber(0), false, "0"},
      {vxjson::JsonValue::makeBool(true), true, "true"},    {vxjson::JsonValue::makeNumber(1), true, "1"},
      {vxjson::JsonValue::makeNumber(1.5), true, "1.5"},    {vxjson::JsonValue::makeNumber(2), false, "2"},
      {vxjson::JsonValue::makeNumber(-3), true, "1"},       {vxjson::JsonValue::makeString("yes"), true, "1"},
  };
  for (const Case& c : cases) {
    pm::SettingsFile::set(vxupdate::kAutomaticChecksKey, c.value);
    // The clock stands still between rows. With the time of the previous row's check left in
    // place, the next row would fall within the interval and ask for nothing.
    pm::SettingsFile::remove(vxupdate::kLastCheckKey);
    server.clearRequests();
    autoRun();
    EXPECT_EQ(c.checks ? 1u : 0u, feedRequests()) << c.storedAfter;
    EXPECT_EQ(c.storedAfter, stored(vxupdate::kAutomaticChecksKey));
  }
}

TEST_F(UpdateCheck, TenMinutesAfterAGoodCheckButAtOnceAfterAFailedOne) {
  setConsent();
  pm::SettingsFile::set(vxupdate::kLaunchedBeforeKey, vxjson::JsonValue::makeBool(true));
  const int64_t first = now;
  autoRun();
  ASSERT_EQ(1u, feedRequests());
  // One second short of the interval: 1,000,599 against a last check at 1,000,000, so no request
  // is made.
  now += vxupdate::kCheckInterval - 1;
  autoRun();
  EXPECT_EQ(1u, feedRequests());
  // Exactly 600 s after the good check, which is enough: the limit itself is included.
  now += 1;
  ASSERT_TRUE(server.answer("/feed.xml", LoopbackReply::text("busy", 503)));
  autoRun();
  EXPECT_EQ(2u, feedRequests());
  EXPECT_EQ(std::to_string(first),
            vxupdate::pref_string(vxupdate::kLastCheckKey)); // untouched by the failure
  now += 1;
  autoRun(); // the failure left the last good check more than 600 s behind
  EXPECT_EQ(3u, feedRequests());
  EXPECT_TRUE(runner.shown.empty()); // an automatic failure is silent
}

TEST_F(UpdateCheck, NoSplashStopsTheAutomaticCheckNotTheCleanUp) {
  // An empty value and "0" count as not set; other text, such as "yes", stops the automatic check.
  struct Case {
    const char* value;
    bool posts;
  } cases[] = {{"1", false}, {"yes", false}, {"0", true}, {"", true}};
  for (const Case& c : cases) {
    const std::string folder = vxupdate::updates_dir();
    std::filesystem::create_directories(folder);
    // A leftover package. startup deletes it in all four rows, whether or not a check is posted.
    ASSERT_TRUE(pm::test::writeFile(folder + "/update-5.zip", "old"));
    setenv("PM_NO_SPLASH", c.value, 1);
    vxupdate::startup(kCheckOwner);
    EXPECT_FALSE(std::filesystem::exists(folder + "/update-5.zip")) << c.value;
    bool posted = false;
    {
      // The queue is read under its lock because other threads may post to it. Clearing it drops
      // the posted work without running it and gives the next row an empty start.
      std::lock_guard<std::mutex> lock(queue.mutex);
      posted = !queue.posted.empty();
      queue.posted.clear();
    }
    EXPECT_EQ(c.posts, posted) << c.value;
  }
  // TearDown does not touch the environment, so the variable is removed here for suites that do
  // not clear it themselves.
  unsetenv("PM_NO_SPLASH");
}

TEST_F(UpdateCheck, ManualCheckIsAbsorbedByARunningAutomaticFetch) {
  // Setting the flag by hand freezes the moment between the start and the end of a fetch, which a
  // real thread would make a matter of timing.
  vxupdate::state().fetching = true; // an automatic fetch is on its way
  vxupdate::check_start(kCheckOwner, true);
  EXPECT_FALSE(vxupdate::state().worker.joinable());
  // The worker's body runs on the test's own thread with its manual flag false. The absorbed
  // request does not change that flag, so the result stays silent.
  vxupdate::feed_worker(kCheckOwner, false); // it ends, carrying its own flag
  ASSERT_TRUE(queue.settle());
  EXPECT_EQ(1u, feedRequests());
  EXPECT_TRUE(runner.shown.empty()); // no "You're up to date!"
}

TEST_F(UpdateCheck, FailedChecksShowTheirReasonOnlyWhenAsked) {
  struct Case {
    LoopbackReply reply;
    const char* detail;
  } cases[] = {
      {LoopbackReply::text("<rss><channel></channel></rss>"), "(the update feed could not be read)"},
      {LoopbackReply::text("gone", 404), "(HTTP 404)"},
  };
  for (const Case& c : cases) {
    // The runner collects dialogs across rows, and the size check below expects just this row's.
    runner.shown.clear();
    ASSERT_TRUE(server.answer("/feed.xml", c.reply));
    vxupdate::check_start(kCheckOwner, true);
    ASSERT_TRUE(queue.settle());
    ASSERT_EQ(1u, runner.shown.size());
    EXPECT_EQ("Update Error!", runner.shown[0].message);
    EXPECT_EQ(
        std::string("An error occurred while retrieving update information. Please try again later.\n\n") +
            c.detail,
        runner.shown[0].informative);
  }
}

TEST_F(UpdateCheck, OfferDeclinedIsLoggedAndAcceptedStartsTheDownload) {
  // The size is shown in binary units: 2,000,000 / 1,048,576 is 1.907, so the dialog says 1.9 MB.
  answerFeed({{"6", "27.0", server.url("/p.zip"), 2'000'000, "c2ln"}});
  runner.answer = [](const pm::ui::DialogSpec&) { return false; };
  vxupdate::check_start(kCheckOwner, true);
  ASSERT_TRUE(queue.settle());
  ASSERT_EQ(1u, runner.shown.size());
  EXPECT_EQ("A new version of Plovermark is available!", runner.shown[0].message);
  EXPECT_EQ("Plovermark 27.0 (build 6) is now available \xE2\x80\x94 you have 27.0 (build 5). Download size: "
            "1.9 MB.\n"
            "Would you like to install it now?",
            runner.shown[0].informative);
  EXPECT_EQ("Install Update", runner.shown[0].okTitle);
  EXPECT_TRUE(hasLine(logLines("updater.log"), "update 27.0 offered; Later"));
  // Declining the offer does not undo the check: its time is stored because the feed was read.
  EXPECT_EQ(std::to_string(now), vxupdate::pref_string(vxupdate::kLastCheckKey));
  EXPECT_EQ(0u, server.requests().size() - feedRequests()); // no package asked for
}

TEST_F(UpdateCheck, PackageManagedCopyIsToldAndDownloadsNothing) {
  vxupdate::set_package_managed_for_testing(1);
  answerFeed({{"6", "27.0", server.url("/p.zip"), 100, "c2ln"}});
  setConsent();
  pm::SettingsFile::set(vxupdate::kLaunchedBeforeKey, vxjson::JsonValue::makeBool(true));
  autoRun(); // automatic checks tell it too
  // The clock has not moved since the automatic check, so this also shows that the interval does
  // not hold back a manual one.
  vxupdate::check_start(kCheckOwner, true);
  ASSERT_TRUE(queue.settle());
  ASSERT_EQ(2u, runner.shown.size());
  for (const auto& spec : runner.shown) {
    EXPECT_EQ("A new version of Plovermark is available!", spec.message);
    EXPECT_NE(
        std::string::npos,
        spec.informative.find("\n\nThis copy of Plovermark was installed by the system's package manager, "
                              "which installs the new version."));
    // There is nothing to accept or postpone, so the dialog has no second button.
    EXPECT_TRUE(spec.cancelTitle.empty());
  }
  EXPECT_TRUE(hasLine(logLines("updater.log"),
                      "update available but this copy is managed by the system's package manager"));
  EXPECT_EQ(server.requests().size(), feedRequests());
}

TEST_F(UpdateCheck, WorkerThatCannotStartLeavesNoFlagBehind) {
  vxupdate::set_thread_start_fault([] { return true; });
  vxupdate::check_start(kCheckOwner, true);
  ASSERT_TRUE(queue.settle());
  // A flag left true would make later checks count as absorbed by a fetch that does not exist.
  EXPECT_FALSE(vxupdate::state().fetching);
  ASSERT_EQ(1u, runner.shown.size());
  EXPECT_NE(std::string::npos,
            runner.shown[0].informative.find("(the updater's worker could not be started)"));
  EXPECT_TRUE(hasLine(logLines("updater.log"), "the updater's worker could not be started"));

  // The fault lasts into the acceptance of an offer: staging ends as a failed download.
  vxupdate::set_thread_start_fault({});
  answerFeed({{"6", "27.0", server.url("/p.zip"), 100, "c2ln"}});
  runner.shown.clear();
  runner.answer = [](const pm::ui::DialogSpec& spec) {
    // The fault is set from inside the dialog because the feed fetch needs a working thread to get
    // as far as the offer.
    if (spec.okTitle == "Install Update") vxupdate::set_thread_start_fault([] { return true; });
    return true;
  };
  vxupdate::check_start(kCheckOwner, true);
  ASSERT_TRUE(queue.settle());
  EXPECT_FALSE(vxupdate::state().staging);
  EXPECT_EQ(nullptr, vxupdate::state().progress);
  ASSERT_EQ(2u, runner.shown.size());
  EXPECT_EQ("An error occurred while downloading the update. Please try again later.",
            runner.shown[1].message);
  EXPECT_EQ("(the updater's worker could not be started)", runner.shown[1].informative);
  // And once it can start again, checks work.
  vxupdate::set_thread_start_fault({});
  runner.answer = [](const pm::ui::DialogSpec&) { return false; };
  vxupdate::check_start(kCheckOwner, true);
  ASSERT_TRUE(queue.settle());
  // The first check failed before reaching the server, so the two requests are the offer's and
  // this last one.
  EXPECT_EQ(2u, feedRequests());
}

TEST_F(UpdateCheck, WhileStagingRunsChecksOnlyBringTheDownloadWindowForward) {
  vxupdate::State& s = vxupdate::state();
  s.staging = true;
  vxupdate::check_start(kCheckOwner, true);
  ASSERT_NE(nullptr, s.progress); // the window stands for the running download
  const auto panel = s.progress;
  // With the answer given and the launch mark set, the running download is what keeps auto_check
  // from fetching.
  setConsent();
  pm::SettingsFile::set(vxupdate::kLaunchedBeforeKey, vxjson::JsonValue::makeBool(true));
  vxupdate::auto_check(kCheckOwner);
  vxupdate::check_start(kCheckOwner, true);
  EXPECT_EQ(panel, s.progress);
  EXPECT_FALSE(s.fetching);
  EXPECT_FALSE(s.worker.joinable());
  EXPECT_EQ(0u, server.requests().size());
  // The state outlives this test; a later check would otherwise only show the download window.
  s.staging = false;
}

} // namespace
