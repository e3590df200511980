// SPDX-License-Identifier: GPL-3.0-or-later
// The sender thread against the loopback server: passes, back-off delays (recorded, never
// waited for), the order of the outbox, results and the first-run answer.
#include "foundation/atomic_write.h"
#include "foundation/settings_file.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"
#include "win/feedback/outbox.h"
#include "win/feedback/sender.h"
#include "win/shell/preferences.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the sender told, and the delays it asked to wait.
struct Recorder {
  // Guards the two lists, which the sender thread fills while the test reads them. The tests read
  // them without it only after stopSender has joined the thread.
  std::mutex lock;
  std::condition_variable changed;
  // Sequence number and kind, in order of arrival. The sequence is the key for takeResult and
  // differs from the id given to queueReport.
  std::vector<std::pair<uint32_t, pm::feedback::ResultKind>> results;
  std::vector<int> delays;
  // Delays answered at once as if they had passed; later waits hold until woken.
  size_t passingDelays = 0;

  // The check runs with the lock held, so it may read the lists directly but must not lock again.
  // There is no time limit: the call returns only once the check holds.
  template <class Check> bool waitUntil(Check check) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return check(); });
    return true;
  }
};

class FeedbackSender : public testing::Test {
protected:
  void SetUp() override {
    pm::test::allowLoopbackNetwork();
    ASSERT_TRUE(server.running()) << server.error();
    // Has to be set before a sender starts, since startSender refuses to run without an endpoint.
    setenv("PM_FEEDBACK_ENDPOINT", server.url("").c_str(), 1);
    unsetenv("PM_FEEDBACK_OFF");
    pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, true);
    folder = pm::test::makeTempDir("outbox");
  }
  void TearDown() override { unsetenv("PM_FEEDBACK_ENDPOINT"); }

  // A sender whose waits are recorded; started when asked.
  std::unique_ptr<pm::feedback::SenderState> makeSender(Recorder& r, bool start = true) {
    auto state = std::make_unique<pm::feedback::SenderState>(folder);
    // The owning pointer is moved out to the caller, so the callbacks keep the plain address of
    // the object, which does not change. They also refer to the recorder, which the tests
    // therefore declare before the sender so that it is destroyed after it.
    pm::feedback::SenderState* s = state.get();
    // Takes the place of the real back-off wait. It is entered with the sender's own lock held,
    // which the wait at the end releases while it sleeps.
    s->waitFor = [&r, s](std::unique_lock<std::mutex>& hold, int seconds) {
      bool pass = false;
      {
        std::lock_guard<std::mutex> record(r.lock);
        r.delays.push_back(seconds);
        // Compared after the delay was added: with passingDelays at 6, the first six waits return
        // at once and the seventh holds. With 0, every wait holds.
        pass = r.delays.size() <= r.passingDelays;
      }
      r.changed.notify_all();
      // The condition is checked before sleeping, so a wake-up that came earlier is not lost, and
      // a spurious one does not start a pass.
      if (!pass) s->signal.wait(hold, [s] { return s->wake || s->stopping; });
    };
    if (start) {
      EXPECT_TRUE(pm::feedback::startSender(*s, [&r](uint32_t sequence, pm::feedback::ResultKind kind) {
        {
          std::lock_guard<std::mutex> hold(r.lock);
          r.results.emplace_back(sequence, kind);
        }
        r.changed.notify_all();
      }));
    }
    return state;
  }

  // The bodies posted to the report path, in the order the server received them.
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const auto& request : server.requests())
      if (request.path == "/report") out.push_back(request.body);
    return out;
  }

  pm::test::LoopbackServer server;
  std::string folder;
};

TEST_F(FeedbackSender, FailedPassesWaitLongerEachTimeUpToFiveMinutes) {
  server.answer("/report", pm::test::LoopbackReply::text("", 503));
  Recorder r;
  // Six waits pass at once and the seventh holds, so the list stops at exactly seven entries and
  // can be compared as a whole.
  r.passingDelays = 6;
  auto state = makeSender(r);
  ASSERT_TRUE(pm::feedback::queueReport(*state, 1, "{\"n\":1}"));
  ASSERT_TRUE(r.waitUntil([&] { return r.delays.size() >= 7; }));
  pm::feedback::stopSender(*state);
  // The delay doubles up to 120 seconds, then goes to 300 and stays there.
  EXPECT_EQ((std::vector<int>{15, 30, 60, 120, 300, 300, 300}), r.delays);
  // The report stayed in the outbox through every failed pass.
  EXPECT_EQ(1u, pm::feedback::listOutbox(folder).size());
  pm::feedback::SenderResult result;
  ASSERT_TRUE(pm::feedback::takeResult(*state, r.results.front().first, &result));
  EXPECT_EQ(pm::feedback::ResultKind::kept, result.kind);
  // The id is the one handed to queueReport, while the lookup above used the sequence number.
  EXPECT_EQ(1, result.id);
  EXPECT_NE(std::string::npos, result.message.find("HTTP 503"));
}

TEST_F(FeedbackSender, AKickDuringAWaitStartsAPassAtOnceWithoutResettingTheDelay) {
  server.answer("/report", pm::test::LoopbackReply::text("", 503));
  Recorder r;
  auto state = makeSender(r);
  ASSERT_TRUE(pm::feedback::queueReport(*state, 1, "{}"));
  ASSERT_TRUE(r.waitUntil([&] { return r.delays.size() == 1; }));
  // No delay passes by itself in this test, so each further pass must come from a wake-up: first
  // this kick, then the second report.
  pm::feedback::kickSender(*state);
  ASSERT_TRUE(r.waitUntil([&] { return r.delays.size() == 2; }));
  ASSERT_TRUE(pm::feedback::queueReport(*state, 2, "{}"));
  ASSERT_TRUE(r.waitUntil([&] { return r.delays.size() == 3; }));
  pm::feedback::stopSender(*state);
  EXPECT_EQ((std::vector<int>{15, 30, 60}), r.delays);
  // Three passes with one post each. The second report was queued before the third pass, but that
  // pass ended at the first report's 503.
  EXPECT_EQ(3u, bodies().size());
}

// A report handed in just as a pass begins is that pass's: its wake-up must not start a second
// pass at once after the first failed (the thread would post it twice before any delay).
TEST_F(FeedbackSender, APassSpendsTheWakeUpOfTheReportsItTakes) {
  server.answer("/report", pm::test::LoopbackReply::text("", 503));
  Recorder r;
  // Not started, so the pass runs on the test's own thread and no other thread can use up the
  // wake-up first.
  auto state = makeSender(r, false);
  {
    // Puts the report in by hand, because queueReport turns reports away while the sender is not
    // running.
    std::lock_guard<std::mutex> hold(state->lock);
    state->pending.push_back({1, "{}"});
    state->wake = true;
  }
  bool retry = false;
  pm::feedback::sendPass(*state, &retry);
  EXPECT_TRUE(retry);
  EXPECT_EQ(1u, bodies().size());
  std::lock_guard<std::mutex> hold(state->lock);
  EXPECT_FALSE(state->wake);
}

TEST_F(FeedbackSender, ARetryableAnswerEndsThePassAndARefusalGoesOn) {
  // Written straight into the outbox before the sender starts, like files left by an earlier run.
  // The stamps 100 and 200 fix their order.
  ASSERT_TRUE(pm::feedback::enqueue(folder, 1, 100, "{\"n\":1}", "00000001"));
  ASSERT_TRUE(pm::feedback::enqueue(folder, 2, 200, "{\"n\":2}", "00000002"));
  server.answer("/report", pm::test::LoopbackReply::text("", 503));
  Recorder r;
  auto state = makeSender(r);
  ASSERT_TRUE(r.waitUntil([&] { return r.delays.size() == 1; }));
  // The first file answered 503: the second was not tried.
  EXPECT_EQ(std::vector<std::string>{"{\"n\":1}"}, bodies());
  EXPECT_EQ(2u, pm::feedback::listOutbox(folder).size());

  // Forgets the first pass, so the bodies compared below belong to the second pass alone.
  server.clearRequests();
  server.answer("/report", pm::test::LoopbackReply::text("{\"ok\":false,\"error\":\"bad payload\"}", 400));
  pm::feedback::kickSender(*state);
  // One kept result from the first pass and two refusals from the second make three, so index 2
  // below is the second file's.
  ASSERT_TRUE(r.waitUntil([&] { return r.results.size() == 3; }));
  pm::feedback::stopSender(*state);
  // Refused files are deleted and the pass goes on with the next.
  EXPECT_EQ((std::vector<std::string>{"{\"n\":1}", "{\"n\":2}"}), bodies());
  EXPECT_TRUE(pm::feedback::listOutbox(folder).empty());
  pm::feedback::SenderResult result;
  ASSERT_TRUE(pm::feedback::takeResult(*state, r.results[2].first, &result));
  EXPECT_EQ(pm::feedback::ResultKind::refused, result.kind);
  EXPECT_EQ(2, result.id);
  EXPECT_EQ("the server rejected the report (HTTP 400) \xE2\x80\x94 bad payload", result.message);
  // A refusal is no failure: the thread sleeps until woken.
  EXPECT_EQ(1u, r.delays.size());
}

TEST_F(FeedbackSender, AnEarlierRunsFilesGoFirstAndDeliveredOnesAreDeleted) {
  ASSERT_TRUE(pm::feedback::enqueue(folder, 5, 1000, "{\"earlier\":true}", "0000000A"));
  // Its low stamp puts this file ahead of the good one, so the pass has to get past it before it
  // can send anything.
  ASSERT_TRUE(pm::test::writeFile(folder + "/000000000000001-9-00000000.json", "not json"));
  server.answer("/report", pm::test::LoopbackReply::text("{\"ok\":true}"));
  Recorder r;
  auto state = makeSender(r, false);
  ASSERT_TRUE(pm::feedback::startSender(*state, [&r](uint32_t sequence, pm::feedback::ResultKind kind) {
    {
      std::lock_guard<std::mutex> hold(r.lock);
      r.results.emplace_back(sequence, kind);
    }
    r.changed.notify_all();
  }));
  // Starting again changes nothing.
  EXPECT_TRUE(pm::feedback::startSender(*state, nullptr));
  ASSERT_TRUE(pm::feedback::queueReport(*state, 7, "{\"later\":true}"));
  ASSERT_TRUE(r.waitUntil([&] { return r.results.size() == 2; }));
  pm::feedback::stopSender(*state);
  const std::vector<std::string> sent = bodies();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ("{\"earlier\":true}", sent.front());
  EXPECT_EQ("{\"later\":true}", sent.back());
  EXPECT_TRUE(pm::feedback::listOutbox(folder).empty()); // the unreadable file went unsent
  for (const auto& [sequence, kind] : r.results) EXPECT_EQ(pm::feedback::ResultKind::delivered, kind);
}

TEST_F(FeedbackSender, NothingIsUploadedBeforeTheFirstRunAnswer) {
  // Takes back the answer that SetUp gave. The sender still starts and accepts reports, but
  // uploads nothing.
  pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, false);
  server.answer("/report", pm::test::LoopbackReply::text("{}"));
  ASSERT_TRUE(pm::feedback::enqueue(folder, 1, 100, "{\"n\":1}", "00000001"));
  {
    Recorder r;
    auto state = makeSender(r);
    ASSERT_TRUE(pm::feedback::queueReport(*state, 2, "{\"n\":2}"));
    // The handed-in report still reaches the outbox, where it waits.
    ASSERT_TRUE(pm::test::eventually([&] { return pm::feedback::listOutbox(folder).size() >= 2; }, 50ms));
    // Stopped before the requests are checked, so no upload can begin afterwards. The block then
    // destroys this sender before another one uses the same folder.
    pm::feedback::stopSender(*state);
    EXPECT_EQ(2u, pm::feedback::listOutbox(folder).size());
    EXPECT_TRUE(bodies().empty());
  }
  pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, true);
  Recorder r;
  auto state = makeSender(r);
  ASSERT_TRUE(r.waitUntil([&] { return r.results.size() == 2; }));
  // Both reports go out in stamp order once the answer is there, although a different sender had
  // saved them.
  EXPECT_EQ((std::vector<std::string>{"{\"n\":1}", "{\"n\":2}"}), bodies());
}

TEST_F(FeedbackSender, AReportThatCannotBeSavedIsKeptOnceAndNotRetried) {
  // Only the write step fails, as on a full disk. Returning 0 lets the other steps go ahead.
  static int (*hook)(pm::AtomicWriteStep, std::size_t*) = [](pm::AtomicWriteStep step, std::size_t*) {
    return step == pm::AtomicWriteStep::Write ? ENOSPC : 0;
  };
  // Installed before the sender starts, so its first save already meets the fault. It is cleared
  // once the result has arrived.
  pm::setAtomicWriteFaultHook(hook);
  Recorder r;
  auto state = makeSender(r);
  ASSERT_TRUE(pm::feedback::queueReport(*state, 3, "{}"));
  ASSERT_TRUE(r.waitUntil([&] { return r.results.size() == 1; }));
  pm::setAtomicWriteFaultHook(nullptr);
  pm::feedback::stopSender(*state);
  pm::feedback::SenderResult result;
  ASSERT_TRUE(pm::feedback::takeResult(*state, r.results[0].first, &result));
  EXPECT_EQ(pm::feedback::ResultKind::kept, result.kind);
  EXPECT_EQ("could not be saved to disk", result.message);
  // Not even a partly written temporary file may be left in the folder.
  EXPECT_TRUE(pm::test::namesIn(folder).empty());
  EXPECT_TRUE(bodies().empty());
  // A failed save is not a failed upload, so it starts no back-off wait.
  EXPECT_TRUE(r.delays.empty());
}

TEST_F(FeedbackSender, StoppingCutsAnUploadShortAndKeepsItsEntry) {
  pm::test::LoopbackReply silent;
  silent.noAnswer = true;
  server.answer("/report", silent);
  Recorder r;
  auto state = makeSender(r);
  ASSERT_TRUE(pm::feedback::queueReport(*state, 4, "{\"n\":4}"));
  // The stop must come while the upload is under way, so the test first waits until the server has
  // the request.
  ASSERT_TRUE(server.waitForRequests(1));
  // The upload would wait for its 75-second limit; the stop ends it and joins the thread.
  pm::feedback::stopSender(*state);
  EXPECT_EQ(1u, pm::feedback::listOutbox(folder).size());
  // An upload cut short posts no result. Its file stays in the outbox for a later sender.
  EXPECT_TRUE(r.results.empty());
}

TEST_F(FeedbackSender, UncollectedResultsKeepTheNewest64) {
  pm::feedback::SenderState state(folder);
  // The results get the sequence numbers 1 to 65. With room for 64, the oldest, number 1, is
  // dropped.
  for (int i = 1; i <= 65; ++i) pm::feedback::postResult(state, i, pm::feedback::ResultKind::delivered, {});
  pm::feedback::SenderResult result;
  EXPECT_FALSE(pm::feedback::takeResult(state, 1, &result));
  ASSERT_TRUE(pm::feedback::takeResult(state, 2, &result));
  EXPECT_EQ(2, result.id);
  // Taking a result removes it, so the same sequence cannot be collected twice.
  EXPECT_FALSE(pm::feedback::takeResult(state, 2, &result));
  ASSERT_TRUE(pm::feedback::takeResult(state, 65, &result));
  EXPECT_EQ(65, result.id);
  // A sender that is not running takes no report.
  EXPECT_FALSE(pm::feedback::queueReport(state, 1, "{}"));
  EXPECT_FALSE(pm::feedback::isSenderRunning(state));
  // With no endpoint the start fails and leaves the sender stopped. TearDown removes the variable
  // again, which does no harm.
  unsetenv("PM_FEEDBACK_ENDPOINT");
  EXPECT_FALSE(pm::feedback::startSender(state, nullptr));
  EXPECT_FALSE(pm::feedback::isSenderRunning(state));
  // The argument counts up from 0 for the first delay. From 4 on the result stays at 300, and 9
  // checks a value well past the last step.
  EXPECT_EQ((std::vector<int>{15, 30, 60, 120, 300, 300}),
            (std::vector<int>{pm::feedback::retryDelaySeconds(0), pm::feedback::retryDelaySeconds(1),
                              pm::feedback::retryDelaySeconds(2), pm::feedback::retryDelaySeconds(3),
                              pm::feedback::retryDelaySeconds(4), pm::feedback::retryDelaySeconds(9)}));
}

} // namespace
