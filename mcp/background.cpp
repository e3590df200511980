// SPDX-License-Identifier: GPL-3.0-or-later
// Detached background jobs and polling waits for tools.
#include "mcp/background.h"

#include "mcp/cancellation.h"
#include "win/shell/ui_thread.h"

#include <atomic>
#include <memory>
#include <pthread.h>
#include <time.h>

namespace pm::mcp {

namespace {

// Atomic because runDetached may read it on any thread while a test sets it.
std::atomic<bool> gFailThreadStarts{false};

void runJobSafely(std::function<void()>& job) {
  try {
    job();
  } catch (...) {
    // A job reports its failures as results; nothing may leave the thread.
  }
}

void* jobThread(void* arg) {
  // Taking ownership first means the job and its captures are freed when the thread ends, however
  // the job ended.
  std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(arg));
  runJobSafely(*job);
  return nullptr;
}

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct WaitState {
  CancelFlag cancel; // the call's that began the wait: a cancelled call waits no longer
  double deadline = 0;
  double interval = 0.1;
  std::function<bool()> condition;
  std::function<void(bool)> done;
};

// Each attempt either calls done and stops, or posts one successor. The condition is tested before
// the deadline, so one that holds at a late attempt still counts as success.
void waitAttempt(const std::shared_ptr<WaitState>& state) {
  if (isCancelled(state->cancel)) {
    state->done(false); // its answer goes nowhere: the call is gone
    return;
  }
  if (state->condition()) {
    state->done(true);
    return;
  }
  if (monotonicSeconds() >= state->deadline) {
    state->done(false);
    return;
  }
  // The posted lambda holds a reference, which keeps the state alive between attempts.
  pm::runOnUiThreadAfter(state->interval, [state] { waitAttempt(state); });
}

} // namespace

void failThreadStartsForTesting(bool fail) {
  gFailThreadStarts = fail;
}

void runDetached(std::function<void()> job) {
  auto heapJob = std::make_unique<std::function<void()>>(std::move(job));
  if (!gFailThreadStarts) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
      pthread_attr_setstacksize(&attr, kBackgroundStackBytes);
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      pthread_t thread;
      const int rc = pthread_create(&thread, &attr, jobThread, heapJob.get());
      pthread_attr_destroy(&attr);
      if (rc == 0) {
        // Ownership is given up only after a successful start. On failure the pointer still holds
        // the job for the inline run below. The thread may already have freed the job here, which
        // is harmless as release does not touch it.
        heapJob.release(); // the thread owns it now
        return;
      }
    }
  }
  // Here the caller is blocked until the job ends, and sees none of its exceptions.
  runJobSafely(*heapJob);
}

void background(std::function<ToolResult()> work, std::function<void(ToolResult)> done) {
  runDetached([work = std::move(work), done = std::move(done)]() mutable {
    ToolResult result;
    try {
      // A throwing work becomes an error result, so done is called either way and the tool call
      // gets its answer.
      result = work();
    } catch (...) {
      result = errorResult("the background work failed unexpectedly");
    }
    done(std::move(result));
  });
}

void waitUntil(double timeout, std::function<bool()> condition, std::function<void(bool)> done,
               double interval, double delay) {
  auto state = std::make_shared<WaitState>();
  // Taken now, because the attempts run later from the UI queue, outside this call.
  state->cancel = currentCallCancel();
  // The delay is added so that it does not eat into the time-out: with timeout 5 and delay 1 the
  // deadline is 6 seconds away, 5 after the first test is due.
  state->deadline = monotonicSeconds() + timeout + delay;
  state->interval = interval;
  state->condition = std::move(condition);
  state->done = std::move(done);
  if (delay > 0)
    pm::runOnUiThreadAfter(delay, [state] { waitAttempt(state); });
  else
    pm::runOnUiThread([state] { waitAttempt(state); });
}

} // namespace pm::mcp
