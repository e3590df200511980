// SPDX-License-Identifier: GPL-3.0-or-later
// The UI-thread side of feedback as far as the sender needs it: starting the sender once the
// stage is attached, applying its results, the report stamps, and stopping at shutdown.
// Everything here runs on the UI thread.
#pragma once

#include <cstdint>

namespace pm::feedback {

struct HubState {
  bool started = false;
  double lastTimestamp = 0; // the last report stamp handed out
};
HubState& hubState();

// Starts once: with the transport available, the sender (its results posted to the UI thread)
// and a pass at once; else the log says why not.
void start();
// Applies one sender result (posted by the sender): reports of no message in the window's
// history (a crash, an earlier run's report) are logged.
void handleResult(uint32_t sequence);
// The next strictly growing report stamp.
double takeTimestamp();
// Ends the sender thread after its current pass (shutdown).
void stopFeedbackHub();

} // namespace pm::feedback
