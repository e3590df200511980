// SPDX-License-Identifier: GPL-3.0-or-later
// The hub's start, results and stop.
#include "win/feedback/hub.h"

#include "foundation/log.h"
#include "win/feedback/report.h"
#include "win/feedback/sender.h"
#include "win/feedback/transport.h"
#include "win/shell/ui_thread.h"

#include <string>

namespace pm::feedback {

HubState& hubState() {
  static auto* state = new HubState;
  return *state;
}

void start() {
  HubState& hub = hubState();
  if (hub.started) return;
  hub.started = true;
  std::string reason;
  if (!transportAvailable(&reason)) {
    pm::log::write("app", "feedback: transport off (" + reason + ")");
    return;
  }
  const bool running = startSender(sender(), [](uint32_t sequence, ResultKind) {
    pm::runOnUiThread([sequence] { handleResult(sequence); });
  });
  if (running) kickSender(sender());
}

void handleResult(uint32_t sequence) {
  SenderResult result;
  if (!takeResult(sender(), sequence, &result)) return;
  std::string line = "feedback: a queued report was ";
  switch (result.kind) {
  case ResultKind::delivered:
    line += "delivered";
    break;
  case ResultKind::refused:
    line += "refused (" + result.message + ")";
    break;
  case ResultKind::kept:
    line += "kept in the outbox (" + result.message + ")";
    break;
  }
  pm::log::write("app", line);
}

double takeTimestamp() {
  HubState& hub = hubState();
  hub.lastTimestamp = nextTimestamp(hub.lastTimestamp);
  return hub.lastTimestamp;
}

void stopFeedbackHub() {
  stopSender(sender());
}

} // namespace pm::feedback
