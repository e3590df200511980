// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings window on a private display with a window manager: where it opens, which names
// it refuses, what showing without a name keeps, the remembered origin, the keys and the close
// box that hide it, and a change that could not be saved said in its footer.
#include "foundation/atomic_write.h"
#include "foundation/folders.h"
#include "foundation/settings_file.h"
#include "tests/native/dialog_test_support.h"
#include "tests/native/test_surface.h"
#include "tests/shell/shell_test_support.h"
#include "tests/window/settings/settings_test_support.h"
#include "win/native/surface.h"
#include "win/native/ui_services.h"
#include "win/shell/preferences.h"
#include "win/shell/shell.h"
#include "win/shell/ui_thread.h"
#include "win/window/settings/settings_panes.h"
#include "win/window/settings/settings_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>

namespace {

using namespace std::chrono_literals;
namespace d = pm::settings::detail;

struct MainWindowShell : pm::test::NullShell {
  void* window = nullptr;
  void* nativeWindow() override { return window; }
};

class SettingsWindow : public ::testing::Test {
protected:
  void SetUp() override {
    pm::test::pinNativeFonts();
    gtk_.emplace();
    if (!gtk_->skipReason.empty()) GTEST_SKIP() << gtk_->skipReason;
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    pm::installUiThread();
    static MainWindowShell* shell = new MainWindowShell; // the process keeps its first shell
    pm::app::setShell(shell);
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    gtk_window_set_default_size(GTK_WINDOW(main_), 800, 600);
    gtk_window_move(GTK_WINDOW(main_), 100, 80);
    gtk_widget_show(main_);
    shell->window = main_;
    ASSERT_TRUE(pm::test::pumpMainContextUntil([this] { return gtk_widget_get_mapped(main_); }, 10s));
    pm::test::pumpMainContext(300ms);
    ASSERT_FALSE(gtk_->display.waitForWindow("Main").empty());
  }
  void TearDown() override {
    pm::settings::closeForShutdown();
    if (main_) gtk_widget_destroy(main_);
  }

  static GtkWindow* settingsWindow() { return GTK_WINDOW(pm::settings::windowHandle()); }
  static bool shown() { return pm::settings::topSurface()->hwnd && pm::settings::topSurface()->shown(); }
  bool openShown() {
    if (!pm::test::pumpMainContextUntil(
            [] { return shown() && gtk_widget_get_mapped(GTK_WIDGET(pm::settings::windowHandle())); }, 10s))
      return false;
    pm::test::pumpMainContext(300ms);
    return !gtk_->display.waitForWindow("Settings").empty();
  }
  static std::pair<int, int> position(GtkWindow* w) {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    return {x, y};
  }
  std::pair<int, int> centredOverMain() {
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(main_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(main_), &w, &h);
    return {x + (w - 680) / 2, y + (h - 528) / 2};
  }
  void drive(std::vector<pm::test::DriverStep> steps) {
    pm::test::WindowDriver driver(gtk_->display, "Settings", std::move(steps));
    pm::test::pumpMainContextUntil([&] { return driver.done(); }, 60s);
    EXPECT_TRUE(driver.finish()) << driver.error();
    pm::test::pumpMainContext(300ms);
  }

  std::optional<pm::test::GtkOnDisplay> gtk_;
  GtkWidget* main_ = nullptr;
};

TEST_F(SettingsWindow, SearchOnAFreshProfileOpensCentredOverTheMainWindow) {
  const std::pair<int, int> expected = centredOverMain();
  std::string error;
  ASSERT_TRUE(pm::settings::showWindowPane("Search", &error)) << error;
  ASSERT_TRUE(openShown());
  EXPECT_EQ(pm::settings::selectedPane(), 3);
  EXPECT_EQ(pm::prefs::stringForKey("SettingsWindowSelectedPane", ""), "Search");
  EXPECT_TRUE(pm::test::logHas("[app] settings: shown (Search)"));
  EXPECT_EQ(position(settingsWindow()), expected);
  int w = 0, h = 0;
  gtk_window_get_size(settingsWindow(), &w, &h);
  EXPECT_EQ(w, 680);
  EXPECT_EQ(h, 528);
  EXPECT_EQ(gtk_window_get_transient_for(settingsWindow()), GTK_WINDOW(main_));
  EXPECT_FALSE(gtk_window_get_resizable(settingsWindow()));
}

TEST(SettingsPanes, NamesThatAreNoPaneFailAndOpenNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"search", "there is no Settings pane named search"},
      {"iCloud",
       "the iCloud pane is not in Plovermark for Linux (the iCloud library sync and web publishing are "
       "omitted)"},
      {"Debug",
       "the Debug pane is not in Plovermark for Linux (hang reports are a Mac service; the viewer's HUD has "
       "no switch here)"},
      {"Folders ", "there is no Settings pane named Folders "},
  };
  for (const auto& [name, why] : cases) {
    std::string error;
    EXPECT_FALSE(pm::settings::showWindowPane(name, &error)) << name;
    EXPECT_EQ(error, why);
    EXPECT_FALSE(pm::settings::showWindowPane(name, nullptr)) << name;
  }
  EXPECT_EQ(pm::settings::windowHandle(), nullptr);
  EXPECT_FALSE(pm::SettingsFile::get("SettingsWindowSelectedPane"));
  EXPECT_EQ(pm::settings::listedPaneTitles(),
            (std::vector<std::string>{"Folders", "Open With", "Quick Export", "Search", "Cache", "Display",
                                      "Editor", "Print simulation", "Plugins", "MCP", "Privacy"}));
}

TEST_F(SettingsWindow, AnEmptyNameKeepsThePaneAndItsScrollAndRunsItsShownHook) {
  ASSERT_TRUE(pm::settings::showWindowPane("Search", nullptr));
  ASSERT_TRUE(openShown());
  pm::ui::Surface* pane = pm::settings::paneSurface();
  ASSERT_TRUE(pm::test::pumpMainContextUntil(
      [&] { return pane->contentHeight > pane->clientRect().height() + 60; }, 10s));
  pane->scroll = 60;
  d::paneState().searchReadAt = 12345;
  ASSERT_TRUE(pm::settings::showWindowPane("", nullptr));
  EXPECT_EQ(d::paneState().searchReadAt, 0u);
  EXPECT_EQ(pm::settings::selectedPane(), 3);
  pm::test::pumpMainContext(300ms);
  EXPECT_EQ(pane->scroll, 60);
  // Naming another pane scrolls it back to the top.
  ASSERT_TRUE(pm::settings::showWindowPane("Cache", nullptr));
  EXPECT_EQ(pane->scroll, 0);
  EXPECT_EQ(pm::prefs::stringForKey("SettingsWindowSelectedPane", ""), "Cache");
}

TEST_F(SettingsWindow, AStoredPaneIsRestoredAndAnUnknownOneOpensFolders) {
  const std::pair<const char*, int> cases[] = {{"Plugins", 8}};
  pm::prefs::setString("SettingsWindowSelectedPane", cases[0].first);
  ASSERT_TRUE(pm::settings::showWindowPane("", nullptr));
  EXPECT_EQ(pm::settings::selectedPane(), cases[0].second);
  pm::settings::closeForShutdown();
  pm::prefs::setString("SettingsWindowSelectedPane", "iCloud");
  ASSERT_TRUE(pm::settings::showWindowPane("", nullptr));
  EXPECT_EQ(pm::settings::selectedPane(), 0);
  // Made again after the shutdown's close, with its pane.
  ASSERT_TRUE(openShown());
  EXPECT_NE(pm::settings::paneSurface()->hwnd, nullptr);
}

struct OriginCase {
  const char* name;
  const char* stored;
  bool kept;
  int x, y;
};

class SettingsOrigin : public SettingsWindow, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(SettingsOrigin, AStoredOriginIsUsedOnlyWhenItTouchesAMonitor) {
  const OriginCase c = GetParam();
  pm::prefs::setString("PMSettingsWindowOrigin", c.stored);
  const std::pair<int, int> centred = centredOverMain();
  int x = 0, y = 0;
  EXPECT_EQ(d::storedOrigin(c.stored, 680, 528, &x, &y), c.kept);
  if (c.kept) EXPECT_EQ(std::make_pair(x, y), std::make_pair(c.x, c.y));
  ASSERT_TRUE(pm::settings::showWindowPane("Display", nullptr));
  ASSERT_TRUE(openShown());
  const std::pair<int, int> at = position(settingsWindow());
  if (c.kept) {
    // The window manager may pull a window that starts off the screen's edge back onto it.
    EXPECT_EQ(at.second, c.y);
    EXPECT_NE(at, centred);
  } else {
    EXPECT_EQ(at, centred) << c.stored;
  }
}

INSTANTIATE_TEST_SUITE_P(Origins, SettingsOrigin,
                         ::testing::Values(OriginCase{"OffEveryMonitor", "5000,5000", false, 0, 0},
                                           OriginCase{"PartlyOnTheScreen", "-200,10", true, -200, 10},
                                           OriginCase{"OneNumber", "300", false, 0, 0},
                                           OriginCase{"NoNumbers", "x,y", false, 0, 0}),
                         [](const ::testing::TestParamInfo<OriginCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SettingsWindow, EnterEscapeAndCtrlWHideUnlessTabMovedTheFocusToAControl) {
  ASSERT_TRUE(pm::settings::showWindowPane("Search", nullptr));
  ASSERT_TRUE(openShown());
  drive({pm::test::keys("Return")});
  ASSERT_TRUE(pm::test::pumpMainContextUntil([] { return !shown(); }, 10s));
  EXPECT_EQ(pm::settings::selectedPane(), 3);
  // Shown again: Tab focuses the first sidebar entry, and Enter presses it.
  ASSERT_TRUE(pm::settings::showWindowPane("", nullptr));
  ASSERT_TRUE(openShown());
  drive({pm::test::keys("Tab"), pm::test::keys("Return")});
  EXPECT_TRUE(shown());
  EXPECT_EQ(pm::settings::selectedPane(), 0);
  drive({pm::test::keys("Escape")});
  EXPECT_TRUE(pm::test::pumpMainContextUntil([] { return !shown(); }, 10s));
  ASSERT_TRUE(pm::settings::showWindowPane("", nullptr));
  ASSERT_TRUE(openShown());
  drive({pm::test::keys("ctrl+w")});
  EXPECT_TRUE(pm::test::pumpMainContextUntil([] { return !shown(); }, 10s));
}

TEST_F(SettingsWindow, TheCloseBoxHidesAndTheNextShowReturnsThere) {
  ASSERT_TRUE(pm::settings::showWindowPane("Editor", nullptr));
  ASSERT_TRUE(openShown());
  const std::pair<int, int> where = position(settingsWindow());
  // Pressed again when the window manager lost the press (it came while a frame was being placed).
  pm::test::driveUntil(gtk_->display, "Settings", {pm::test::closeBox()}, [] { return !shown(); });
  EXPECT_NE(pm::settings::windowHandle(), nullptr); // hidden, not destroyed
  char stored[64];
  std::snprintf(stored, sizeof stored, "%d,%d", where.first, where.second);
  EXPECT_EQ(pm::prefs::stringForKey("PMSettingsWindowOrigin", ""), stored);
  ASSERT_TRUE(pm::settings::showWindowPane("", nullptr));
  ASSERT_TRUE(openShown());
  pm::test::pumpMainContext(300ms);
  EXPECT_EQ(position(settingsWindow()), where);
  EXPECT_EQ(pm::settings::selectedPane(), 6);
}

TEST_F(SettingsWindow, SidebarSelectsFooterFollowsMenuHelpAndDoneHides) {
  ASSERT_TRUE(pm::settings::showWindowPane("Search", nullptr));
  ASSERT_TRUE(openShown());
  pm::ui::Surface* top = pm::settings::topSurface();
  auto idOf = [top](int role, const std::string& name) {
    std::vector<pm::uia::ElementInfo> nodes;
    top->nodes(nodes);
    for (const pm::uia::ElementInfo& e : nodes)
      if (e.role == role && e.name == name) return e;
    return pm::uia::ElementInfo{};
  };
  std::vector<std::string> entries;
  {
    std::vector<pm::uia::ElementInfo> nodes;
    top->nodes(nodes);
    for (const pm::uia::ElementInfo& e : nodes)
      if (e.role == pm::uia::kRoleListItem) entries.push_back(e.name + (e.selected ? " *" : ""));
  }
  EXPECT_EQ(entries,
            (std::vector<std::string>{"Folders", "Open With", "Quick Export", "Search *", "Cache", "Display",
                                      "Editor", "Print simulation", "Plugins", "MCP", "Privacy"}));
  EXPECT_EQ(idOf(pm::uia::kRoleText, "Changes are applied immediately.").role, pm::uia::kRoleText);
  pm::settings::paneSurface()->scroll = 30;
  top->press(idOf(pm::uia::kRoleListItem, "Plugins").id);
  EXPECT_EQ(pm::settings::selectedPane(), 8);
  EXPECT_EQ(pm::prefs::stringForKey("SettingsWindowSelectedPane", ""), "Plugins");
  EXPECT_EQ(pm::settings::paneSurface()->scroll, 0);
  pm::test::pumpMainContext(200ms);
  EXPECT_TRUE(idOf(pm::uia::kRoleListItem, "Plugins").selected);
  // A pop-up menu's highlighted help text takes the footer while the menu is open.
  ASSERT_TRUE(top->onMenuHelp);
  top->onMenuHelp("Below this size nothing is cached");
  pm::test::pumpMainContext(200ms);
  EXPECT_EQ(idOf(pm::uia::kRoleText, "Below this size nothing is cached").role, pm::uia::kRoleText);
  top->onMenuHelp("");
  pm::test::pumpMainContext(200ms);
  EXPECT_EQ(idOf(pm::uia::kRoleText, "Changes are applied immediately.").role, pm::uia::kRoleText);
  top->press(idOf(pm::uia::kRoleButton, "Done").id);
  EXPECT_TRUE(pm::test::pumpMainContextUntil([] { return !shown(); }, 10s));
}

TEST_F(SettingsWindow, QuickExportFieldsStoreEveryEdit) {
  pm::prefs::setString("com.jadewick.quickExport.saveInto", "subfolder");
  ASSERT_TRUE(pm::settings::showWindowPane("Quick Export", nullptr));
  ASSERT_TRUE(openShown());
  pm::ui::Surface* pane = pm::settings::paneSurface();
  auto input = [pane](const std::string& key) -> GtkEntry* {
    auto it = pane->edits.find(key);
    return it != pane->edits.end() && it->second.input ? GTK_ENTRY(it->second.input) : nullptr;
  };
  ASSERT_TRUE(pm::test::pumpMainContextUntil(
      [&] { return input("quickExport.suffix") && input("quickExport.subfolder"); }, 10s));
  EXPECT_STREQ(gtk_entry_get_text(input("quickExport.suffix")), "_export");
  gtk_entry_set_text(input("quickExport.subfolder"), "Web");
  gtk_entry_set_text(input("quickExport.suffix"), "");
  pm::test::pumpMainContext(200ms);
  EXPECT_EQ(pm::prefs::stringForKey("com.jadewick.quickExport.subfolder", ""), "Web");
  ASSERT_TRUE(pm::SettingsFile::get("com.jadewick.quickExport.suffix"));
  EXPECT_EQ(pm::prefs::stringForKey("com.jadewick.quickExport.suffix", "x"), "");
}

int fullDisk(pm::AtomicWriteStep step, size_t*) {
  return step == pm::AtomicWriteStep::Write ? ENOSPC : 0;
}

// The program saves behind the controls' backs: a save that fails takes the footer, with the
// system's reason, until a later change is saved.
TEST_F(SettingsWindow, AChangeThatCannotBeSavedIsSaidInTheFooterUntilOneIs) {
  pm::SettingsFile::instance().setWriteBehind(true);
  ASSERT_TRUE(pm::settings::showWindowPane("Quick Export", nullptr));
  ASSERT_TRUE(openShown());
  pm::ui::Surface* top = pm::settings::topSurface();
  pm::ui::Surface* pane = pm::settings::paneSurface();
  auto footerSays = [top](const std::string& text) {
    std::vector<pm::uia::ElementInfo> nodes;
    top->nodes(nodes);
    for (const pm::uia::ElementInfo& e : nodes)
      if (e.role == pm::uia::kRoleText && e.name == text) return true;
    return false;
  };
  auto input = [pane](const std::string& key) -> GtkEntry* {
    auto it = pane->edits.find(key);
    return it != pane->edits.end() && it->second.input ? GTK_ENTRY(it->second.input) : nullptr;
  };
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return input("quickExport.suffix"); }, 10s));
  pm::setAtomicWriteFaultHook(fullDisk);
  gtk_entry_set_text(input("quickExport.suffix"), "_web");
  const std::string unsaved = "Not saved (No space left on device): changes last until Plovermark quits.";
  EXPECT_TRUE(pm::test::pumpMainContextUntil([&] { return footerSays(unsaved); }, 10s));
  pm::setAtomicWriteFaultHook(nullptr);
  EXPECT_EQ(pm::prefs::stringForKey("com.jadewick.quickExport.suffix", ""), "_web") << "kept for this run";
  gtk_entry_set_text(input("quickExport.suffix"), "_small");
  EXPECT_TRUE(
      pm::test::pumpMainContextUntil([&] { return footerSays("Changes are applied immediately."); }, 10s));
  pm::SettingsFile::instance().flush();
  EXPECT_NE(pm::test::readFile(pm::SettingsFile::path()).find("_small"), std::string::npos);
  pm::SettingsFile::instance().setWriteBehind(false);
}

TEST_F(SettingsWindow, CacheSizesAppearWithoutInput) {
  pm::test::putFile(pm::folders::cache() + "/level/one.bin", std::string(4000, 'x'));
  ASSERT_TRUE(pm::settings::showWindowPane("Cache", nullptr));
  ASSERT_TRUE(openShown());
  pm::ui::Surface* pane = pm::settings::paneSurface();
  const std::string expected = "Thumbnail cache: " + pm::ui::formatBytes(4000);
  EXPECT_TRUE(pm::test::pumpMainContextUntil(
      [&] {
        std::vector<pm::uia::ElementInfo> nodes;
        pane->nodes(nodes);
        for (const pm::uia::ElementInfo& e : nodes)
          if (e.name == expected) return true;
        return false;
      },
      10s));
}

} // namespace
