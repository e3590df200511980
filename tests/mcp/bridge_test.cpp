// SPDX-License-Identifier: GPL-3.0-or-later
// `plovermark --mcp-stdio` as a client sees it: offline answers, reconnection with the replayed
// handshake, the answers owed when the instance dies, and a bridge waiting for a free place.
#include "foundation/log.h"
#include "mcp/protocol.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace pm::mcp {
namespace {

using test::Child;
using test::kAnswerCeiling;
using vxjson::JsonValue;

// Spawns the real program with --mcp-stdio and talks to it over its input and output as a client
// does, one JSON-RPC message a line. Without a running instance the bridge answers by itself; once
// a test host is started it passes requests on and announces the changed tool list with the line
// below. Order matters in these tests: an announcement has to be read before the next ask, and an
// answered ping serves as proof that the lines sent before it have been dealt with. Killing the
// host, closing the input and filling every place bring about the edge cases.
const char kListChanged[] = "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}";

// The extra arguments follow --mcp-stdio. Without --pipe the bridge looks for a running instance
// itself; with it, the tests name the host's socket.
bool startBridge(Child& bridge, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {pm::test::binPath("plovermark"), "--mcp-stdio"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return test::spawn(bridge, argv);
}

// Takes the very next output line as the answer without comparing ids, so any notification still
// waiting must be read first or it would be mistaken for the answer. A missing answer is reported
// but does not stop the test.
JsonValue ask(Child& bridge, const std::string& line) {
  EXPECT_TRUE(bridge.writeLine(line));
  std::optional<std::string> answer = bridge.readLine(kAnswerCeiling);
  EXPECT_TRUE(answer) << "no answer to " << line;
  return test::parseJson(answer.value_or(""));
}

// An answer without a result or tools, such as an error, gives an empty list, so the caller's
// comparison fails instead of following a null pointer.
std::vector<std::string> toolNames(const JsonValue& answer) {
  std::vector<std::string> names;
  if (const JsonValue* r = answer.find("result"))
    if (const JsonValue* tools = r->find("tools"))
      for (const auto& t : tools->elements) names.push_back(t.getString("name"));
  return names;
}

TEST(StdioBridge, AnswersByItselfWhileNoInstanceRuns) {
  Child bridge;
  ASSERT_TRUE(startBridge(bridge));
  // A protocol version the bridge knows is echoed back; the unknown "9" sent next is answered with
  // 2025-06-18 rather than with an error.
  JsonValue init = ask(bridge, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{"
                               "\"protocolVersion\":\"2024-11-05\"}}");
  EXPECT_EQ(init.find("result")->getString("protocolVersion"), "2024-11-05");
  EXPECT_EQ(init.find("result")->find("serverInfo")->getString("title"), "Plovermark (waiting for the app)");
  EXPECT_EQ(ask(bridge, "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"9\"}}")
                .find("result")
                ->getString("protocolVersion"),
            "2025-06-18");
  EXPECT_EQ(toolNames(ask(bridge, "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/list\"}")),
            std::vector<std::string>{"app_status"});
  struct Case {
    const char* line;
    const char* answer;
  };
  // Whole lines are compared, so key order counts: keys come out sorted. An id keeps its type, the
  // text "5" staying text. It is returned even when only the "jsonrpc" member is missing, but
  // becomes null when it is an object, or when the line is a batch or not JSON.
  const Case cases[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":\"app_status\"}}",
       "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"Plovermark is not running: start "
       "it, then call "
       "again.\",\"type\":\"text\"}],\"isError\":true}}"},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"5\",\"method\":\"ping\"}", "{\"id\":\"5\",\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {"{\"id\":\"5\",\"method\":\"ping\"}",
       "{\"error\":{\"code\":-32600,\"message\":\"not JSON-RPC 2.0: a message carries \\\"jsonrpc\\\":\\\"2.0\\\"\"},"
       "\"id\":\"5\",\"jsonrpc\":\"2.0\"}"},
      {"{\"jsonrpc\":\"2.0\",\"id\":{\"a\":1},\"method\":\"ping\"}",
       "{\"error\":{\"code\":-32600,\"message\":\"an id is a string or a number\"},\"id\":null,\"jsonrpc\":\"2.0\"}"},
      {"{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"resources/templates/list\"}",
       "{\"id\":6,\"jsonrpc\":\"2.0\",\"result\":{\"resourceTemplates\":[]}}"},
      {"{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"logging/setLevel\"}",
       "{\"error\":{\"code\":-32000,\"message\":\"Plovermark is not running: start it, then call "
       "again.\"},\"id\":7,\"jsonrpc\":\"2.0\"}"},
      {"[{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"ping\"}]",
       "{\"error\":{\"code\":-32600,\"message\":\"a batch (a JSON array) is not taken: one JSON-RPC message a "
       "line\"},\"id\":null,\"jsonrpc\":\"2.0\"}"},
      {"not json",
       "{\"error\":{\"code\":-32700,\"message\":\"parse error: not JSON\"},\"id\":null,\"jsonrpc\":\"2.0\"}"},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(bridge.writeLine(k.line));
    EXPECT_EQ(bridge.readLine(kAnswerCeiling).value_or(""), k.answer) << k.line;
  }
  // Notifications get no answer: the next line is the ping's.
  ASSERT_TRUE(bridge.writeLine("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}"));
  EXPECT_EQ(ask(bridge, "{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"ping\"}").getInteger("id"), 9);
  // The end of the input is the bridge's signal to quit, and it does so with exit code 0.
  bridge.closeInput();
  EXPECT_EQ(bridge.wait(kAnswerCeiling), 0);
}

TEST(StdioBridge, ReconnectsReplaysTheHandshakeAndAnswersForADeadInstance) {
  Child bridge;
  ASSERT_TRUE(startBridge(bridge));
  // Sent before any host exists, so the bridge answers this itself and must keep it to replay
  // later. It names no protocol version; the log line checked below shows 2025-06-18 for it.
  ask(bridge, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"clientInfo\":{\"name\":\"bridge-test\","
              "\"version\":\"1\"}}}");
  ASSERT_TRUE(bridge.writeLine("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}"));
  Child host;
  ASSERT_TRUE(test::startHost(host));
  // The bridge finds the instance on its retry interval and says the tools changed.
  EXPECT_EQ(bridge.readLine(kAnswerCeiling).value_or(""), kListChanged);
  // "echo" is absent from the offline list, so finding it shows that this answer came from the
  // instance.
  const std::vector<std::string> names = toolNames(ask(bridge, "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}"));
  EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());
  // The replayed initialize reached the instance under the client's name (its answer was dropped).
  EXPECT_NE(pm::test::readFile(pm::log::filePath()).find(": initialize (bridge-test 1, protocol 2025-06-18)"),
            std::string::npos);
  // Two requests wait (1 runs and never answers, "1" waits behind it); then the instance dies.
  ASSERT_TRUE(bridge.writeLine(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"never\",\"arguments\":{\"timeout\":60}}}"));
  // The number 1 and the text "1" are different ids: both may be in flight together, and each is
  // owed an answer of its own.
  ASSERT_TRUE(bridge.writeLine("{\"jsonrpc\":\"2.0\",\"id\":\"1\",\"method\":\"tools/call\",\"params\":{\"name\":\"echo\"}}"));
  // A ping is answered at once, so once its answer is back both requests have reached the instance.
  EXPECT_EQ(ask(bridge, "{\"jsonrpc\":\"2.0\",\"id\":\"sync\",\"method\":\"ping\"}").getString("id"), "sync");
  // SIGKILL cannot be caught, so the instance has no chance to answer and the two errors must come
  // from the bridge.
  host.kill(SIGKILL);
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) lines.push_back(bridge.readLine(kAnswerCeiling).value_or(""));
  // The two errors may come in either order, so only they are sorted; list_changed still has to
  // arrive third. The lines first differ after "id":, where the quote of "1" sorts before the
  // digit 1, which puts the text id first.
  std::sort(lines.begin(), lines.begin() + 2);
  EXPECT_EQ(lines[0], "{\"error\":{\"code\":-32000,\"message\":\"Plovermark quit before "
                      "answering\"},\"id\":\"1\",\"jsonrpc\":\"2.0\"}");
  EXPECT_EQ(lines[1], "{\"error\":{\"code\":-32000,\"message\":\"Plovermark quit before "
                      "answering\"},\"id\":1,\"jsonrpc\":\"2.0\"}");
  EXPECT_EQ(lines[2], kListChanged);
  // With the instance gone the bridge is back to its offline list.
  EXPECT_EQ(toolNames(ask(bridge, "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/list\"}")),
            std::vector<std::string>{"app_status"});
}

TEST(StdioBridge, ARequestSentJustBeforeTheInputEndsIsAnsweredWhole) {
  Child host;
  const std::optional<std::string> socket = test::startHost(host);
  ASSERT_TRUE(socket);
  Child bridge;
  ASSERT_TRUE(startBridge(bridge, {"--pipe", *socket}));
  // 3 MiB is 48 times the read buffer used below, so the answer cannot pass in one piece and a
  // bridge that quit too early would cut it.
  const std::string text(3u << 20, 'q');
  ASSERT_TRUE(bridge.writeLine("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":"
                               "\"echo\",\"arguments\":{\"text\":\"" + text + "\"}}}"));
  // Closed at once, so the input can end while the answer is still on its way.
  bridge.closeInput();
  // Everything the bridge writes until it ends: one whole line, nothing cut after it.
  std::string output;
  // Reads raw bytes instead of lines, so that anything written after the answer's newline is seen
  // as well. Each wait is bounded by the ceiling, which poll takes in milliseconds.
  for (;;) {
    pollfd readable = {bridge.out, POLLIN, 0};
    if (::poll(&readable, 1, int(kAnswerCeiling * 1000)) <= 0) break;
    char chunk[65536];
    const ssize_t n = ::read(bridge.out, chunk, sizeof chunk);
    // 0 means the bridge closed its output and a negative value a failed read; both end the loop,
    // and the checks below judge what was gathered.
    if (n <= 0) break;
    output.append(chunk, size_t(n));
  }
  ASSERT_FALSE(output.empty());
  // The first newline being the last byte proves there is exactly one line and that it is
  // complete.
  EXPECT_EQ(output.find('\n'), output.size() - 1);
  const JsonValue answer = test::parseJson(output.substr(0, output.size() - 1));
  // An error answer has no result, so the pointer is checked before use and the output's start is
  // shown on failure.
  const JsonValue* content = answer.find("result") ? answer.find("result")->find("content") : nullptr;
  ASSERT_TRUE(content && !content->elements.empty()) << output.substr(0, 200);
  EXPECT_EQ(content->elements[0].getString("text"), text);
  EXPECT_EQ(bridge.wait(kAnswerCeiling), 0);
}

TEST(StdioBridge, AnIdInFlightIsRefusedAndTheEndOfInputCancelsTheClientsCalls) {
  Child host;
  const std::optional<std::string> socket = test::startHost(host);
  ASSERT_TRUE(socket);
  Child bridge;
  ASSERT_TRUE(startBridge(bridge, {"--pipe", *socket}));
  const std::string never = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/"
                            "call\",\"params\":{\"name\":\"never\",\"arguments\":{\"timeout\":60}}}";
  ASSERT_TRUE(bridge.writeLine(never));
  // The ping overtakes the call that never answers, so its answer shows that id 1 is in flight
  // before it is used a second time.
  EXPECT_EQ(ask(bridge, "{\"jsonrpc\":\"2.0\",\"id\":\"sync\",\"method\":\"ping\"}").getString("id"), "sync");
  // A second request under 1 while 1 runs: refused, and the instance never sees it.
  const JsonValue twice = ask(
      bridge, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"log_app\"}}");
  ASSERT_TRUE(twice.find("error"));
  EXPECT_EQ(twice.find("error")->getInteger("code"), -32600);
  // The message takes the id as text, so the number 1 is passed as "1".
  EXPECT_EQ(twice.find("error")->getString("message"), protocol::idInFlightMessage("1"));
  EXPECT_EQ(twice.getInteger("id"), 1);
  // Cancelled, 1 is free again.
  ASSERT_TRUE(bridge.writeLine(
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":1}}"));
  // The cancelled call gets no answer of its own: had one been written, ask would read it here in
  // place of the echo.
  const JsonValue again =
      ask(bridge, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":"
                  "\"echo\",\"arguments\":{\"text\":\"again\"}}}");
  ASSERT_TRUE(again.find("result")) << again.dumpSorted();
  EXPECT_EQ(again.find("result")->find("content")->elements[0].getString("text"), "again");
  // The instance logs the calls it runs, so the missing entry shows that the bridge refused the
  // duplicate without passing it on.
  EXPECT_EQ(pm::test::readFile(pm::log::filePath()).find("call log_app"), std::string::npos);

  // The client ends its input while a call of its runs: the instance cancels it, the bridge ends
  // and owes it no answer.
  ASSERT_TRUE(bridge.writeLine(never));
  EXPECT_EQ(ask(bridge, "{\"jsonrpc\":\"2.0\",\"id\":\"sync2\",\"method\":\"ping\"}").getString("id"),
            "sync2");
  bridge.closeInput();
  EXPECT_FALSE(bridge.readLine(kAnswerCeiling)) << "nothing is written after the input ended";
  EXPECT_EQ(bridge.wait(kAnswerCeiling), 0);
  bool cancelled = false;
  // The instance writes its log in its own process and may lag behind the bridge's exit, so the
  // file is polled: at most 600 steps of 0.05 s, about 30 s.
  for (int i = 0; i < 600 && !cancelled; ++i) {
    const std::string log = pm::test::readFile(pm::log::filePath());
    cancelled = log.find(" cancelled never") != std::string::npos;
    if (!cancelled) test::pumpUi(0.05);
  }
  EXPECT_TRUE(cancelled);
}

TEST(StdioBridge, ABridgeFindingEveryPlaceTakenStaysOfflineUntilOneFrees) {
  Child host;
  const std::optional<std::string> socket = test::startHost(host);
  ASSERT_TRUE(socket);
  // The clients are kept in the vector because each holds its place only while its connection is
  // open.
  std::vector<std::unique_ptr<test::SocketClient>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<test::SocketClient>());
    ASSERT_TRUE(clients.back()->connect(*socket));
    // A connect can succeed before the instance has accepted it; an answered ping proves that this
    // client really has its place.
    clients.back()->sendLine("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}");
    ASSERT_TRUE(clients.back()->readLine(kAnswerCeiling, false));
  }
  Child bridge;
  ASSERT_TRUE(startBridge(bridge));
  JsonValue init = ask(bridge, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}");
  EXPECT_EQ(init.find("result")->find("serverInfo")->getString("title"), "Plovermark (waiting for the app)");
  // At least one retry passes without a connection: no list_changed, no -32000.
  EXPECT_FALSE(bridge.readLine(2.5));
  // Frees one of the eight places, which the bridge takes on a later retry and then announces.
  clients.front()->close();
  EXPECT_EQ(bridge.readLine(kAnswerCeiling).value_or(""), kListChanged);
  const std::vector<std::string> names = toolNames(ask(bridge, "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}"));
  EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());
}

TEST(StdioBridge, ListsTheRunningInstances) {
  Child none;
  ASSERT_TRUE(startBridge(none, {"--list"}));
  // With no instance running, the list is empty and still counts as success: no line, exit code 0.
  EXPECT_FALSE(none.readLine(kAnswerCeiling));
  EXPECT_EQ(none.wait(kAnswerCeiling), 0);

  Child a, b;
  ASSERT_TRUE(test::startHost(a));
  ASSERT_TRUE(test::startHost(b));
  Child list;
  // The option is recognised in capitals too.
  ASSERT_TRUE(startBridge(list, {"--LIST"}));
  std::vector<std::string> lines;
  while (auto line = list.readLine(kAnswerCeiling)) lines.push_back(*line);
  EXPECT_EQ(list.wait(kAnswerCeiling), 0);
  // Fatal on a mismatch, because both lines are indexed below.
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_NE(line.find("\t27.0 build 5\t"), std::string::npos) << line;
  // The lines are joined because the order of the two instances is not fixed; each process id only
  // has to appear with a tab after it.
  const std::string joined = lines[0] + "\n" + lines[1];
  EXPECT_NE(joined.find(std::to_string(a.pid) + "\t"), std::string::npos);
  EXPECT_NE(joined.find(std::to_string(b.pid) + "\t"), std::string::npos);
}

} // namespace
} // namespace pm::mcp
