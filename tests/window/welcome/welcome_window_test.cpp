// SPDX-License-Identifier: GPL-3.0-or-later
// The welcome window on a private display with a window manager, over test favourites: which
// page the panel shows, Enter (also through the real folder picker), disconnected favourites,
// counts and preview pictures from the thumbnail store, the footer box at the next start,
// repeated shows, the first-run question and what it stores, the open folder's mark, and the
// window as an AT-SPI client reads and presses it.
#include "foundation/imageio/image_decoder.h"
#include "foundation/json.h"
#include "foundation/path.h"
#include "foundation/settings_file.h"
#include "tests/native/dialog_test_support.h"
#include "tests/native/test_surface.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"
#include "win/native/surface.h"
#include "win/native/ui_services.h"
#include "win/shell/keys.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"
#include "win/shell/shell.h"
#include "win/shell/ui_thread.h"
#include "win/stage/api/uia_node.h"
#include "win/stage/fonts/stage_fonts.h"
#include "win/window/favorite_dialogs.h"
#include "win/window/welcome/welcome_recents.h"
#include "win/window/welcome/welcome_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace w = pm::welcome::window;
using pm::uia::ElementInfo;

// Drives the welcome window on a private display as a user would, by keys, presses and window
// activation, and reads it back as nodes, pixels and stored settings. The fixture makes a GTK main
// window, lets the shell report it as the program's own and waits until it is active, because a
// show asked for while no window of the program is in front is parked. Favourites, previews and
// the folder picker are replaced through w::detail. Nearly every effect arrives through the GLib
// main loop, so tests run that loop until a condition holds before they check.
struct MainWindowShell : pm::test::NullShell {
  void* window = nullptr;
  void* nativeWindow() override { return window; }
};

// Asks the surface anew at each call. An empty list is how showAndPaint knows that the panel has
// not painted yet.
std::vector<ElementInfo> nodesOf(pm::ui::Surface* s) {
  std::vector<ElementInfo> out;
  s->nodes(out);
  return out;
}

// Role and name must both match exactly, and the first match wins. The result is a copy, so a test
// can go on using its id and rectangle after later calls; nullopt also serves the checks that
// something is absent.
std::optional<ElementInfo> find(pm::ui::Surface* s, int role, const std::string& name) {
  for (const ElementInfo& e : nodesOf(s))
    if (e.role == role && e.name == name) return e;
  return std::nullopt;
}

class WelcomeWindow : public ::testing::Test {
protected:
  void SetUp() override {
    pm::test::pinNativeFonts();
    // Made here and not with the fixture object, so that the fonts are pinned before GTK comes up
    // on the display.
    gtk_.emplace();
    // GoogleTest runs TearDown after a skip as well, and main_ is still null then.
    if (!gtk_->skipReason.empty()) GTEST_SKIP() << gtk_->skipReason;
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    pm::installUiThread();
    // Shared by all tests of the process and never deleted; each test only points it at its own
    // main window.
    static MainWindowShell* shell = new MainWindowShell; // the process keeps its first shell
    pm::app::setShell(shell);
    main_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(main_), "Main");
    gtk_window_set_default_size(GTK_WINDOW(main_), 800, 600);
    gtk_widget_show(main_);
    shell->window = main_;
    // Mapped does not mean active. The window is first waited for, then found by its title on the
    // X server, then activated through the window manager, and the last wait lets GTK see the
    // focus arrive. Without that, the first show of a test would be parked.
    ASSERT_TRUE(pm::test::pumpMainContextUntil([this] { return gtk_widget_get_mapped(main_); }, 10s));
    pm::test::pumpMainContext(300ms);
    const std::string id = gtk_->display.waitForWindow("Main");
    ASSERT_FALSE(id.empty());
    gtk_->display.tool("xdotool windowactivate " + id);
    ASSERT_TRUE(
        pm::test::pumpMainContextUntil([this] { return gtk_window_is_active(GTK_WINDOW(main_)); }, 10s));
    pm::SettingsFile::remove("PMWelcomeRecentFolders");
    // Marks the first-run question as answered; otherwise the panel would open on the question,
    // page 2, in every test. Tests about that page remove the key again.
    pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, true);
    // Counts instead of opening a dialog, which would hold the test in a modal loop. It captures
    // the fixture, so TearDown takes it out.
    w::detail::setPickerForTesting([this] { ++pickerCalls_; });
  }
  void TearDown() override {
    // The window goes first, while its sources and the main window it belongs with are still in
    // place.
    w::destroy();
    w::detail::setSourcesForTesting({}, {});
    w::detail::setPickerForTesting({});
    for (const char* key : {"PMConsentAnswered", "QWYNSendDiagnosticLogs", "SUEnableAutomaticChecks"})
      pm::SettingsFile::remove(key);
    // Null when SetUp skipped before it made the window.
    if (main_) gtk_widget_destroy(main_);
  }
  void useFavorites(std::vector<pm::welcome::FavoriteEntry> favorites) {
    // The list is captured by value, because the window calls the source again at later shows,
    // after the caller's vector is gone.
    w::detail::setSourcesForTesting([favorites] { return favorites; }, [] { return std::string(); });
  }
  // Shows the window and waits until its panel has painted.
  // Shows the window and waits for its first paint. Right after the window was closed, the focus
  // may still be passing from it to the main window; until it arrives no window of the program is
  // in front, and the window waits (parked) for that before it shows.
  bool showAndPaint() {
    w::waitForActivation();
    // The 10 s sets when a slow wait reports itself, not when it gives up; a window that never
    // shows is ended by the test's own timeout. Visibility is waited for first, since a parked
    // show has nothing painted to look for.
    if (!pm::test::pumpMainContextUntil([] { return w::isVisible(); }, 10s)) return false;
    return pm::test::pumpMainContextUntil([] { return !nodesOf(w::panelSurface()).empty(); }, 10s);
  }
  // Hands the key directly to the surface, past the X server, so keyboard focus plays no part. The
  // result tells whether the window used the key.
  bool key(unsigned vk) { return w::topSurface()->onKey(vk, false); }

  std::optional<pm::test::GtkOnDisplay> gtk_;
  GtkWidget* main_ = nullptr;
  int pickerCalls_ = 0;
};

TEST_F(WelcomeWindow, WithoutFavoritesTheGuideShowsAndEnterOpensThePicker) {
  useFavorites({});
  ASSERT_TRUE(showAndPaint());
  // The panel's pages by number: 0 is the start page with the cards, 1 the guide, 2 the first-run
  // question.
  EXPECT_EQ(w::panelPage(), 1);
  EXPECT_TRUE(find(w::panelSurface(), pm::uia::kRoleText, "Start by choosing a folder of photos."));
  EXPECT_FALSE(find(w::panelSurface(), pm::uia::kRoleButton, "Back")) << "no way back without favourites";
  EXPECT_FALSE(find(w::topSurface(), pm::uia::kRoleHyperlink, "How Plovermark works"));
  EXPECT_TRUE(key(unsigned(pm::keys::vk::enter)));
  // The window closes within the key press, but the picker is called later from the main loop;
  // hence a plain check here and a wait for the count.
  EXPECT_FALSE(w::isVisible());
  ASSERT_TRUE(pm::test::pumpMainContextUntil([this] { return pickerCalls_ == 1; }, 10s));
}

TEST_F(WelcomeWindow, WithFavoritesTheStartPageShowsCardsAndEnterDoesNothing) {
  // After path and name, the first flag marks a single photo and the second says whether the disk
  // is connected. The expectations below follow from them: DCIM is disabled, one.jpg is called a
  // photo.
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
  // With favourites on the page Enter has no default action, so the key is reported as unused and
  // neither the window nor the picker reacts.
  EXPECT_FALSE(key(unsigned(pm::keys::vk::enter)));
  EXPECT_TRUE(w::isVisible());
  EXPECT_EQ(pickerCalls_, 0);
  // The left column's link turns the panel to the guide, whose Back returns.
  const std::optional<ElementInfo> link =
      find(w::topSurface(), pm::uia::kRoleHyperlink, "How Plovermark works");
  w::topSurface()->press(link->id);
  EXPECT_EQ(w::panelPage(), 1);
  // Escape closes the window from the guide too; it does not step back to the start page as the
  // Back button does.
  EXPECT_TRUE(key(unsigned(pm::keys::vk::escape)));
  EXPECT_FALSE(w::isVisible());
  EXPECT_TRUE(pm::test::logHas("[app] WELCOME: closed"));
}

TEST_F(WelcomeWindow, TheFirstRunQuestionStoresOnlyOnContinue) {
  useFavorites({{"/photos/Trip", "Trip", false, true, false}});
  struct Case {
    const char* what;
    bool tickCrashReports, tickChecks;
    unsigned key;
    const char* diagnostics; // the stored values as text, "absent" when not stored
    const char* checks;
    const char* answered;
    int pageAfter; // -1: the window closed
  };
  // The Escape row ticks both boxes, so it shows that a tick alone writes nothing. The Enter rows
  // show that an unticked box is stored as a refusal and is not left out.
  const Case cases[] = {
      {"Escape stores nothing", true, true, unsigned(pm::keys::vk::escape), "absent", "absent", "absent", -1},
      {"Continue without ticking opts in to nothing", false, false, unsigned(pm::keys::vk::enter), "false",
       "0", "true", 0},
      {"Continue with crash reports ticked", true, false, unsigned(pm::keys::vk::enter), "true", "0", "true",
       0},
      {"Continue with both ticked", true, true, unsigned(pm::keys::vk::enter), "true", "1", "true", 0},
  };
  // Compared as JSON text because the types differ: the diagnostics choice is a boolean, the
  // update choice the number 0 or 1, and a missing key must not pass for either.
  auto stored = [](const char* key) {
    vxjson::JsonValue v;
    if (!pm::SettingsFile::get(key, &v)) return std::string("absent");
    return vxjson::serialize(v);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* key : {"PMConsentAnswered", "QWYNSendDiagnosticLogs", "SUEnableAutomaticChecks"})
      pm::SettingsFile::remove(key);
    // Turned off to show that the question still comes up when the window is asked for; the
    // preference governs the show at launch.
    pm::prefs::setBool("ShowWelcomeAtLaunch", false);
    ASSERT_TRUE(showAndPaint());
    EXPECT_EQ(w::panelPage(), 2);
    const auto crash =
        find(w::panelSurface(), pm::uia::kRoleCheckBox, "Send crash reports and a daily health check");
    const auto checks = find(w::panelSurface(), pm::uia::kRoleCheckBox, "Check for updates automatically");
    ASSERT_TRUE(crash && checks);
    // Nothing is ticked for the user.
    EXPECT_FALSE(crash->selected);
    EXPECT_FALSE(checks->selected);
    // The page names the place where both choices change later.
    EXPECT_TRUE(find(w::panelSurface(), pm::uia::kRoleText,
                     "Plovermark sends nothing until you choose here. You can change both choices later in "
                     "Settings \xE2\x96\xB8 Privacy."));
    // A press flips the box, and both were just seen to be unticked, so one press ticks it. The
    // ids were read before the first press and serve for both.
    if (c.tickCrashReports) w::panelSurface()->press(crash->id);
    if (c.tickChecks) w::panelSurface()->press(checks->id);
    key(c.key);
    EXPECT_EQ(stored("QWYNSendDiagnosticLogs"), c.diagnostics);
    EXPECT_EQ(stored("SUEnableAutomaticChecks"), c.checks);
    EXPECT_EQ(stored("PMConsentAnswered"), c.answered);
    // Continue keeps the window open and moves on to the start page, because there is a favourite
    // to show; Escape closes it.
    if (c.pageAfter < 0)
      EXPECT_FALSE(w::isVisible());
    else
      EXPECT_EQ(w::panelPage(), c.pageAfter);
    w::close();
  }
  pm::SettingsFile::remove("ShowWelcomeAtLaunch");
}

TEST_F(WelcomeWindow, CardsLayOutInTwoColumnsAndTheFolderMenuCopiesThePath) {
  useFavorites({{"/photos/Trip", "Trip", false, true, false},
                {"/media/card/DCIM", "DCIM", false, false, false},
                {"/photos/Home", "Home", false, true, false}});
  ASSERT_TRUE(showAndPaint());
  const auto trip = find(w::panelSurface(), pm::uia::kRoleButton, "Trip");
  const auto dcim = find(w::panelSurface(), pm::uia::kRoleButton, "DCIM");
  const auto home = find(w::panelSurface(), pm::uia::kRoleButton, "Home");
  ASSERT_TRUE(trip && dcim && home);
  // Trip and DCIM share the first row. Home, the third card, starts a new row below with the same
  // left and right edges as Trip, so an odd card is not stretched over both columns.
  EXPECT_LT(trip->right, dcim->left) << "two to a row";
  EXPECT_EQ(home->left, trip->left) << "the odd card sits alone at the left";
  EXPECT_EQ(home->right, trip->right);
  EXPECT_GT(home->top, trip->bottom);

  // The disconnected card's click does nothing; its right click still opens the menu.
  w::panelSurface()->press(dcim->id);
  // A press on an enabled card would open the folder and take the window away; still being visible
  // shows that it was ignored.
  EXPECT_TRUE(w::isVisible());
  std::vector<std::string> offered;
  // Takes the place of the popup menu: it is given the entries and returns the index of the one
  // chosen, counted from 0, so 1 is the second label. It writes to a local vector and is removed
  // straight after the click.
  pm::ui::setPopupMenuAnswerForTesting([&](const std::vector<pm::ui::MenuEntry>& entries) {
    for (const auto& e : entries) offered.push_back(e.label);
    return 1; // Copy Path
  });
  w::panelSurface()->rightButtonUp({(dcim->left + dcim->right) / 2, (dcim->top + dcim->bottom) / 2});
  pm::ui::setPopupMenuAnswerForTesting({});
  EXPECT_EQ(offered, (std::vector<std::string>{"Show in File Manager", "Copy Path"}));
  // Runs the main loop until the clipboard answers and returns a new string, which the caller
  // frees; null means there was no text.
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "/media/card/DCIM");
  g_free(text);

  // The footer box writes the launch preference.
  pm::SettingsFile::remove("ShowWelcomeAtLaunch");
  const auto box = find(w::topSurface(), pm::uia::kRoleCheckBox, "Show this window when Plovermark starts");
  ASSERT_TRUE(box);
  // With nothing stored the box starts ticked, so the press below turns it off.
  EXPECT_TRUE(box->selected);
  w::topSurface()->press(box->id);
  // The default passed here is true, so false can only come from a value the press has stored.
  EXPECT_FALSE(pm::prefs::boolForKey("ShowWelcomeAtLaunch", true));
  pm::SettingsFile::remove("ShowWelcomeAtLaunch");
}

// Another program's window in front: a show waits for this program, a close cancels it, and only
// this program's own windows hide the shown window.
TEST_F(WelcomeWindow, AShowWaitsWhileAnotherProgramIsInFront) {
  if (!pm::test::haveProgram("xmessage")) GTEST_SKIP() << "xmessage is not installed";
  useFavorites({{"/photos/Trip", "Trip", false, true, false}});
  const std::string mainId = gtk_->display.waitForWindow("Main");
  // g_spawn_async takes non-const strings but does not change them, hence the casts. The title is
  // what waitForWindow looks for.
  gchar* argv[] = {const_cast<gchar*>("xmessage"),
                   const_cast<gchar*>("-name"),
                   const_cast<gchar*>("other"),
                   const_cast<gchar*>("-title"),
                   const_cast<gchar*>("Other"),
                   const_cast<gchar*>("other program"),
                   nullptr};
  GPid pid = 0;
  ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid, nullptr));
  const std::string otherId = gtk_->display.waitForWindow("Other");
  ASSERT_FALSE(otherId.empty());
  auto activate = [this](const std::string& id) { gtk_->display.tool("xdotool windowactivate " + id); };
  // GTK's own view of the focus, which changes only as the main loop handles events. After
  // activate() it has to be waited for, not read at once.
  auto mainActive = [this] { return gtk_window_is_active(GTK_WINDOW(main_)) != FALSE; };

  activate(otherId);
  // The show must be asked for after GTK has seen the focus leave; asked earlier, it would find
  // the program in front and show at once instead of parking.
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
  // Nothing marks the moment a show fails to happen, so the loop runs for a second to give a show
  // that was not cancelled time to appear.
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
  // The welcome window must itself hold the focus first. Otherwise the wait below, for it to lose
  // the focus, could end at once and prove nothing.
  ASSERT_TRUE(
      pm::test::pumpMainContextUntil([&] { return gtk_window_is_active(GTK_WINDOW(top)) != FALSE; }, 10s));

  // Another program's window leaves it shown; this program's main window hides it.
  activate(otherId);
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return !gtk_window_is_active(GTK_WINDOW(top)); }, 10s));
  pm::test::pumpMainContext(300ms);
  // Losing the focus is not enough to hide the window. It stays while the focus is in another
  // program and goes when it reaches the program's main window.
  EXPECT_TRUE(w::isVisible());
  activate(mainId);
  EXPECT_TRUE(pm::test::pumpMainContextUntil([] { return !w::isVisible(); }, 10s));
  kill(pid, SIGTERM);
  // Pairs with the spawn; on Unix it has no effect, and the signal above is what ends the program.
  g_spawn_close_pid(pid);
}

// A running browser whose folder model records the favourites it is given.
struct RecordingModel : pm::model::FolderManagerBase {
  std::vector<std::string> added;
  void addFavorite(const std::string& path) override { added.push_back(path); }
};
// Registers itself as the browser service for as long as it lives, so the service pointer never
// outlasts the object. The casts choose the install overload.
struct RunningBrowser : pm::services::Browser {
  RecordingModel model;
  bool isRunning() override { return true; }
  pm::model::FolderManagerBase* folderManager() override { return &model; }
  RunningBrowser() { pm::services::install(static_cast<pm::services::Browser*>(this)); }
  ~RunningBrowser() override { pm::services::install(static_cast<pm::services::Browser*>(nullptr)); }
};

// What the test's answer to the folder picker saw of it.
struct PickerSeen {
  std::string folder; // the folder to choose
  // The answer and its timer share this record: answered tells the test afterwards whether the
  // timer has already removed itself.
  bool shown = false, folders = false, multiple = false, answered = false;
  int tries = 0;
};

// Runs inside the picker's own loop: finds the picker dialog, chooses the folder in it and accepts
// once the dialog has taken the choice.
gboolean answerPicker(gpointer data) {
  auto* seen = static_cast<PickerSeen*>(data);
  if (++seen->tries > 200) return G_SOURCE_REMOVE; // 10 s: the watchdog ends the dialog
  // The caller owns the list but not the windows in it, so the list can be freed while chooser
  // stays valid.
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooser* chooser = nullptr;
  for (GList* l = windows; l; l = l->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
      chooser = GTK_FILE_CHOOSER(l->data);
  g_list_free(windows);
  if (!chooser) return G_SOURCE_CONTINUE;
  // The first tick that sees the dialog records how it was set up and selects the folder. Later
  // ticks leave the selection alone and only ask whether it has been taken.
  if (!seen->shown) {
    seen->shown = true;
    seen->folders = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    seen->multiple = gtk_file_chooser_get_select_multiple(chooser);
    gtk_file_chooser_select_filename(chooser, seen->folder.c_str());
  }
  // A new string, or null while nothing is chosen yet. Accepting before it equals the wanted
  // folder could hand the program another folder or none.
  gchar* chosen = gtk_file_chooser_get_filename(chooser);
  const bool ready = chosen && seen->folder == chosen;
  g_free(chosen);
  if (!ready) return G_SOURCE_CONTINUE; // the folder's listing is read in the background
  seen->answered = true;
  // Ends the dialog's modal loop, after which the program goes on with the chosen folder. The
  // timer has nothing left to do and removes itself.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  return G_SOURCE_REMOVE;
}

TEST_F(WelcomeWindow, EnterWithoutFavoritesOpensTheFolderPickerAndAddsTheChosenFolder) {
  useFavorites({});
  w::detail::setPickerForTesting({}); // the program's own picker and its GTK dialog
  RunningBrowser browser;
  pm::test::WindowWatchdog watchdog(30);
  const std::string root = pm::test::makeTempDir("welcome-picker");
  PickerSeen seen;
  seen.folder = root + "/Trip";
  ASSERT_TRUE(std::filesystem::create_directory(seen.folder));
  ASSERT_TRUE(showAndPaint());
  EXPECT_TRUE(key(unsigned(pm::keys::vk::enter)));
  EXPECT_FALSE(w::isVisible()) << "the window is gone before the picker opens";
  // Started before the loop below, because the picker opens from inside that wait and runs a loop
  // of its own. The test cannot act until the picker returns, but a timer on the default context
  // still fires there.
  const guint answer = g_timeout_add(50, answerPicker, &seen);
  EXPECT_TRUE(pm::test::pumpMainContextUntil([&] { return !browser.model.added.empty(); }, 20s));
  // After an answer the timer is already gone, and GLib complains about removing a source twice.
  if (!seen.answered) g_source_remove(answer);
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(seen.folders) << "the picker chooses folders";
  EXPECT_TRUE(seen.multiple) << "several at once";
  EXPECT_EQ(browser.model.added, (std::vector<std::string>{seen.folder}));
  EXPECT_TRUE(pm::test::logHas("[app] WELCOME: Open Folder…"));
}

// The colour of a surface's pixel, as (r << 16 | g << 8 | b).
uint32_t pixelOf(pm::ui::Surface* s, int x, int y) {
  // These locals hide the namespace alias w for the rest of the function.
  int w = 0, h = 0;
  const std::vector<unsigned char> rgba = pm::test::windowPixels(s->hwnd, 1, w, h);
  // A packed colour uses the lower 24 bits, so this value for a point outside the picture never
  // equals a real colour.
  if (x < 0 || y < 0 || x >= w || y >= h) return 0xFFFFFFFF;
  // Four bytes a pixel, row after row: in a picture 100 wide, the point (27, 3) is pixel 327 and
  // starts at byte 1308.
  const unsigned char* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

TEST_F(WelcomeWindow, CountsSizesAndPreviewPicturesComeFromTheThumbnailStore) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = pm::test::makeTempDir("welcome-previews");
  const std::string picture = dir + "/green.png";
  // One flat colour, so the preview can be scaled or cropped and its middle still has exactly the
  // value compared below.
  ASSERT_EQ(pm::test::run({"convert", "-size", "64x48", "xc:#20C040", picture}), 0);
  vxlib::imageio::Image decoded;
  vxlib::imageio::DecodeOptions options;
  options.pixelFormat = vxlib::imageio::PixelFormat::rgba8;
  ASSERT_TRUE(vxlib::imageio::decodeFile(picture, options, decoded, nullptr));
  auto green = std::make_shared<const vxlib::imageio::Image>(std::move(decoded));
  const std::string recent = pm::test::makeTempDir("welcome-recent");
  // One recent folder with a preview of its own, so the list at the left is tested along with the
  // cards.
  pm::welcome::recents::save({recent});

  // 5 × 1048576 = 5242880 bytes.
  const int64_t fiveMiB = int64_t(5) << 20;
  w::detail::setPreviewsForTesting([&](const std::string& path) -> std::optional<pm::cache::FavoritePreview> {
    if (path == "/photos/One") return pm::cache::FavoritePreview{green, 1, 0};
    // A count and a size but no picture. The count does not fit a signed 32-bit integer, and the
    // card is expected to read 2000000000.
    if (path == "/photos/Many") return pm::cache::FavoritePreview{nullptr, int64_t(3000000000), fiveMiB};
    // The store does offer a picture for the single photo, and for DCIM below. Their cards lack it
    // because of what they are, not because there is none.
    if (path == "/photos/one.jpg") return pm::cache::FavoritePreview{green, 1, 100};
    if (path == "/media/card/DCIM") return pm::cache::FavoritePreview{green, 4, 100};
    if (path == recent) return pm::cache::FavoritePreview{green, 2, 10};
    // Unknown to the store, which is how the card None comes to have a blank second line.
    return std::nullopt;
  });
  useFavorites({{"/photos/One", "One", false, true, false},
                {"/photos/Many", "Many", false, true, false},
                {"/photos/one.jpg", "one.jpg", true, true, false},
                {"/media/card/DCIM", "DCIM", false, false, false},
                {"/photos/None", "None", false, true, false}});
  ASSERT_TRUE(showAndPaint());
  // The offsets below are in pixels at scale 1 and would miss the icon boxes at any other.
  ASSERT_EQ(w::panelSurface()->dpiScale(), 1.0f);
  const uint32_t kGreen = 0x20C040;
  struct Case {
    const char* name;
    std::string help;
    bool picture; // the icon box shows the store's picture
  } cases[] = {
      {"One", "1 photo", true}, // a known count of 1 with 0 bytes: no size
      {"Many", "2000000000 photos · " + pm::ui::formatBytes(uint64_t(fiveMiB)), false},
      {"one.jpg", "Photo", false},           // a single photo never shows a preview
      {"DCIM", "Disk not connected", false}, // nor does a disconnected disk
      {"None", "", false},                   // nothing known: a blank line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ElementInfo> card = find(w::panelSurface(), pm::uia::kRoleButton, c.name);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->helpText, c.help);
    // The middle of the 40-pixel icon box, 7 pixels in from the card's corner.
    const uint32_t middle = pixelOf(w::panelSurface(), card->left + 27, card->top + 27);
    // Tests both directions: the picture must be there where it is expected and must not be there
    // elsewhere.
    EXPECT_EQ(middle == kGreen, c.picture) << std::hex << middle;
  }
  // The recent folder's row: its count before its parent, and the picture in its icon box.
  const std::optional<ElementInfo> row =
      find(w::listSurface(), pm::uia::kRoleButton, pm::path::lastComponent(recent));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->helpText, "2 photos · " + pm::path::parent(recent));
  // The row is laid out differently from a card, so its icon box has offsets of its own.
  EXPECT_EQ(pixelOf(w::listSurface(), row->left + 21, row->top + 20), kGreen);
  // The function refers to locals of this test and must not stay in place after them.
  w::detail::setPreviewsForTesting({});
}

TEST_F(WelcomeWindow, TheFooterBoxDecidesWhetherTheNextStartShowsTheWindow) {
  useFavorites({{"/photos/Trip", "Trip", false, true, false}});
  const char* noWelcome = std::getenv("PM_DEV_NO_WELCOME");
  // Copied before the variable is removed, because the pointer from getenv need not stay valid
  // once the environment changes. From here on noWelcome only tells whether it was set.
  const std::string saved = noWelcome ? noWelcome : "";
  unsetenv("PM_DEV_NO_WELCOME");
  for (const bool leaveTicked : {false, true}) {
    SCOPED_TRACE(leaveTicked ? "ticked" : "unticked");
    // With no stored preference the box is ticked; the unticked round presses it once and the
    // ticked round leaves it alone.
    pm::SettingsFile::remove("ShowWelcomeAtLaunch");
    ASSERT_TRUE(showAndPaint());
    if (!leaveTicked) {
      const auto box =
          find(w::topSurface(), pm::uia::kRoleCheckBox, "Show this window when Plovermark starts");
      ASSERT_TRUE(box);
      w::topSurface()->press(box->id);
    }
    w::close();
    // A process counts as one launch, so the window has to forget that launch before showForLaunch
    // can stand for another start.
    w::detail::forgetLaunchForTesting(); // the next start
    w::showForLaunch();
    if (leaveTicked) {
      EXPECT_TRUE(pm::test::pumpMainContextUntil([] { return w::isVisible(); }, 10s));
    } else {
      // The launch show comes after a delay, so an early look would pass whatever the preference
      // says. Not parked matters as well, since a parked show would still appear later.
      pm::test::pumpMainContext(1500ms); // past the launch delay
      EXPECT_FALSE(w::isVisible());
      EXPECT_FALSE(w::isParked());
      // The window menu still shows it.
      w::waitForActivation();
      EXPECT_TRUE(pm::test::pumpMainContextUntil([] { return w::isVisible(); }, 10s));
    }
    w::close();
  }
  if (noWelcome) setenv("PM_DEV_NO_WELCOME", saved.c_str(), 1);
  pm::SettingsFile::remove("ShowWelcomeAtLaunch");
}

TEST_F(WelcomeWindow, EveryShowReloadsReturnsToTheStartPageAndCentresAgain) {
  std::vector<pm::welcome::FavoriteEntry> favorites = {{"/photos/Trip", "Trip", false, true, false}};
  // Captured by reference, unlike in useFavorites, so that a favourite added to the vector below
  // is there when the next show asks again.
  w::detail::setSourcesForTesting([&] { return favorites; }, [] { return std::string(); });
  ASSERT_TRUE(showAndPaint());
  GtkWindow* top = GTK_WINDOW(w::topSurface()->topLevelWindow());
  // GTK learns of a move from the window manager's events, so the callers below wait for the place
  // they expect.
  auto placeOf = [&] {
    int x = 0, y = 0;
    gtk_window_get_position(top, &x, &y);
    return std::make_pair(x, y);
  };
  // The place the program itself works out for a window over this main window; the test compares
  // with it and repeats none of the arithmetic.
  const pm::ui::RECT centred = w::detail::windowRect(main_);
  EXPECT_TRUE(pm::test::pumpMainContextUntil(
      [&] { return placeOf() == std::make_pair(int(centred.left), int(centred.top)); }, 10s));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Moved away and turned to the guide; the sidebar gains a favourite meanwhile.
    gtk_window_move(top, 5 + round * 20, 7);
    // The rounds use different places, x = 5 and then x = 25, so a position left over from the
    // first cannot satisfy the second.
    ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return placeOf().first == 5 + round * 20; }, 10s));
    const auto link = find(w::topSurface(), pm::uia::kRoleHyperlink, "How Plovermark works");
    ASSERT_TRUE(link);
    w::topSurface()->press(link->id);
    ASSERT_EQ(w::panelPage(), 1);
    const std::string name = "Added" + std::to_string(round);
    favorites.push_back({"/photos/" + name, name, false, true, false});
    w::waitForActivation(); // while shown (once the program is in front again after the move)
    // The window may pass through hiding and parking on the way, so both conditions have to hold
    // at the same moment.
    EXPECT_TRUE(pm::test::pumpMainContextUntil([] { return w::isVisible() && w::panelPage() == 0; }, 10s))
        << "page " << w::panelPage();
    EXPECT_TRUE(pm::test::pumpMainContextUntil(
        [&] { return placeOf() == std::make_pair(int(centred.left), int(centred.top)); }, 10s));
    // The card shows up with the panel's next paint, which can come after the page has changed.
    EXPECT_TRUE(pm::test::pumpMainContextUntil(
        [&] { return find(w::panelSurface(), pm::uia::kRoleButton, name).has_value(); }, 10s));
  }
}

// Each "widget role=… name=… states=… value=… text=…" line of the client, in order.
struct ReadWidget {
  std::string role, name, states;
};
// Cuts each line at its field markers, not at blanks, so names may contain spaces. In "widget
// role=link name=Close states=…" the markers start at 6, 16 and 27: the role is 16 - 6 - 6 = 4
// characters from 12, the name 27 - 16 - 6 = 5 characters from 22.
std::vector<ReadWidget> readWidgets(const std::string& output) {
  std::vector<ReadWidget> out;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // Finding the word at position 0 is a prefix test; the client's other lines, such as the one
    // about its click, are passed over.
    if (line.rfind("widget ", 0) != 0) continue;
    const size_t role = line.find(" role="), name = line.find(" name="), states = line.find(" states="),
                 value = line.find(" value=");
    if (role == std::string::npos || name == std::string::npos || states == std::string::npos ||
        value == std::string::npos)
      continue;
    out.push_back({line.substr(role + 6, name - role - 6), line.substr(name + 6, states - name - 6),
                   line.substr(states + 8, value - states - 8)});
  }
  return out;
}

TEST_F(WelcomeWindow, AnAccessibilityClientReadsTheWindowAndPressesItsLink) {
  useFavorites(
      {{"/photos/Trip", "Trip", false, true, false}, {"/media/card/DCIM", "DCIM", false, false, false}});
  ASSERT_TRUE(showAndPaint());
  pm::test::pumpMainContext(300ms);
  std::string output;
  // -2 stands for still running; the client thread overwrites it with the exit status.
  std::atomic<int> status{-2};
  // In a thread of its own, because the client's questions are answered by this process's main
  // loop. Waiting for the client on the main thread would leave both sides waiting for each other.
  std::thread client([&] {
    status = pm::test::run({pm::test::pythonWithBindings(), pm::test::dataPath("window/atspi_client.py"),
                            std::to_string(getpid()), "widgets:Welcome to Plovermark",
                            "click:Welcome to Plovermark:How Plovermark works"},
                           &output);
  });
  const bool finished = pm::test::pumpMainContextUntil([&] { return status != -2; }, 120s);
  while (status == -2) pm::test::pumpMainContext(100ms); // the client's own limits end it
  // Joined before the first assertion that can leave the test: a std::thread destroyed while
  // joinable ends the process. The output is read after this point too, when nothing writes to it
  // any more.
  client.join();
  ASSERT_TRUE(finished) << output;
  // The client's own exit status for a machine where it cannot run, kept apart from a failure.
  if (status == pm::test::kAccessibilitySkipped) GTEST_SKIP() << output;
  ASSERT_EQ(status, 0) << output;

  const std::vector<ReadWidget> widgets = readWidgets(output);
  auto read = [&](const std::string& name) -> std::optional<ReadWidget> {
    for (const ReadWidget& r : widgets)
      if (r.name == name) return r;
    return std::nullopt;
  };
  auto has = [](const std::string& states, const std::string& state) {
    // Commas round both sides make the match a whole state: looking for "focus" does not find it
    // in "focusable,showing".
    return ("," + states + ",").find("," + state + ",") != std::string::npos;
  };
  struct Expect {
    const char* name;
    const char* role;
    const char* state;   // a state it has
    const char* noState; // one it has not (empty: none checked)
  } expects[] = {
      {"Close", "push_button", "enabled", ""},
      {"Open Folder…", "push_button", "enabled", ""},
      {"How Plovermark works", "link", "enabled", ""},
      {"Show this window when Plovermark starts", "check_box", "checked", ""},
      {"Recent Folders", "label", "showing", "focusable"},
      {"Favorites", "label", "showing", "focusable"},
      {"Trip", "push_button", "enabled", ""},
      {"DCIM", "push_button", "showing", "enabled"}, // a disconnected disk's card
      {"Vorsk", "push_button", "enabled", ""},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.name);
    const std::optional<ReadWidget> r = read(e.name);
    ASSERT_TRUE(r) << output;
    EXPECT_EQ(r->role, e.role);
    EXPECT_TRUE(has(r->states, e.state)) << r->states;
    // An empty string means that the row rules no state out.
    if (*e.noState) EXPECT_FALSE(has(r->states, e.noState)) << r->states;
  }
  EXPECT_NE(output.find("clicked How Plovermark works ok"), std::string::npos) << output;
  // The client reporting its click does not mean the page has turned; that happens in this
  // process's main loop.
  EXPECT_TRUE(pm::test::pumpMainContextUntil([] { return w::panelPage() == 1; }, 10s));
}

// A picture made by ImageMagick, decoded as the store hands its previews out.
std::shared_ptr<const vxlib::imageio::Image> madePicture(const std::string& folder, const std::string& name,
                                                         const std::vector<std::string>& drawing) {
  // Builds the command with the output path last, and that same path is read back through
  // argv.back(). Either a failed command or a failed decode gives null, which the caller has to
  // check.
  std::vector<std::string> argv = {"convert"};
  argv.insert(argv.end(), drawing.begin(), drawing.end());
  argv.push_back(folder + "/" + name + ".png");
  if (pm::test::run(argv) != 0) return nullptr;
  vxlib::imageio::Image image;
  vxlib::imageio::DecodeOptions options;
  options.pixelFormat = vxlib::imageio::PixelFormat::rgba8;
  if (!vxlib::imageio::decodeFile(argv.back(), options, image, nullptr)) return nullptr;
  return std::make_shared<const vxlib::imageio::Image>(std::move(image));
}

// The three panel pages at scale 1 with the native windows' pinned fonts, drawn from the window.
TEST_F(WelcomeWindow, PagesMatchTheirGoldenImages) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // Icons come from the source tree and the system line is fixed, so the pictures do not change
  // with the machine that draws them.
  pm::stage::setIconFolderForTesting(std::string(PM_SOURCE_DIR) + "/Resources/icons");
  w::detail::setSystemDescriptionForTesting("x86_64 · Debian GNU/Linux 12 (bookworm)");
  const std::string dir = pm::test::makeTempDir("welcome-golden");
  const auto warm = madePicture(dir, "warm", {"-size", "256x256", "gradient:#E07A3F-#3A6EA5"});
  const auto round = madePicture(dir, "round", {"-size", "256x256", "radial-gradient:#F4D35E-#2E7D4F"});
  ASSERT_TRUE(warm && round);
  // Gives pictures to two favourites and one recent folder; the remaining entries are drawn
  // without a preview, so the golden images cover both looks.
  w::detail::setPreviewsForTesting([&](const std::string& path) -> std::optional<pm::cache::FavoritePreview> {
    if (path == "/photos/Trip") return pm::cache::FavoritePreview{warm, 24, 61000000};
    if (path == "/photos/Garden") return pm::cache::FavoritePreview{round, 1, 0};
    if (path == "/usr/share") return pm::cache::FavoritePreview{round, 3, 0};
    return std::nullopt;
  });
  const std::vector<pm::welcome::FavoriteEntry> favorites = {
      {"/photos/Trip", "Trip", false, true, false},
      {"/photos/Garden", "Garden", false, true, false},
      {"/media/card/DCIM", "DCIM", false, false, false}};
  // The two flags lead to the page: an unanswered question gives page 2, an answered one gives the
  // cards with favourites and the guide without.
  struct Case {
    const char* golden;
    bool withFavorites;
    bool answered;
    int page;
  } cases[] = {
      {"welcome_start_1x", true, true, 0},
      {"welcome_guide_1x", false, true, 1},
      {"welcome_consent_1x", true, false, 2},
  };
  gtk_->display.tool("xdotool mousemove 1 1"); // nothing is hovered
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // Folders every machine has, and one on a disk that is not there.
    pm::welcome::recents::save(c.withFavorites
                                   ? std::vector<std::string>{"/usr/share", "/etc", "/media/card/DCIM"}
                                   : std::vector<std::string>{});
    useFavorites(c.withFavorites ? favorites : std::vector<pm::welcome::FavoriteEntry>{});
    if (c.answered)
      pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, true);
    else
      pm::SettingsFile::remove("PMConsentAnswered");
    // The destroyed window took the focus with it: bring the main window up again.
    gtk_->display.tool("xdotool windowactivate " + gtk_->display.waitForWindow("Main"));
    // Without the focus on the main window the next show would be parked and nothing painted.
    ASSERT_TRUE(
        pm::test::pumpMainContextUntil([this] { return gtk_window_is_active(GTK_WINDOW(main_)); }, 10s));
    ASSERT_TRUE(showAndPaint());
    ASSERT_EQ(w::panelPage(), c.page);
    GtkWidget* top = static_cast<GtkWidget*>(w::topSurface()->topLevelWindow());
    // A GTK widget is 1 pixel wide until its first layout, and a picture taken then would be of no
    // use.
    ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return gtk_widget_get_allocated_width(top) > 1; }, 10s));
    pm::test::pumpMainContext(300ms);
    int width = 0, height = 0;
    const std::vector<unsigned char> rgba =
        pm::test::windowPixels(w::topSurface()->topLevelWindow(), 1, width, height);
    // Checked apart from the picture, so that a change of size is reported as such.
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 534);
    EXPECT_TRUE(pm::test::matchesGolden(c.golden, width, height, rgba));
    w::destroy(); // the next page paints a new window
  }
  // The previews, the system line and the icon folder belong to the process, not to the window, so
  // destroying the window does not reset them.
  w::detail::setPreviewsForTesting({});
  w::detail::setSystemDescriptionForTesting({});
  pm::stage::setIconFolderForTesting({});
}

TEST(WelcomeRecentTitle, OnlyTheSameBytesAreMarkedOpen) {
  struct Case {
    const char* path;
    const char* current;
    const char* title;
  };
  // The mark depends on the two paths being equal byte for byte: other letter case, no open folder
  // or a trailing slash gives the plain name. The name is the last component, also before a
  // trailing slash, and the root stands for itself.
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
