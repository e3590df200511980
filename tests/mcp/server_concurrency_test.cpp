// SPDX-License-Identifier: GPL-3.0-or-later
// The server in this process, driven over its socket: protocol answers, calls, time-outs,
// cancellation, transport limits, peer checks and discovery files.
#include "fake_tools.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/settings_file.h"
#include "mcp/cancellation.h"
#include "mcp/launch.h"
#include "mcp/protocol.h"
#include "mcp/registry.h"
#include "mcp/server.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"
#include "win/shell/ui_thread.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pm::mcp {
namespace {

using test::kAnswerCeiling;
using test::SocketClient;
using vxjson::JsonValue;

// Runs the server inside the test process and talks to it over its real socket, with the test's
// own thread acting as the UI thread. Tools are answered while that thread runs its loop, so a
// test that waits must pump the loop, as the client's reading helpers do. SetUp registers fake
// tools but starts nothing: a test first sets limits, delays or files and then calls startServer,
// which records the socket's path for connectClient. TearDown stops the server before the UI loop
// goes.
class ServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    testhost::registerFakeTools();
  }
  // The ASSERT leaves just this helper; after a failed start path stays empty and connecting fails
  // next.
  void startServer() {
    launch();
    ASSERT_TRUE(server::isRunning());
    path = server::pipeName();
  }
  // The order matters. The server stops first, then its client threads are waited for, then the
  // loop runs once more for work they had left, and the UI thread goes last.
  void TearDown() override {
    pm::mcp::stopServerSide();
    server::setPeerCheck({});
    EXPECT_TRUE(server::waitForClientThreads(kAnswerCeiling));
    test::pumpUi(0.05);
    pm::stopUiThread();
  }
  std::unique_ptr<SocketClient> connectClient() {
    auto c = std::make_unique<SocketClient>();
    EXPECT_TRUE(c->connect(path));
    return c;
  }
  // Sends one line and returns the next answer (the UI loop runs meanwhile).
  JsonValue ask(SocketClient& c, const std::string& line) {
    // The next line is taken as the answer whatever its id. That holds as long as this client has
    // no other answer outstanding; tests with several open calls read them in a known order.
    // Without an answer an empty value comes back, and the caller's own checks go on.
    EXPECT_TRUE(c.sendLine(line));
    std::optional<JsonValue> answer = c.readJson(kAnswerCeiling);
    EXPECT_TRUE(answer) << "no answer to " << line;
    return answer.value_or(JsonValue());
  }
  std::string path;
};

// Gives an empty text for a protocol error too, because such an answer has no result.
std::string firstText(const JsonValue& answer) {
  const JsonValue* content = answer.find("result") ? answer.find("result")->find("content") : nullptr;
  return content && !content->elements.empty() ? content->elements[0].getString("text") : std::string();
}

// A missing flag counts as false, and so does a protocol error, which has no result to carry the
// flag.
bool isError(const JsonValue& answer) {
  const JsonValue* r = answer.find("result");
  const JsonValue* e = r ? r->find("isError") : nullptr;
  return e && e->boolean;
}

// The cases share one connection, so they also show that a bad message does not end it.
TEST_F(ServerTest, BadMessagesGetTheirErrors) {
  startServer();
  auto c = connectClient();
  struct Case {
    const char* line;
    int code;
    const char* message;
    const char* id; // serialised
  };
  const char* kBatch = "a batch (a JSON array) is not taken: one JSON-RPC message a line";
  const char* kVersion = "not JSON-RPC 2.0: a message carries \"jsonrpc\":\"2.0\"";
  const char* kId = "an id is a string or a number";
  // The last column is the id that comes back: a string or number is returned even when the rest
  // is wrong, anything else becomes null. The version is checked before the id: the message with
  // "jsonrpc":2 and an object as id gets the version error. Tool, prompt and resource errors come
  // after both.
  const Case cases[] = {
      {"not json", -32700, "parse error: not JSON", "null"},
      {"[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]", -32600, kBatch, "null"},
      {"[]", -32600, kBatch, "null"},
      {"\"text\"", -32600, "a request is one JSON object (no batches)", "null"},
      {"{\"id\":7,\"method\":\"ping\"}", -32600, kVersion, "7"},
      {"{\"jsonrpc\":\"1.0\",\"id\":\"v\",\"method\":\"ping\"}", -32600, kVersion, "\"v\""},
      {"{\"jsonrpc\":2,\"id\":{\"a\":1},\"method\":\"ping\"}", -32600, kVersion, "null"},
      {"{\"jsonrpc\":\"2.0\",\"id\":{\"a\":1},\"method\":\"ping\"}", -32600, kId, "null"},
      {"{\"jsonrpc\":\"2.0\",\"id\":[1],\"method\":\"ping\"}", -32600, kId, "null"},
      {"{\"jsonrpc\":\"2.0\",\"id\":true,\"method\":\"ping\"}", -32600, kId, "null"},
      {"{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"ping\"}", -32600, kId, "null"},
      {"{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":8}", -32600, "a method is named by a string", "8"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"nope\"}", -32601, "method not found: nope", "1"},
      {"{\"jsonrpc\":\"2.0\",\"id\":2}", -32600, "a request names its method", "2"},
      {"{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"\"}}", -32602, "tools/call needs a name",
       "3"},
      {"{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":5}}", -32602, "tools/call needs a name",
       "4"},
      {"{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"prompts/get\",\"params\":{\"name\":\"x\"}}", -32602, "no such prompt: x", "5"},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"r\",\"method\":\"resources/read\",\"params\":{\"uri\":\"none://x\"}}", -32002,
       "no such resource: none://x", "\"r\""},
  };
  for (const Case& k : cases) {
    JsonValue a = ask(*c, k.line);
    const JsonValue* error = a.find("error");
    ASSERT_TRUE(error) << k.line;
    EXPECT_EQ(error->getInteger("code"), k.code) << k.line;
    EXPECT_EQ(error->getString("message"), k.message) << k.line;
    // Compared in serialised form, so the number 7 and the string "7" would differ.
    EXPECT_EQ(a.find("id")->dumpSorted(), k.id) << k.line;
  }
  // A notification and a response of the client are not answered; the next answer is the ping's,
  // written in key order.
  ASSERT_TRUE(c->sendLine("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}"));
  ASSERT_TRUE(c->sendLine("{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{}}"));
  // A blank line before the message and carriage returns around it are ignored.
  ASSERT_TRUE(c->sendLine("\r\n{\"jsonrpc\":\"2.0\",\"id\":\"p\",\"method\":\"ping\"}\r"));
  // Had one of the two earlier messages been answered, that line would arrive here in place of the
  // ping's.
  EXPECT_EQ(c->readLine(kAnswerCeiling).value_or(""), "{\"id\":\"p\",\"jsonrpc\":\"2.0\",\"result\":{}}");
}

TEST_F(ServerTest, InitializeAgreesOnAListedVersionOrTheDefault) {
  startServer();
  auto c = connectClient();
  // A listed version is echoed. An unlisted one, or a value that is not a string, gets 2025-06-18
  // instead of an error, and the client decides whether to go on.
  const std::pair<const char*, const char*> cases[] = {
      {"\"2025-06-18\"", "2025-06-18"},
      {"\"2025-03-26\"", "2025-03-26"},
      {"\"2024-11-05\"", "2024-11-05"},
      {"\"1999-01-01\"", "2025-06-18"},
      {"42", "2025-06-18"},
  };
  for (const auto& [requested, agreed] : cases) {
    JsonValue a =
        ask(*c, std::string("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":") +
                    requested + ",\"clientInfo\":{\"name\":\"t\",\"version\":\"1\"}}}");
    const JsonValue* r = a.find("result");
    ASSERT_TRUE(r) << requested;
    EXPECT_EQ(r->getString("protocolVersion"), agreed) << requested;
    EXPECT_EQ(r->find("serverInfo")->getString("name"), "plovermark");
    EXPECT_TRUE(r->find("capabilities")->find("tools")->find("listChanged")->boolean);
    EXPECT_NE(r->getString("instructions").find("for Linux"), std::string::npos);
  }
}

TEST_F(ServerTest, ToolCallsAnswerAsTheirToolsDo) {
  startServer();
  auto c = connectClient();
  struct Case {
    const char* name;
    const char* arguments;
    bool error;
    const char* text;
  };
  // A failing or unknown tool is a normal result with isError set, not a protocol error. Names are
  // matched with their case. In bad_text the bytes that are not valid UTF-8 arrive as U+FFFD (EF
  // BF BD), because a JSON answer must be valid text.
  const Case cases[] = {
      {"echo", "{\"text\":\"hello\"}", false, "hello"},
      {"echo", "[1,2]", false, ""}, // arguments that are not an object count as none
      {"fail", "{}", true, "fail: this tool always fails"},
      {"nosuch", "{}", true,
       "No tool named nosuch: tools/list lists them (describe_app says what each does)."},
      {"broken", "{}", true,
       "No tool named broken: tools/list lists them (describe_app says what each does)."},
      {"Echo", "{}", true, "No tool named Echo: tools/list lists them (describe_app says what each does)."},
      {"ghost", "{}", true, "No tool named ghost."},
      {"elsewhere", "{}", true,
       "elsewhere is not available in Plovermark for Linux: it needs another system"},
      {"slow", "{\"seconds\":0.1}", false, "slow done after 0.1 s"},
      {"bad_text", "{}", false, "caf\xEF\xBF\xBD \xEF\xBF\xBD name.jpg"},
  };
  int id = 0;
  for (const Case& k : cases) {
    JsonValue a =
        ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(++id) + ",\"method\":\"tools/call\",\"params\":{\"name\":\"" +
                    k.name + "\",\"arguments\":" + k.arguments + "}}");
    EXPECT_EQ(isError(a), k.error) << k.name;
    EXPECT_EQ(firstText(a), k.text) << k.name;
  }
  // A picture travels as Base64 with its MIME type.
  JsonValue picture = ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":50,\"method\":\"tools/call\",\"params\":{\"name\":\"picture\"}}");
  const JsonValue& image = picture.find("result")->find("content")->elements.at(1);
  EXPECT_EQ(image.getString("type"), "image");
  EXPECT_EQ(image.getString("data"), "iVBORw0KGgo=");
  EXPECT_EQ(image.getString("mimeType"), "image/png");
  // Lines logged during a call follow as "log:", routine categories left out.
  JsonValue logged = ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":51,\"method\":\"tools/call\",\"params\":{\"name\":\"log_app\"}}");
  const auto& items = logged.find("result")->find("content")->elements;
  // The first item is the tool's own answer, the second the excerpt of the log.
  ASSERT_EQ(items.size(), 2u);
  const std::string excerpt = items[1].getString("text");
  EXPECT_EQ(excerpt.rfind("log:\n", 0), 0u);
  EXPECT_NE(excerpt.find("[app] fake tool wrote this"), std::string::npos);
  EXPECT_EQ(excerpt.find("[cache]"), std::string::npos);
  // A resource read becomes a call of the provider's tool, shaped as contents.
  JsonValue read =
      ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":52,\"method\":\"resources/read\",\"params\":{\"uri\":\"fake://echo/[1]\"}}");
  const JsonValue& contents = read.find("result")->find("contents")->elements.at(0);
  EXPECT_EQ(contents.getString("mimeType"), "application/json");
  EXPECT_EQ(contents.getString("text"), "[1]");
  // The result carries the URI as the client asked for it, and the text above is the part behind
  // "echo/".
  EXPECT_EQ(contents.getString("uri"), "fake://echo/[1]");
}

TEST_F(ServerTest, ACallWithoutAnAnswerTimesOutAfterItsOwnTimeout) {
  startServer();
  auto c = connectClient();
  const auto started = std::chrono::steady_clock::now();
  // 0.2 is below the shortest time-out, so the call waits 1 second.
  JsonValue a = ask(
      *c,
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"never\",\"arguments\":{\"timeout\":0.2}}}");
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Slightly under 1 s, to leave room for the timer's tolerance, yet far above the 0.2 s the call
  // asked for.
  EXPECT_GE(waited, 0.95);
  EXPECT_TRUE(isError(a));
  EXPECT_EQ(firstText(a),
            "never: still waiting after 1 s: never did not answer (stopped waiting; what it started may "
            "still finish \xE2\x80\x94 the log says)");
  // The queue moved on.
  EXPECT_EQ(firstText(ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/"
                              "call\",\"params\":{\"name\":\"echo\",\"arguments\":{\"text\":\"x\"}}}")),
            "x");
}

TEST_F(ServerTest, CallsRunOneAtATimeAcrossClients) {
  startServer();
  auto a = connectClient();
  auto b = connectClient();
  // 0.6 s is chosen to outlast the 0.3 s during which b is watched below, so b's silence comes
  // from the queue and not from chance.
  ASSERT_TRUE(a->sendLine(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"slow\",\"arguments\":{\"seconds\":0.6}}}"));
  // Waits until a's call is running before b sends. The two connections are independent, so
  // without this b's echo could be taken first.
  for (int i = 0; i < 2000 && protocol::currentToolName() != "slow"; ++i) test::pumpUi(0.005);
  ASSERT_EQ(protocol::currentToolName(), "slow");
  ASSERT_TRUE(b->sendLine(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"echo\",\"arguments\":{\"text\":\"b\"}}}"));
  // b's call waits behind a's.
  EXPECT_FALSE(b->readLine(0.3));
  std::optional<JsonValue> first = a->readJson(kAnswerCeiling);
  ASSERT_TRUE(first);
  EXPECT_EQ(firstText(*first), "slow done after 0.6 s");
  std::optional<JsonValue> second = b->readJson(kAnswerCeiling);
  ASSERT_TRUE(second);
  EXPECT_EQ(firstText(*second), "b");
}

// Sets up one running call and two waiting ones, where both waiting calls have the id 2 but belong
// to different clients. Ids must be matched together with their client.
TEST_F(ServerTest, CancellationMatchesIdsByTheirSerialisedForm) {
  startServer();
  auto c = connectClient();
  auto other = connectClient();
  ASSERT_TRUE(c->sendLine(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"never\",\"arguments\":{\"timeout\":60}}}"));
  ASSERT_TRUE(c->sendLine("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/"
                          "call\",\"params\":{\"name\":\"echo\",\"arguments\":{\"text\":\"two\"}}}"));
  ASSERT_TRUE(other->sendLine("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/"
                              "call\",\"params\":{\"name\":\"echo\",\"arguments\":{\"text\":\"other\"}}}"));
  // queuedCalls counts the waiting calls and not the running one, so 2 stands for the two echo
  // calls.
  for (int i = 0; i < 2000 && protocol::queuedCalls() < 2; ++i) test::pumpUi(0.005);
  ASSERT_EQ(protocol::currentToolName(), "never");
  // "1" is not 1: nothing is cancelled. Another client's cancellation of 1 does not touch c's call.
  ASSERT_TRUE(c->sendLine("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":\"1\"}}"));
  ASSERT_TRUE(other->sendLine("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":1}}"));
  // Silence proves that call 1 still runs: had it been cancelled, c's waiting echo would have
  // started and answered "two".
  EXPECT_FALSE(c->readLine(0.3));
  // Removing c's waiting call 2 leaves the other client's call 2 in place.
  ASSERT_TRUE(c->sendLine("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":2}}"));
  // Sent after the removal of call 2. The other way round, ending call 1 would let c's echo start
  // before it could be removed.
  ASSERT_TRUE(c->sendLine("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":1}}"));
  std::optional<JsonValue> answer = other->readJson(kAnswerCeiling);
  ASSERT_TRUE(answer);
  EXPECT_EQ(firstText(*answer), "other");
  // Neither the cancelled running call nor the removed waiting one is ever answered.
  EXPECT_EQ(firstText(ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/"
                              "call\",\"params\":{\"name\":\"echo\",\"arguments\":{\"text\":\"three\"}}}")),
            "three");
}

// Two calls with one id would leave the client unable to tell their answers apart, so the second
// is refused while the first is running or waiting.
TEST_F(ServerTest, ARequestUnderAnIdStillInFlightIsRefusedAndNothingRuns) {
  startServer();
  auto c = connectClient();
  auto other = connectClient();
  const std::string never = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/"
                            "call\",\"params\":{\"name\":\"never\",\"arguments\":{\"timeout\":60}}}";
  ASSERT_TRUE(c->sendLine(never));
  ASSERT_TRUE(
      c->sendLine("{\"jsonrpc\":\"2.0\",\"id\":\"q\",\"method\":\"tools/call\",\"params\":{\"name\":\"echo\","
                  "\"arguments\":{\"text\":\"queued\"}}}"));
  // Makes sure that "never" is running and "q" is waiting, the two states whose ids are tried
  // below.
  for (int i = 0; i < 2000 && protocol::queuedCalls() < 1; ++i) test::pumpUi(0.005);
  ASSERT_EQ(protocol::currentToolName(), "never");
  // The running call's id and the waiting call's id, under any method: refused, nothing queued.
  struct Case {
    std::string line;
    const char* id;
  };
  // The method does not matter: a resource read and even a ping are refused under a busy id.
  const Case cases[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"log_app\"}}", "1"},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"q\",\"method\":\"tools/call\",\"params\":{\"name\":\"log_app\"}}",
       "\"q\""},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"resources/read\",\"params\":{\"uri\":\"fake://echo/x\"}}",
       "1"},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"q\",\"method\":\"ping\"}", "\"q\""},
  };
  for (const Case& k : cases) {
    JsonValue a = ask(*c, k.line);
    const JsonValue* error = a.find("error");
    ASSERT_TRUE(error) << k.line;
    EXPECT_EQ(error->getInteger("code"), -32600) << k.line;
    // The id is passed in its serialised form, so "q" appears with its quotes.
    EXPECT_EQ(error->getString("message"), protocol::idInFlightMessage(k.id)) << k.line;
    EXPECT_EQ(a.find("id")->dumpSorted(), k.id) << k.line;
    // Still just the one call from before: a refused request does not enter the queue.
    EXPECT_EQ(protocol::queuedCalls(), 1) << k.line;
  }
  // A call that ran would have left this line in the log, so its absence shows that log_app never
  // started.
  EXPECT_EQ(pm::test::readFile(pm::log::filePath()).find("call log_app"), std::string::npos);
  // Ids are a client's own, and told apart by their serialised form.
  EXPECT_TRUE(ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":\"1\",\"method\":\"ping\"}").find("result"));
  // The id 1 is busy for c but free for this client, so the call is accepted and waits behind
  // "queued".
  ASSERT_TRUE(
      other->sendLine("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"echo\","
                      "\"arguments\":{\"text\":\"other\"}}}"));
  // Once the call under the id is over, the id may be used again.
  ASSERT_TRUE(c->sendLine(
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":1}}"));
  // Cancelling call 1 gives no answer of its own and lets the queue go on in order: first
  // "queued", then the other client's call.
  EXPECT_EQ(firstText(c->readJson(kAnswerCeiling).value_or(JsonValue())), "queued");
  EXPECT_EQ(firstText(other->readJson(kAnswerCeiling).value_or(JsonValue())), "other");
  EXPECT_EQ(firstText(ask(
                *c, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"echo\","
                    "\"arguments\":{\"text\":\"again\"}}}")),
            "again");
}

// Leaves one running and one waiting call behind, with another client's call after them, to see
// that both are dropped and the queue goes on.
TEST_F(ServerTest, AClientThatClosesHasItsCallsCancelled) {
  startServer();
  auto c = connectClient();
  auto other = connectClient();
  ASSERT_TRUE(c->sendLine("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/"
                          "call\",\"params\":{\"name\":\"never\",\"arguments\":{\"timeout\":60}}}"));
  ASSERT_TRUE(c->sendLine(
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"log_app\"}}"));
  // The wait fixes the order: log_app has to be in the queue before the other client's echo is
  // sent.
  for (int i = 0; i < 2000 && protocol::queuedCalls() < 1; ++i) test::pumpUi(0.005);
  ASSERT_EQ(protocol::currentToolName(), "never");
  ASSERT_TRUE(
      other->sendLine("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"echo\","
                      "\"arguments\":{\"text\":\"next\"}}}"));
  for (int i = 0; i < 2000 && protocol::queuedCalls() < 2; ++i) test::pumpUi(0.005);
  ASSERT_EQ(protocol::queuedCalls(), 2);
  // Taken while "never" is running, since this gives the flag of the current call; later it would
  // belong to another one.
  const CancelFlag flag = currentCallCancel();
  // The client ends its input, as a client does that goes away.
  ASSERT_EQ(::shutdown(c->fd(), SHUT_WR), 0);
  // The other client's call runs next, long before the never-answering call's time-out.
  EXPECT_EQ(firstText(other->readJson(kAnswerCeiling).value_or(JsonValue())), "next");
  // The running tool is told through its flag, so work it still does can stop early.
  EXPECT_TRUE(isCancelled(flag));
  EXPECT_TRUE(c->closedWithin(kAnswerCeiling));
  const std::string log = pm::test::readFile(pm::log::filePath());
  // The running call is logged as cancelled, while the waiting one never got as far as a "call"
  // line.
  EXPECT_NE(log.find(" cancelled never"), std::string::npos);
  EXPECT_EQ(log.find("call log_app"), std::string::npos) << "the waiting call was removed";
}

TEST_F(ServerTest, ANinthClientIsClosedAtOnceAndServedWhenAPlaceFrees) {
  startServer();
  std::vector<std::unique_ptr<SocketClient>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(connectClient());
    // A connect can succeed before the server has accepted the client. The answered ping shows
    // that this client really holds one of the eight places.
    EXPECT_TRUE(ask(*clients.back(), "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}").find("result"));
  }
  auto ninth = connectClient();
  // The ninth is closed rather than kept waiting, so a client learns at once that there is no
  // room.
  EXPECT_TRUE(ninth->closedWithin(kAnswerCeiling));
  clients.front()->close();
  // The freed place is taken over by a later connection once the server has noticed the departure.
  // A refused attempt ends at once (end of input); an accepted one may answer slowly on a busy
  // machine, so each attempt waits for its answer and the attempts are bounded by time.
  EXPECT_TRUE(pm::test::eventually(
      [&] {
        // Each attempt uses a new connection, because a refused one has been closed by the server.
        // The result of sendLine is left aside for the same reason; the answer decides.
        auto retry = connectClient();
        retry->sendLine("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}");
        return retry->readLine(kAnswerCeiling / 4).has_value();
      },
      std::chrono::milliseconds(20),
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(3 * kAnswerCeiling))));
}

TEST_F(ServerTest, LongLinesArriveWholeAndOverlongOnesDropTheClient) {
  // Set before the start, so the limit holds from the first connection on. At 3 MiB the 2 MiB text
  // fits with its wrapping, and the 4 MiB sent later does not.
  server::limits().maxLineBytes = 3u << 20;
  startServer();
  auto c = connectClient();
  const std::string text(2u << 20, 'a');
  JsonValue a =
      ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"echo\",\"arguments\":{\"text\":\"" +
                  text + "\"}}}");
  EXPECT_EQ(firstText(a), text);
  // A second client sends the overlong line, so that the first can show it is not affected.
  auto other = connectClient();
  // No line feed, past the limit; the server may close before it has taken every byte.
  other->send(std::string(4u << 20, 'b'));
  EXPECT_TRUE(other->closedWithin(kAnswerCeiling));
  EXPECT_TRUE(ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}").find("result"));
}

TEST_F(ServerTest, AnAnswerBegunWhenTheClientClosesItsInputArrivesWhole) {
  startServer();
  auto c = connectClient();
  // 4 MiB is far more than a socket normally buffers, so the server is still writing when the
  // client closes its side.
  const std::string text(4u << 20, 'w');
  ASSERT_TRUE(c->sendLine("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"echo\","
                          "\"arguments\":{\"text\":\"" + text + "\"}}}"));
  // Once the answer has begun to arrive the client closes its side for writing, as a client does
  // that sends its last request and ends its input: the server drops it mid-answer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kAnswerCeiling);
  // poll with a time-out of 0 just looks whether bytes are there. Waiting inside poll would stop
  // the UI loop, and the answer would never be made.
  pollfd readable = {c->fd(), POLLIN, 0};
  while (::poll(&readable, 1, 0) == 0 && std::chrono::steady_clock::now() < deadline) test::pumpUi(0.005);
  ASSERT_EQ(::shutdown(c->fd(), SHUT_WR), 0);
  // Everything until the server closes: one whole line, nothing after it.
  std::string received;
  for (;;) {
    char chunk[65536];
    // Reads without blocking for the same reason: the loop has to run between two reads.
    const ssize_t n = ::recv(c->fd(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      received.append(chunk, size_t(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
      // Reached at the end of input, on a real error, or when time is up. errno is looked at only
      // after n == 0 has been ruled out, since it has no meaning there.
      break;
    } else {
      test::pumpUi(0.002);
    }
  }
  ASSERT_FALSE(received.empty());
  // The first line feed is the last byte, which means exactly one line and nothing cut off or
  // added behind it.
  EXPECT_EQ(received.find('\n'), received.size() - 1) << received.size() << " bytes";
  JsonValue answer;
  ASSERT_TRUE(vxjson::parse(received.substr(0, received.size() - 1), &answer)) << "not a whole answer";
  EXPECT_EQ(firstText(answer), text);
}

TEST_F(ServerTest, AnOverlongPathIsRefusedBeforeItsToolAndTheLogKeepsItCut) {
  startServer();
  auto c = connectClient();
  // 5 << 20 is 5242880, the number the refusal repeats; the limit for a path is 4096 bytes.
  const std::string path(5u << 20, 'p');
  JsonValue a = ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"echo\","
                        "\"arguments\":{\"text\":\"t\",\"path\":\"" + path + "\"}}}");
  EXPECT_TRUE(isError(a));
  EXPECT_EQ(firstText(a), "echo refused (nothing done): path has 5242880 bytes, at most 4096.");
  // The refusal concerns the call and not the connection, which goes on working.
  EXPECT_TRUE(ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}").find("result"));
  // The path alone is 5 MiB, so a log below 1 MiB shows that the argument was shortened before it
  // was written.
  EXPECT_LT(pm::test::readFile(pm::log::filePath()).size(), size_t(1) << 20);
}

TEST_F(ServerTest, PeersOfAnotherUserAreRefused) {
  int pair[2];
  // Both ends of the pair belong to this process, so the peer's user is the test's own.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(server::samePeerUser(pair[0])); // the real credential check passes for ourselves
  ::close(pair[0]);
  ::close(pair[1]);

  server::setPeerCheck([](int) { return false; }); // as if every peer were another user
  startServer();
  auto c = connectClient();
  // The result is not checked, because the server may have closed the connection before the line
  // is sent.
  c->sendLine("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}");
  EXPECT_TRUE(c->closedWithin(kAnswerCeiling));
  // A refused peer is not counted as a client, so it takes none of the places.
  EXPECT_TRUE(server::connectedClientIds().empty());
}

TEST_F(ServerTest, DiscoveryFilesOfDeadProcessesGoAtStartAndTheOwnAtStop) {
  const std::string folder = server::discoveryFolder();
  ASSERT_FALSE(folder.empty());
  // A process id that certainly ran and ended.
  test::Child gone;
  ASSERT_TRUE(test::spawn(gone, {"/bin/true"}));
  const pid_t deadPid = gone.pid;
  // An ended child that nobody has waited for still holds its process id. After this wait the id
  // belongs to no process, unless the system gives it out anew.
  ASSERT_EQ(gone.wait(kAnswerCeiling), 0);
  const std::string dead = folder + "/" + std::to_string(deadPid) + ".json";
  const std::string alive = folder + "/1.json"; // init runs
  const std::string named = folder + "/notes.json";
  // The three files have the same content, so their names alone can decide what happens: an ended
  // process, a running one, and a name that is no process id.
  for (const auto& f : {dead, alive, named}) ASSERT_TRUE(pm::test::writeFile(f, "{}"));
  startServer();
  EXPECT_FALSE(pm::path::exists(dead));
  EXPECT_TRUE(pm::path::exists(alive));
  EXPECT_TRUE(pm::path::exists(named));
  const std::string own = server::discoveryFilePath();
  JsonValue d = test::parseJson(pm::test::readFile(own));
  // The file tells a client which process is serving and where its socket is.
  EXPECT_EQ(d.getInteger("pid"), ::getpid());
  EXPECT_EQ(d.getString("pipe"), path);
  EXPECT_EQ(d.getString("version"), "27.0 build 5");
  EXPECT_GT(d.getInteger("started"), 0);
  struct stat s {};
  ASSERT_EQ(::stat(path.c_str(), &s), 0);
  // The socket can be opened by its owner alone.
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  // Stopped here to look at the files afterwards. TearDown stops it once more, so a second stop
  // must do no harm.
  pm::mcp::stopServerSide();
  EXPECT_FALSE(pm::path::exists(own));
  EXPECT_FALSE(pm::path::exists(path));
  EXPECT_TRUE(pm::path::exists(alive));
}

// Programs killed while serving leave their socket and discovery file; the next start of any
// instance removes both, and leaves what still belongs to a running process or is no socket.
TEST_F(ServerTest, SocketsOfKilledProgramsGoAtTheNextStart) {
  const std::string runtime = server::runtimeFolder();
  const std::string discovery = server::discoveryFolder();
  ASSERT_FALSE(runtime.empty());
  std::vector<std::string> left;
  for (int i = 0; i < 3; ++i) {
    test::Child host;
    const std::optional<std::string> socketPath = test::startHost(host);
    ASSERT_TRUE(socketPath);
    const pid_t hostPid = host.pid;
    // The process id is part of the socket's name, and a later start needs it to tell whether the
    // owner still runs.
    EXPECT_EQ(*socketPath, runtime + "/mcp." + std::to_string(hostPid));
    // SIGKILL cannot be caught, so the host gets no chance to remove its files.
    host.kill(SIGKILL);
    // Without this wait the killed host would keep its process id and still look like a running
    // process.
    host.wait(kAnswerCeiling);
    ASSERT_TRUE(pm::path::exists(*socketPath)); // what a kill leaves
    left.push_back(*socketPath);
    left.push_back(discovery + "/" + std::to_string(hostPid) + ".json");
    ASSERT_TRUE(pm::path::exists(left.back()));
  }
  // Not sockets of ended processes: a live process's socket (init's id) and a plain file.
  test::Child gone;
  ASSERT_TRUE(test::spawn(gone, {"/bin/true"}));
  const pid_t deadPid = gone.pid;
  ASSERT_EQ(gone.wait(kAnswerCeiling), 0);
  // The name fits an ended process, but the file is a plain one, so the name alone must not be
  // enough to remove it.
  const std::string plain = runtime + "/mcp." + std::to_string(deadPid);
  ASSERT_TRUE(pm::test::writeFile(plain, "not a socket"));
  // Here the file is a real socket, but process 1 is running. Each of the two files meets just one
  // of the conditions for removal.
  const std::string live = runtime + "/mcp.1";
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::socket, live));

  startServer();
  // Two paths for each of the three hosts, so one start clears what several killed programs left.
  for (const std::string& f : left) EXPECT_FALSE(pm::path::exists(f)) << f;
  EXPECT_TRUE(pm::path::exists(plain));
  EXPECT_TRUE(pm::path::exists(live));
  EXPECT_TRUE(pm::path::exists(path)); // its own
}

// A family that arrives after clients have listed the tools.
struct LateProvider : Provider {
  const char* family() const override { return "late"; }
};

TEST_F(ServerTest, InitializedClientsHearThatTheToolsChanged) {
  // Shortened before the start, so that the check for changed tools comes soon after the change.
  protocol::timings().toolsCheckDelay = 0.05;
  startServer();
  auto listener = connectClient();
  auto silent = connectClient();
  ask(*listener, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}");
  ask(*silent, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}");
  // The one difference between the two clients: both have listed the tools, but just this one says
  // it is initialized.
  ASSERT_TRUE(listener->sendLine("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}"));
  // Lets the server handle that message before the tools change; a notification has no answer to
  // wait for.
  test::pumpUi(0.1);
  std::vector<ToolRow> rows = toolTable();
  rows.push_back({"late", "late_tool", {.title = "Late", .description = "d"}, [](const Args&, Respond) {
                    return Outcome::now(textResult("late"));
                  }});
  // The new row is in the table before its family is registered, so the tool can be listed as soon
  // as the provider is there.
  replaceToolTable(rows);
  // Static because the registry is given its address, and the server still runs when the test body
  // ends.
  static LateProvider late;
  registerProvider(&late);
  EXPECT_EQ(listener->readLine(kAnswerCeiling).value_or(""),
            "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}");
  EXPECT_FALSE(silent->readLine(0.3));
  // The notification carries no list; the client has to ask again to see the new tool.
  JsonValue tools = ask(*listener, "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}");
  EXPECT_NE(tools.dumpSorted().find("late_tool"), std::string::npos);
}

TEST_F(ServerTest, ThePreferenceSwitchesTheServerWithinAPoll) {
  preferencePollSeconds() = 0.05;
  // Switched off before the launch, which then starts no server but still watches the preference.
  pm::SettingsFile::set("McpServer", vxjson::JsonValue::fromBool(false));
  launch();
  launch(); // a second launch does nothing
  EXPECT_FALSE(server::isRunning());
  // Pumps for up to 3000 rounds of 0.01 s, about 30 s, and reports whether the wanted state was
  // reached instead of failing by itself.
  auto waitFor = [](bool running) {
    for (int i = 0; i < 3000 && server::isRunning() != running; ++i) test::pumpUi(0.01);
    return server::isRunning() == running;
  };
  pm::SettingsFile::set("McpServer", vxjson::JsonValue::fromBool(true));
  ASSERT_TRUE(waitFor(true));
  // Set by hand, since this test does not go through startServer, and connectClient needs it.
  path = server::pipeName();
  auto c = connectClient();
  ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"status\",\"version\":"
          "\"2\"}}}");
  JsonValue status = serverStatus();
  EXPECT_TRUE(status.find("listening")->boolean);
  EXPECT_TRUE(status.find("preference")->boolean);
  EXPECT_EQ(status.getString("pipe"), path);
  // Name and version come from the clientInfo just sent; the id is the server's own number for the
  // client.
  EXPECT_EQ(status.find("clients")->dumpSorted(), "[{\"id\":1,\"name\":\"status\",\"version\":\"2\"}]");
  pm::SettingsFile::set("McpServer", vxjson::JsonValue::fromBool(false));
  ASSERT_TRUE(waitFor(false));
  // Turning the preference off also closes clients that are already connected.
  EXPECT_TRUE(c->closedWithin(kAnswerCeiling));
  const std::string log = pm::test::readFile(pm::log::filePath());
  EXPECT_NE(log.find("[mcp] off (the preference McpServer: Settings > MCP) [launch]"), std::string::npos);
  EXPECT_NE(log.find("[mcp] stopped: the preference McpServer turned off: Settings > MCP"),
            std::string::npos);
  // The request named no protocol version, so the log shows the default one.
  EXPECT_NE(log.find("[mcp] client 1: initialize (status 2, protocol 2025-06-18)"), std::string::npos);
}

TEST_F(ServerTest, PromptsServeTheBuiltInPrompt) {
  startServer();
  auto c = connectClient();
  JsonValue list = ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"prompts/list\"}");
  EXPECT_EQ(list.find("result")->find("prompts")->elements.at(0).getString("name"), "work_with_photos");
  // The goal is a number here, and it must still end up in the text as "42".
  JsonValue got = ask(*c, "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"prompts/"
                          "get\",\"params\":{\"name\":\"work_with_photos\",\"arguments\":{\"goal\":42}}}");
  const JsonValue* r = got.find("result");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->getString("description"), "Plovermark: work_with_photos");
  const std::string text = r->find("messages")->elements.at(0).find("content")->getString("text");
  const std::string tail = "\n\nThe goal: 42";
  // Has to hold before the next line, where a shorter text would make the subtraction wrap around
  // and substr throw.
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

} // namespace
} // namespace pm::mcp
