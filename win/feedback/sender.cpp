// SPDX-License-Identifier: GPL-3.0-or-later
// The feedback sender thread, its queue, results and passes.
#include "win/feedback/sender.h"

#include "foundation/log.h"
#include "foundation/signal_stack.h"
#include "win/feedback/outbox.h"
#include "win/feedback/report.h"
#include "win/feedback/transport.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

namespace pm::feedback {

namespace {

// Moves reports through three stores: the pending queue in memory, the outbox on disk and the
// results map. queueReport and kickSender raise the wake flag and signal; senderLoop sleeps until
// then and runs sendPass, which writes the queue to disk, uploads the entries in turn and records
// outcomes through postResult. The hub fetches an outcome by its number with takeResult. The wake
// and stopping flags change under the lock that the waits use, so no wake-up is lost between test
// and sleep.
constexpr int kMaxCountedFailures = 5;

// The deadline is fixed once on the steady clock, so neither a spurious wake-up nor a changed wall
// clock lengthens the delay.
void waitWithDeadline(SenderState& state, std::unique_lock<std::mutex>& hold, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  state.signal.wait_until(hold, deadline, [&] { return state.wake || state.stopping; });
}

} // namespace

SenderState::SenderState(std::string folder) : outboxFolder(std::move(folder)) {
  waitFor = [this](std::unique_lock<std::mutex>& hold, int seconds) {
    waitWithDeadline(*this, hold, seconds);
  };
}

// Destroying a std::thread that is still joinable terminates the process, so the thread is joined
// first.
SenderState::~SenderState() {
  stopSender(*this);
}

SenderState& sender() {
  static auto* state = new SenderState(outboxFolder());
  return *state;
}

int retryDelaySeconds(int n) {
  static constexpr int kDelays[] = {15, 30, 60, 120, 300};
  return kDelays[std::clamp(n, 0, 4)];
}

bool startSender(SenderState& state, std::function<void(uint32_t, ResultKind)> notify) {
  if (!transportAvailable()) return false;
  // Test and set are one step, so two callers cannot both create a thread. A later call returns
  // true and its notify is ignored.
  if (state.started.exchange(true)) return true;
  state.notify = std::move(notify);
  {
    std::lock_guard<std::mutex> hold(state.lock);
    // Raised before the thread exists, so the first pass runs at once and picks up entries an
    // earlier run left in the outbox.
    state.wake = true;
    state.stopping = false;
  }
  try {
    state.thread = std::thread([&state] {
      // An alternate signal stack belongs to a single thread, so it has to be set up on the new
      // thread itself.
      pm::ensureAlternateSignalStack();
      senderLoop(state);
    });
  } catch (const std::system_error& e) {
    // Reports handed in would wait for ever: the sender counts as not running.
    pm::log::write("app", std::string("feedback: the sender thread could not start (") + e.what() + ")");
    state.started = false;
    return false;
  }
  return true;
}

bool isSenderRunning(SenderState& state) {
  return state.started.load();
}

bool queueReport(SenderState& state, double id, const std::string& payload) {
  if (!state.started.load()) return false;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    // Only memory holds the report at this point; the next pass writes it to the outbox. True
    // therefore means accepted, not saved.
    state.pending.push_back({id, payload});
    state.wake = true;
  }
  state.signal.notify_all();
  return true;
}

void kickSender(SenderState& state) {
  if (!state.started.load()) return;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.wake = true;
  }
  state.signal.notify_all();
}

bool takeResult(SenderState& state, uint32_t sequence, SenderResult* result) {
  std::lock_guard<std::mutex> hold(state.lock);
  auto it = state.results.find(sequence);
  if (it == state.results.end()) return false;
  if (result) *result = it->second;
  state.results.erase(it);
  return true;
}

void stopSender(SenderState& state) {
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.stopping = true;
  }
  state.cancelled = true;
  state.signal.notify_all();
  // A thread cannot join itself, hence the comparison of ids; a sender that never started is not
  // joinable.
  if (state.thread.joinable() && state.thread.get_id() != std::this_thread::get_id()) state.thread.join();
}

void postResult(SenderState& state, double id, ResultKind kind, const std::string& message) {
  uint32_t sequence = 0;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    sequence = state.nextSequence++;
    state.results[sequence] = {id, kind, message};
    while (state.results.size() > kMaxResults) state.results.erase(state.results.begin());
  }
  // Called without the lock, so the notifier may call takeResult directly.
  if (state.notify) state.notify(sequence, kind);
}

void senderLoop(SenderState& state) {
  // Counts the passes in a row that asked for a retry: 1 waits 15 seconds, 5 waits 300. The cap at
  // 5 keeps failures - 1 within the delay table.
  int failures = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(state.lock);
      // A flag raised while the last pass was running skips the wait, even after a failure.
      if (!state.wake && !state.stopping) {
        if (failures == 0)
          state.signal.wait(hold, [&] { return state.wake || state.stopping; });
        else
          state.waitFor(hold, retryDelaySeconds(failures - 1));
      }
      if (state.stopping) return;
      state.wake = false;
    }
    bool retry = false;
    sendPass(state, &retry);
    if (retry)
      failures = std::min(failures + 1, kMaxCountedFailures);
    else
      failures = 0;
  }
}

void sendPass(SenderState& state, bool* retry) {
  *retry = false;
  std::deque<PendingReport> taken;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    taken.swap(state.pending);
    // The reports handed in so far are this pass's: the wake-up they raised is spent by it, or
    // a report handed in as the pass began would start a second pass at once after a failure.
    state.wake = false;
  }
  const std::string folder = state.outboxFolder;
  for (const PendingReport& report : taken) {
    if (!enqueue(folder, report.id, nowMs(), report.payload, newReportTag()))
      postResult(state, report.id, ResultKind::kept, pm::l10n::tr(std::string("could not be saved to disk")));
  }
  // Nothing leaves the machine before the user has answered what may.
  if (!pm::prefs::consentAnswered()) return;
  const std::vector<std::string> paths = listOutbox(folder);
  if (paths.empty()) return;
  const std::string url = reportUrl();
  const std::string key = ingestKey();
  std::vector<std::pair<std::string, std::string>> headers;
  if (!key.empty()) headers.emplace_back("X-Api-Key", key);
  for (const std::string& path : paths) {
    {
      std::lock_guard<std::mutex> hold(state.lock);
      if (state.stopping) return;
    }
    double id = 0;
    std::string payload;
    // An entry that cannot be read is deleted without a result, so it does not come up again in
    // every pass.
    if (!readOutboxEntry(path, &id, &payload)) {
      removeOutboxEntry(path);
      continue;
    }
    const HttpResult result = httpRequest(url, "POST", payload, headers, kRequestTimeoutMs, &state.cancelled);
    std::string message;
    switch (classifyUpload(result, &message)) {
    case UploadVerdict::delivered:
      removeOutboxEntry(path);
      postResult(state, id, ResultKind::delivered, {});
      break;
    case UploadVerdict::refused:
      removeOutboxEntry(path);
      postResult(state, id, ResultKind::refused, message);
      break;
    case UploadVerdict::retryLater:
      if (state.cancelled) return; // shutting down: the entry stays, nobody waits for a result
      postResult(state, id, ResultKind::kept, message);
      *retry = true;
      // One failure worth retrying ends the pass: the later entries stay in the outbox untouched,
      // get no result yet and keep their order.
      return;
    }
  }
}

} // namespace pm::feedback
