// SPDX-License-Identifier: GPL-3.0-or-later
// The welcome window on a private display with a window manager, over test favourites: which
// page the panel shows, Enter, disconnected favourites, the first-run question and what it
// stores, and the open folder's mark.
#include "tests/native/dialog_test_support.h"
#include "tests/native/test_surface.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"
#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "win/native/surface.h"
#include "win/native/ui_services.h"
#include "win/shell/keys.h"
#include "win/shell/preferences.h"
#include "win/shell/shell.h"
#include "win/shell/ui_thread.h"
#include "win/stage/api/uia_node.h"
#include "win/window/welcome/welcome_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <csignal>
#include <optional>

namespace {

using namespace std::chrono_literals;
namespace w = pm::welcome::window;
using pm::uia::ElementInfo;

struct MainWindowShell : pm::test::NullShell {
  void* window = nullptr;
  void* nativeWindow() override { return window; }
};

std::vector<ElementInfo> nodesOf(pm::ui::Surface* s) {
  std::vector<ElementInfo> out;
  s->nodes(out);
  return out;
}

std::optional<ElementInfo> find(pm::ui::Surface* s, int role, const std::string& name) {
  for (const ElementInfo& e : nodesOf(s))
    if (e.role == role && e.name == name) return e;
  return std::nullopt;
}

class WelcomeWindow : public ::testing::Test {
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
    gtk_widget_show(main_);
    shell->window = main_;
    ASSERT_TRUE(pm::test::pumpMainContextUntil([this] { return gtk_widget_get_mapped(main_); }, 10s));
    pm::test::pumpMainContext(300ms);
    const std::string id = gtk_->display.waitForWindow("Main", 10);
    ASSERT_FALSE(id.empty());
    gtk_->display.tool("xdotool windowactivate " + id);
    ASSERT_TRUE(pm::test::pumpMainContextUntil([this] { return gtk_window_is_active(GTK_WINDOW(main_)); }, 10s));
    pm::SettingsFile::remove("PMWelcomeRecentFolders");
    pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, true);
    w::detail::setPickerForTesting([this] { ++pickerCalls_; });
  }
  void TearDown() override {
    w::destroy();
    w::detail::setSourcesForTesting({}, {});
    w::detail::setPickerForTesting({});
    for (const char* key : {"PMConsentAnswered", "QWYNSendDiagnosticLogs", "SUEnableAutomaticChecks"})
      pm::SettingsFile::remove(key);
    if (main_) gtk_widget_destroy(main_);
  }
  void useFavorites(std::vector<pm::welcome::FavoriteEntry> favorites) {
    w::detail::setSourcesForTesting([favorites] { return favorites; }, [] { return std::string(); });
  }
  // Shows the window and waits until its panel has painted.
  bool showAndPaint() {
    w::waitForActivation();
    if (!w::isVisible()) return false;
    return pm::test::pumpMainContextUntil([] { return !nodesOf(w::panelSurface()).empty(); }, 10s);
  }
  bool key(unsigned vk) { return w::topSurface()->onKey(vk, false); }

  std::optional<pm::test::GtkOnDisplay> gtk_;
  GtkWidget* main_ = nullptr;
  int pickerCalls_ = 0;
};

TEST_F(WelcomeWindow, WithoutFavoritesTheGuideShowsAndEnterOpensThePicker) {
  useFavorites({});
  ASSERT_TRUE(showAndPaint());
  EXPECT_EQ(w::panelPage(), 1);
  EXPECT_TRUE(find(w::panelSurface(), pm::uia::kRoleText, "Start by choosing a folder of photos."));
  EXPECT_FALSE(find(w::panelSurface(), pm::uia::kRoleButton, "Back")) << "no way back without favourites";
  EXPECT_FALSE(find(w::topSurface(), pm::uia::kRoleHyperlink, "How Plovermark works"));
  EXPECT_TRUE(key(unsigned(pm::keys::vk::enter)));
  EXPECT_FALSE(w::isVisible());
  ASSERT_TRUE(pm::test::pumpMainContextUntil([this] { return pickerCalls_ == 1; }, 10s));
}

TEST_F(WelcomeWindow, WithFavoritesTheStartPageShowsCardsAndEnterDoesNothing) {
  useFavorites({{"/photos/Trip", "Trip", false, true, false},
                {"/media/card/DCIM", "DCIM", false, false, false},
                {"/photos/one.jpg", "one.jpg", true, true, false}});
  ASSERT_TRUE(showAndPaint());
  EXPECT_EQ(w::panelPage(), 0);
  EXPECT_TRUE(find(w::topSurface(), pm::uia::kRoleHyperlink, "How Plovermark works"));
  struct Case {
    const char* name;
    const char* help;
    bool enabled;
  };
  const Case cases[] = {
      {"Trip", "", true}, // no known count: a blank second line, no help
      {"DCIM", "Disk not connected", false},
      {"one.jpg", "Photo", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ElementInfo> card = find(w::panelSurface(), pm::uia::kRoleButton, c.name);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->helpText, c.help);
    EXPECT_EQ(card->enabled, c.enabled);
  }
  EXPECT_FALSE(key(unsigned(pm::keys::vk::enter)));
  EXPECT_TRUE(w::isVisible());
  EXPECT_EQ(pickerCalls_, 0);
  // The left column's link turns the panel to the guide, whose Back returns.
  const std::optional<ElementInfo> link = find(w::topSurface(), pm::uia::kRoleHyperlink, "How Plovermark works");
  w::topSurface()->press(link->id);
  EXPECT_EQ(w::panelPage(), 1);
  EXPECT_TRUE(key(unsigned(pm::keys::vk::escape)));
  EXPECT_FALSE(w::isVisible());
  EXPECT_TRUE(pm::test::logHas("[app] WELCOME: closed"));
}

TEST_F(WelcomeWindow, TheFirstRunQuestionStoresOnlyOnContinue) {
  useFavorites({{"/photos/Trip", "Trip", false, true, false}});
  struct Case {
    const char* what;
    bool untickCrashReports;
    unsigned key;
    const char* diagnostics; // the stored values as text, "absent" when not stored
    const char* checks;
    const char* answered;
    int pageAfter; // -1: the window closed
  };
  const Case cases[] = {
      {"Escape stores nothing", false, unsigned(pm::keys::vk::escape), "absent", "absent", "absent", -1},
      {"Continue with crash reports unticked", true, unsigned(pm::keys::vk::enter), "false", "1", "true", 0},
      {"Continue with both ticked", false, unsigned(pm::keys::vk::enter), "true", "1", "true", 0},
  };
  auto stored = [](const char* key) {
    vxjson::JsonValue v;
    if (!pm::SettingsFile::get(key, &v)) return std::string("absent");
    return vxjson::serialize(v);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* key : {"PMConsentAnswered", "QWYNSendDiagnosticLogs", "SUEnableAutomaticChecks"})
      pm::SettingsFile::remove(key);
    pm::prefs::setBool("ShowWelcomeAtLaunch", false);
    ASSERT_TRUE(showAndPaint());
    EXPECT_EQ(w::panelPage(), 2);
    const auto crash = find(w::panelSurface(), pm::uia::kRoleCheckBox, "Send crash reports and a daily health check");
    const auto checks = find(w::panelSurface(), pm::uia::kRoleCheckBox, "Check for updates automatically");
    ASSERT_TRUE(crash && checks);
    EXPECT_TRUE(crash->selected);
    EXPECT_TRUE(checks->selected);
    if (c.untickCrashReports) w::panelSurface()->press(crash->id);
    key(c.key);
    EXPECT_EQ(stored("QWYNSendDiagnosticLogs"), c.diagnostics);
    EXPECT_EQ(stored("SUEnableAutomaticChecks"), c.checks);
    EXPECT_EQ(stored("PMConsentAnswered"), c.answered);
    if (c.pageAfter < 0)
      EXPECT_FALSE(w::isVisible());
    else
      EXPECT_EQ(w::panelPage(), c.pageAfter);
    w::close();
  }
  pm::SettingsFile::remove("ShowWelcomeAtLaunch");
}

TEST_F(WelcomeWindow, CardsLayOutInTwoColumnsAndTheFolderMenuCopiesThePath) {
  useFavorites({{"/photos/Trip", "Trip", false, true, false}, {"/media/card/DCIM", "DCIM", false, false, false},
                {"/photos/Home", "Home", false, true, false}});
  ASSERT_TRUE(showAndPaint());
  const auto trip = find(w::panelSurface(), pm::uia::kRoleButton, "Trip");
  const auto dcim = find(w::panelSurface(), pm::uia::kRoleButton, "DCIM");
  const auto home = find(w::panelSurface(), pm::uia::kRoleButton, "Home");
  ASSERT_TRUE(trip && dcim && home);
  EXPECT_LT(trip->right, dcim->left) << "two to a row";
  EXPECT_EQ(home->left, trip->left) << "the odd card sits alone at the left";
  EXPECT_EQ(home->right, trip->right);
  EXPECT_GT(home->top, trip->bottom);

  // The disconnected card's click does nothing; its right click still opens the menu.
  w::panelSurface()->press(dcim->id);
  EXPECT_TRUE(w::isVisible());
  std::vector<std::string> offered;
  pm::ui::setPopupMenuAnswerForTesting([&](const std::vector<pm::ui::MenuEntry>& entries) {
    for (const auto& e : entries) offered.push_back(e.label);
    return 1; // Copy Path
  });
  w::panelSurface()->rightButtonUp({(dcim->left + dcim->right) / 2, (dcim->top + dcim->bottom) / 2});
  pm::ui::setPopupMenuAnswerForTesting({});
  EXPECT_EQ(offered, (std::vector<std::string>{"Show in File Manager", "Copy Path"}));
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "/media/card/DCIM");
  g_free(text);

  // The footer box writes the launch preference.
  pm::SettingsFile::remove("ShowWelcomeAtLaunch");
  const auto box = find(w::topSurface(), pm::uia::kRoleCheckBox, "Show this window when Plovermark starts");
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->selected);
  w::topSurface()->press(box->id);
  EXPECT_FALSE(pm::prefs::boolForKey("ShowWelcomeAtLaunch", true));
  pm::SettingsFile::remove("ShowWelcomeAtLaunch");
}

// Another program's window in front: a show waits for this program, a close cancels it, and only
// this program's own windows hide the shown window.
TEST_F(WelcomeWindow, AShowWaitsWhileAnotherProgramIsInFront) {
  if (!pm::test::haveProgram("xmessage")) GTEST_SKIP() << "xmessage is not installed";
  useFavorites({{"/photos/Trip", "Trip", false, true, false}});
  const std::string mainId = gtk_->display.waitForWindow("Main", 10);
  gchar* argv[] = {const_cast<gchar*>("xmessage"), const_cast<gchar*>("-name"), const_cast<gchar*>("other"),
                   const_cast<gchar*>("-title"), const_cast<gchar*>("Other"), const_cast<gchar*>("other program"),
                   nullptr};
  GPid pid = 0;
  ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid, nullptr));
  const std::string otherId = gtk_->display.waitForWindow("Other", 10);
  ASSERT_FALSE(otherId.empty());
  auto activate = [this](const std::string& id) { gtk_->display.tool("xdotool windowactivate " + id); };
  auto mainActive = [this] { return gtk_window_is_active(GTK_WINDOW(main_)) != FALSE; };

  activate(otherId);
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return !mainActive(); }, 10s));
  w::waitForActivation();
  EXPECT_TRUE(w::isParked());
  EXPECT_FALSE(w::isVisible());
  EXPECT_TRUE(pm::test::logHas("[app] WELCOME: parked until Plovermark is in front"));
  // A close while parked cancels the show: bringing the main window up shows nothing.
  w::close();
  EXPECT_FALSE(w::isParked());
  activate(mainId);
  ASSERT_TRUE(pm::test::pumpMainContextUntil(mainActive, 10s));
  pm::test::pumpMainContext(1000ms);
  EXPECT_FALSE(w::isVisible());

  // Parked again, then shown once the main window is active.
  activate(otherId);
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return !mainActive(); }, 10s));
  w::waitForActivation();
  w::waitForActivation(); // a second request joins the pending one
  EXPECT_TRUE(w::isParked());
  activate(mainId);
  ASSERT_TRUE(pm::test::pumpMainContextUntil([] { return w::isVisible(); }, 10s));
  EXPECT_FALSE(w::isParked());
  GtkWidget* top = static_cast<GtkWidget*>(w::topSurface()->topLevelWindow());
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return gtk_window_is_active(GTK_WINDOW(top)) != FALSE; }, 10s));

  // Another program's window leaves it shown; this program's main window hides it.
  activate(otherId);
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return !gtk_window_is_active(GTK_WINDOW(top)); }, 10s));
  pm::test::pumpMainContext(300ms);
  EXPECT_TRUE(w::isVisible());
  activate(mainId);
  EXPECT_TRUE(pm::test::pumpMainContextUntil([] { return !w::isVisible(); }, 10s));
  kill(pid, SIGTERM);
  g_spawn_close_pid(pid);
}

TEST(WelcomeRecentTitle, OnlyTheSameBytesAreMarkedOpen) {
  struct Case {
    const char* path;
    const char* current;
    const char* title;
  };
  const Case cases[] = {
      {"/a/IMG", "/a/IMG", "IMG  \u00B7  open"},
      {"/a/IMG", "/a/img", "IMG"},
      {"/a/IMG", "", "IMG"},
      {"/a/IMG/", "/a/IMG", "IMG"},
      {"/", "", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(w::detail::recentTitle(c.path, c.current), c.title) << c.path;
}

} // namespace
