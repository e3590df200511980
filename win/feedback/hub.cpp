// SPDX-License-Identifier: GPL-3.0-or-later
// The hub: start, sending, files, results, retries, the health tick and the window commands.
#include "win/feedback/hub.h"

#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "win/feedback/attachments.h"
#include "win/feedback/feedback_window.h"
#include "win/feedback/report_context.h"
#include "win/feedback/sender.h"
#include "win/feedback/transport.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"
#include "win/shell/shell_utils.h"
#include "win/shell/ui_thread.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>

namespace pm::feedback {

namespace {

// Carries a user's message from the Feedback window to the sender and brings the outcome back into
// the history. submit builds the report, queues it under a fresh stamp and records a history entry
// plus a retained copy under that same stamp; handleResult later finds both by it. A retry is a
// new submit of the retained copy, after which the old entry goes. All of this works on one
// HubState without a lock, which holds only while the callers stay on the UI thread. The test
// hooks live outside HubState, so a reset of the hub leaves them in place.
std::function<bool(double, const std::string&)>& reportQueueHook() {
  static auto* hook = new std::function<bool(double, const std::string&)>;
  return *hook;
}

std::function<void(const std::string&, int)>& noticeSink() {
  static auto* sink = new std::function<void(const std::string&, int)>;
  return *sink;
}

bool& healthThreadFault() {
  static bool fail = false;
  return fail;
}

std::atomic<int>& healthChecksStarted() {
  static std::atomic<int> started{0};
  return started;
}

void notice(const std::string& text, int kind) {
  if (noticeSink())
    noticeSink()(text, kind);
  else
    pm::app::showNote(text, kind);
}

// With a hook set, the sender is not touched at all and the hook's return value decides whether
// submit succeeds.
bool queueForSending(double ts, const std::string& payload) {
  if (reportQueueHook()) return reportQueueHook()(ts, payload);
  return queueReport(sender(), ts, payload);
}

// Returning G_SOURCE_CONTINUE keeps the GLib source alive; G_SOURCE_REMOVE would end the ticks
// after the first one and leave a stale id in healthTimer.
gboolean healthTimerFired(gpointer) {
  healthTick();
  return G_SOURCE_CONTINUE;
}

// The address is taken by value because the thread is detached and may outlive the tick that
// started it.
void healthPingThread(std::string url) {
  (void)httpGet(url, kRequestTimeoutMs); // the answer does not matter: the request is the signal
}

} // namespace

// Allocated once and not deleted, so a call that arrives during process exit does not meet a
// destroyed map or vector.
HubState& hubState() {
  static auto* state = new HubState;
  return *state;
}

void start() {
  HubState& hub = hubState();
  if (hub.started) return;
  // Set before anything else and not cleared by stopFeedbackHub, so a start after a stop does
  // nothing; only resetHubForTesting allows another one.
  hub.started = true;
  loadChatHistory();
  std::string reason;
  if (transportAvailable(&reason)) {
    // The callback hops to the UI thread with just the sequence number; handleResult then fetches
    // the result itself by that number.
    const bool running = startSender(sender(), [](uint32_t sequence, ResultKind) {
      pm::runOnUiThread([sequence] { handleResult(sequence); });
    });
    if (running) kickSender(sender());
    healthTick();
    hub.healthTimer = g_timeout_add(kHealthIntervalMs, healthTimerFired, nullptr);
  } else {
    pm::log::write("app", "feedback: transport off (" + reason + ")");
  }
  // Only a stored boolean true reopens the window; a missing key or a value of another kind leaves
  // it closed.
  vxjson::JsonValue visible;
  if (pm::SettingsFile::get(kPaletteVisibleKey, &visible) && visible.kind == vxjson::JsonValue::Kind::Bool &&
      visible.boolean)
    detail::showWindow(false);
}

void stopFeedbackHub() {
  HubState& hub = hubState();
  detail::closeWindow();
  if (hub.healthTimer) {
    g_source_remove(hub.healthTimer);
    // Zeroed so that a second stop does not remove a source id that GLib no longer knows.
    hub.healthTimer = 0;
  }
  stopSender(sender());
}

bool canSendFeedback(std::string* reason) {
  std::string transportReason;
  if (!transportAvailable(&transportReason)) {
    if (reason) {
      // No key, no endpoint override and no switch-off together mean that the build itself cannot
      // send; in the other cases the transport's own reason is shown in brackets.
      if (ingestKey().empty() && endpointOverride().empty() && !transportSwitchedOff())
        *reason = pm::l10n::tr(std::string(
            "This copy of Plovermark was built without a feedback key, so it cannot send reports."));
      else
        *reason = pm::l10n::format("Sending feedback is turned off (%s).", transportReason.c_str());
    }
    return false;
  }
  // Nothing leaves the machine before the user has answered what may.
  if (!pm::prefs::consentAnswered()) {
    if (reason)
      *reason =
          pm::l10n::tr(std::string("Plovermark sends nothing until you have answered the question about "
                                   "sending data in the welcome window."));
    return false;
  }
  if (reason) reason->clear();
  return true;
}

// The checks run before anything is changed, so a false return leaves no history entry and no
// retained copy behind; the error text then says which step refused.
bool submit(const std::string& text, const std::vector<Attachment>& attachments, std::string* error) {
  std::string reason;
  if (!canSendFeedback(&reason)) {
    if (error) *error = reason;
    return false;
  }
  std::string problem;
  if (!validateAttachments(attachments, &problem)) {
    if (error) *error = problem;
    return false;
  }
  loadChatHistory();
  Report report = makeFeedbackReport(text, attachments, "palette", "");
  report.context = makeContext("palette");
  const std::string payload = buildReport(report);
  // This stamp is the report's id in the outbox and the key of its history entry; the report's own
  // ts field is set separately by makeFeedbackReport.
  const double ts = takeTimestamp();
  if (!queueForSending(ts, payload)) {
    if (error) *error = pm::l10n::tr(std::string("The feedback sender is not running."));
    return false;
  }
  HubState& hub = hubState();
  ChatEntry entry;
  entry.text = text;
  entry.imageCount = int32_t(attachments.size());
  // ok is -1 while the outcome is open, 1 once delivered and 0 once refused.
  entry.ok = -1;
  entry.ts = ts;
  entry.queued = true;
  // Adding the entry after queueing is still in time: results are posted to the UI thread, which
  // is busy here until submit returns.
  hub.entries.push_back(std::move(entry));
  hub.retained[ts] = RetainedMessage{text, attachments};
  saveChatHistory();
  pm::log::write("app", "feedback: submitted (" + std::to_string(attachments.size()) + " attachment(s))");
  return true;
}

void addFiles(const std::vector<std::string>& paths, std::vector<Attachment>& attachments,
              std::string* error) {
  // Each call overwrites the text before it, so with several problems the user reads the last one.
  auto say = [error](std::string text) {
    if (error) *error = std::move(text);
  };
  for (const std::string& path : paths) {
    const std::string name = fileNameOf(path);
    // With 6 attachments present, 6 > 5 holds and the file is passed over. The loop goes on, so
    // the message names the last file that did not fit.
    if (attachments.size() > size_t(kMaxAttachments - 1)) {
      say(pm::l10n::format(
          "Only %d attachments per message \xE2\x80\x94 \xE2\x80\x9C%s\xE2\x80\x9D was not added.",
          kMaxAttachments, name.c_str()));
      continue;
    }
    Attachment attachment;
    std::string bytes, problem;
    // Above 0 the file was taken as it is, below 0 it was refused for good, and 0 sends it on to
    // the attempts below: video check, conversion to PNG, then zip.
    const int result = loadAttachmentFile(path, &attachment, &bytes, &problem);
    if (result > 0) {
      attachments.push_back(std::move(attachment));
      continue;
    }
    if (result < 0) {
      say(name + ": " + problem);
      continue;
    }
    const std::string ext = extensionOf(path);
    if (!videoMimeForExtension(ext).empty()) {
      say(pm::l10n::format(
          "\xE2\x80\x9C%s\xE2\x80\x9D was not added: only MP4 or WebM videos under %s can be sent "
          "from Plovermark for Linux.",
          name.c_str(), sizeText(kDirectVideoLimit).c_str()));
      continue;
    }
    std::string png, conversionError;
    if (fileToPng(path, kPictureLimit, &png, &conversionError)) {
      attachments.push_back({name + ".png", "image/png", std::move(png)});
      continue;
    }
    // A file with a picture's extension that failed to convert is reported and not zipped; only
    // other kinds of file reach the zip step.
    if (isConvertibleImageExtension(ext) || !imageMimeForExtension(ext).empty()) {
      say(name + ": " + conversionError);
      continue;
    }
    std::string note, zipError;
    if (zipAttachment(name, bytes, &attachment, &note, &zipError)) {
      attachments.push_back(std::move(attachment));
      // The note of a successful zip goes out through error too, so a text there does not prove
      // that the file was left out.
      say(name + ": " + note);
    } else {
      say(name + ": " + zipError);
    }
  }
}

void handleResult(uint32_t sequence) {
  SenderResult result;
  if (!takeResult(sender(), sequence, &result)) return;
  HubState& hub = hubState();
  // Stamps are compared as exact doubles, which works because the entry and the queued report were
  // given the same value.
  auto entry = std::find_if(hub.entries.begin(), hub.entries.end(),
                            [&](const ChatEntry& e) { return e.ts == result.id; });
  // Only delivery drops the retained copy; a refused message needs it for retry. This comes before
  // the entry check, so the copy goes even when the history no longer has the entry.
  if (result.kind == ResultKind::delivered) hub.retained.erase(result.id);
  if (entry == hub.entries.end()) {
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
    return;
  }
  // A kept report is still waiting in the outbox: it stays queued with ok at -1, carries the
  // message as its err, and raises no notice below.
  entry->queued = result.kind == ResultKind::kept;
  entry->ok = result.kind == ResultKind::delivered ? 1 : result.kind == ResultKind::refused ? 0 : -1;
  entry->err = result.kind == ResultKind::delivered ? std::string() : result.message;
  saveChatHistory();
  if (detail::isVisible()) return;
  if (result.kind == ResultKind::delivered)
    notice(pm::l10n::tr(std::string("Thanks! Your feedback was sent.")), 0);
  else if (result.kind == ResultKind::refused)
    notice(pm::l10n::format("Your feedback could not be sent: %s. Open Help > Feedback Chat to retry.",
                            result.message.c_str()),
           1);
}

bool retry(double ts, std::string* error) {
  HubState& hub = hubState();
  auto it = hub.retained.find(ts);
  if (it == hub.retained.end()) {
    if (error) *error = pm::l10n::tr(std::string("That message is no longer in memory: write it again."));
    return false;
  }
  // A copy, because submit adds to the same map and the text and attachments must stay whole until
  // it returns.
  const RetainedMessage copy = it->second;
  if (!submit(copy.text, copy.attachments, error)) return false;
  // Reached only after submit succeeded, so a failed retry keeps the old entry and its copy.
  // takeTimestamp gave the new message a larger stamp, so removing ts cannot hit it.
  hub.retained.erase(ts);
  std::erase_if(hub.entries, [ts](const ChatEntry& e) { return e.ts == ts; });
  saveChatHistory();
  return true;
}

// Walks from the back, where submit appends. Entries restored from an earlier run have no retained
// copy and are passed over, as are kept ones, whose ok is -1.
double latestRetryable() {
  const HubState& hub = hubState();
  for (auto it = hub.entries.rbegin(); it != hub.entries.rend(); ++it)
    if (it->ok == 0 && hub.retained.count(it->ts)) return it->ts;
  return 0;
}

void healthTick() {
  if (!transportAvailable() || !pm::prefs::consentAnswered() || !diagnosticLogsAllowed()) return;
  HubState& hub = hubState();
  try {
    if (healthThreadFault())
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(healthPingThread, healthUrl()).detach();
    // Counted only once the thread exists; a failed start jumps to the handler first.
    ++healthChecksStarted();
  } catch (const std::system_error&) {
    // No thread now: this tick is skipped and the next one tries again.
    if (!hub.healthFailureLogged) pm::log::write("app", "feedback: the health check could not be started");
    // Stays set for the life of this hub state, so repeated failures put one line in the log and
    // not one per tick.
    hub.healthFailureLogged = true;
  }
}

void openFeedbackWindow() {
  loadChatHistory();
  detail::showWindow(true);
}

void toggleFeedbackWindow() {
  if (detail::isVisible()) {
    detail::hideWindow();
    return;
  }
  loadChatHistory();
  detail::showWindow(true);
}

bool isFeedbackWindowVisible() {
  return detail::isVisible();
}

// The new stamp is stored before it is returned, so two calls within one millisecond still get
// different ids.
double takeTimestamp() {
  HubState& hub = hubState();
  hub.lastTimestamp = nextTimestamp(hub.lastTimestamp);
  return hub.lastTimestamp;
}

void setReportQueueForTesting(std::function<bool(double, const std::string&)> queue) {
  reportQueueHook() = std::move(queue);
}

void setNoticeSinkForTesting(std::function<void(const std::string&, int)> sink) {
  noticeSink() = std::move(sink);
}

void resetHubForTesting() {
  HubState& hub = hubState();
  // The source must go before the state is replaced; otherwise its id would be lost and the old
  // timer would go on ticking.
  if (hub.healthTimer) g_source_remove(hub.healthTimer);
  hub = HubState{};
}

void setHealthThreadFaultForTesting(bool fail) {
  healthThreadFault() = fail;
}

int healthChecksStartedForTesting() {
  return healthChecksStarted().load();
}

} // namespace pm::feedback
