// SPDX-License-Identifier: GPL-3.0-or-later
// The UI-thread side of feedback: starting the sender and the health tick once the stage is
// attached, whether sending is possible, submitting a message with its attachments, turning
// files into attachments, applying the sender's results to the history, retrying a failed
// message, the Feedback window's commands, and stopping at shutdown.
//
// Everything here runs on the UI thread (the sender's results arrive there through
// pm::runOnUiThread); only the health request runs on a short-lived thread of its own, which owns
// a copy of its address and touches nothing else.
#pragma once

#include "win/feedback/chat_history.h"
#include "win/feedback/report.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pm::feedback {

struct RetainedMessage {
  std::string text;
  std::vector<Attachment> attachments;
};

struct HubState {
  bool started = false;
  // The history (chat_history.h).
  bool loaded = false;
  int32_t revision = 0;
  std::vector<ChatEntry> entries;
  double lastTimestamp = 0; // the last report stamp handed out or found in the history
  // Messages of this run that can be sent again, by stamp.
  std::map<double, RetainedMessage> retained;
  unsigned healthTimer = 0; // the GLib source of the ten-minute tick; 0 when none
  bool healthFailureLogged = false;
};
HubState& hubState();

inline constexpr unsigned kHealthIntervalMs = 600000;
inline constexpr const char* kPaletteVisibleKey = "QWYNFeedbackPaletteVisible";

// Starts once: the history, then with the transport available the sender (its results posted to
// the UI thread), a pass at once, a health tick now and every ten minutes; else the log says why
// not. A window open at the last quit opens again without taking the focus.
void start();
// Closes the Feedback window, ends the health tick and the sender thread (after its current pass).
void stopFeedbackHub();
// Whether a message can be sent now; reason (when given) says why not, for the user.
bool canSendFeedback(std::string* reason = nullptr);
// Sends one message; false with the error text when it was not handed to the sender.
bool submit(const std::string& text, const std::vector<Attachment>& attachments,
            std::string* error = nullptr);
// Appends the acceptable files to attachments (6 at most); error gets the last problem met and is
// left alone when there was none.
void addFiles(const std::vector<std::string>& paths, std::vector<Attachment>& attachments,
              std::string* error);
// Sends the retained message of ts again under a new stamp; the old entry leaves the history.
bool retry(double ts, std::string* error = nullptr);
// The stamp of the newest failed message still retained, or 0.
double latestRetryable();
// Applies one sender result.
void handleResult(uint32_t sequence);
// The health request, when sending is possible and diagnostic logs are allowed.
void healthTick();
void openFeedbackWindow();
void toggleFeedbackWindow();
bool isFeedbackWindowVisible();
// The next strictly growing report stamp.
double takeTimestamp();

// Tests: reports go to the hook instead of the sender (null: the sender again); notices for the
// user go to the sink instead of the browser window; a new hub state as after a restart; the
// health thread's start fails while the fault is set; how many health checks the ticks have
// started so far.
void setReportQueueForTesting(std::function<bool(double ts, const std::string& payload)> queue);
void setNoticeSinkForTesting(std::function<void(const std::string& text, int kind)> sink);
void resetHubForTesting();
void setHealthThreadFaultForTesting(bool fail);
int healthChecksStartedForTesting();

} // namespace pm::feedback
