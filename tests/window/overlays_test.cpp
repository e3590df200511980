// SPDX-License-Identifier: GPL-3.0-or-later
// Stage overlays: edit placement and popup numbering as arithmetic, then the real GtkEntry edit
// and popup menus on a private display driven by xdotool.
#include "tests/shell/shell_test_support.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"
#include "win/native/popup_menu.h"
#include "win/shell/shell.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/window/overlay_layout.h"
#include "win/window/overlays.h"
#include "win/window/stage_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>

namespace {

using namespace std::chrono_literals;
using pm::stage::EditPlacement;

TEST(OverlayLayout, EditPlacement) {
  struct Case {
    nui::Rect rect;
    double scale;
    EditPlacement expected;
  } cases[] = {
      {{10, 20, 100, 30}, 1.5, {15, 30 + (45 - 24) / 2, 150, 24}}, // tall: 16 points, centred
      {{10, 20, 100, 12}, 1.0, {10, 20, 100, 12}},                 // short: as given
      {{0, 0, 0, 0}, 2.0, {0, 0, 1, 1}},                           // never empty
      {{2.5f, 3.5f, 10, 16}, 1.0, {3, 4, 10, 16}},                 // halves away from zero
  };
  for (const Case& c : cases) {
    const EditPlacement p = pm::stage::placeEdit(c.rect, c.scale);
    EXPECT_EQ(p.x, c.expected.x) << c.rect.y;
    EXPECT_EQ(p.y, c.expected.y) << c.rect.y;
    EXPECT_EQ(p.width, c.expected.width) << c.rect.y;
    EXPECT_EQ(p.height, c.expected.height) << c.rect.y;
  }
  const nui::Rect field = pm::stage::fieldRect({100, 5, 200, 20});
  EXPECT_EQ(field.x, 124);
  EXPECT_EQ(field.w, 168);
  EXPECT_EQ(pm::stage::fieldRect({0, 0, 10, 20}).w, 1);
}

PMMenuItem item(const char* title, const char* id, bool enabled = true) {
  PMMenuItem m;
  m.title = title;
  m.id = id;
  m.enabled = enabled;
  return m;
}

TEST(OverlayLayout, PopupItemsAreNumberedDepthFirst) {
  PMMenuItem separator;
  separator.separator = true;
  PMMenuItem parent = item("P", "p");
  parent.children = {item("P1", "p1"), item("P2", "")};
  PMMenuItem withText = item("T", "t");
  withText.text = "help";
  const std::vector<PMMenuItem> items = {item("A", "a"), item("B", ""), separator, item("C", "c", false),
                                         item("D", "d"), parent,        withText};
  std::vector<std::string> ids;
  const auto shell = pm::stage::shellMenuItems(items, ids);
  ASSERT_EQ(shell.size(), items.size());
  const int32_t tags[] = {1, 0, 0, 0, 2, 0, 4};
  const bool enabled[] = {true, false, true, false, true, true, true};
  for (size_t i = 0; i < shell.size(); ++i) {
    EXPECT_EQ(shell[i].tag, tags[i]) << i;
    EXPECT_EQ(shell[i].enabled, enabled[i]) << i;
    EXPECT_TRUE(shell[i].iconPath.empty());
  }
  ASSERT_EQ(shell[5].children.size(), 2u);
  EXPECT_EQ(shell[5].children[0].tag, 3); // children come before the items that follow
  EXPECT_EQ(shell[5].children[1].tag, 0);
  EXPECT_EQ(shell[6].toolTip, "help");
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "d", "p1", "t"}));
  for (auto [tag, id] :
       std::vector<std::pair<int32_t, std::string>>{{2, "d"}, {0, ""}, {5, ""}, {-1, ""}, {1, "a"}})
    EXPECT_EQ(pm::stage::idOfTag(ids, tag), id) << tag;
}

// A shell whose popup menus are the real ones over the test window.
class PopupShell final : public pm::test::NullShell {
public:
  explicit PopupShell(GtkWidget* window) : window_(window) {}
  void* nativeWindow() override { return window_; }
  int32_t showPopupMenu(const std::vector<pm::app::MenuItem>& items, int x, int y) override {
    return pm::window::runPopupMenu(window_, items, x, y);
  }

private:
  GtkWidget* window_;
};

// Sends keys to the display while the calling thread waits in a nested loop.
void keysLater(const std::string& keys) {
  const std::string command = "xdotool sleep 0.7 key --delay 80 " + keys;
  g_spawn_command_line_async(command.c_str(), nullptr);
}

TEST(Overlays, TextEditAndPopupMenusOnTheStage) {
  if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool, xprop or import missing";
  pm::test::TestDisplay display(1024, 768, true);
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  NUIStageDelegate stage;
  int attached = -1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Overlays");
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 400);
  GtkWidget* overlay = gtk_overlay_new();
  pm::stage::setOverlayContainer(overlay);
  auto* area = static_cast<GtkWidget*>(pm::stage::createStageWindow(&stage, [&](bool ok) { attached = ok; }));
  gtk_container_add(GTK_CONTAINER(overlay), area);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show_all(window);
  static PopupShell shell(window);
  pm::app::setShell(&shell);
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return attached != -1; }, 30s));
  if (!attached) GTEST_SKIP() << "no OpenGL 3.3 on this display: " << pm::stage::graphicsLastError();
  const std::string id = display.waitForWindow("Overlays");
  ASSERT_FALSE(id.empty());
  display.tool("xdotool windowactivate --sync " + id);
  pm::test::pumpMainContext(200ms);

  NUIOverlayHost* host = pm::stage::stageView().overlayHost();
  ASSERT_NE(host, nullptr);
  struct Outcome {
    std::optional<std::string> committed;
    int cancelled = 0;
  };
  // Each edit: its opening text, the keys typed, and what the callbacks must see.
  struct Case {
    const char* opening;
    const char* keys;
    std::optional<std::string> committed;
    int cancelled;
  } cases[] = {
      {"old", "n e w Return", "new", 0},    // typing replaces the selected text
      {"same", "Return", std::nullopt, 0},  // unchanged: neither callback
      {"old", "x Escape", std::nullopt, 1}, // Escape cancels
      {"old", "End y Tab", "oldy", 0},      // Tab commits
  };
  for (const Case& c : cases) {
    Outcome out;
    host->beginTextEdit(
        c.opening, "", {20, 20, 200, 30}, [&](const std::string& t) { out.committed = t; },
        [&] { ++out.cancelled; });
    ASSERT_TRUE(host->isTextEditActive());
    pm::test::pumpMainContext(200ms);
    display.tool(std::string("xdotool key --delay 50 ") + c.keys);
    ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return !host->isTextEditActive(); }, 10s)) << c.keys;
    pm::test::pumpMainContext(100ms);
    EXPECT_EQ(out.committed, c.committed) << c.keys;
    EXPECT_EQ(out.cancelled, c.cancelled) << c.keys;
  }

  // A second edit commits the first one.
  std::optional<std::string> first;
  host->beginTextEdit(
      "a", "", {20, 20, 200, 30}, [&](const std::string& t) { first = t; }, nullptr);
  pm::test::pumpMainContext(200ms);
  display.tool("xdotool key --delay 50 b");
  pm::test::pumpMainContext(200ms);
  host->beginTextEdit("second", "", {20, 80, 200, 30}, nullptr, nullptr);
  EXPECT_EQ(first, std::optional<std::string>("b"));
  host->endTextEdit(false);

  // A keyed field: Escape with text clears it and reports the empty text to both callbacks; Escape
  // in the empty field gives the focus back to the stage. Width 0 hides it; it comes back as it was.
  std::vector<std::string> changes, submits;
  int escapes = 0;
  auto declare = [&](float width, const char* text) {
    host->textField(
        "search", {10, 200, width, 24}, text, "Search", [&](const std::string& t) { changes.push_back(t); },
        [&](const std::string& t) { submits.push_back(t); }, [&] { ++escapes; });
  };
  declare(240, "abc");
  ASSERT_TRUE(host->focusTextField("search"));
  pm::test::pumpMainContext(200ms);
  EXPECT_TRUE(host->hasFocus());
  display.tool("xdotool key --delay 50 End d");
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return !changes.empty(); }, 5s));
  EXPECT_EQ(changes.back(), "abcd");
  declare(240, "other"); // the program never overwrites what the user types
  display.tool("xdotool key --delay 50 Return");
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return !submits.empty(); }, 5s));
  EXPECT_EQ(submits.back(), "abcd");
  display.tool("xdotool key --delay 50 Escape");
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return submits.size() >= 2; }, 5s));
  EXPECT_EQ(changes.back(), "");
  EXPECT_EQ(submits.back(), "");
  EXPECT_EQ(escapes, 0);
  display.tool("xdotool key --delay 50 Escape");
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return escapes == 1; }, 5s));
  EXPECT_FALSE(host->hasFocus());
  declare(0, "");
  EXPECT_FALSE(host->focusTextField("search"));
  declare(240, "");
  EXPECT_TRUE(host->focusTextField("search"));
  pm::stage::focusStageWindow();

  // Popup: A, B (no id), separator, C (disabled), D. Down, Down reaches D past the grayed items.
  PMMenuItem separator;
  separator.separator = true;
  const std::vector<PMMenuItem> items = {item("A", "a"), item("B", ""), separator, item("C", "c", false),
                                         item("D", "d")};
  keysLater("Down Down Return");
  EXPECT_EQ(host->runMenu(items, {40, 40}), "d");
  keysLater("Escape");
  EXPECT_EQ(host->runMenu(items, {40, 40}), "");
  EXPECT_EQ(host->runMenu({}, {40, 40}), "");
  gtk_widget_destroy(window);
}

} // namespace
