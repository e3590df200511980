// SPDX-License-Identifier: GPL-3.0-or-later
// The program's tool families through the real registry, socket and protocol: the catalogue in
// family order, the tools this system refuses, and the answers while the browser is stopped.
#include "mcp/launch.h"
#include "mcp/registry.h"
#include "mcp/server.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"
#include "win/shell/ui_thread.h"

#include <gtest/gtest.h>

namespace pm::mcp {
namespace {

using test::kAnswerCeiling;
using vxjson::JsonValue;

class ToolFamiliesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    launch();
    ASSERT_TRUE(server::isRunning());
    ASSERT_TRUE(client.connect(server::pipeName()));
  }
  void TearDown() override {
    client.close();
    stopServerSide();
    EXPECT_TRUE(server::waitForClientThreads(kAnswerCeiling));
    test::pumpUi(0.05);
    pm::stopUiThread();
  }
  JsonValue ask(const std::string& line) {
    EXPECT_TRUE(client.sendLine(line));
    std::optional<JsonValue> answer = client.readJson(kAnswerCeiling);
    EXPECT_TRUE(answer) << "no answer to " << line;
    return answer.value_or(JsonValue());
  }
  JsonValue callTool(const std::string& name, const std::string& arguments = "{}") {
    return ask("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(++id) +
               ",\"method\":\"tools/call\",\"params\":{\"name\":" + JsonValue::fromString(name).dumpSorted() +
               ",\"arguments\":" + arguments + "}}");
  }
  test::SocketClient client;
  int id = 0;
};

std::string firstText(const JsonValue& answer) {
  const JsonValue* r = answer.find("result");
  const JsonValue* content = r ? r->find("content") : nullptr;
  return content && !content->elements.empty() ? content->elements[0].getString("text") : std::string();
}

bool isError(const JsonValue& answer) {
  const JsonValue* r = answer.find("result");
  const JsonValue* e = r ? r->find("isError") : nullptr;
  return e && e->boolean;
}

TEST_F(ToolFamiliesTest, ListsTheFamiliesInCatalogueOrder) {
  const JsonValue list = ask(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  const JsonValue* tools = list.find("result") ? list.find("result")->find("tools") : nullptr;
  ASSERT_TRUE(tools);
  std::vector<std::string> names;
  for (const JsonValue& t : tools->elements) names.push_back(t.getString("name"));
  const std::vector<std::string> expected = {"get_status",
                                             "describe_app",
                                             "get_log",
                                             "diagnose",
                                             "menu",
                                             "press_keys",
                                             "settings_get",
                                             "settings_set",
                                             "get_browser",
                                             "list_favorites",
                                             "add_favorite",
                                             "remove_favorite",
                                             "navigate",
                                             "set_view",
                                             "search",
                                             "find_similar",
                                             "filters",
                                             "catalog",
                                             "get_selection",
                                             "set_selection",
                                             "select_all",
                                             "undo",
                                             "redo",
                                             "welcome",
                                             "open_settings",
                                             "feedback_chat",
                                             "list_items",
                                             "people",
                                             "sidebar",
                                             "open_node",
                                             "photo_info",
                                             "set_rating",
                                             "set_label",
                                             "rotate",
                                             "rename",
                                             "duplicate_alias",
                                             "trash",
                                             "reset_sidecar",
                                             "reveal",
                                             "open_with",
                                             "history",
                                             "convert",
                                             "quick_export",
                                             "viewer",
                                             "publish_status",
                                             "publish_web",
                                             "published_galleries",
                                             "request_original",
                                             "send_original",
                                             "original_requests",
                                             "share_folder",
                                             "publish_window",
                                             "sync_status",
                                             "sync",
                                             "sync_exclusions",
                                             "search_index",
                                             "cache_status",
                                             "cache",
                                             "catalog_entries",
                                             "describe_develop",
                                             "get_develop",
                                             "set_develop",
                                             "reset_develop",
                                             "auto_white_balance",
                                             "copy_develop",
                                             "paste_develop",
                                             "presets",
                                             "develop_history",
                                             "masks",
                                             "negative",
                                             "editor_open", // the other editor tools only while it is open
                                             "thumbnail",
                                             "contact_sheet",
                                             "render",
                                             "histogram"};
  EXPECT_EQ(names, expected);
  const std::string marker = "NOT AVAILABLE in Plovermark for Linux (the call answers isError): ";
  size_t marked = 0;
  for (const JsonValue& t : tools->elements) {
    const std::string description = t.getString("description");
    if (description.rfind(marker, 0) == 0) ++marked;
    EXPECT_TRUE(t.find("inputSchema") && t.find("inputSchema")->getString("type") == "object")
        << t.getString("name");
    EXPECT_TRUE(t.find("annotations")) << t.getString("name");
  }
  EXPECT_EQ(marked, 12u);
  EXPECT_EQ(toolsFingerprint(), "core=;browser=;photo=;viewer=;publish=;sync=;develop=;editor=;pictures=");
}

TEST_F(ToolFamiliesTest, RefusedToolsAnswerTheirReasonWhateverTheState) {
  const char* publishing = "publishing galleries online is not available in Plovermark for Linux (use "
                           "convert or quick_export to make "
                           "files to share).";
  const char* cloud = "the iCloud library sync and iCloud sharing are not available in Plovermark for Linux.";
  const std::pair<const char*, const char*> refused[] = {
      {"publish_status", publishing},
      {"publish_web", publishing},
      {"published_galleries", publishing},
      {"publish_window", publishing},
      {"request_original", cloud},
      {"send_original", cloud},
      {"original_requests", cloud},
      {"share_folder", cloud},
      {"sync_status", cloud},
      {"sync", cloud},
      {"sync_exclusions", cloud},
  };
  for (const auto& [name, reason] : refused) {
    const JsonValue a = callTool(name, R"({"action":"publish","confirm":true})");
    EXPECT_TRUE(isError(a)) << name;
    EXPECT_NE(firstText(a).find(reason), std::string::npos) << name << ": " << firstText(a);
  }
  for (const char* name : {"search_index", "cache_status", "cache", "catalog_entries", "describe_develop",
                           "get_develop", "set_develop", "negative"}) {
    const JsonValue a = callTool(name);
    EXPECT_TRUE(isError(a)) << name;
    EXPECT_EQ(firstText(a), "Plovermark's window is not ready yet: try again in a moment.") << name;
  }
  const JsonValue status = callTool("get_status");
  EXPECT_FALSE(isError(status));
  EXPECT_EQ(firstText(status), "No folder open.");
  const JsonValue other = callTool("Get_Status");
  EXPECT_TRUE(isError(other));
  EXPECT_EQ(firstText(other).rfind("No tool named Get_Status", 0), 0u);
}

} // namespace
} // namespace pm::mcp
