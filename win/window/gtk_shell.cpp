// SPDX-License-Identifier: GPL-3.0-or-later
// The GTK main window: application object, window, menu bar, stage attachment, window operations.
#include "win/window/gtk_shell.h"

#include "foundation/folders.h"
#include "foundation/log.h"
#include "win/native/dialog.h"
#include "win/native/file_dialogs.h"
#include "win/native/popup_menu.h"
#include "win/native/window_theme.h"
#include "win/shell/commands.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/shell/shutdown_hooks.h"
#include "win/shell/ui_thread.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/window/long_operations.h"
#include "win/window/main_stage.h"
#include "win/window/main_stage_commands.h"
#include "win/window/menu_bar.h"
#include "win/window/overlays.h"
#include "win/window/stage_window.h"
#include "win/window/update_hub.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace pm::window {
namespace {

// The size the window returns to when it is no longer maximised.
constexpr int kDefaultWidth = 1280, kDefaultHeight = 800;
// The launch's update check waits until the window has settled.
constexpr double kUpdateCheckDelaySeconds = 1.5;

GtkWindow* asWindow(void* w) {
  return w ? GTK_WINDOW(w) : nullptr;
}

void messageBox(GtkWindow* parent, const std::string& text) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Plovermark");
  pm::ui::applyWindowFrameTheme(dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer) {
  // Closing the window is the same as choosing Exit; the window itself stays until the quit.
  pm::app::performCommand("app.exit");
  return TRUE;
}

// The window manager may enter or leave full screen on its own (its keys, a refused request):
// the shell follows the window's real state, and the menu titles with it.
gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
    static_cast<GtkShell*>(data)->fullScreenChanged((event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) !=
                                                    0);
  return FALSE;
}

void onActivate(GtkApplication*, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  if (!shell->createWindow()) shell->quit();
}

void runScriptedCommands() {
  const char* scripted = std::getenv("PM_DEV_RUN_COMMANDS");
  if (!scripted) return;
  std::string_view rest = scripted;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string id(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (!id.empty()) pm::runOnUiThread([id] { pm::app::performCommand(id); });
  }
}

} // namespace

bool startToolkit() {
  const char* headless = std::getenv("PM_DEV_HEADLESS");
  if (headless && std::strcmp(headless, "1") == 0) return false;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
  // The program's name gives its windows their class, which the desktop entry's StartupWMClass
  // names, so the desktop matches the windows with the entry and its icon.
  if (!g_get_prgname()) g_set_prgname("plovermark");
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // Windows show the program's icon even where the desktop's icon theme does not have it.
  if (const std::string icon = pm::folders::resources("desktop/plovermark.svg"); !icon.empty())
    gtk_window_set_default_icon_from_file(icon.c_str(), nullptr);
  // GTK took the user's locale; numbers in files stay independent of it.
  std::setlocale(LC_NUMERIC, "C");
  return true;
}

GtkShell& gtkShell() {
  static GtkShell* shell = new GtkShell; // lives for the process
  return *shell;
}

void GtkShell::watchTerminationSignals() {
  signals_.watch([](void* self) { static_cast<GtkShell*>(self)->quit(); }, this);
}

void GtkShell::quit() {
  quitRequested_ = true;
  pm::ui::quitDialogs(); // a dialog's own loop would keep the program from ending
  if (app_) g_application_quit(G_APPLICATION(app_));
}

int GtkShell::run() {
  watchTerminationSignals();
  // The orderly shutdown's steps that belong to this window.
  pm::app::ShutdownHooks& hooks = pm::app::shutdownHooks();
  hooks.endLongOperations = [] { pm::longop::shutdown(); };
  hooks.stopUpdateHub = [] { pm::update::stop(); };
  hooks.shutdownGraphics = [] { pm::stage::releaseStageGraphics(); };
  GtkApplication* app = gtk_application_new("org.plovermark.Plovermark", G_APPLICATION_NON_UNIQUE);
  app_ = app;
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), this);
  int status = 0;
  if (!quitRequested_) status = g_application_run(G_APPLICATION(app), 0, nullptr);
  signals_.stop();
  // The window and application stay alive: the orderly shutdown may still ask for them.
  // A start-up without a window or graphics ends with a failure code, not as an ordinary quit.
  return startFailed_ && status == 0 ? 1 : status;
}

bool GtkShell::createWindow() {
  pm::ui::applyAppTheme();
  pm::app::setStageCommandHandlers(pm::stage::commandState, pm::stage::performCommand);
  GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(app_));
  if (!window) {
    pm::log::write("app", "GTK window not made");
    startFailed_ = true;
    return false;
  }
  window_ = window;
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, "Plovermark");
  gtk_window_set_default_size(w, kDefaultWidth, kDefaultHeight);
  // The stage draws everything below the menu bar; F10 belongs to it, not to the menu bar.
  g_object_set(gtk_settings_get_default(), "gtk-menu-bar-accel", "", nullptr);
  pm::ui::applyWindowFrameTheme(window);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css,
      "window.plovermark-main { background-color: #16181c; }\n"
      "entry.plovermark-overlay { color: #dadce2; background: #101215; min-height: 0; padding-top: 0; "
      "padding-bottom: 0; border-radius: 0; }",
      -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_style_context_add_class(gtk_widget_get_style_context(window), "plovermark-main");

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(pm::app::buildMenus()), FALSE, FALSE, 0);
  GtkWidget* overlay = gtk_overlay_new();
  pm::stage::setOverlayContainer(overlay);
  pm::stage::setGraphicsFailureHandler(
      [this](const std::string& reason) { pm::runOnUiThread([this, reason] { graphicsFailed(reason); }); });
  auto* area = static_cast<GtkWidget*>(
      pm::stage::createStageWindow(&pm::app::mainStage(), [this](bool ok) { stageAttached(ok); }));
  gtk_container_add(GTK_CONTAINER(overlay), area);
  const pm::stage::StageSize minimum = pm::stage::mainStageMinimumSize();
  gtk_widget_set_size_request(overlay, static_cast<int>(minimum.width), static_cast<int>(minimum.height));
  pm::stage::installMainStage();
  gtk_box_pack_start(GTK_BOX(box), overlay, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(onWindowState), this);
  gtk_window_maximize(w);
  gtk_widget_show_all(window);
  gtk_window_present(w);
  pm::app::syncMenus();
  return true;
}

void GtkShell::stageAttached(bool graphicsOk) {
  if (!graphicsOk) {
    startFailed_ = true;
    const std::string text = pm::l10n::tr("Plovermark could not start its graphics (OpenGL 3.3): ") +
                             pm::stage::graphicsLastError() + ".\n" + pm::l10n::tr("The log says more.");
    pm::runOnUiThread([this, text] {
      messageBox(asWindow(window_), text);
      quit();
    });
    return;
  }
  pm::log::write("app", "stage: " + pm::stage::graphicsDescription());
  pm::stage::focusStageWindow();
  pm::feedback::startHub();
  pm::feedback::deliverPendingCrash();
  pm::runOnUiThreadAfter(kUpdateCheckDelaySeconds, [] { pm::update::startupCheck(); });
  runScriptedCommands();
}

void GtkShell::graphicsFailed(const std::string& reason) {
  if (failureShown_) return;
  failureShown_ = true;
  messageBox(asWindow(window_), pm::l10n::tr("Plovermark stopped drawing its window: ") + reason + ".\n" +
                                    pm::l10n::tr("The log says more."));
  quit();
}

int32_t GtkShell::showPopupMenu(const std::vector<pm::app::MenuItem>& items, int x, int y) {
  return runPopupMenu(window_, items, x, y);
}

void GtkShell::syncMenus() {
  if (window_) pm::app::syncMenus();
}

void GtkShell::setFullScreen(bool on) {
  GtkWindow* w = asWindow(window_);
  if (!w) return;
  if (on != fullScreen_) {
    if (on)
      gtk_window_fullscreen(w);
    else
      gtk_window_unfullscreen(w);
  }
  fullScreen_ = on;
}

void GtkShell::fullScreenChanged(bool on) {
  if (on == fullScreen_) return;
  fullScreen_ = on;
  pm::app::syncMenus();
}

void GtkShell::beginWindowDrag() {
  GtkWindow* w = asWindow(window_);
  int button = 0, x = 0, y = 0;
  uint32_t time = 0;
  if (!w || fullScreen_ || !pm::stage::lastPress(button, x, y, time)) return;
  gtk_window_begin_move_drag(w, button, x, y, time);
}

void GtkShell::toggleZoom() {
  GtkWindow* w = asWindow(window_);
  if (!w || fullScreen_) return;
  if (gtk_window_is_maximized(w))
    gtk_window_unmaximize(w);
  else
    gtk_window_maximize(w);
}

void GtkShell::minimize() {
  if (GtkWindow* w = asWindow(window_)) gtk_window_iconify(w);
}

void GtkShell::bringToFront() {
  if (GtkWindow* w = asWindow(window_)) {
    gtk_window_deiconify(w);
    gtk_window_present(w);
  }
}

void GtkShell::showNotice(const std::string& text, int kind) {
  pm::stage::showNotice(text, kind);
}

double GtkShell::scaleOf(void* window) {
  if (!window || !GTK_IS_WIDGET(window)) return 0;
  return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

double GtkShell::contentScale() {
  return pm::stage::backingScale();
}

bool GtkShell::pickFolder(const std::string& initialFolder, std::string& out) {
  return pm::app::pickFolder(initialFolder, out);
}

bool GtkShell::updatesEnabled(std::string* reason) {
  return pm::update::updatesEnabled(reason);
}

void GtkShell::checkForUpdates() {
  pm::update::checkNow();
}

} // namespace pm::window
