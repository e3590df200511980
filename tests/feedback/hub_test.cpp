// SPDX-License-Identifier: GPL-3.0-or-later
// The feedback hub with a recording sender: whether sending is possible, submitting, files turned
// into attachments, results, notices and retries; the health tick against the loopback server.
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"
#include "win/feedback/attachments.h"
#include "win/feedback/feedback_window.h"
#include "win/feedback/hub.h"
#include "win/feedback/sender.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using pm::feedback::Attachment;
using pm::feedback::ResultKind;

// The wording is compared letter for letter, so a change to the hub's text has to be made here
// too.
const char* const kConsentText =
    "Plovermark sends nothing until you have answered the question about sending data in the welcome window.";

// One report as the hub handed it to the queue. The ts is the report's identity: its history entry
// carries the same value, and a result names it to find that entry.
struct Queued {
  double ts;
  std::string payload;
};

// Runs the hub with no sender behind it: reports and notices land in vectors the tests can read.
// Hub, preferences and environment are shared by the whole process, so the hub is reset both
// before and after each test, and each test starts with an endpoint set and the consent question
// answered.
class FeedbackHub : public testing::Test {
protected:
  void SetUp() override {
    unsetenv("PM_FEEDBACK_OFF");
    setenv("PM_FEEDBACK_ENDPOINT", "https://feedback.example.org", 1);
    pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, true);
    pm::feedback::resetHubForTesting();
    // Stands in for the sender's queue. Returning false, once a test clears accepting_, is how a
    // sender that is not running looks to the hub.
    pm::feedback::setReportQueueForTesting([this](double ts, const std::string& payload) {
      if (!accepting_) return false;
      queued_.push_back({ts, payload});
      return true;
    });
    // Kind and text are joined into one string, so a kind 0 notice reads "0 Thanks! Your feedback
    // was sent." in the expectations.
    pm::feedback::setNoticeSinkForTesting(
        [this](const std::string& text, int kind) { notices_.push_back(std::to_string(kind) + " " + text); });
    // Visibility is forced, not taken from a real window, because the hub gives notices only while
    // the window is hidden. TearDown passes nullopt to lift the override.
    pm::feedback::detail::setVisibleForTesting(false);
  }
  // Both recorders hold a pointer to this fixture, so they must be taken out before it is
  // destroyed.
  void TearDown() override {
    pm::feedback::setReportQueueForTesting({});
    pm::feedback::setNoticeSinkForTesting({});
    pm::feedback::detail::setVisibleForTesting(std::nullopt);
    pm::feedback::setHealthThreadFaultForTesting(false);
    pm::feedback::resetHubForTesting();
    unsetenv("PM_FEEDBACK_OFF");
    unsetenv("PM_FEEDBACK_ENDPOINT");
  }
  // A result as the sender posts it, then applied as the UI thread would.
  void result(double ts, ResultKind kind, const std::string& message = {}) {
    // handleResult wants the number under which the result was posted, so the next free one is
    // read first, under the sender's lock, and the post then takes it. This holds only while
    // nothing else posts between the two steps.
    uint32_t sequence = 0;
    {
      std::lock_guard<std::mutex> hold(pm::feedback::sender().lock);
      sequence = pm::feedback::sender().nextSequence;
    }
    pm::feedback::postResult(pm::feedback::sender(), ts, kind, message);
    pm::feedback::handleResult(sequence);
  }
  bool accepting_ = true;
  std::vector<Queued> queued_;
  std::vector<std::string> notices_;
};

// An adapter like the program's, to see the shell's forwarder give the same answer.
struct HubAsService : pm::services::Feedback {
  bool canSend(std::string* reason) override { return pm::feedback::canSendFeedback(reason); }
};

// Fixes which reason wins when several apply. PM_FEEDBACK_OFF comes first, ahead of both a missing
// endpoint (row four) and an unanswered consent question (row six). No row combines a missing
// endpoint with missing consent, so the order of those two is not pinned down.
TEST_F(FeedbackHub, WhetherSendingIsPossible) {
  HubAsService service;
  // The service is a local of this test, so it has to be uninstalled again before the test
  // returns.
  pm::services::install(&service);
  const struct {
    const char* off;      // PM_FEEDBACK_OFF, null for unset
    const char* endpoint; // PM_FEEDBACK_ENDPOINT, null for unset
    bool consent;
    bool can;
    const char* reason;
  } cases[] = {
      {nullptr, "https://feedback.example.org", true, true, ""},
      {"1", "https://feedback.example.org", true, false,
       "Sending feedback is turned off (PM_FEEDBACK_OFF=1)."},
      {nullptr, nullptr, true, false,
       "This copy of Plovermark was built without a feedback key, so it cannot send reports."},
      {"1", nullptr, true, false, "Sending feedback is turned off (PM_FEEDBACK_OFF=1)."},
      {nullptr, "https://feedback.example.org", false, false, kConsentText},
      {"1", "https://feedback.example.org", false, false,
       "Sending feedback is turned off (PM_FEEDBACK_OFF=1)."},
  };
  for (const auto& c : cases) {
    // Every row sets or unsets both variables, so nothing carries over from the row before.
    c.off ? setenv("PM_FEEDBACK_OFF", c.off, 1) : unsetenv("PM_FEEDBACK_OFF");
    c.endpoint ? setenv("PM_FEEDBACK_ENDPOINT", c.endpoint, 1) : unsetenv("PM_FEEDBACK_ENDPOINT");
    pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, c.consent);
    // The stale text shows that a positive answer clears the reason: the first row expects an
    // empty string, not the old content.
    std::string reason = "stale", forwarded = "stale", error;
    EXPECT_EQ(c.can, pm::feedback::canSendFeedback(&reason)) << c.reason;
    EXPECT_EQ(c.reason, reason);
    EXPECT_EQ(c.can, pm::feedback::sendingEnabled(&forwarded));
    EXPECT_EQ(c.reason, forwarded);
    // Refused submissions put nothing in the outbox and add no history entry.
    EXPECT_EQ(c.can, pm::feedback::submit("hello", {}, &error));
    // After an accepted submission the content of error is not checked.
    if (!c.can) {
      EXPECT_EQ(c.reason, error);
    }
  }
  // The cast tells install which kind of service is being removed; a bare nullptr carries no such
  // type.
  pm::services::install(static_cast<pm::services::Feedback*>(nullptr));
  // Six submissions were tried and only the first row allows sending, hence one report and one
  // entry.
  EXPECT_EQ(1u, queued_.size());
  EXPECT_EQ(1u, pm::feedback::chatHistory().size());
}

// Follows one report into the queue's JSON and into the history, then shows that neither refusal,
// too many attachments or a queue that says no, leaves an entry behind.
TEST_F(FeedbackHub, SubmittingQueuesTheReportAndRecordsIt) {
  const std::vector<Attachment> shots{{"a.png", "image/png", "PNGDATA"}};
  std::string error;
  ASSERT_TRUE(pm::feedback::submit("the grid jumps", shots, &error)) << error;
  ASSERT_EQ(1u, queued_.size());
  vxjson::JsonValue report;
  ASSERT_TRUE(vxjson::parse(queued_[0].payload, &report));
  EXPECT_EQ("the grid jumps", report.getString("message"));
  ASSERT_NE(nullptr, report.find("context"));
  EXPECT_EQ("palette", report.find("context")->getString("source"));
  const auto& entries = pm::feedback::chatHistory();
  ASSERT_EQ(1u, entries.size());
  // In order: text, number of images, ok, ts, error, queued. An ok of -1 means no result has come
  // yet; a result makes it 1 for delivered or 0 for refused.
  EXPECT_EQ((pm::feedback::ChatEntry{"the grid jumps", 1, -1, queued_[0].ts, "", true}), entries[0]);
  // A check that fails and a sender that is not running change nothing but the stamp.
  EXPECT_FALSE(pm::feedback::submit("x", std::vector<Attachment>(7, shots[0]), &error));
  // Seven attachments are one over the limit, and the whole submission is refused instead of being
  // cut to six.
  EXPECT_EQ("Up to 6 screenshots per report \xE2\x80\x94 nothing was added.", error);
  accepting_ = false;
  // The queue is given the ts, so the stamp must be drawn before the queue can refuse. A refused
  // stamp is used up, and the next report gets a later one.
  const double before = pm::feedback::hubState().lastTimestamp;
  EXPECT_FALSE(pm::feedback::submit("y", {}, &error));
  EXPECT_EQ("The feedback sender is not running.", error);
  EXPECT_GT(pm::feedback::hubState().lastTimestamp, before);
  EXPECT_EQ(1u, pm::feedback::chatHistory().size());
}

TEST_F(FeedbackHub, FilesBecomeAttachments) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  const std::string dir = pm::test::makeTempDir("files");
  std::vector<std::string> pictures;
  // Eight files against a limit of six. The bytes are no real PNG and are still accepted, so these
  // small files need not be valid pictures.
  for (int i = 1; i <= 8; ++i) {
    pictures.push_back(dir + "/p" + std::to_string(i) + ".png");
    ASSERT_TRUE(pm::test::writeFile(pictures.back(), "png bytes"));
  }
  std::vector<Attachment> list;
  std::string error;
  pm::feedback::addFiles(pictures, list, &error);
  EXPECT_EQ(6u, list.size());
  // Both p7 and p8 are turned away, but only the last one is named: error holds a single message.
  EXPECT_EQ("Only 6 attachments per message \xE2\x80\x94 \xE2\x80\x9Cp8.png\xE2\x80\x9D was not added.",
            error);

  // A JPEG over 5 MiB (noise at full quality) is sent as a PNG that fits.
  std::string out;
  ASSERT_EQ(0, pm::test::run({"convert", "-size", "1800x1400", "xc:", "+noise", "Random", "-quality", "100",
                              dir + "/big.jpg"},
                             &out))
      << out;
  // Guards the premise of the big.jpg row. At 1800 by 1400, or 2,520,000 pixels, the file must
  // take more than two bytes per pixel to pass 5 MiB, which is why it is noise at full quality.
  ASSERT_GT(pm::test::readFile(dir + "/big.jpg").size(), pm::feedback::kPictureLimit);
  ASSERT_TRUE(pm::test::writeFile(dir + "/clip.mov", "moov"));
  ASSERT_TRUE(pm::test::writeFile(dir + "/broken.tif", "II*\0 not really"));
  ASSERT_TRUE(pm::test::writeFile(dir + "/notes.pdf", "%PDF-1.4\n" + std::string(2000000, 'p')));
  // In the clip.mov row the opening quote mark is a literal of its own, because the c that follows
  // is a hex digit and would be read as part of the \x9C escape.
  const struct {
    const char* name;
    const char* error; // "" when error stays as it was
    const char* attached;
  } cases[] = {
      {"clip.mov",
       "\xE2\x80\x9C"
       "clip.mov\xE2\x80\x9D was not added: only MP4 or WebM videos under 8.4 MB can be sent from "
       "Plovermark for Linux.",
       nullptr},
      {"big.jpg", "", "big.jpg.png"},
      {"broken.tif", "broken.tif: is not an image Plovermark can open", nullptr},
      {"notes.pdf", "notes.pdf: original sent zipped as \xE2\x80\x9Cnotes.pdf.zip\xE2\x80\x9D (",
       "notes.pdf.zip"},
  };
  for (const auto& c : cases) {
    list.clear();
    // Success leaves error as it was, unlike canSendFeedback, which empties the reason. The marker
    // makes that visible.
    error = "untouched";
    pm::feedback::addFiles({dir + "/" + c.name}, list, &error);
    // Only the start is compared, since the notes.pdf message goes on after the bracket. That row
    // also shows that error can be filled although the file was attached.
    if (*c.error)
      EXPECT_EQ(0u, error.find(c.error)) << error;
    else
      EXPECT_EQ("untouched", error);
    ASSERT_EQ(c.attached ? 1u : 0u, list.size()) << c.name;
    if (c.attached) {
      EXPECT_EQ(c.attached, list[0].name);
      // This holds for the zip as well: notes.pdf.zip is expected to carry image/png.
      EXPECT_EQ("image/png", list[0].mime);
      EXPECT_LE(list[0].data.size(), pm::feedback::kPictureLimit);
    }
  }
}

// A notice needs both a hidden window and a final result. A kept report is still waiting to be
// sent, so it stays queued with ok at -1 and gives no notice even when the window is hidden.
TEST_F(FeedbackHub, ResultsUpdateTheHistoryAndTellTheUser) {
  const struct {
    bool visible;
    ResultKind kind;
    const char* message;
    int ok;
    bool queued;
    const char* notice; // null: none
  } cases[] = {
      {false, ResultKind::delivered, "", 1, false, "0 Thanks! Your feedback was sent."},
      {true, ResultKind::delivered, "", 1, false, nullptr},
      {false, ResultKind::refused, "the server rejected the report (HTTP 400)", 0, false,
       "1 Your feedback could not be sent: the server rejected the report (HTTP 400). Open Help > Feedback "
       "Chat to "
       "retry."},
      {true, ResultKind::refused, "x", 0, false, nullptr},
      {false, ResultKind::kept, "network error \xE2\x80\x94 timeout", -1, true, nullptr},
  };
  for (const auto& c : cases) {
    notices_.clear();
    pm::feedback::detail::setVisibleForTesting(c.visible);
    ASSERT_TRUE(pm::feedback::submit("m", {}));
    const double ts = queued_.back().ts;
    // Read after submit, so that the step of exactly one checked below belongs to the result
    // alone.
    const int32_t revision = pm::feedback::chatHistoryRevision();
    result(ts, c.kind, c.message);
    const pm::feedback::ChatEntry& entry = pm::feedback::chatHistory().back();
    EXPECT_EQ(c.ok, entry.ok);
    EXPECT_EQ(c.queued, entry.queued);
    EXPECT_EQ(c.kind == ResultKind::delivered ? "" : c.message, entry.err);
    EXPECT_EQ(revision + 1, pm::feedback::chatHistoryRevision());
    // The full message is retained until it is delivered, because a retry needs its text and
    // attachments.
    EXPECT_EQ(c.kind != ResultKind::delivered, pm::feedback::hubState().retained.count(ts) == 1);
    EXPECT_EQ(c.notice ? std::vector<std::string>{c.notice} : std::vector<std::string>{}, notices_);
  }
  // A report of no entry (a crash, an earlier run) is only logged; one taken twice does nothing.
  const size_t entries = pm::feedback::chatHistory().size();
  // No entry has the ts 12345, so this result leaves only the log line looked for below. The
  // number 999999 was never posted, so handling it finds nothing.
  result(12345, ResultKind::delivered);
  pm::feedback::handleResult(999999);
  EXPECT_EQ(entries, pm::feedback::chatHistory().size());
  EXPECT_NE(std::string::npos,
            pm::test::readFile(pm::log::filePath()).find("feedback: a queued report was delivered"));
}

TEST_F(FeedbackHub, RetryBeforeAndAfterARestart) {
  ASSERT_TRUE(pm::feedback::submit("keep", {}));
  ASSERT_TRUE(pm::feedback::submit("fails", {{"s.png", "image/png", "P"}}));
  const double failed = queued_.back().ts;
  // Zero means there is nothing to retry: both messages still wait for their result, and only a
  // refusal makes one retryable.
  EXPECT_EQ(0, pm::feedback::latestRetryable());
  result(failed, ResultKind::refused, "the server rejected the report (HTTP 400)");
  EXPECT_EQ(failed, pm::feedback::latestRetryable());
  std::string error;
  ASSERT_TRUE(pm::feedback::retry(failed, &error)) << error;
  // Two submissions and one retry make three reports, but the history stays at two entries: the
  // retried one is updated with the new ts, so the second sending's result can find it.
  ASSERT_EQ(3u, queued_.size());
  const auto& entries = pm::feedback::chatHistory();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("keep", entries[0].text);
  EXPECT_EQ("fails", entries[1].text);
  EXPECT_EQ(queued_.back().ts, entries[1].ts);
  EXPECT_EQ(1, entries[1].imageCount);
  EXPECT_GT(entries[1].ts, failed);
  // The copy sent again carries the attachment.
  EXPECT_NE(std::string::npos, queued_.back().payload.find("s.png"));

  // It fails again, and the program is started anew: the history remains, the message does not.
  const double again = entries[1].ts;
  result(again, ResultKind::refused, "x");
  // The history is kept in the settings and survives the reset, while retained messages live only
  // in the hub. The entry therefore still shows ok 0, yet latestRetryable gives 0 and retry
  // refuses.
  pm::SettingsFile::instance().flush();
  pm::feedback::resetHubForTesting();
  ASSERT_EQ(2u, pm::feedback::chatHistory().size());
  EXPECT_EQ(0, pm::feedback::chatHistory()[1].ok);
  EXPECT_EQ(0, pm::feedback::latestRetryable());
  EXPECT_FALSE(pm::feedback::retry(again, &error));
  EXPECT_EQ("That message is no longer in memory: write it again.", error);
  EXPECT_EQ(2u, pm::feedback::chatHistory().size());
}

// Adds a local server that answers /health. The base SetUp must run first, as it sets its own
// endpoint, which the server's address then replaces.
class FeedbackHubHealth : public FeedbackHub {
protected:
  void SetUp() override {
    FeedbackHub::SetUp();
    unsetenv("PM_NETWORK_OFF");
    server_.answer("/health", pm::test::LoopbackReply::text("{\"ok\":true}"));
    setenv("PM_FEEDBACK_ENDPOINT", server_.url("").c_str(), 1);
  }
  size_t healthRequests() {
    size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path == "/health";
    return n;
  }
  pm::test::LoopbackServer server_;
};

// A check needs the consent question answered and the diagnostic setting not false; an unset
// setting counts as allowed.
TEST_F(FeedbackHubHealth, TheTickAsksOnlyWhatTheUserAllowed) {
  const struct {
    bool consent;
    const char* diagnostic; // "QWYNSendDiagnosticLogs", null: unset
    bool asks;
  } cases[] = {{true, "false", false}, {false, nullptr, false}, {true, "true", true}, {true, nullptr, true}};
  // A running total, because the server keeps the requests of earlier rows: it goes 0, 0, 1, 2.
  size_t expected = 0;
  for (const auto& c : cases) {
    pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, c.consent);
    if (c.diagnostic)
      pm::SettingsFile::set("QWYNSendDiagnosticLogs",
                            vxjson::JsonValue::fromBool(std::string(c.diagnostic) == "true"));
    else
      pm::SettingsFile::remove("QWYNSendDiagnosticLogs");
    // The tick decides at once: it starts a check, which asks the server, or none.
    const int started = pm::feedback::healthChecksStartedForTesting();
    pm::feedback::healthTick();
    EXPECT_EQ(pm::feedback::healthChecksStartedForTesting() - started, c.asks ? 1 : 0)
        << c.consent << " " << (c.diagnostic ? c.diagnostic : "unset");
    expected += c.asks;
    // The check runs on its own thread, so its request may arrive after healthTick returns. Rows
    // that start no check have nothing to wait for.
    if (c.asks) EXPECT_TRUE(server_.waitForRequests(expected));
    EXPECT_EQ(expected, healthRequests()) << c.consent << " " << (c.diagnostic ? c.diagnostic : "unset");
  }
}

// A thread that fails to start must not end the program, fill the log or block later checks: two
// failing ticks log one line, and the first tick after the fault is lifted asks the server.
TEST_F(FeedbackHubHealth, AThreadThatCannotStartSkipsTheTick) {
  pm::feedback::setHealthThreadFaultForTesting(true);
  const int started = pm::feedback::healthChecksStartedForTesting();
  pm::feedback::healthTick();
  pm::feedback::healthTick();
  EXPECT_EQ(pm::feedback::healthChecksStartedForTesting(), started) << "no check was started";
  EXPECT_EQ(0u, healthRequests());
  const std::string log = pm::test::readFile(pm::log::filePath());
  const std::string line = "feedback: the health check could not be started";
  ASSERT_NE(std::string::npos, log.find(line));
  // Searches again from one character past the first hit, so a second copy of the line would be
  // found.
  EXPECT_EQ(std::string::npos, log.find(line, log.find(line) + 1)) << "logged once";
  pm::feedback::setHealthThreadFaultForTesting(false);
  pm::feedback::healthTick();
  EXPECT_TRUE(server_.waitForRequests(1));
  EXPECT_EQ(1u, healthRequests());
}

} // namespace
