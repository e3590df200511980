// SPDX-License-Identifier: GPL-3.0-or-later
// The feedback sender: the one background thread that delivers reports. Handed-in reports are
// first written into the outbox, then the outbox is uploaded oldest first; accepted and finally
// refused entries are deleted, the others wait for a later pass with a growing delay (15, 30,
// 60, 120, then 300 seconds). Every report's result is stored under a sequence number and the
// hub is told through its notifier (the program posts it to the UI thread).
//
// Nothing is uploaded while the user has not answered the first-run question about what may
// leave the machine; reports still reach the outbox and go out after the answer's next pass.
//
// Threads: the UI thread starts, hands in, kicks and takes results; the sender thread runs the
// passes. The lock guards the pending queue, the wake flag, the results and the counter, and is
// never held during file or network work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace pm::feedback {

struct PendingReport {
  double id = 0;
  std::string payload;
};

enum class ResultKind : int32_t { delivered = 1, kept = 2, refused = 3 };

struct SenderResult {
  double id = 0;
  ResultKind kind = ResultKind::kept;
  std::string message;
};

// Results kept for the hub at most; older uncollected ones are dropped.
inline constexpr size_t kMaxResults = 64;

struct SenderState {
  explicit SenderState(std::string outboxFolder);
  ~SenderState();
  SenderState(const SenderState&) = delete;
  SenderState& operator=(const SenderState&) = delete;

  std::mutex lock;
  std::condition_variable signal;
  std::deque<PendingReport> pending;        // guarded
  std::map<uint32_t, SenderResult> results; // guarded
  uint32_t nextSequence = 1;                // guarded
  bool wake = false;                        // guarded
  bool stopping = false;                    // guarded
  const std::string outboxFolder;
  // Told of every stored result (sequence number, kind), on the sender thread, after the lock.
  std::function<void(uint32_t, ResultKind)> notify;
  // The wait between passes after failures (seconds), with the lock held: returns when woken or
  // when the delay passed. Replaced by tests to record the delays without waiting.
  std::function<void(std::unique_lock<std::mutex>&, int seconds)> waitFor;
  std::thread thread;
  std::atomic<bool> started{false};
  // Set by stopSender: an upload under way ends at once (its entry stays for the next run).
  std::atomic<bool> cancelled{false};
};

// The process's sender, its outbox resolved on first use; never destroyed.
SenderState& sender();

// Starts the thread once; true when it runs (already or now). False when the transport is not
// available or the thread could not be made (the state then stays not started).
bool startSender(SenderState& state, std::function<void(uint32_t, ResultKind)> notify);
bool isSenderRunning(SenderState& state);
// Hands one report in; false when the sender is not running.
bool queueReport(SenderState& state, double id, const std::string& payload);
void kickSender(SenderState& state);
bool takeResult(SenderState& state, uint32_t sequence, SenderResult* result);
// Ends the thread and joins it (shutdown and tests): an upload under way is cut short and its
// entry stays in the outbox.
void stopSender(SenderState& state);

void postResult(SenderState& state, double id, ResultKind kind, const std::string& message);
void senderLoop(SenderState& state);
// One pass; retry tells whether it ended on a failure worth retrying.
void sendPass(SenderState& state, bool* retry);
int retryDelaySeconds(int n);

} // namespace pm::feedback
