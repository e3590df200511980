// SPDX-License-Identifier: GPL-3.0-or-later
// The test surface in a window on a private display with a window manager, driven by xdotool:
// clicks need their press and release in one region, the scroll bar's thumb follows the pointer
// and commits, a shrunken page scrolls back, text fields keep what the user types and send
// Enter, Escape and Tab where the surface wants them, and a pop-up menu's help texts follow its
// highlight.
#include "win/native/surface.h"

#include "tests/native/dialog_test_support.h"
#include "tests/native/test_surface.h"
#include "tests/support/test_support.h"
#include "win/shell/keys.h"
#include "win/stage/fonts/stage_fonts.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace pm::ui;

constexpr const char* kSurfaceTitle = "Surface test";

class SurfaceWindow : public ::testing::Test {
protected:
  void SetUp() override {
    pm::test::pinNativeFonts();
    gtk_.emplace();
    if (!gtk_->skipReason.empty()) GTEST_SKIP() << gtk_->skipReason;
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, "gtk-enable-animations", FALSE,
                 nullptr);
    pm::test::useGtkScales();
    pm::stage::setIconFolderForTesting(std::string(PM_SOURCE_DIR) + "/Resources/icons");
    surface_.emplace();
    page_.attach(*surface_);
  }
  void TearDown() override {
    if (surface_ && surface_->hwnd) surface_->destroyWindow();
    surface_.reset();
    pm::stage::setIconFolderForTesting({});
  }

  // Shows the page in a window of w × h client pixels and waits for its fields.
  void open(int w, int h, bool scrollable) {
    surface_->scrollable = scrollable;
    ASSERT_TRUE(
        surface_->create(nullptr, nullptr, style::visible, 0, {60, 60, 60 + w, 60 + h}, kSurfaceTitle));
    ASSERT_TRUE(pm::test::pumpMainContextUntil(
        [&] {
          return surface_->edits.count("notes") && surface_->edits["notes"].input &&
                 gtk_widget_get_mapped(GTK_WIDGET(surface_->edits["notes"].widget));
        },
        15s));
    ASSERT_FALSE(gtk_->display.waitForWindow(kSurfaceTitle, 10).empty());
    pm::test::pumpMainContext(300ms);
  }

  // Takes the steps on the window while the main loop runs.
  void drive(std::vector<pm::test::DriverStep> steps) {
    pm::test::WindowDriver driver(gtk_->display, kSurfaceTitle, std::move(steps));
    pm::test::pumpMainContextUntil([&] { return driver.done(); }, 60s);
    EXPECT_TRUE(driver.finish()) << driver.error();
    pm::test::pumpMainContext(300ms);
  }
  // Takes the steps until `done` holds, giving them again when the window manager lost them (a
  // click or an activation that came while it was still placing a frame); how many times they ran.
  int driveUntil(const std::vector<pm::test::DriverStep>& steps, const std::function<bool()>& done) {
    return pm::test::driveUntil(gtk_->display, kSurfaceTitle, steps, done);
  }

  const HitRegion* region(int role, const std::string& name) const {
    for (const HitRegion& r : surface_->regions)
      if (r.node.role == role && r.node.name == name) return &r;
    return nullptr;
  }
  // xdotool's words that move the pointer to a client point.
  std::vector<std::string> moveTo(POINT client) const {
    const POINT p = surface_->clientToScreen(client);
    return {"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)};
  }
  static POINT middle(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  std::vector<std::string> clickAt(POINT client) const {
    std::vector<std::string> w = moveTo(client);
    w.insert(w.end(), {"click", "1"});
    return w;
  }
  std::string entryText(const std::string& key) {
    return gtk_entry_get_text(GTK_ENTRY(surface_->edits[key].input));
  }
  std::string notesText() {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(surface_->edits["notes"].input));
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buffer, &a, &b);
    gchar* text = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
    std::string out = text;
    g_free(text);
    return out;
  }

  std::optional<pm::test::GtkOnDisplay> gtk_;
  std::optional<Surface> surface_;
  pm::test::TestPage page_;
};

TEST_F(SurfaceWindow, ClicksScrollBarAndAShrunkenPage) {
  page_.fillerRows = 14;
  open(480, 420, true);
  const HitRegion* small = region(pm::uia::kRoleRadioButton, "Small");
  const HitRegion* large = region(pm::uia::kRoleRadioButton, "Large");
  ASSERT_TRUE(small && large);
  const POINT from = middle(small->rect), to = middle(large->rect);
  // Pressed on one option and released on another: nothing; then a click on the second.
  std::vector<std::string> dragAcross = moveTo(from);
  dragAcross.push_back("mousedown");
  dragAcross.push_back("1");
  std::vector<std::string> release = moveTo(to);
  release.push_back("mouseup");
  release.push_back("1");
  drive({pm::test::xdo(dragAcross), pm::test::xdo(release), pm::test::xdo(clickAt(to))});
  EXPECT_EQ(page_.log, (std::vector<std::string>{"size 2"}));
  EXPECT_EQ(page_.size, 2);

  // The thumb jumps to the pointer on the track, follows it, and the release commits.
  const RECT client = surface_->clientRect();
  const int h = client.height(), range = surface_->contentHeight - h;
  ASSERT_GT(range, 0);
  const int thumb = std::max(28, h * h / surface_->contentHeight);
  auto expectedScroll = [&](int y) {
    const double t = std::clamp((y - thumb / 2) / double(h - thumb), 0.0, 1.0);
    return int(range * t);
  };
  page_.log.clear();
  const POINT down{client.right - 6, h - 120}, up{client.right - 6, h - 60};
  std::vector<std::string> press = moveTo(down);
  press.insert(press.end(), {"mousedown", "1"});
  drive({pm::test::xdo(press)});
  EXPECT_EQ(surface_->scroll, expectedScroll(down.y));
  EXPECT_EQ(surface_->dragKey, "__scroll");
  std::vector<std::string> follow = moveTo(up);
  follow.insert(follow.end(), {"mouseup", "1"});
  drive({pm::test::xdo(follow)});
  EXPECT_EQ(surface_->scroll, expectedScroll(up.y));
  EXPECT_EQ(page_.log, (std::vector<std::string>{"commit __scroll"}));
  EXPECT_TRUE(surface_->dragKey.empty());

  // The page shrinks below the offset: the next paint brings the offset back into range.
  ASSERT_GT(surface_->scroll, 0);
  page_.fillerRows = 0;
  page_.advanced = false;
  surface_->invalidate();
  ASSERT_TRUE(pm::test::pumpMainContextUntil(
      [&] { return surface_->scroll == std::max(0, surface_->contentHeight - h); }, 10s))
      << surface_->scroll << " of " << surface_->contentHeight;
}

TEST_F(SurfaceWindow, FieldsKeepWhatTheUserTypesAndHandTheirKeysOn) {
  open(480, 760, false);
  const RECT name = surface_->edits["name"].rect;
  // The user types while the program writes the field: the typed text stays.
  drive({pm::test::xdo(clickAt(middle(name))), pm::test::xdo({"key", "ctrl+a"}),
         pm::test::xdo({"type", "--delay", "40", "Typed"})});
  EXPECT_EQ(entryText("name"), "Typed");
  EXPECT_EQ(page_.name, "Typed");
  page_.name = "From the program";
  surface_->invalidate();
  pm::test::pumpMainContext(400ms);
  EXPECT_EQ(entryText("name"), "Typed");

  // Enter and Escape reach onKey; Tab moves on (the search field), after which the program's text shows.
  page_.keys.clear();
  drive({pm::test::xdo({"key", "Return"}), pm::test::xdo({"key", "Escape"}), pm::test::xdo({"key", "Tab"})});
  EXPECT_EQ(page_.keys,
            (std::vector<unsigned>{unsigned(pm::keys::vk::enter), unsigned(pm::keys::vk::escape)}));
  EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(surface_->edits["search"].input)));
  surface_->invalidate();
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return entryText("name") == "From the program"; }, 5s));

  // In the multi-line notes Shift+Enter breaks the line; Enter alone goes to onKey only.
  page_.keys.clear();
  const RECT notes = surface_->edits["notes"].rect;
  drive({pm::test::xdo(clickAt(middle(notes))), pm::test::xdo({"key", "ctrl+End"}),
         pm::test::xdo({"key", "shift+Return"}), pm::test::xdo({"type", "x"}),
         pm::test::xdo({"key", "Return"})});
  EXPECT_EQ(notesText(), "Shot on the coast\nx");
  EXPECT_EQ(page_.notes, "Shot on the coast\nx");
  EXPECT_EQ(page_.keys,
            (std::vector<unsigned>{unsigned(pm::keys::vk::enter), unsigned(pm::keys::vk::enter)}));
}

TEST_F(SurfaceWindow, MenuHelpFollowsTheHighlight) {
  open(480, 760, false);
  std::vector<std::string> help;
  surface_->onMenuHelp = [&](const std::string& text) { help.push_back(text); };
  const HitRegion* theme = region(pm::uia::kRoleComboBox, "Theme");
  ASSERT_NE(theme, nullptr);
  const POINT button = middle(theme->rect);
  // Nothing chosen: the help follows the entries, then clears; the value stays.
  drive({pm::test::xdo(clickAt(button)), pm::test::xdo({"key", "--delay", "150", "Down", "Down", "Escape"})});
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.back(), "");
  const auto follow = std::find(help.begin(), help.end(), "Follow the desktop");
  ASSERT_NE(follow, help.end());
  EXPECT_NE(std::find(follow, help.end(), "Always dark"), help.end());
  EXPECT_EQ(page_.theme, 0);
  EXPECT_TRUE(page_.log.empty());
  // The second entry chosen.
  help.clear();
  drive({pm::test::xdo(clickAt(button)), pm::test::xdo({"key", "--delay", "150", "Down", "Down", "Return"})});
  EXPECT_EQ(page_.theme, 1);
  EXPECT_EQ(page_.log, (std::vector<std::string>{"theme 1"}));
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.back(), "");
}

TEST_F(SurfaceWindow, ChildSurfacesShareTheRootsKeyboard) {
  std::vector<std::string> pressed;
  auto buttons = [&](std::vector<std::string> names) {
    return [&pressed, names](Ui& ui) {
      int y = 10;
      for (const std::string& n : names) {
        ui.fillRoundedRect({10, y, 150, y + 30}, 6, palette::face.resolve());
        ui.addRegion({10, y, 150, y + 30}, pm::uia::Node(pm::uia::kRoleButton, n),
                     [&pressed, n] { pressed.push_back(n); });
        y += 40;
      }
    };
  };
  surface_->onDraw = buttons({"Root"});
  ASSERT_TRUE(surface_->create(nullptr, nullptr, style::visible, 0, {60, 60, 460, 360}, kSurfaceTitle));
  Surface left, right;
  left.onDraw = buttons({"L1", "L2"});
  right.onDraw = buttons({"R1"});
  right.backgroundColor = palette::card.dark;
  ASSERT_TRUE(left.create(nullptr, &*surface_, style::child | style::visible, 0, {0, 60, 200, 300}, ""));
  ASSERT_TRUE(right.create(nullptr, &*surface_, style::child | style::visible, 0, {200, 60, 400, 300}, ""));
  EXPECT_EQ(surface_->children, (std::vector<Surface*>{&left, &right}));
  EXPECT_EQ(right.root(), &*surface_);
  ASSERT_TRUE(
      pm::test::pumpMainContextUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(right.hwnd)); }, 10s));
  pm::test::pumpMainContext(300ms);
  int x = -1, y = -1;
  ASSERT_TRUE(
      gtk_widget_translate_coordinates(GTK_WIDGET(right.hwnd), GTK_WIDGET(surface_->hwnd), 0, 0, &x, &y));
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 60);

  // Tab walks the root's entries, then each child's, depth first; Enter presses in the child.
  drive({pm::test::keys("Tab Tab Tab Tab Return")});
  EXPECT_EQ(pressed, (std::vector<std::string>{"R1"}));
  EXPECT_EQ(surface_->focusSurface, &right);
  EXPECT_TRUE(surface_->focusVisible);
  // A click in a child acts there; the root's focus ring goes.
  drive({pm::test::xdo(clickAt(POINT{80, 25}))});
  const POINT l2 = left.clientToScreen({80, 65});
  drive({pm::test::xdo({"mousemove", "--sync", std::to_string(l2.x), std::to_string(l2.y), "click", "1"})});
  EXPECT_EQ(pressed, (std::vector<std::string>{"R1", "Root", "L2"}));
  EXPECT_FALSE(surface_->focusVisible);

  // A child moves within its owner; a child whose window goes leaves the tree.
  right.move({220, 80, 400, 300});
  pm::test::pumpMainContext(300ms);
  ASSERT_TRUE(
      gtk_widget_translate_coordinates(GTK_WIDGET(right.hwnd), GTK_WIDGET(surface_->hwnd), 0, 0, &x, &y));
  EXPECT_EQ(x, 220);
  EXPECT_EQ(y, 80);
  right.destroyWindow();
  EXPECT_EQ(right.hwnd, nullptr);
  EXPECT_EQ(surface_->children, (std::vector<Surface*>{&left}));
  surface_->destroyWindow();
  EXPECT_EQ(left.hwnd, nullptr); // with its owner
  EXPECT_TRUE(surface_->children.empty());
}

TEST_F(SurfaceWindow, CloseTimerAndDeactivation) {
  surface_->onDraw = [](Ui& ui) { ui.addNode({10, 10, 200, 30}, "Nothing here", pm::uia::kRoleText); };
  ASSERT_TRUE(surface_->create(nullptr, nullptr, style::visible, 0, {60, 60, 360, 260}, kSurfaceTitle));
  Surface other;
  ASSERT_TRUE(other.create(nullptr, nullptr, style::visible, 0, {500, 60, 700, 260}, "Other window"));
  ASSERT_TRUE(
      pm::test::pumpMainContextUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(other.hwnd)); }, 10s));

  // The timer ticks until stopped.
  int ticks = 0;
  surface_->onTimer = [&] {
    if (++ticks == 3) surface_->stopTimer();
  };
  surface_->startTimer(20);
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return ticks == 3; }, 10s));
  pm::test::pumpMainContext(200ms);
  EXPECT_EQ(ticks, 3);

  // The close box asks onClose and the window stays.
  int closes = 0;
  std::vector<void*> activated;
  surface_->onClose = [&] { ++closes; };
  surface_->onDeactivate = [&](void* window) { activated.push_back(window); };
  // The window manager's close request arrives when it arrives: waited for, not assumed, and the
  // close box pressed again only when the request did not come.
  const int presses = driveUntil({pm::test::closeBox()}, [&] { return closes > 0; });
  pm::test::pumpMainContext(200ms);
  EXPECT_GE(closes, 1);
  EXPECT_LE(closes, presses);
  EXPECT_NE(surface_->hwnd, nullptr);
  // Another window of the program takes over: onDeactivate names it. The surface looks for the
  // window that took over once the deactivation has settled; a window manager that hands the focus
  // on in two steps, on a busy machine, can leave none active by then, and that deactivation
  // names none: the surface is made active again and the other window takes over once more.
  driveUntil({pm::test::xdo({"search", "--name", std::string("^") + kSurfaceTitle + "$", "windowactivate"}),
              pm::test::xdo({"search", "--name", "^Other window$", "windowactivate"})},
             [&] { return !activated.empty() && activated.back() == other.topLevelWindow(); });
  EXPECT_EQ(activated.back(), other.topLevelWindow());

  // Without onClose the close box closes; the surface can make a window again.
  surface_->onClose = nullptr;
  surface_->onDeactivate = nullptr;
  driveUntil({pm::test::closeBox()}, [&] { return surface_->hwnd == nullptr; });
  EXPECT_TRUE(surface_->create(nullptr, nullptr, style::visible, 0, {60, 60, 360, 260}, kSurfaceTitle));
  EXPECT_NE(surface_->hwnd, nullptr);
}

} // namespace
