// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings window itself: creation and placement, the sidebar and footer, selecting,
// showing and hiding panes, the remembered pane and origin.
#include "win/window/settings/settings_window.h"

#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "win/native/form.h"
#include "win/native/surface.h"
#include "win/native/ui_theme.h"
#include "win/native/window_theme.h"
#include "win/shell/keys.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"
#include "win/shell/shell.h"
#include "win/window/settings/settings_panes.h"
#include "win/window/stage_window.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace pm::settings {
namespace {

using pm::ui::COLORREF;
using pm::ui::RECT;
using pm::ui::rgb;

constexpr const char* kSelectedPaneKey = "SettingsWindowSelectedPane";
constexpr const char* kOriginKey = "PMSettingsWindowOrigin";
constexpr int kClientWidth = 680, kClientHeight = 528; // at scale 1

struct WindowState {
  pm::ui::Surface top;
  pm::ui::Surface pane;
  int32_t selectedPane = 0;
  std::string statusText;
  std::string saveProblem; // what the footer says while settings.json does not hold the changes
};

WindowState& state() {
  static WindowState* s = new WindowState; // lives for the process
  return *s;
}

COLORREF themed(COLORREF dark, pm::ui::SystemColor system) {
  return pm::ui::highContrast() ? pm::ui::systemColor(system) : dark;
}

const PaneInfo* paneById(int32_t id) {
  for (const PaneInfo& p : paneTable())
    if (p.id == id) return &p;
  return nullptr;
}

bool listed(const PaneInfo& p) {
  return p.id != kMcpPane || kHasMcpServer;
}

const char* titleOf(int32_t id) {
  const PaneInfo* p = paneById(id);
  return p ? p->title : paneTable().front().title;
}

// X11 lets a window say where it goes; elsewhere the compositor places it.
bool positionsWindows() {
  GdkDisplay* display = gdk_display_get_default();
  return display && std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0;
}

void* ownerWindow() {
  pm::app::Shell* shell = pm::app::shell();
  void* window = shell ? shell->nativeWindow() : nullptr;
  return window && GTK_IS_WINDOW(window) ? window : nullptr;
}

// Whether a rectangle (logical screen pixels) touches some monitor.
bool touchesMonitor(const RECT& r) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
    if (r.intersects({g.x, g.y, g.x + g.width, g.y + g.height})) return true;
  }
  return false;
}

// The window's first place in logical screen pixels (width × height is the client size).
RECT initialFrame(void* owner, int width, int height) {
  int x = 0, y = 0;
  if (positionsWindows() &&
      detail::storedOrigin(pm::prefs::stringForKey(kOriginKey, ""), width, height, &x, &y))
    return {x, y, x + width, y + height};
  RECT area{0, 0, width, height};
  bool have = false;
  if (owner) {
    int ox = 0, oy = 0, ow = 0, oh = 0;
    gtk_window_get_position(GTK_WINDOW(owner), &ox, &oy);
    gtk_window_get_size(GTK_WINDOW(owner), &ow, &oh);
    if (ow > 0 && oh > 0) {
      area = {ox, oy, ox + ow, oy + oh};
      have = true;
    }
  }
  if (!have)
    if (GdkDisplay* display = gdk_display_get_default())
      if (GdkMonitor* m = gdk_display_get_primary_monitor(display) ? gdk_display_get_primary_monitor(display)
                                                                   : gdk_display_get_monitor(display, 0)) {
        GdkRectangle g;
        gdk_monitor_get_workarea(m, &g);
        area = {g.x, g.y, g.x + g.width, g.y + g.height};
      }
  const int left = area.left + (area.width() - width) / 2;
  const int top = area.top + (area.height() - height) / 2;
  return {left, top, left + width, top + height};
}

void layout() {
  WindowState& s = state();
  if (!s.top.hwnd || !s.pane.hwnd) return;
  const float scale = s.top.dpiScale();
  RECT client = s.top.clientRect();
  if (client.empty()) client = {0, 0, int(kClientWidth * scale + 0.5f), int(kClientHeight * scale + 0.5f)};
  const int w = int(160 * scale + 0.5f), f = int(48 * scale + 0.5f);
  s.pane.move({w + 1, 0, client.width(), client.height() - f});
}

void saveOrigin() {
  WindowState& s = state();
  GtkWindow* window = s.top.topLevelWindow() ? GTK_WINDOW(s.top.topLevelWindow()) : nullptr;
  if (!window || !positionsWindows()) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) return;
  int x = 0, y = 0;
  gtk_window_get_position(window, &x, &y);
  char text[64];
  std::snprintf(text, sizeof text, "%ld,%ld", long(x), long(y));
  pm::prefs::setString(kOriginKey, text);
}

bool onKey(unsigned vk, bool ctrl) {
  if (vk == unsigned(pm::keys::vk::escape) || vk == unsigned(pm::keys::vk::enter) || (ctrl && vk == 'W')) {
    hideWindow();
    return true;
  }
  return false;
}

// What the footer says while the settings file does not hold every change: its last save failed
// (the system's reason), or it could not be read at start and is not written this run; "" when
// every change is saved. The program saves behind the controls' backs, so this is looked at on
// the window's timer and when it is shown.
std::string saveProblemText() {
  pm::SettingsStore& store = pm::SettingsFile::instance();
  if (const std::string failure = store.saveFailure(); !failure.empty()) {
    const size_t colon = failure.rfind(": ");
    const std::string reason = colon == std::string::npos ? failure : failure.substr(colon + 2);
    return pm::l10n::format("Not saved (%s): changes last until Plovermark quits.", reason.c_str());
  }
  if (!store.writable() && !pm::SettingsFile::path().empty())
    return pm::l10n::tr(std::string("Settings unreadable at start: changes last until Plovermark quits."));
  return {};
}

void noteSaveProblem() {
  WindowState& s = state();
  std::string problem = saveProblemText();
  if (problem == s.saveProblem) return;
  s.saveProblem = std::move(problem);
  s.top.invalidate();
}

void setStatus(const std::string& text) {
  WindowState& s = state();
  if (text == s.statusText) return;
  s.statusText = text;
  s.top.invalidate();
}

} // namespace

const std::vector<PaneInfo>& paneTable() {
  static const std::vector<PaneInfo> table = {
      {0, "Folders", "folder"},
      {1, "Open With", "arrow.up.forward.app"},
      {2, "Quick Export", "square.and.arrow.up.on.square"},
      {3, "Search", "magnifyingglass"},
      {4, "Cache", "externaldrive"},
      {5, "Display", "display"},
      {6, "Editor", "slider.horizontal.3"},
      {7, "Print simulation", "printer"},
      {8, "Plugins", "puzzlepiece.extension"},
      {9, "MCP", "point.3.connected.trianglepath.dotted"},
      {kPrivacyPane, "Privacy", "eye.slash"},
  };
  return table;
}

std::vector<PaneInfo> listedPanes() {
  std::vector<PaneInfo> out;
  for (const PaneInfo& p : paneTable())
    if (listed(p)) out.push_back(p);
  return out;
}

std::vector<std::string> listedPaneTitles() {
  std::vector<std::string> out;
  for (const PaneInfo& p : listedPanes()) out.emplace_back(p.title);
  return out;
}

bool ensureWindow() {
  WindowState& s = state();
  if (s.top.hwnd) return true;
  void* owner = ownerWindow();
  s.top.onDraw = drawTop;
  s.top.onClose = hideWindow;
  s.top.onKey = onKey;
  s.top.onTimer = [] {
    noteSaveProblem();
    state().pane.invalidate();
  };
  s.top.onMenuHelp = setStatus;
  s.top.onResize = layout;
  s.top.backgroundColor = themed(rgb(30, 32, 37), pm::ui::SystemColor::window);

  const int scale = owner ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(owner))) : 1;
  const RECT frame = initialFrame(owner, kClientWidth, kClientHeight);
  const RECT device{frame.left * scale, frame.top * scale, frame.left * scale + kClientWidth * scale,
                    frame.top * scale + kClientHeight * scale};
  if (!s.top.create(owner, nullptr, 0, 0, device, pm::l10n::tr("Settings"))) {
    pm::log::write("app", "settings: the window could not be created");
    return false;
  }
  // A dialog's frame: no minimise or maximise box.
  gtk_window_set_type_hint(GTK_WINDOW(s.top.topLevelWindow()), GDK_WINDOW_TYPE_HINT_DIALOG);
  if (!positionsWindows())
    gtk_window_set_position(GTK_WINDOW(s.top.topLevelWindow()),
                            owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  pm::ui::applyWindowFrameTheme(s.top.topLevelWindow());

  s.pane.scrollable = true;
  s.pane.onDraw = drawPane;
  s.pane.backgroundColor = s.top.backgroundColor;
  s.pane.create(nullptr, &s.top, pm::ui::style::child | pm::ui::style::visible, 0, {0, 0, 10, 10}, "");
  layout();

  const std::string stored = pm::prefs::stringForKey(kSelectedPaneKey, "");
  s.selectedPane = 0;
  for (const PaneInfo& p : paneTable())
    if (stored == p.title && listed(p)) s.selectedPane = p.id;
  return true;
}

void selectPane(int32_t id) {
  WindowState& s = state();
  s.selectedPane = id;
  s.statusText.clear();
  pm::prefs::setString(kSelectedPaneKey, titleOf(id));
  detail::onPaneShown(id);
  s.pane.resetScroll();
  s.top.invalidate();
}

void redraw() {
  state().pane.invalidate();
  state().top.invalidate();
}

void* windowHandle() {
  return state().top.topLevelWindow();
}

int32_t selectedPane() {
  return state().selectedPane;
}
pm::ui::Surface* topSurface() {
  return &state().top;
}
pm::ui::Surface* paneSurface() {
  return &state().pane;
}
const std::string& statusText() {
  return state().statusText;
}

namespace detail {
bool storedOrigin(const std::string& stored, int width, int height, int* x, int* y) {
  long sx = 0, sy = 0;
  // Far beyond any desktop: such a text is damage, not a place.
  constexpr long kLimit = 1000000;
  if (std::sscanf(stored.c_str(), "%ld,%ld", &sx, &sy) != 2 || sx <= -kLimit || sx >= kLimit ||
      sy <= -kLimit || sy >= kLimit)
    return false;
  if (!touchesMonitor({int(sx), int(sy), int(sx) + width, int(sy) + height})) return false;
  *x = int(sx);
  *y = int(sy);
  return true;
}

void onPaneShown(int32_t id) {
  switch (id) {
  case 0:
    reloadLastFolder();
    break;
  case 1:
  case 2:
    prepareOpenWithPane(id);
    break; // quick export has no preparation of its own
  case 3:
    paneState().searchReadAt = 0;
    break;
  case 4:
    measureThumbnailCache();
    measureRawDecodeCache();
    break;
  case kMcpPane:
    prepareMcpPane();
    break;
  default:
    break;
  }
}
} // namespace detail

bool showWindowPane(const std::string& name, std::string* error) {
  const PaneInfo* named = nullptr;
  if (!name.empty()) {
    for (const PaneInfo& p : paneTable())
      if (name == p.title) named = &p;
    if (!named || !listed(*named)) {
      std::string why;
      if (name == "iCloud")
        why =
            "the iCloud pane is not in Plovermark for Linux (the iCloud library sync and web publishing are "
            "omitted)";
      else if (name == "Debug")
        why = "the Debug pane is not in Plovermark for Linux (hang reports are a Mac service; the viewer's "
              "HUD has "
              "no switch here)";
      else if (name == "MCP")
        why = "the MCP pane is not in the Microsoft Store copy of Plovermark (it has no MCP server)";
      else
        why = "there is no Settings pane named " + name;
      if (error) *error = why;
      return false;
    }
  }
  if (!ensureWindow()) {
    if (error) *error = "the Settings window could not be created";
    return false;
  }
  WindowState& s = state();
  if (named && named->id != s.selectedPane)
    selectPane(named->id);
  else
    detail::onPaneShown(s.selectedPane);
  s.statusText.clear();
  noteSaveProblem();
  s.top.show();
  s.top.startTimer(1000);
  s.pane.invalidate();
  s.top.invalidate();
  pm::log::write("app", std::string("settings: shown (") + titleOf(s.selectedPane) + ")");
  return true;
}

void hideWindow() {
  WindowState& s = state();
  if (!s.top.hwnd || !s.top.shown()) return;
  saveOrigin();
  s.top.stopTimer();
  s.top.hide();
  pm::stage::focusStageWindow();
}

void closeForShutdown() {
  WindowState& s = state();
  if (!s.top.hwnd) return;
  if (s.top.shown()) saveOrigin();
  s.top.stopTimer();
  s.pane.destroyWindow();
  s.top.destroyWindow();
}

void drawTop(pm::ui::Ui& ui) {
  using pm::ui::SystemColor;
  WindowState& s = state();
  const float sc = ui.scale;
  auto R = [sc](double v) { return int(v * sc + 0.5); };
  const RECT client = ui.clientRect();
  const int footerTop = client.bottom - R(48);
  const COLORREF sidebar = themed(rgb(24, 26, 30), SystemColor::window);
  const COLORREF line = themed(rgb(58, 62, 70), SystemColor::windowText);
  const COLORREF selected = themed(rgb(62, 66, 75), SystemColor::buttonFace);
  const COLORREF accent = themed(rgb(198, 102, 51), SystemColor::highlight);
  const COLORREF text = themed(rgb(232, 234, 238), SystemColor::windowText);
  const COLORREF white = themed(rgb(255, 255, 255), SystemColor::highlightText);
  const COLORREF secondary = themed(rgb(158, 164, 174), SystemColor::windowText);

  ui.fillRect({0, 0, R(160), footerTop}, sidebar);
  ui.fillRect({R(160), 0, R(160) + 1, footerTop}, line);
  int y = R(10);
  for (const PaneInfo& p : listedPanes()) {
    const RECT e{R(8), y, R(160) - R(8), y + R(28)};
    const bool isSelected = p.id == s.selectedPane;
    if (isSelected)
      ui.fillRoundedRect(e, 6, selected);
    else if (ui.isHovered(e))
      ui.fillRoundedRect(e, 6, pm::ui::mix(selected, sidebar, 0.5));
    ui.icon(p.symbol, {e.left + R(6), e.top + R(4), e.left + R(26), e.bottom - R(4)}, accent);
    const std::string title = pm::l10n::tr(std::string(p.title));
    ui.drawText({e.left + R(32), e.top, e.right - R(4), e.bottom}, title, 0, text,
                pm::ui::dt::singleLine | pm::ui::dt::vCenter | pm::ui::dt::endEllipsis);
    pm::uia::Node node(pm::uia::kRoleListItem, title);
    node.checked = isSelected;
    const int32_t id = p.id;
    ui.addRegion(e, std::move(node), [id] { selectPane(id); });
    y += R(30);
  }

  ui.fillRect({0, footerTop, client.right, client.bottom}, sidebar);
  ui.fillRect({0, footerTop, client.right, footerTop + 1}, line);
  const std::string done = pm::l10n::tr(std::string("Done"));
  const int tw = ui.measureText(done, 0, 10000, pm::ui::dt::singleLine).cx;
  const int mid = (footerTop + client.bottom) / 2;
  const RECT b{client.right - R(16) - (tw + R(40)), mid - R(28) / 2, client.right - R(16),
               mid - R(28) / 2 + R(28)};
  const COLORREF face = ui.isPressed(b)   ? pm::ui::mix(accent, pm::ui::kBlack, 0.8)
                        : ui.isHovered(b) ? pm::ui::mix(rgb(255, 255, 255), accent, 0.12)
                                          : accent;
  ui.fillRoundedRect(b, 6, face);
  ui.drawText(b, done, 1, white, pm::ui::dt::singleLine | pm::ui::dt::vCenter | pm::ui::dt::center);
  ui.addRegion(b, pm::uia::Node(pm::uia::kRoleButton, done), [] { hideWindow(); });

  // A menu's help text first, then a change that could not be saved, else the usual line.
  const bool unsaved = s.statusText.empty() && !s.saveProblem.empty();
  ui.icon(unsaved ? "exclamationmark.triangle.fill" : "checkmark.circle",
          {R(16), mid - R(10), R(36), mid + R(10)}, unsaved ? accent : secondary);
  const std::string status = !s.statusText.empty() ? s.statusText
                             : unsaved             ? s.saveProblem
                                       : pm::l10n::tr(std::string("Changes are applied immediately."));
  const RECT st{R(44), footerTop, b.left - R(12), client.bottom};
  ui.drawText(st, status, 2, unsaved ? text : secondary,
              pm::ui::dt::singleLine | pm::ui::dt::vCenter | pm::ui::dt::endEllipsis);
  ui.addNode(st, status, pm::uia::kRoleText);
}

void drawPane(pm::ui::Ui& ui) {
  const int32_t id = state().selectedPane;
  pm::ui::runForm(ui, [id](pm::ui::Form& form) {
    switch (id) {
    case 0:
      detail::drawFolders(form);
      break;
    case 1:
      detail::drawOpenWith(form);
      break;
    case 2:
      detail::drawQuickExport(form);
      break;
    case 3:
      detail::drawSearch(form);
      break;
    case 4:
      detail::drawCache(form);
      break;
    case 5:
      detail::drawDisplay(form);
      break;
    case 6:
      detail::drawEditor(form);
      break;
    case 7:
      detail::drawPrint(form);
      break;
    case 8:
      detail::drawPlugins(form);
      break;
    case kPrivacyPane:
      detail::drawPrivacy(form);
      break;
    case kMcpPane:
      if (kHasMcpServer) detail::drawMcp(form);
      break;
    default:
      break;
    }
  });
}

} // namespace pm::settings
