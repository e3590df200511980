// SPDX-License-Identifier: GPL-3.0-or-later
// The MCP protocol layer: JSON-RPC 2.0 messages of every client, dispatch and the queued tool calls.
//
// Everything here runs on the UI thread and takes no lock, except the respond function of a call,
// which any thread may call.
#pragma once

#include "foundation/json.h"
#include "mcp/tool_result.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pm::mcp {

// One queued tool call or resource read.
struct CallRequest {
  int32_t client = 0;
  vxjson::JsonValue id;
  std::string name;
  vxjson::JsonValue arguments = vxjson::JsonValue::object();
  std::string uri; // empty for tools/call
};

// Lets exactly one answer of a call leave: the respond function's, the time-out's or none.
struct Once {
  std::mutex lock;
  bool answered = false;
  // Sets answered; false when it was set already.
  bool claim();
};

} // namespace pm::mcp

namespace pm::mcp::protocol {

struct ClientRecord {
  std::string name;
  std::string version;
  std::string protocolVersion;
  bool initialized = false;
};

struct ActiveCall {
  CallRequest request;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  int64_t number = 0;
  double startedAt = 0;
  uint64_t logOffset = 0;
};

struct ProtocolState {
  std::map<int32_t, ClientRecord> clients;
  std::deque<CallRequest> queue;
  std::optional<ActiveCall> running;
  int64_t nextCallNumber = 1;
  bool toolsListed = false;
  std::string lastToolsText;
  std::string lastFingerprint;
  bool toolsCheckScheduled = false;
  bool pollRunning = false;
  double lastAnswerTime = -1e9;
  int32_t drivingDepth = 0;
};

ProtocolState& state();

// The versions this server speaks, the first being the default.
inline constexpr const char* kSupportedProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

// Why a received message is not a JSON-RPC 2.0 request, notification or response as the MCP
// transport takes it, with the id its error answer carries (null when the message has none fit
// to answer with): a batch (a JSON array: no protocol version spoken here has batches), another
// kind than an object, no "jsonrpc":"2.0", an id neither a string nor a number (null included),
// a request without a method name. None when the message is fit. Any thread.
struct MessageProblem {
  int32_t code = -32600;
  std::string message;
  vxjson::JsonValue id;
};
std::optional<MessageProblem> messageProblem(const vxjson::JsonValue& message);

// Whether the client has a call queued or running under the id (its compact JSON text), and the
// message of the -32600 refusal a request under such an id gets. The message: any thread.
bool idInFlight(int32_t client, std::string_view key);
std::string idInFlightMessage(std::string_view key);

// An absent line means the client has gone.
void handleLine(int32_t client, std::optional<std::string> line);
// A received line read as JSON, none when it is not JSON. Any thread: a client's reader parses
// there, so a long line costs the UI thread nothing.
std::optional<vxjson::JsonValue> parseMessage(std::string_view line);
// What handleLine does with a present line, given it parsed (none: not JSON).
// The message is taken apart (its call's arguments moved out).
void handleMessage(int32_t client, const std::shared_ptr<std::optional<vxjson::JsonValue>>& parsed);
void dispatch(int32_t client, vxjson::JsonValue& message);
void initialize(int32_t client, const vxjson::JsonValue& id, const vxjson::JsonValue& params);
void answerPromptsList(int32_t client, const vxjson::JsonValue& id);
void answerPromptsGet(int32_t client, const vxjson::JsonValue& id, const vxjson::JsonValue& params);
void answerResult(int32_t client, vxjson::JsonValue result, const vxjson::JsonValue& id);
void answerError(int32_t client, const vxjson::JsonValue& id, int32_t code, std::string_view message);
void reset();
vxjson::JsonValue clientsJson();

// Calls (queued, one at a time across all clients).
void enqueueCall(CallRequest request);
void pumpCalls();
void start(CallRequest request);
void answerOnce(const std::shared_ptr<Once>& once, int64_t number, ToolResult result);
void finishCall(int64_t number, ToolResult result);
void sendCallAnswer(const ActiveCall& call, ToolResult result);
void cancelCall(int32_t client, const vxjson::JsonValue* requestId);
// Forgets the running call, raises its cancel flag (its answer is never sent) and starts the next.
void cancelRunning();

// The tool-list watch.
void scheduleToolsCheck();
void checkToolsNow();
void pollToolsFingerprint();
void fingerprintPollTick();

bool isAgentActive();
bool isDrivingCommand();
std::string currentToolName();
int32_t queuedCalls();

// Raised while a tool runs a grid command for a client, so confirmations are left out.
class DrivingCommandScope {
public:
  DrivingCommandScope();
  ~DrivingCommandScope();
  DrivingCommandScope(const DrivingCommandScope&) = delete;
  DrivingCommandScope& operator=(const DrivingCommandScope&) = delete;
};

// The text with every invalid UTF-8 sequence replaced by U+FFFD: clients require valid UTF-8.
std::string validUtf8(std::string_view bytes);

// Timings, shortened by tests: the default answer time-out, the shortest one, the tool-list
// check delay and the fingerprint poll period, in seconds.
struct Timings {
  double defaultTimeout = 90;
  double shortestTimeout = 1;
  double toolsCheckDelay = 0.5;
  double fingerprintPoll = 2;
};
Timings& timings();

} // namespace pm::mcp::protocol
