// SPDX-License-Identifier: GPL-3.0-or-later
// JSON-RPC message handling: parsing, dispatch by method, initialize, prompts and answers.
#include "mcp/protocol.h"
#include "foundation/build_info.h"

#include "foundation/stop_flag.h"
#include "foundation/text.h"

#include "mcp/app_description.h"
#include "mcp/args.h"
#include "mcp/log_tail.h"
#include "mcp/registry.h"
#include "mcp/server.h"
#include "win/shell/ui_thread.h"

#include <algorithm>

namespace pm::mcp::protocol {

namespace {

using vxjson::JsonValue;
using Kind = vxjson::JsonValue::Kind;


// Takes the JSON-RPC messages of connected clients, checks them and either answers at once or
// queues a call. A line goes through handleLine and parseMessage to handleMessage, which refuses
// unfit messages, records a new client and passes the rest to dispatch. Listings, prompts, ping
// and initialize are answered on the spot through answerResult or answerError, while tools/call
// and resources/read become a CallRequest whose answer comes later. The client records, the queue
// and the running call live in the one object that state() returns, and a client's departure or
// reset() clears its share of them.
void send(int32_t client, const JsonValue& message) {
  // Repairing the finished text covers all strings in the message at once, wherever they came
  // from.
  server::send(client, validUtf8(message.dumpSorted()));
}

JsonValue emptyObject() {
  return JsonValue::object();
}

std::string idText(int32_t client) {
  return std::to_string(client);
}

} // namespace

ProtocolState& state() {
  static ProtocolState* s = new ProtocolState(); // never destroyed
  return *s;
}

Timings& timings() {
  static Timings t;
  return t;
}

std::string validUtf8(std::string_view s) {
  return pm::text::validUtf8(s);
}

// Sends the id back as the JSON value it arrived as, so a client that sent the string "7" does not
// get the number 7.
void answerResult(int32_t client, JsonValue result, const JsonValue& id) {
  JsonValue m = JsonValue::object();
  m.set("jsonrpc", JsonValue::fromString("2.0"));
  m.set("id", id);
  m.set("result", std::move(result));
  send(client, m);
}

// The id may be JSON null, which is what a message gets whose own id could not be read.
void answerError(int32_t client, const JsonValue& id, int32_t code, std::string_view message) {
  JsonValue error = JsonValue::object();
  error.set("code", JsonValue::fromNumber(code));
  error.set("message", JsonValue::fromString(message));
  JsonValue m = JsonValue::object();
  m.set("jsonrpc", JsonValue::fromString("2.0"));
  m.set("id", id);
  m.set("error", std::move(error));
  send(client, m);
}

std::string idInFlightMessage(std::string_view key) {
  return "the id " + std::string(key) +
         " is still in flight (a request of this client not answered yet): a request needs an id of its own "
         "(nothing was run)";
}

// Compares ids by their JSON text, in which a string keeps its quotes: the number 1 and the string
// "1" are different ids. Ids are held per client, so two clients may use the same one at the same
// time.
bool idInFlight(int32_t client, std::string_view key) {
  const ProtocolState& st = state();
  auto same = [&](const CallRequest& r) { return r.client == client && r.id.dumpSorted() == key; };
  return (st.running && same(st.running->request)) || std::any_of(st.queue.begin(), st.queue.end(), same);
}

// The checks run from the outside in, and the first that fails decides the message. A fit id is
// stored before the version is looked at, so later refusals can still carry it.
std::optional<MessageProblem> messageProblem(const JsonValue& message) {
  MessageProblem problem;
  if (message.kind == Kind::Array) {
    problem.message = "a batch (a JSON array) is not taken: one JSON-RPC message a line";
    return problem;
  }
  if (message.kind != Kind::Object) {
    problem.message = "a request is one JSON object (no batches)";
    return problem;
  }
  const JsonValue* id = message.find("id");
  // A present null id counts as unfit and is refused further down, whereas an absent id makes the
  // message a notification.
  const bool idFit = id && (id->kind == Kind::String || id->kind == Kind::Number);
  if (idFit) problem.id = *id;
  const JsonValue* version = message.find("jsonrpc");
  if (!version || version->kind != Kind::String || version->string != "2.0") {
    problem.message = "not JSON-RPC 2.0: a message carries \"jsonrpc\":\"2.0\"";
    return problem;
  }
  if (id && !idFit) {
    problem.message = "an id is a string or a number";
    return problem;
  }
  const JsonValue* method = message.find("method");
  if (method && method->kind != Kind::String) {
    problem.message = "a method is named by a string";
    return problem;
  }
  // A response of the client (to nothing this server asks) is fit and left unanswered.
  if (!method && !message.has("result") && !message.has("error")) {
    problem.message = "a request names its method";
    return problem;
  }
  return std::nullopt;
}

// Handles both a received line and the end of a client, which arrives as an absent line.
void handleLine(int32_t client, std::optional<std::string> line) {
  ProtocolState& st = state();
  if (!line) {
    st.clients.erase(client);
    // Must come before cancelRunning, which starts the next call in the queue: otherwise a call of
    // the client that has just gone could be the one started.
    std::erase_if(st.queue, [client](const CallRequest& r) { return r.client == client; });
    logMcp("client " + idText(client) + " gone");
    // Nobody is left to take the answer: the running call is cancelled as the client's own
    // notifications/cancelled would cancel it, so its work stops writing now.
    if (st.running && st.running->request.client == client) cancelRunning();
    return;
  }
  handleMessage(client, std::make_shared<std::optional<JsonValue>>(parseMessage(*line)));
}

std::optional<JsonValue> parseMessage(std::string_view line) {
  JsonValue message;
  if (!vxjson::parse(line, &message)) return std::nullopt;
  return message;
}

// A null pointer and an empty optional both mean the line was not JSON. The refusals come before
// the client is recorded, so a connection that has sent nothing fit has no entry in the clients.
void handleMessage(int32_t client, const std::shared_ptr<std::optional<JsonValue>>& parsed) {
  ProtocolState& st = state();
  if (!parsed || !*parsed) {
    answerError(client, JsonValue::null(), -32700, "parse error: not JSON");
    return;
  }
  JsonValue& message = **parsed;
  if (const std::optional<MessageProblem> problem = messageProblem(message)) {
    answerError(client, problem->id, problem->code, problem->message);
    return;
  }
  // The record is made on the first fit message of whatever kind, so later code can rely on it
  // even if the client has not sent initialize.
  if (!st.clients.count(client)) {
    st.clients[client] = ClientRecord();
    // One poll serves all clients; the flag keeps a second client from starting another beside it.
    if (!st.pollRunning) {
      st.pollRunning = true;
      pm::runOnUiThreadAfter(timings().fingerprintPoll, [] { fingerprintPollTick(); });
    }
  }
  dispatch(client, message);
}

// Sorts a checked message by its shape first, then by its method. A response is dropped, a message
// without an id is a notification and gets no answer even when its method is unknown, and the rest
// are requests.
void dispatch(int32_t client, JsonValue& message) {
  ProtocolState& st = state();
  const std::string method = message.getString("method");
  const JsonValue* paramsMember = message.find("params");
  // Stands in when params is missing or not an object. It is a named local because the reference
  // below may be bound to it for the rest of the function.
  JsonValue noParams = emptyObject();
  // The message's own members are taken, not copied: a call's arguments may be megabytes.
  JsonValue& params = paramsMember && paramsMember->kind == Kind::Object ? *message.find("params") : noParams;
  const JsonValue* id = message.find("id");
  if (id && !message.has("method") && (message.has("result") || message.has("error"))) return;
  if (!id) {
    if (method == "notifications/initialized") {
      st.clients[client].initialized = true;
      logMcp("client " + idText(client) + " initialized");
    } else if (method == "notifications/cancelled") {
      if (const JsonValue* requestId = params.find("requestId")) cancelCall(client, requestId);
    }
    return;
  }
  // Two requests in flight under one id would get answers the client cannot tell apart.
  if (const std::string key = id->dumpSorted(); idInFlight(client, key)) {
    answerError(client, *id, -32600, idInFlightMessage(key));
    return;
  }
  if (method == "initialize") {
    initialize(client, *id, params);
  } else if (method == "ping" || method == "logging/setLevel") {
    answerResult(client, emptyObject(), *id);
  } else if (method == "tools/list") {
    JsonValue tools = listTools();
    // Remembers what the client is about to be told, as the state that later checks of the tool
    // list compare with. The text has to be taken before the list is moved into the answer.
    st.lastToolsText = tools.dumpSorted();
    st.toolsListed = true;
    st.lastFingerprint = toolsFingerprint();
    answerResult(client, std::move(tools), *id);
  } else if (method == "tools/call") {
    const JsonValue* name = params.find("name");
    // These failures are answered here, since a call without a usable name must not reach the
    // queue.
    if (!name || name->kind != Kind::String || name->string.empty()) {
      answerError(client, *id, -32602, "tools/call needs a name");
      return;
    }
    CallRequest request;
    request.client = client;
    request.id = *id;
    request.name = name->string;
    JsonValue* arguments = params.find("arguments");
    // Arguments that are missing or not an object become an empty object, and the call is still
    // queued. After the move the message no longer holds them.
    request.arguments = arguments && arguments->kind == Kind::Object ? std::move(*arguments) : emptyObject();
    enqueueCall(std::move(request));
  } else if (method == "resources/list") {
    answerResult(client, listResources(false), *id);
  } else if (method == "resources/templates/list") {
    answerResult(client, listResources(true), *id);
  } else if (method == "resources/read") {
    CallRequest request;
    request.client = client;
    request.id = *id;
    request.uri = params.getString("uri");
    // Asks the providers in turn; the first that knows the address fills in the tool name and
    // arguments, and the read is queued like a tool call. The uri stays in the request and marks
    // it as a read.
    for (Provider* p : providers()) {
      JsonValue arguments = emptyObject();
      if (p->readResource(request.uri, &request.name, &arguments)) {
        // An empty uri in a CallRequest stands for tools/call, so a read without one is refused
        // even if a provider accepts it.
        if (request.uri.empty()) {
          answerError(client, *id, -32002, "no such resource: ");
          return;
        }
        request.arguments = arguments.kind == Kind::Object ? std::move(arguments) : emptyObject();
        enqueueCall(std::move(request));
        return;
      }
    }
    answerError(client, *id, -32002, "no such resource: " + request.uri);
  } else if (method == "prompts/list") {
    answerPromptsList(client, *id);
  } else if (method == "prompts/get") {
    answerPromptsGet(client, *id, params);
  } else {
    answerError(client, *id, -32601, "method not found: " + method);
  }
}

// Settles the protocol version and records who the client is. A repeated initialize writes over
// the same record, and a name or version it leaves out keeps its earlier value.
void initialize(int32_t client, const JsonValue& id, const JsonValue& params) {
  const std::string requested = params.getString("protocolVersion");
  // An unknown version is not an error: the server offers its default and leaves the client to
  // decide. A request for 2025-03-26 is agreed as it stands, while an unlisted one gets
  // 2025-06-18.
  std::string agreed = kSupportedProtocolVersions[0];
  for (const char* v : kSupportedProtocolVersions)
    if (requested == v) agreed = v;
  ClientRecord& record = state().clients[client];
  record.protocolVersion = agreed;
  if (const JsonValue* info = params.find("clientInfo"); info && info->kind == Kind::Object) {
    if (const JsonValue* n = info->find("name"); n && n->kind == Kind::String) record.name = n->string;
    if (const JsonValue* v = info->find("version"); v && v->kind == Kind::String) record.version = v->string;
  }
  JsonValue tools = JsonValue::object();
  // Announces that the client may be notified when the tools change, which is what the stored list
  // and fingerprint serve.
  tools.set("listChanged", JsonValue::fromBool(true));
  JsonValue capabilities = JsonValue::object();
  capabilities.set("tools", std::move(tools));
  // An empty object still declares the capability; leaving the member out would say that there are
  // no resources.
  capabilities.set("resources", emptyObject());
  capabilities.set("prompts", emptyObject());
  JsonValue serverInfo = JsonValue::object();
  serverInfo.set("name", JsonValue::fromString("plovermark"));
  serverInfo.set("title", JsonValue::fromString("Plovermark"));
  serverInfo.set("version", JsonValue::fromString(pm::shortVersion()));
  JsonValue result = JsonValue::object();
  result.set("protocolVersion", JsonValue::fromString(agreed));
  result.set("capabilities", std::move(capabilities));
  result.set("serverInfo", std::move(serverInfo));
  result.set("instructions", JsonValue::fromString(serverInstructions()));
  const std::string who = record.name.empty() ? std::string("a client") : record.name + " " + record.version;
  logMcp("client " + idText(client) + ": initialize (" + who + ", protocol " + agreed + ")");
  answerResult(client, std::move(result), id);
}

namespace {

// A prompt without a title has no title member, while arguments is present even when it is an
// empty array.
JsonValue promptJson(const PromptInfo& prompt) {
  JsonValue arguments = JsonValue::array();
  for (const PromptArgument& a : prompt.arguments) {
    JsonValue arg = JsonValue::object();
    arg.set("name", JsonValue::fromString(a.name));
    arg.set("description", JsonValue::fromString(a.description));
    arg.set("required", JsonValue::fromBool(a.required));
    arguments.push(std::move(arg));
  }
  JsonValue p = JsonValue::object();
  p.set("name", JsonValue::fromString(prompt.name));
  if (!prompt.title.empty()) p.set("title", JsonValue::fromString(prompt.title));
  p.set("description", JsonValue::fromString(prompt.description));
  p.set("arguments", std::move(arguments));
  return p;
}

// Used for the listing and for the name test in answerPromptsGet, so the name offered and the name
// accepted cannot drift apart.
const PromptInfo& builtInPrompt() {
  static const PromptInfo prompt{
      "work_with_photos",
      "Work with photos",
      "How to work in Plovermark with its tools: read, look, edit through the app's own doors, look again.",
      {{"goal", "What the work should achieve", false}}};
  return prompt;
}

} // namespace

void answerPromptsList(int32_t client, const JsonValue& id) {
  JsonValue prompts = JsonValue::array();
  prompts.push(promptJson(builtInPrompt()));
  for (Provider* p : providers())
    for (const PromptInfo& prompt : p->listPrompts()) prompts.push(promptJson(prompt));
  JsonValue result = JsonValue::object();
  result.set("prompts", std::move(prompts));
  answerResult(client, std::move(result), id);
}

// Looks for the text in the built-in prompt first, then in the providers, so a provider's prompt
// of the same name is not reached.
void answerPromptsGet(int32_t client, const JsonValue& id, const JsonValue& params) {
  const std::string name = params.getString("name");
  const JsonValue* argumentsMember = params.find("arguments");
  const JsonValue arguments =
      argumentsMember && argumentsMember->kind == Kind::Object ? *argumentsMember : emptyObject();
  std::optional<std::string> text;
  if (name == builtInPrompt().name) {
    text = serverInstructions();
    const std::string goal = Args(arguments).getString("goal");
    // The goal is optional; without it the prompt is the server's instructions alone.
    if (!goal.empty()) *text += "\n\nThe goal: " + goal;
  } else {
    for (Provider* p : providers()) {
      // Fresh for each provider, so text left behind by one that declines cannot end up in
      // another's prompt.
      std::string written;
      if (p->getPrompt(name, arguments, &written)) {
        text = std::move(written);
        break;
      }
    }
  }
  // Tests whether a prompt was found, not whether it has text: an empty prompt is still answered.
  if (!text) {
    answerError(client, id, -32602, "no such prompt: " + name);
    return;
  }
  JsonValue content = JsonValue::object();
  content.set("type", JsonValue::fromString("text"));
  content.set("text", JsonValue::fromString(*text));
  JsonValue message = JsonValue::object();
  message.set("role", JsonValue::fromString("user"));
  message.set("content", std::move(content));
  JsonValue messages = JsonValue::array();
  messages.push(std::move(message));
  JsonValue result = JsonValue::object();
  result.set("description", JsonValue::fromString("Plovermark: " + name));
  result.set("messages", std::move(messages));
  answerResult(client, std::move(result), id);
}

void reset() {
  ProtocolState& st = state();
  // The server stops (the app quits, or the preference turned it off): the work the running call
  // started is stopped as a cancel stops it, so it neither outlives the answer nor holds up the exit.
  if (st.running) pm::raiseStop(st.running->cancelled.get());
  // Dropping the records means that a client seen again is recorded anew by handleMessage. Queued
  // calls are discarded without an answer.
  st.clients.clear();
  st.queue.clear();
  // Comes after the stop is raised, because the flag is reached through this record.
  st.running.reset();
  // Forgets that a list was given out, so the tool list counts as unlisted until a client asks for
  // it again.
  st.toolsListed = false;
  st.lastToolsText.clear();
}

// Goes by the server's open connections and not by the records, so a client that has connected but
// sent nothing fit yet is listed too, with an empty name and version.
JsonValue clientsJson() {
  JsonValue list = JsonValue::array();
  for (int32_t id : server::connectedClientIds()) {
    const auto it = state().clients.find(id);
    JsonValue c = JsonValue::object();
    c.set("id", JsonValue::fromNumber(id));
    c.set("name", JsonValue::fromString(it == state().clients.end() ? std::string() : it->second.name));
    c.set("version", JsonValue::fromString(it == state().clients.end() ? std::string() : it->second.version));
    list.push(std::move(c));
  }
  return list;
}

} // namespace pm::mcp::protocol
