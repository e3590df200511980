// SPDX-License-Identifier: GPL-3.0-or-later
// Every row of the tool table, called through the real server with its minimal arguments while the
// browser services run: each answers a well-formed result (or a clean isError), never a protocol
// error, and the catalogue is the table's.
#include "mcp/launch.h"
#include "mcp/registry.h"
#include "mcp/server.h"
#include "mcp/tool_table.h"
#include "tests/mcp/mcp_test_support.h"
#include "win/shell/ui_thread.h"

#include <gtest/gtest.h>

#include <set>

namespace pm::mcp {
namespace {

using test::kAnswerCeiling;
using vxjson::JsonValue;

// The least a schema accepts: the first choice, the lower bound, an empty text, list or object.
JsonValue minimalValue(const ToolSchema& s) {
  if (!s.anyOf.empty()) return minimalValue(s.anyOf.front());
  if (!s.textChoices.empty()) return JsonValue::fromString(s.textChoices.front());
  if (!s.integerChoices.empty()) return JsonValue::fromNumber(double(s.integerChoices.front()));
  switch (s.type) {
  case ToolSchema::Type::string:
    return JsonValue::fromString("");
  case ToolSchema::Type::integer:
  case ToolSchema::Type::number:
    return JsonValue::fromNumber(s.hasMinimum ? s.minimum : s.hasMaximum && s.maximum < 0 ? s.maximum : 0);
  case ToolSchema::Type::boolean:
    return JsonValue::fromBool(false);
  case ToolSchema::Type::array:
    return JsonValue::array();
  case ToolSchema::Type::object:
    return JsonValue::object();
  case ToolSchema::Type::none:
    break;
  }
  return JsonValue::null();
}

// The required arguments only, or every argument, each at its minimal value.
JsonValue minimalArguments(const ToolRow& row, bool everyOne) {
  JsonValue a = JsonValue::object();
  for (const ToolParam& p : row.descriptor.params)
    if (p.required || everyOne) a.set(p.name, minimalValue(p.schema));
  return a;
}

// Why the answer is not a well-formed tools/call result; empty when it is.
std::string malformation(const JsonValue& answer, int id) {
  if (answer.find("error")) return "a protocol error: " + answer.dumpSorted();
  if (answer.getInteger("id", -1) != id) return "another request's id";
  const JsonValue* result = answer.find("result");
  if (!result || result->kind != JsonValue::Kind::Object) return "no result object";
  const JsonValue* isError = result->find("isError");
  if (isError && isError->kind != JsonValue::Kind::Bool) return "isError is not a boolean";
  const JsonValue* content = result->find("content");
  if (!content || content->kind != JsonValue::Kind::Array || content->elements.empty()) return "no content";
  for (const JsonValue& item : content->elements) {
    const std::string type = item.getString("type");
    if (type == "text" && !item.getString("text").empty()) continue;
    if (type == "image" && !item.getString("data").empty() && !item.getString("mimeType").empty()) continue;
    return "a content item that is neither text nor a picture: " + item.dumpSorted();
  }
  return {};
}

class ToolTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    test::startBrowserServices();
    launch();
    ASSERT_TRUE(server::isRunning());
    ASSERT_TRUE(client.connect(server::pipeName()));
  }
  void TearDown() override {
    client.close();
    stopServerSide();
    EXPECT_TRUE(server::waitForClientThreads(kAnswerCeiling));
    test::stopBrowserServices();
    test::pumpUi(0.05);
    pm::stopUiThread();
  }
  JsonValue ask(const std::string& method, const JsonValue& params) {
    JsonValue request = JsonValue::object();
    request.set("jsonrpc", JsonValue::fromString("2.0"));
    request.set("id", JsonValue::fromNumber(++id));
    request.set("method", JsonValue::fromString(method));
    request.set("params", params);
    EXPECT_TRUE(client.sendLine(request.dumpSorted()));
    // A call may wait for its tool's own time-out before it answers.
    std::optional<JsonValue> answer = client.readJson(kAnswerCeiling + 100);
    EXPECT_TRUE(answer) << "no answer to " << request.dumpSorted();
    return answer.value_or(JsonValue());
  }
  test::SocketClient client;
  int id = 0;
};

TEST_F(ToolTableTest, EveryToolAnswersItsMinimalArgumentsWithAWellFormedResult) {
  size_t called = 0;
  for (const ToolFamily& family : toolFamilies()) {
    for (const ToolRow& row : family.rows()) {
      for (const bool everyOne : {false, true}) {
        JsonValue params = JsonValue::object();
        params.set("name", JsonValue::fromString(row.name));
        params.set("arguments", minimalArguments(row, everyOne));
        const JsonValue answer = ask("tools/call", params);
        EXPECT_EQ(malformation(answer, id), "") << params.dumpSorted();
        // A tool this system cannot run says why; none answers that it does not exist.
        const JsonValue* result = answer.find("result");
        const JsonValue* content = result ? result->find("content") : nullptr;
        const std::string text =
            content && !content->elements.empty() ? content->elements[0].getString("text") : "";
        EXPECT_EQ(text.rfind("No tool named", 0), std::string::npos) << params.dumpSorted() << ": " << text;
        if (!row.unavailable.empty()) EXPECT_NE(text.find(row.unavailable), std::string::npos) << row.name;
      }
      ++called;
    }
  }
  EXPECT_EQ(called, toolTable().size());
}

TEST_F(ToolTableTest, TheCatalogueIsTheTableInItsOrder) {
  std::set<std::string> names;
  std::vector<std::string> offered;
  for (const ToolFamily& family : toolFamilies()) {
    ASSERT_NE(findProvider(family.name), nullptr) << family.name;
    for (const ToolRow& row : family.rows()) {
      EXPECT_EQ(row.family, family.name) << row.name;
      EXPECT_TRUE(names.insert(row.name).second) << "two rows of " << row.name;
      EXPECT_FALSE(row.descriptor.title.empty() || row.descriptor.description.empty()) << row.name;
      EXPECT_TRUE(row.handler || !row.unavailable.empty())
          << row.name << " has neither a handler nor a reason";
      if (findProvider(family.name)->available(row.name)) offered.push_back(row.name);
    }
  }
  const JsonValue list = ask("tools/list", JsonValue::object());
  const JsonValue* tools = list.find("result") ? list.find("result")->find("tools") : nullptr;
  ASSERT_TRUE(tools);
  std::vector<std::string> listed;
  for (const JsonValue& t : tools->elements) {
    listed.push_back(t.getString("name"));
    const ToolRow* row = findToolRow(listed.back());
    ASSERT_TRUE(row) << listed.back();
    EXPECT_EQ(t.find("inputSchema")->dumpSorted(), row->descriptor.inputSchema().dumpSorted()) << row->name;
    EXPECT_EQ(t.find("annotations")->find("destructiveHint")->boolean, row->descriptor.hints.destructive);
  }
  EXPECT_EQ(listed, offered);
}

} // namespace
} // namespace pm::mcp
