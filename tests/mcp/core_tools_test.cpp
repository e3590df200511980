// SPDX-License-Identifier: GPL-3.0-or-later
// The core family: dispatch, the status record, the log tools, the menu bar and key presses.
#include "foundation/log.h"
#include "mcp/core_tools.h"
#include "mcp/registry.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"
#include "win/shell/commands.h"
#include "win/shell/keys.h"
#include "win/shell/ui_thread.h"

#include <gtest/gtest.h>
#include <set>

namespace pm::mcp {
namespace {

using vxjson::JsonValue;

std::string text(const ToolResult& r, size_t i = 0) {
  return i < r.content.size() ? r.content[i].text : std::string();
}
JsonValue json(const ToolResult& r, size_t i) {
  return test::parseJson(text(r, i));
}

// Runs a tool that answers at once.
ToolResult now(const std::string& name, const std::string& arguments = "{}") {
  static CoreTools tools;
  Outcome o = tools.call(name, Args(test::parseJson(arguments)), [](ToolResult) {});
  EXPECT_EQ(o.kind, Outcome::Kind::answered) << name << " " << arguments;
  return o.result;
}

TEST(CoreTools, DispatchMatchesNamesExactly) {
  CoreTools tools;
  for (const char* name : {"GET_STATUS", "Get_Status", "get_status ", "photo_info", ""}) {
    bool called = false;
    Outcome o = tools.call(name, Args(), [&](ToolResult) { called = true; });
    EXPECT_EQ(o.kind, Outcome::Kind::notHandled) << name;
    EXPECT_FALSE(called);
  }
  EXPECT_STREQ(tools.family(), "core");
}

TEST(CoreTools, StatusOfTheBrowser) {
  struct Case {
    std::optional<BrowserFacts> facts;
    const char* text;
    int64_t count; // -1: no selection members
  };
  BrowserFacts one;
  one.folder = "/photos/trip";
  one.photos = 1;
  one.items = 2;
  BrowserFacts primaryAlone = one;
  primaryAlone.primary = "/photos/trip/a.jpg";
  primaryAlone.selected = 1;
  const Case cases[] = {
      {std::nullopt, "No folder open.", -1},
      {BrowserFacts{}, "No folder open.", 0},
      {one, "The folder open: /photos/trip (1 photos).", 0},
      {primaryAlone, "The folder open: /photos/trip (1 photos).", 1},
  };
  for (const Case& k : cases) {
    setBrowserFactsSource([&] { return k.facts; });
    const ToolResult r = now("get_status");
    ASSERT_EQ(r.content.size(), 2u);
    EXPECT_FALSE(r.isError);
    EXPECT_EQ(text(r), k.text);
    const JsonValue record = json(r, 1);
    const JsonValue* folder = record.find("folder");
    const JsonValue* selection = record.find("selection");
    ASSERT_TRUE(folder && selection);
    if (k.count < 0) {
      EXPECT_EQ(folder->dumpSorted(), "{}");
      EXPECT_EQ(selection->dumpSorted(), "{}");
    } else {
      EXPECT_EQ(selection->getInteger("count", -1), k.count);
      EXPECT_EQ(folder->getString("path"), k.facts->folder);
    }
    const JsonValue* app = record.find("app");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->find("build")->kind, JsonValue::Kind::String);
    EXPECT_EQ(app->getString("name"), "Plovermark");
    const std::string base = app->getString("macBase");
    EXPECT_EQ(base.size(), 8u);
    EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos) << base;
    EXPECT_NE(app->getString("executable").find("pm_mcp_tests"), std::string::npos);
    EXPECT_EQ(record.find("windows")->dumpSorted(), "[]");
  }
  setBrowserFactsSource({});
}

TEST(CoreTools, WindowsComeFromTheWindowSlot) {
  CoreWindowHooks hooks;
  hooks.windows = [] { return std::vector<WindowFacts>{{"Plovermark", true, true, "Plovermark"}}; };
  setCoreWindowHooks(hooks);
  const JsonValue record = statusRecord();
  EXPECT_EQ(record.find("windows")->dumpSorted(),
            R"([{"class":"Plovermark","key":true,"main":true,"title":"Plovermark"}])");
  setCoreWindowHooks({});
}

TEST(CoreTools, JsonTypeNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},  {"true", "bool"},    {"3", "integer"}, {"-2.0", "integer"},
      {"2.5", "number"}, {"\"x\"", "string"}, {"[1]", "array"}, {"{\"a\":1}", "dictionary"},
  };
  for (const auto& [value, name] : cases) EXPECT_EQ(jsonTypeName(test::parseJson(value)), name) << value;
}

void writeCoreLog(const std::string& bytes) {
  ASSERT_TRUE(pm::test::writeFile(pm::log::filePath(), bytes));
}

std::string coreLogLine(const char* category, const std::string& message) {
  return "2025-06-01T00:00:00.000Z [" + std::string(category) + "] " + message + "\n";
}

TEST(CoreTools, GetLogFilters) {
  writeCoreLog(coreLogLine("cache", "level written") + coreLogLine("cache", "decode FAILED for /a.jpg") +
               coreLogLine("app", "Error: no sidecar") + coreLogLine("app", "it did fail without a colon") +
               coreLogLine("mcp", "warning: slow call") + coreLogLine("Cache", "cache crash report"));
  struct Case {
    const char* arguments;
    size_t matched; // lines answered; SIZE_MAX: refused
    const char* error;
  };
  const size_t refused = SIZE_MAX;
  const Case cases[] = {
      {R"({})", 6, nullptr},
      {R"({"tag":"[cache]"})", 3, nullptr},
      {R"({"tag":"Cache"})", 3, nullptr},
      {R"({"errors":true})", 4, nullptr},
      {R"({"errors":"yes","pattern":"cache"})", 2, nullptr},
      {R"({"pattern":"SIDECAR"})", 1, nullptr},
      {R"({"lines":0})", 1, nullptr},
      {R"({"since":" 1.5M "})", 0, nullptr},
      {R"({"since":90})", 0, nullptr},
      {R"({"since":"m"})", 0, nullptr},
      {R"({"since":"90x"})", refused,
       "since: seconds ago (90), \"5m\", \"1h\", \"30s\", or the clock's \"HH:mm:ss\""},
      {R"({"since":"1:"})", refused, nullptr},
      {R"({"since":"abc"})", refused, nullptr},
      {R"({"pattern":"(unclosed"})", refused, nullptr},
  };
  for (const Case& k : cases) {
    const ToolResult r = now("get_log", k.arguments);
    if (k.matched == refused) {
      EXPECT_TRUE(r.isError) << k.arguments;
      if (k.error) {
        EXPECT_EQ(text(r), k.error);
      }
      continue;
    }
    ASSERT_FALSE(r.isError) << k.arguments << ": " << text(r);
    ASSERT_EQ(r.content.size(), 2u);
    const JsonValue facts = json(r, 1);
    EXPECT_EQ(facts.getInteger("matched", -1), int64_t(k.matched)) << k.arguments;
    EXPECT_EQ(facts.getInteger("kept", -1), 6) << k.arguments;
    if (k.matched == 0) {
      EXPECT_EQ(text(r), "No line matches.");
    }
    EXPECT_FALSE(facts.has("skippedByLimit"));
  }
  const ToolResult bad = now("get_log", R"({"pattern":"(unclosed"})");
  EXPECT_EQ(text(bad).rfind("pattern is not a regular expression: (unclosed (", 0), 0u) << text(bad);
}

TEST(CoreTools, GetLogCountsLinesThePatternCouldNotDecide) {
  writeCoreLog(coreLogLine("app", std::string(5000, 'a') + "!") + coreLogLine("app", "aaa"));
  const ToolResult r = now("get_log", R"({"pattern":"\\] (a+)+$"})");
  ASSERT_FALSE(r.isError) << text(r);
  const JsonValue facts = json(r, 1);
  EXPECT_EQ(facts.getInteger("matched", -1), 1);
  EXPECT_EQ(facts.getInteger("skippedByLimit", -1), 1);
  const std::vector<std::string> order = [&] {
    std::vector<std::string> keys;
    for (const auto& m : facts.members) keys.push_back(m.key);
    return keys;
  }();
  // Extra fact after the file, as the answer's readers expect the fixed members first.
  EXPECT_EQ(order.back(), "skippedByLimit");
}

TEST(CoreTools, DiagnoseAnswersStatusFirstAndAtMost2000Lines) {
  std::string bytes;
  for (int i = 0; i < 2500; ++i) bytes += coreLogLine("app", "line " + std::to_string(i));
  writeCoreLog(bytes);
  const ToolResult r = now("diagnose", R"({"lines":5000})");
  ASSERT_EQ(r.content.size(), 2u);
  EXPECT_TRUE(json(r, 0).find("app"));
  const std::string lines = text(r, 1);
  EXPECT_EQ(lines.rfind("The log's last 2000 lines:\n", 0), 0u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2000);
  EXPECT_NE(lines.find("line 2499"), std::string::npos);
  EXPECT_EQ(lines.find("line 499\n"), std::string::npos);
}

// The command layer as a window would make it: every command enabled except the ones named,
// full screen titled by its state, and every run recorded.
class MenuTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    ASSERT_TRUE(pm::keys::setKeymap("us"));
    pm::app::setStageCommandHandlers(
        [this](const std::string& id, pm::app::CommandState& state) {
          state.enabled = !disabled.count(id);
          if (id == "transform.rotateCCW") state.reason = "Select a photo to rotate.";
          if (id == "view.fullScreen") state.title = "Exit Full Screen";
          return true;
        },
        [this](const std::string& id) {
          ran.push_back(id);
          return true;
        });
    CoreWindowHooks hooks;
    hooks.canTakeKeys = [this] { return keysTaken; };
    hooks.pressKey = [this](int32_t key) {
      pressed.push_back(key);
      return true;
    };
    setCoreWindowHooks(hooks);
  }
  void TearDown() override {
    setCoreWindowHooks({});
    pm::app::setStageCommandHandlers({}, {});
    pm::stopUiThread();
  }
  // Runs press_keys to its answer.
  ToolResult press(const std::string& arguments) {
    CoreTools tools;
    std::optional<ToolResult> answer;
    Outcome o = tools.call("press_keys", Args(test::parseJson(arguments)), [&](ToolResult r) { answer = r; });
    if (o.kind == Outcome::Kind::answered) return o.result;
    EXPECT_EQ(o.kind, Outcome::Kind::pending);
    for (int i = 0; i < 400 && !answer; ++i) test::pumpUi(0.01);
    EXPECT_TRUE(answer) << arguments;
    return answer.value_or(ToolResult{});
  }
  std::set<std::string> disabled = {"transform.rotateCCW", "transform.showInExplorer"};
  std::vector<std::string> ran;
  std::vector<int32_t> pressed;
  bool keysTaken = true;
};

TEST_F(MenuTest, ListsTheBarOrOneMenu) {
  const ToolResult all = now("menu", R"({"list":true})");
  ASSERT_FALSE(all.isError);
  EXPECT_EQ(text(all).rfind("The menu bar (", 0), 0u);
  const JsonValue rows = json(all, 1);
  ASSERT_GT(rows.elements.size(), 20u);

  const ToolResult transform = now("menu", R"({"list":true,"path":"transform"})");
  ASSERT_FALSE(transform.isError);
  EXPECT_EQ(text(transform), "The menu transform:");
  const JsonValue t = json(transform, 1);
  ASSERT_EQ(t.elements.size(), 4u);
  EXPECT_EQ(t.elements[0].dumpSorted(), R"({"path":"Transform","submenu":true,"title":"Transform"})");
  EXPECT_EQ(
      t.elements[1].dumpSorted(),
      R"({"checked":false,"enabled":true,"path":"Transform>Rotate Clockwise","shortcut":"Ctrl+R","title":"Rotate Clockwise"})");
  EXPECT_EQ(t.elements[2].getString("reason"), "Select a photo to rotate.");

  // A menu's access key is no part of its title; an item's "&" is.
  const JsonValue share = json(now("menu", R"({"list":true,"path":"share"})"), 1);
  ASSERT_GT(share.elements.size(), 3u);
  EXPECT_EQ(share.elements[0].getString("path"), "Share");
  EXPECT_EQ(share.elements[3].getString("path"), "Share>Publish Selection & Copy Link");
  EXPECT_EQ(share.elements[3].getString("title"), "Publish Selection & Copy Link");

  const ToolResult none = now("menu", R"({"list":true,"path":"Nowhere"})");
  EXPECT_TRUE(none.isError);
  EXPECT_EQ(text(none), "menu: no menu at \"Nowhere\". list: true without a path lists the whole bar.");
  EXPECT_TRUE(ran.empty());
}

TEST_F(MenuTest, RunsByPathShortcutOrCurrentTitle) {
  struct Case {
    const char* path;
    const char* id;
    const char* answer;
  };
  const Case cases[] = {
      {"Transform>Rotate Clockwise", "transform.rotateCW", "Ran Transform>Rotate Clockwise (Ctrl+R)."},
      {"  transform >  ROTATE clockwise... ", "transform.rotateCW",
       "Ran Transform>Rotate Clockwise (Ctrl+R)."},
      {"Transform>Rotate Clockwise\u2026", "transform.rotateCW", "Ran Transform>Rotate Clockwise (Ctrl+R)."},
      {"Transform>ctrl+r", "transform.rotateCW", "Ran Transform>Rotate Clockwise (Ctrl+R)."},
      {"Transform>cmd + R", "transform.rotateCW", "Ran Transform>Rotate Clockwise (Ctrl+R)."},
      {"View>Exit Full Screen", "view.fullScreen", "Ran View>Enter Full Screen (F11)."},
      {"View>Enter Full Screen", "view.fullScreen", "Ran View>Enter Full Screen (F11)."},
  };
  for (const Case& k : cases) {
    ran.clear();
    const ToolResult r = now("menu", "{\"path\":" + JsonValue::fromString(k.path).dumpSorted() + "}");
    EXPECT_FALSE(r.isError) << k.path << ": " << text(r);
    EXPECT_EQ(text(r), k.answer);
    EXPECT_EQ(ran, std::vector<std::string>{k.id}) << k.path;
  }
}

TEST_F(MenuTest, RefusalsRunNothing) {
  struct Case {
    const char* arguments;
    const char* answer;
  };
  const Case cases[] = {
      {R"({})", "menu needs a `path` like \"Transform>Rotate Clockwise\" (or list: true)."},
      {R"({"path":">"})", "menu needs a `path` like \"Transform>Rotate Clockwise\" (or list: true)."},
      {R"({"path":"Transform>Spin"})",
       "menu: no item \"Transform>Spin\" in the menu bar. menu {list: true} shows every item with its path."},
      {R"({"path":"Transform>Rotate Counter-Clockwise"})",
       "menu: Transform>Rotate Counter-Clockwise is disabled: Select a photo to rotate."},
      {R"({"path":"Transform>Show in File Manager"})",
       "menu: Transform>Show in File Manager is disabled now (nothing to act on: the selection, the Undo "
       "stack\u2026)."},
      {R"({"path":"Help>Check for Updates"})", "menu: Help>Check for Updates\u2026 is not run from MCP "
                                               "\u2014 it shows the updater's dialogs: only the user "
                                               "checks for updates."},
  };
  for (const Case& k : cases) {
    const ToolResult r = now("menu", k.arguments);
    EXPECT_TRUE(r.isError) << k.arguments;
    EXPECT_EQ(text(r), k.answer);
  }
  // The refused commands and their reasons.
  const std::pair<const char*, const char*> refusedIds[] = {
      {"edit.export", "it opens the Export sheet (a modal dialog on Linux): use the convert tool"},
      {"photo.resetXMP", "it asks for confirmation in a dialog: use reset_sidecar with confirm: true"},
      {"photo.pasteRawSpecial", "it opens the Paste Special sheet: use paste_develop with `families`"},
      {"photo.pasteRaw", "it asks for confirmation on several photos: use paste_develop"},
      {"edit.paste",
       "on the grid it is Paste RAW Settings, which asks for confirmation on several photos: use "
       "paste_develop"},
      {"help.checkForUpdates", "it shows the updater's dialogs: only the user checks for updates"},
      {"app.exit", "it would quit Plovermark and cut this connection"},
      {"file.close", "closing the main window quits Plovermark and cuts this connection"},
  };
  for (const auto& [id, reason] : refusedIds) {
    ASSERT_TRUE(mcpRefusalReason(id)) << id;
    EXPECT_STREQ(mcpRefusalReason(id), reason);
  }
  EXPECT_FALSE(mcpRefusalReason("transform.rotateCW"));
  EXPECT_FALSE(mcpRefusalReason("APP.EXIT"));
  // Every refused command the menu bar shows answers its reason when run by its path.
  const JsonValue rows = json(now("menu", R"({"list":true})"), 1);
  size_t refusedRows = 0;
  for (const JsonValue& row : rows.elements) {
    if (!row.has("notFromMcp")) continue;
    ++refusedRows;
    const ToolResult r =
        now("menu", "{\"path\":" + JsonValue::fromString(row.getString("path")).dumpSorted() + "}");
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(text(r), "menu: " + row.getString("path") + " is not run from MCP \u2014 " +
                           row.getString("notFromMcp") + ".");
  }
  EXPECT_GE(refusedRows, 6u);
  EXPECT_LE(refusedRows, std::size(refusedIds));
  EXPECT_TRUE(ran.empty());
}

TEST_F(MenuTest, PressKeys) {
  struct Case {
    const char* keys;
    const char* answer; // the whole answer text
    bool error;
    std::vector<int32_t> pressed;
    std::vector<std::string> ran;
  };
  const std::vector<Case> cases = {
      {"A", "Pressed A.", false, {'A'}, {}},
      {"a", "Pressed a.", false, {'A'}, {}},
      {"f", "Pressed f.", false, {'F'}, {}},
      {"f11", "Pressed f11.", false, {pm::keys::vk::f11}, {}},
      {"right right", "Pressed right, right.", false, {pm::keys::vk::right, pm::keys::vk::right}, {}},
      {"ctrl+r space", "Pressed ctrl+r, space.", false, {pm::keys::vk::space}, {"transform.rotateCW"}},
      // A shortcut whose command is disabled when its turn comes does nothing, and still counts as pressed.
      {"cmd+shift+r", "Pressed cmd+shift+r.", false, {}, {}},
      {"shift+a",
       "press_keys: shift+a \u2014 a Shift combination that is not a menu shortcut is not sent on Linux "
       "(the modifier state cannot be faked for one window).",
       true,
       {},
       {}},
      {"?",
       "press_keys: ? \u2014 a Shift combination that is not a menu shortcut is not sent on Linux (the "
       "modifier state cannot be faked for one window).",
       true,
       {},
       {}},
      {"f13", "press_keys: unknown key \"f13\" in \"f13\".", true, {}, {}},
      {"hyper+a", "press_keys: unknown modifier \"hyper\" in \"hyper+a\" (ctrl, shift, alt).", true, {}, {}},
      {"ctrl+shift+q",
       "press_keys: ctrl+shift+q is not the shortcut of any menu item (menu {list: true} shows "
       "them). On Linux a combination with Ctrl or Alt is run through the menu bar; other "
       "combinations are not sent.",
       true,
       {},
       {}},
      {"right ctrl+shift+q right", nullptr, true, {}, {}},
      {"ctrl+w",
       "press_keys: ctrl+w is not sent from MCP \u2014 closing the main window quits Plovermark and cuts "
       "this connection.",
       true,
       {},
       {}},
      {"right alt+f4",
       "press_keys: alt+f4 is not sent from MCP \u2014 it would quit Plovermark and cut this "
       "connection.",
       true,
       {},
       {}},
      {"f2", "press_keys: F2 opens the rename prompt (a modal dialog): use the rename tool.", true, {}, {}},
      {"delete",
       "press_keys: delete moves the selection to the Trash: use the trash tool with confirm: true.",
       true,
       {},
       {}},
      {"   ", "press_keys needs `keys` (\"ctrl+r\", or several separated by spaces).", true, {}, {}},
  };
  for (const Case& k : cases) {
    pressed.clear();
    ran.clear();
    const ToolResult r = press("{\"keys\":" + JsonValue::fromString(k.keys).dumpSorted() + "}");
    EXPECT_EQ(r.isError, k.error) << k.keys << ": " << text(r);
    if (k.answer) {
      EXPECT_EQ(text(r), k.answer) << k.keys;
    }
    EXPECT_EQ(pressed, k.pressed) << k.keys;
    EXPECT_EQ(ran, k.ran) << k.keys;
  }
  keysTaken = false;
  const ToolResult none = press(R"({"keys":"right"})");
  EXPECT_TRUE(none.isError);
  EXPECT_EQ(text(none), "press_keys: no window can take keys.");
  EXPECT_TRUE(pressed.empty());
}

TEST_F(MenuTest, PressKeysAnswersOneDelayAfterTheLastKey) {
  CoreTools tools;
  std::optional<ToolResult> answer;
  Outcome o = tools.call("press_keys", Args(test::parseJson(R"({"keys":"right right","delay":0.3})")),
                         [&](ToolResult r) { answer = r; });
  ASSERT_EQ(o.kind, Outcome::Kind::pending);
  // The first key goes during the call itself, the second after one delay, the answer after another.
  EXPECT_EQ(pressed.size(), 1u);
  for (int i = 0; i < 2000 && pressed.size() < 2; ++i) test::pumpUi(0.005);
  ASSERT_EQ(pressed.size(), 2u);
  EXPECT_FALSE(answer) << "answered with the second key";
  for (int i = 0; i < 2000 && !answer; ++i) test::pumpUi(0.005);
  ASSERT_TRUE(answer);
  EXPECT_EQ(text(*answer), "Pressed right, right.");
}

TEST(CoreTools, KeyForCharacterGivesTheShiftLevel) {
  ASSERT_TRUE(pm::keys::setKeymap("us"));
  struct Case {
    char32_t c;
    int32_t key;
    bool shift;
  };
  const Case cases[] = {{U'a', 'A', false},
                        {U'A', 'A', true},
                        {U'/', pm::keys::vk::oem2, false},
                        {U'?', pm::keys::vk::oem2, true},
                        {U'1', '1', false},
                        {U'!', '1', true},
                        {U'\u00e9', 0, false}};
  for (const Case& k : cases) {
    const pm::keys::CharacterKey r = pm::keys::keyForCharacter(k.c);
    EXPECT_EQ(r.virtualKey, k.key) << uint32_t(k.c);
    EXPECT_EQ(r.shift, k.shift) << uint32_t(k.c);
  }
}

} // namespace
} // namespace pm::mcp
