// SPDX-License-Identifier: GPL-3.0-or-later
// Queued tool calls: one at a time across all clients, time-outs, cancellation, the log excerpt
// of each answer, and the watch that tells clients when the tool list changed.
#include "foundation/crypto.h"
#include "foundation/stop_flag.h"
#include "mcp/args.h"
#include "mcp/argument_caps.h"
#include "mcp/cancellation.h"
#include "mcp/log_tail.h"
#include "mcp/protocol.h"
#include "mcp/registry.h"
#include "mcp/server.h"
#include "win/shell/ui_thread.h"

#include <time.h>

namespace pm::mcp {

// The pointer shares ownership of the flag, so work that goes on after the call has left the
// running slot can still read it.
CancelFlag currentCallCancel() {
  const auto& running = protocol::state().running;
  return running ? running->cancelled : std::make_shared<std::atomic<bool>>(false);
}

// Tests and sets under one lock, because a tool may respond from another thread while the time-out
// fires on the UI thread. The first caller gets true, later ones false.
bool Once::claim() {
  std::lock_guard<std::mutex> g(lock);
  if (answered) return false;
  answered = true;
  return true;
}

} // namespace pm::mcp

namespace pm::mcp::protocol {

namespace {

using vxjson::JsonValue;

// Lines of the log read back after a call, and how many of the shown kind are kept.
constexpr size_t kExcerptReadLines = 2000;
constexpr size_t kExcerptShownLines = 40;
// How long after its last answer an agent still counts as active.
constexpr double kAgentActiveSeconds = 10;

// Counted on the monotonic clock, so durations and the agent's active period don't jump when the
// system's time is set.
double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool clientKnown(int32_t client) {
  return state().clients.count(client) != 0;
}

std::string callLabel(const CallRequest& r) {
  return r.uri.empty() ? r.name : r.uri;
}

} // namespace

// The call starts right here when nothing runs; otherwise it waits until finishCall or
// cancelRunning pumps the queue again.
void enqueueCall(CallRequest request) {
  state().queue.push_back(std::move(request));
  pumpCalls();
}

// A call answered within start has emptied the running slot by the time start returns, so the loop
// goes on; a pending one keeps the slot filled and ends it.
void pumpCalls() {
  ProtocolState& st = state();
  while (!st.running && !st.queue.empty()) {
    CallRequest request = std::move(st.queue.front());
    st.queue.pop_front();
    // The client may have gone while its call waited; the call is then dropped without being run.
    if (!clientKnown(request.client)) continue;
    start(std::move(request));
  }
}

void start(CallRequest request) {
  ProtocolState& st = state();
  ActiveCall call;
  // The number tells a late answer from a current one. If call 5 is cancelled and call 6 runs, an
  // answer carrying 5 no longer matches and finishCall ignores it.
  call.number = st.nextCallNumber++;
  call.startedAt = monotonicSeconds();
  // Taken before the line below is logged, so the excerpt read back in finishCall starts with this
  // call's own lines.
  call.logOffset = logFileSize();
  logMcp("client " + std::to_string(request.client) + ": " +
         (request.uri.empty() ? "call " + request.name : "read " + request.uri));
  call.request = std::move(request);
  const int64_t number = call.number;
  const std::string name = call.request.name;
  Args args(call.request.arguments);
  // Must be filled before the provider is called: finishCall compares its number and
  // currentCallCancel hands out its flag. The number and name are copied above because the call is
  // moved away here.
  st.running = std::move(call);

  // One claim is shared by the tool's responder, the direct answers below and the time-out.
  auto once = std::make_shared<Once>();
  // The tool may keep this and call it from any thread, so the claim is made there and the
  // finishing is posted to the UI thread, where the protocol state is used. A second response is
  // dropped.
  Respond respond = [once, number](ToolResult result) {
    if (!once->claim()) return;
    auto shared = std::make_shared<ToolResult>(std::move(result));
    pm::runOnUiThread([number, shared] { finishCall(number, std::move(*shared)); });
  };

  Provider* provider = providerForTool(name);
  if (!provider) {
    answerOnce(
        once, number,
        errorResult("No tool named " + name + ": tools/list lists them (describe_app says what each does)."));
    return;
  }
  // The checks run from the tool's availability to its arguments, and the first refusal answers
  // the call, so the provider sees neither an unavailable tool nor refused arguments.
  const std::string reason = provider->unavailableReason(name);
  if (!reason.empty()) {
    answerOnce(once, number, errorResult(name + " is not available in Plovermark for Linux: " + reason));
    return;
  }
  if (const std::string refusal = integerArgumentRefusal(name, args); !refusal.empty()) {
    answerOnce(once, number, errorResult(refusal));
    return;
  }
  if (const std::string refusal = textArgumentRefusal(name, args.json(), inputSchemaOf(name)); !refusal.empty()) {
    answerOnce(once, number, errorResult(refusal));
    return;
  }
  Outcome outcome;
  // An exception becomes a refusal; if it escaped, the running slot would stay filled and the
  // queue behind it would stop.
  try {
    outcome = provider->call(name, args, respond);
  } catch (...) {
    outcome = refuse(name + ": the tool failed unexpectedly");
  }
  switch (outcome.kind) {
  case Outcome::Kind::answered:
    answerOnce(once, number, std::move(outcome.result));
    break;
  case Outcome::Kind::notHandled:
    answerOnce(once, number, errorResult("No tool named " + name + "."));
    break;
  // Nothing is sent yet: either the responder or this timer answers. A `timeout` argument below
  // the shortest allowed is raised to it; without the argument the default applies.
  case Outcome::Kind::pending: {
    double seconds = timings().defaultTimeout;
    if (args.has("timeout"))
      seconds = std::max(args.getNumber("timeout", timings().defaultTimeout), timings().shortestTimeout);
    pm::runOnUiThreadAfter(seconds, [once, number, name, seconds] {
      const auto& running = state().running;
      // The timer isn't withdrawn when a call ends early, so it first checks that its own call is
      // still the one running.
      if (!running || running->number != number) return;
      if (!once->claim()) return; // the answer is already on its way to the UI thread
      const std::string whole = std::to_string(static_cast<long long>(seconds));
      finishCall(number,
                 errorResult(name + ": still waiting after " + whole + " s: " + name +
                             " did not answer (stopped waiting; what it started may still finish \u2014 "
                             "the log says)"));
    });
    break;
  }
  }
}

// For answers known while start is still on the UI thread: the claim makes a later response or
// time-out drop out, and the call is finished directly instead of being posted.
void answerOnce(const std::shared_ptr<Once>& once, int64_t number, ToolResult result) {
  once->claim();
  finishCall(number, std::move(result));
}

// Ends a call that was answered or timed out; a number that no longer matches the running call is
// ignored.
void finishCall(int64_t number, ToolResult result) {
  ProtocolState& st = state();
  if (!st.running || st.running->number != number) return;
  // The call is moved out and the slot emptied before anything is sent, so that pumpCalls at the
  // end can start the next one.
  ActiveCall call = std::move(*st.running);
  st.running.reset();
  st.lastAnswerTime = monotonicSeconds();
  if (call.request.uri.empty()) {
    std::vector<std::string> shown;
    for (std::string& line : logLinesFrom(call.logOffset, kExcerptReadLines))
      if (showsInCallLog(line)) shown.push_back(std::move(line));
    // Keeps the newest lines: of 55 shown lines the first 15 are erased and 40 remain.
    if (shown.size() > kExcerptShownLines) shown.erase(shown.begin(), shown.end() - kExcerptShownLines);
    if (!shown.empty()) {
      std::string text = "log:";
      for (const auto& line : shown) text += "\n" + line;
      result.addText(std::move(text));
    }
  }
  const long long ms = static_cast<long long>((monotonicSeconds() - call.startedAt) * 1000);
  logMcp("client " + std::to_string(call.request.client) + ": " + callLabel(call.request) +
         (result.isError ? " failed" : " done") + " in " + std::to_string(ms) + " ms");
  // An answer to a client that has left is dropped, but the steps after it still run so the queue
  // moves on.
  if (clientKnown(call.request.client)) sendCallAnswer(call, std::move(result));
  pollToolsFingerprint();
  // Once a client has listed the tools, a check follows each finished call even when the
  // fingerprint stayed the same.
  if (st.toolsListed) scheduleToolsCheck();
  pumpCalls();
}

// A tool call and a resource read need different answers: `content` with isError for a tool,
// `contents` with the uri for a read. The request's uri tells them apart.
void sendCallAnswer(const ActiveCall& call, ToolResult result) {
  const CallRequest& r = call.request;
  if (r.uri.empty()) {
    JsonValue content = JsonValue::array();
    for (ContentItem& item : result.content) {
      JsonValue entry = JsonValue::object();
      // Bytes can't stand in JSON as they are, so whatever isn't text is sent in base64 as an
      // image with its MIME type.
      if (item.kind == ContentItem::Kind::text) {
        entry.set("type", JsonValue::fromString("text"));
        entry.set("text", JsonValue::fromString(item.text));
      } else {
        entry.set("type", JsonValue::fromString("image"));
        entry.set("data", JsonValue::fromString(pm::crypto::base64Encode(item.text)));
        entry.set("mimeType", JsonValue::fromString(item.mimeType));
      }
      content.push(std::move(entry));
    }
    JsonValue answer = JsonValue::object();
    answer.set("content", std::move(content));
    answer.set("isError", JsonValue::fromBool(result.isError));
    answerResult(r.client, std::move(answer), r.id);
    return;
  }
  // A failed read becomes a JSON-RPC error, unlike a failed tool, whose failure travels inside a
  // normal result. The first text item serves as the message.
  if (result.isError) {
    const bool textFirst = !result.content.empty() && result.content[0].kind == ContentItem::Kind::text;
    answerError(r.client, r.id, -32603, textFirst ? result.content[0].text : std::string("failed"));
    return;
  }
  JsonValue contents = JsonValue::array();
  for (ContentItem& item : result.content) {
    JsonValue entry = JsonValue::object();
    entry.set("uri", JsonValue::fromString(r.uri));
    if (item.kind == ContentItem::Kind::data) {
      entry.set("mimeType", JsonValue::fromString(item.mimeType));
      entry.set("blob", JsonValue::fromString(pm::crypto::base64Encode(item.text)));
    } else {
      // The type is told from the first character alone: "[1]" is sent as JSON, while "hello",
      // empty text or text that starts with a space is sent as plain.
      const bool json = !item.text.empty() && (item.text[0] == '{' || item.text[0] == '[');
      entry.set("mimeType", JsonValue::fromString(json ? "application/json" : "text/plain"));
      entry.set("text", JsonValue::fromString(item.text));
    }
    contents.push(std::move(entry));
  }
  JsonValue answer = JsonValue::object();
  answer.set("contents", std::move(contents));
  answerResult(r.client, std::move(answer), r.id);
}

// Both client and id must match, since two clients may use the same id. Ids are compared as their
// JSON text, so the number 7 and the string "7" stay different.
void cancelCall(int32_t client, const JsonValue* requestId) {
  if (!requestId) return;
  ProtocolState& st = state();
  const std::string key = requestId->dumpSorted();
  if (st.running && st.running->request.client == client && st.running->request.id.dumpSorted() == key) {
    cancelRunning();
    return;
  }
  // A call still in the queue is removed before it starts, and no answer is sent for it.
  std::erase_if(st.queue,
                [&](const CallRequest& r) { return r.client == client && r.id.dumpSorted() == key; });
}

void cancelRunning() {
  ProtocolState& st = state();
  if (!st.running) return;
  logMcp("client " + std::to_string(st.running->request.client) + " cancelled " + st.running->request.name);
  // The work the tool started stops at its next check, and gives no file its name after this.
  pm::raiseStop(st.running->cancelled.get());
  // With the slot empty, whatever the tool still answers fails the number check in finishCall, so
  // the client gets nothing more for this call.
  st.running.reset();
  pumpCalls();
}

// Requests that arrive while a check is due are folded into it, so a burst of changes leads to one
// comparison.
void scheduleToolsCheck() {
  ProtocolState& st = state();
  if (st.toolsCheckScheduled) return;
  st.toolsCheckScheduled = true;
  pm::runOnUiThreadAfter(timings().toolsCheckDelay, [] {
    // Cleared before the check, so a change noticed during it can schedule another.
    state().toolsCheckScheduled = false;
    checkToolsNow();
  });
}

// Compares the whole list as sorted text, so a mere change in key order doesn't count. Without a
// client that has listed the tools there is nothing to compare with.
void checkToolsNow() {
  ProtocolState& st = state();
  if (!st.toolsListed) return;
  std::string text = listTools().dumpSorted();
  if (text == st.lastToolsText) return;
  st.lastToolsText = std::move(text);
  JsonValue note = JsonValue::object();
  note.set("jsonrpc", JsonValue::fromString("2.0"));
  note.set("method", JsonValue::fromString("notifications/tools/list_changed"));
  const std::string line = note.dumpSorted();
  int count = 0;
  for (const auto& [id, record] : st.clients) {
    // A client that hasn't finished its initialization isn't sent notifications.
    if (!record.initialized) continue;
    server::send(id, line);
    ++count;
  }
  logMcp("the tools changed: notifications/tools/list_changed to " + std::to_string(count) + " client(s)");
}

// A new fingerprint only schedules the check; whether clients are told is decided there from the
// list itself.
void pollToolsFingerprint() {
  ProtocolState& st = state();
  std::string fp = toolsFingerprint();
  if (fp == st.lastFingerprint) return;
  st.lastFingerprint = std::move(fp);
  scheduleToolsCheck();
}

// Schedules its own next run, and stops once no client is left. Clearing pollRunning records that
// no poll is under way.
void fingerprintPollTick() {
  ProtocolState& st = state();
  if (st.clients.empty()) {
    st.pollRunning = false;
    return;
  }
  pollToolsFingerprint();
  pm::runOnUiThreadAfter(timings().fingerprintPoll, [] { fingerprintPollTick(); });
}

bool isAgentActive() {
  const ProtocolState& st = state();
  return st.running.has_value() || monotonicSeconds() - st.lastAnswerTime < kAgentActiveSeconds;
}

bool isDrivingCommand() {
  return state().drivingDepth > 0;
}

// A depth is counted instead of a flag being set, so when scopes nest, the end of an inner one
// leaves isDrivingCommand true until the outermost ends.
DrivingCommandScope::DrivingCommandScope() {
  ++state().drivingDepth;
}

DrivingCommandScope::~DrivingCommandScope() {
  --state().drivingDepth;
}

std::string currentToolName() {
  return state().running ? state().running->request.name : std::string();
}

// The running call has already left the queue and isn't counted.
int32_t queuedCalls() {
  return static_cast<int32_t>(state().queue.size());
}

} // namespace pm::mcp::protocol
