// SPDX-License-Identifier: GPL-3.0-or-later
// The Feedback window: creation and placement, drawing, keys, showing and hiding, send and retry.
#include "win/feedback/feedback_window.h"

#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "win/feedback/clipboard.h"
#include "win/feedback/hub.h"
#include "win/native/ui_theme.h"
#include "win/native/window_theme.h"
#include "win/shell/keys.h"
#include "win/shell/l10n.h"
#include "win/shell/shell.h"
#include "win/shell/shell_utils.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pm::feedback::detail {

using pm::ui::RECT;
namespace palette = pm::ui::palette;

namespace {

// Builds and drives the feedback window around one shared WindowState. showWindow creates the
// window on demand, with draw, onKey and hideWindow as the surface's callbacks; refresh copies the
// history and the permission to send into the state and asks for a repaint, and draw lays the
// window out from that state. The native text fields exist only after a paint, so draw queues
// afterPaint to fill and connect them. Hiding keeps the window, while closing saves its placement
// and destroys it. The value held here, when set, replaces the real visibility in isVisible.
std::optional<bool>& visibleOverride() {
  static std::optional<bool> value;
  return value;
}

// Rounds to the nearest pixel for sizes of zero or more: 3 at scale 1.25 is 3.75 and becomes 4.
int px(float scale, int n) {
  return int(float(n) * scale + 0.5f);
}

GtkWindow* topLevel() {
  return static_cast<GtkWindow*>(windowState().surface.topLevelWindow());
}

// Null until the field has been made, so callers have to check before use.
GtkWidget* editInput(const char* key) {
  auto& edits = windowState().surface.edits;
  auto it = edits.find(key);
  return it == edits.end() ? nullptr : static_cast<GtkWidget*>(it->second.input);
}

void setPreferenceVisible(bool visible) {
  pm::SettingsFile::set(kPaletteVisibleKey, vxjson::JsonValue::fromBool(visible));
}

// Reads the modifiers of the event being handled; outside an event the answer is false.
bool shiftDown() {
  GdkModifierType state{};
  return gtk_get_current_event_state(&state) && (state & GDK_SHIFT_MASK);
}

// Enter is claimed even when send() finds nothing to send, so without Shift it does not break the
// line.
bool onKey(unsigned vk, bool) {
  if (vk == unsigned(pm::keys::vk::escape)) {
    hideWindow();
    return true;
  }
  if (vk == unsigned(pm::keys::vk::enter)) {
    if (shiftDown()) return false; // the message field breaks the line
    send();
    return true;
  }
  return false;
}

// The message field's limit: an insertion that would pass it keeps only the characters that fit.
void onComposerInsert(GtkTextBuffer* buffer, GtkTextIter* at, gchar* text, gint length, gpointer) {
  // Counted in characters, not bytes. With a limit of 10 and 8 characters present, room is 2, and
  // a pasted "abcde" is cut to "ab".
  const glong room = kComposerLimit - gtk_text_buffer_get_char_count(buffer);
  if (g_utf8_strlen(text, length) <= room) return;
  // The original insertion is stopped first; the shorter one below then enters this handler again
  // and passes the length check.
  g_signal_stop_emission_by_name(buffer, "insert-text");
  if (room <= 0) return;
  // The cut is found by character offset, so it cannot split a UTF-8 sequence.
  const gchar* end = g_utf8_offset_to_pointer(text, room);
  gtk_text_buffer_insert(buffer, at, text, gint(end - text)); // fits now: this insertion goes through
}

// When paste() returns false, the signal goes on to GTK's own paste handler.
void onComposerPaste(GtkTextView* view, gpointer) {
  // Text on the clipboard always goes into the message; files or a picture alone are attached.
  if (!pm::feedback::clipboardHasText() && paste()) g_signal_stop_emission_by_name(view, "paste-clipboard");
}

// After a paint, once GTK has made and filled the fields: the new history scrolled to its end,
// and the message field's limit and paste rule on a new field.
gboolean afterPaint(gpointer) {
  WindowState& w = windowState();
  // historyDirty stays set until the field exists, so text refreshed before the first paint is not
  // lost.
  if (GtkWidget* history = editInput("history"); history && w.historyDirty && GTK_IS_TEXT_VIEW(history)) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(history));
    // The flag is up just around the program's own change of the text; send() does the same when
    // it empties the message.
    w.surface.updatingEdit = true;
    gtk_text_buffer_set_text(buffer, w.historyText.c_str(), -1);
    w.surface.updatingEdit = false;
    GtkTextIter end;
    // Fetched after the text is replaced, because that invalidates earlier iterators.
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_place_cursor(buffer, &end);
    // Scrolling to a mark works even while GTK has not yet computed the new line heights;
    // scrolling to an iterator relies on them.
    gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(history), gtk_text_buffer_get_insert(buffer), 0, FALSE, 0, 1);
    w.historyDirty = false;
  }
  GtkWidget* composer = editInput("composer");
  // This runs after each full draw, so the comparison with the remembered widget keeps the
  // handlers from being connected twice to the same field.
  if (composer && composer != w.composer && GTK_IS_TEXT_VIEW(composer)) {
    w.composer = composer;
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(composer)), "insert-text",
                     G_CALLBACK(onComposerInsert), nullptr);
    g_signal_connect(composer, "paste-clipboard", G_CALLBACK(onComposerPaste), nullptr);
    g_signal_connect(composer, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                       // Cleared only if it still names this widget, so a late destroy does not
                       // wipe out a newer field.
                       if (windowState().composer == widget) windowState().composer = nullptr;
                     }),
                     nullptr);
  }
  // Set by showWindow when there was no field to focus yet; it waits here until one exists.
  if (w.focusPending && w.composer) {
    w.focusPending = false;
    gtk_widget_grab_focus(static_cast<GtkWidget*>(w.composer));
  }
  return G_SOURCE_REMOVE;
}

// An enabled button gets a region with its action. A disabled one gets a passive node without the
// action, so accessibility tools still find it, marked as disabled.
void drawButton(pm::ui::Ui& ui, const RECT& rect, const std::string& label, bool enabled, bool primary,
                std::function<void()> action, int font) {
  pm::uia::Node node(pm::uia::kRoleButton, label);
  if (enabled) {
    const pm::ui::COLORREF base = primary ? palette::accent.resolve() : palette::face.resolve();
    pm::ui::COLORREF fill = base;
    if (ui.isPressed(rect))
      fill = pm::ui::mix(base, pm::ui::kBlack, 0.8);
    else if (ui.isHovered(rect))
      fill = primary ? pm::ui::mix(palette::onAccent.resolve(), base, 0.12) : palette::faceHovered.resolve();
    ui.fillRoundedRect(rect, 6, fill);
    ui.drawText(rect, label, font, palette::text.resolve(),
                pm::ui::dt::center | pm::ui::dt::vCenter | pm::ui::dt::singleLine);
    ui.addRegion(rect, std::move(node), std::move(action));
  } else {
    ui.fillRoundedRect(rect, 6, pm::ui::mix(palette::face.resolve(), palette::window.resolve(), 0.45));
    ui.drawText(rect, label, font, palette::disabledText.resolve(),
                pm::ui::dt::center | pm::ui::dt::vCenter | pm::ui::dt::singleLine);
    node.enabled = false;
    ui.addPassiveNode(rect, std::move(node));
  }
}

// The label plus padding, but not less than the minimum. At scale 1 with minimum 56 and padding
// 20, a label 30 wide gives 56 and one 50 wide gives 70.
int buttonWidth(pm::ui::Ui& ui, const std::string& label, int minimum, int padding, int font) {
  const int text = ui.measureText(label, font, 1, pm::ui::dt::singleLine).cx;
  return std::max(px(ui.scale, minimum), px(ui.scale, padding) + text);
}

void clearAttachments() {
  WindowState& w = windowState();
  w.attachments.clear();
  w.status.clear();
  w.statusIsError = false;
  // With the status now empty, refresh can put back the reason why sending is off.
  refresh(false);
}

} // namespace

// Created on first use and never deleted, so GTK callbacks that run late during exit still find
// it.
WindowState& windowState() {
  static auto* state = new WindowState;
  return *state;
}

// In device pixels: scale 1.5 gives 450 by 570. ensureWindow divides by the scale again for GTK.
pm::ui::SIZE minimumClientSize(float scale) {
  return {px(scale, 300), px(scale, 380)};
}

// Works from its arguments alone, in device pixels. The fallback sits 40 units in from the right
// edge and 120 below the top of the owner, or of the work area without a usable owner. At scale 1
// with a reference from 0,0 to 1920,1080 it runs from 1550,120 to 1880,580.
RECT initialFrame(const std::string& stored, const std::optional<RECT>& owner, double scale,
                  const RECT& workArea, const std::vector<RECT>& monitors, bool positioned) {
  const RECT reference = owner && !owner->empty() ? *owner : workArea;
  const int width = int(330 * scale), height = int(460 * scale);
  const int right = reference.right - int(40 * scale);
  const int top = reference.top + int(120 * scale);
  RECT fallback{right - width, top, right, top + height};
  long x = 0, y = 0, w = 0, h = 0;
  char tail = 0;
  // The extra %c catches trailing text: "1,2,3,4" yields 4 fields, "1,2,3,4x" yields 5 and is
  // refused. The bounds of one million keep x + w and y + h within an int.
  if (!stored.empty() && std::sscanf(stored.c_str(), "%ld,%ld,%ld,%ld%c", &x, &y, &w, &h, &tail) == 4 &&
      w > 0 && h > 0 && w < 1000000 && h < 1000000 && std::labs(x) < 1000000 && std::labs(y) < 1000000) {
    const RECT rect{int(x), int(y), int(x + w), int(y + h)};
    // Where windows cannot be positioned, only the stored size is used. A stored 400 by 500 with
    // the fallback's right edge at 1880 and top at 120 gives 1480,120 to 1880,620.
    if (!positioned)
      return {fallback.right - rect.width(), fallback.top, fallback.right, fallback.top + rect.height()};
    // A stored frame must meet some monitor; one saved on a screen that is now gone gives way to
    // the fallback.
    for (const RECT& monitor : monitors)
      if (monitor.intersects(rect)) return rect;
  }
  return fallback;
}

// Stores "x,y,width,height", the form that initialFrame parses.
void savePlacement() {
  WindowState& w = windowState();
  GtkWindow* window = topLevel();
  if (!window) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // A minimised window keeps the placement saved earlier.
  if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED)) return;
  // GTK reports logical units and the stored frame is in device pixels. At scale 2, a window at
  // 50,60 sized 330 by 460 is stored as "100,120,660,920".
  const float s = w.surface.dpiScale();
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  char text[96];
  std::snprintf(text, sizeof text, "%ld,%ld,%ld,%ld", long(std::lround(x * s)), long(std::lround(y * s)),
                long(std::lround(width * s)), long(std::lround(height * s)));
  pm::SettingsFile::set(kPaletteFrameKey, vxjson::JsonValue::fromString(text));
}

namespace {

// Collects what initialFrame needs from GDK, converting each rectangle from logical units to
// device pixels with the owner's scale, or 1 without an owner.
RECT firstRectangle(void* owner) {
  GdkDisplay* display = gdk_display_get_default();
  const double s = owner ? pm::app::dpiScale(owner) : 1.0;
  auto scaled = [s](const GdkRectangle& r) {
    return RECT{int(std::lround(r.x * s)), int(std::lround(r.y * s)), int(std::lround((r.x + r.width) * s)),
                int(std::lround((r.y + r.height) * s))};
  };
  std::optional<RECT> ownerRect;
  if (owner && GTK_IS_WIDGET(owner)) {
    GdkWindow* gdk = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(owner)));
    if (gdk) {
      GdkRectangle frame{};
      // The frame extents include the window manager's decorations, unlike the window's own size.
      gdk_window_get_frame_extents(gdk, &frame);
      if (frame.width > 0 && frame.height > 0) ownerRect = scaled(frame);
    }
  }
  // Used when there is no display or no monitor to ask.
  RECT workArea{0, 0, int(1280 * s), int(800 * s)};
  std::vector<RECT> monitors;
  bool positioned = true;
  if (display) {
    // Wayland does not let a client place its own top-level windows, so a stored position would
    // mean nothing there.
    positioned = std::strstr(G_OBJECT_TYPE_NAME(display), "Wayland") == nullptr;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle geometry{};
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
      monitors.push_back(scaled(geometry));
    }
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // GDK may report no primary monitor, as it does on Wayland; the first one then stands in.
    if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    if (primary) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(primary, &area);
      workArea = scaled(area);
    }
  }
  return initialFrame(pm::feedback::readStringPreference(kPaletteFrameKey), ownerRect, s, workArea, monitors,
                      positioned);
}

} // namespace

// Returns at once when the window exists, so it can be called before each showing. On failure
// nothing is shown here; showWindow tells the user.
bool ensureWindow() {
  WindowState& w = windowState();
  if (w.surface.hwnd) return true;
  pm::app::Shell* shell = pm::app::shell();
  void* owner = shell ? shell->nativeWindow() : nullptr;
  const RECT rect = firstRectangle(owner);
  w.surface.backgroundColor = palette::window.resolve();
  // The callbacks are in place before create(), so the first events already find them.
  w.surface.onDraw = draw;
  w.surface.onClose = hideWindow;
  w.surface.onKey = onKey;
  if (!w.surface.create(owner, nullptr, pm::ui::style::resizable | pm::ui::style::utility, 0, rect,
                        pm::l10n::tr(std::string("Feedback")))) {
    pm::log::write("app", "feedback: the palette window could not be created");
    return false;
  }
  GtkWindow* window = topLevel();
  if (window) {
    const pm::ui::SIZE minimum = minimumClientSize(w.surface.dpiScale());
    GdkGeometry hints{};
    // Geometry hints are in GTK's logical units, so the scaled minimum is divided back: 450 at
    // scale 1.5 becomes 300.
    hints.min_width = int(std::lround(minimum.cx / w.surface.dpiScale()));
    hints.min_height = int(std::lround(minimum.cy / w.surface.dpiScale()));
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    acceptDrops(window);
  }
  // The fields of an earlier window are gone. With no composer remembered, afterPaint connects its
  // handlers to the new one.
  w.composer = nullptr;
  w.shownRevision = -1;
  w.status.clear();
  w.statusIsError = false;
  refresh(true);
  return true;
}

// With activate false the window appears without taking the keyboard from the window in use.
void showWindow(bool activate) {
  WindowState& w = windowState();
  if (!ensureWindow()) {
    pm::app::showNote(pm::l10n::tr(std::string("The Feedback window could not be opened.")), 1);
    return;
  }
  // ensureWindow refreshes a newly created window; one that was merely hidden is brought up to
  // date here.
  refresh(true);
  GtkWindow* window = topLevel();
  if (window) {
    if (activate) {
      gtk_window_present(window);
      if (w.composer)
        gtk_widget_grab_focus(static_cast<GtkWidget*>(w.composer));
      else
        w.focusPending = true; // the field is made after the first paint
    } else {
      // Focus on map is off just for this show and then restored, so that a later activation can
      // take the focus.
      gtk_window_set_focus_on_map(window, FALSE);
      gtk_widget_show(GTK_WIDGET(window));
      gtk_window_set_focus_on_map(window, TRUE);
    }
  }
  // Reached only when the window exists, so a failed creation does not change the stored
  // preference.
  setPreferenceVisible(true);
}

void hideWindow() {
  if (!isVisible() || !topLevel()) return;
  // Saved before hiding, because GTK gives no dependable position for a hidden window.
  savePlacement();
  gtk_widget_hide(GTK_WIDGET(topLevel()));
  setPreferenceVisible(false);
  // Hands the keyboard back to the stage, if there is one. The hidden window keeps its draft and
  // attachments.
  if (auto* stage = static_cast<GtkWidget*>(pm::app::stageWindowHandle()); stage && GTK_IS_WIDGET(stage))
    gtk_widget_grab_focus(stage);
}

// Unlike hideWindow, this leaves the visibility preference alone, so a window open at this point
// is still remembered as open. The draft and attachments stay in the state.
void closeWindow() {
  WindowState& w = windowState();
  if (!w.surface.hwnd) return;
  savePlacement();
  w.surface.destroyWindow();
  w.composer = nullptr;
}

bool isVisible() {
  if (visibleOverride()) return *visibleOverride();
  GtkWindow* window = topLevel();
  return window && gtk_widget_get_visible(GTK_WIDGET(window));
}

// An empty optional brings back the real visibility.
void setVisibleForTesting(std::optional<bool> visible) {
  visibleOverride() = visible;
}

// Does nothing without a window. With force false, the history is read again only if its revision
// has changed, which spares the reader a jump to the end on unrelated updates.
void refresh(bool force) {
  WindowState& w = windowState();
  if (!w.surface.hwnd) return;
  const int32_t revision = pm::feedback::chatHistoryRevision();
  if (force || revision != w.shownRevision) {
    w.shownRevision = revision;
    w.historyText = pm::feedback::chatHistoryText();
    w.historyDirty = true;
  }
  std::string reason;
  w.canSend = pm::feedback::canSendFeedback(&reason);
  // Retry needs both permission to send and a message that can be retried; latestRetryable gives 0
  // for none.
  w.canRetry = w.canSend && pm::feedback::latestRetryable() != 0;
  // The reason fills only an empty status, so an error set just before the refresh stays readable.
  if (!w.canSend && w.status.empty()) {
    w.status = reason;
    w.statusIsError = true;
  }
  w.surface.invalidate();
}

void refreshIfOpen() {
  if (windowState().surface.hwnd) refresh(false);
}

void setStatus(const std::string& text, bool isError) {
  WindowState& w = windowState();
  w.status = text;
  w.statusIsError = isError;
  w.surface.invalidate();
}

// Sends the draft with its attachments. Both are cleared only after submit succeeds, so a failure
// leaves them in the window for another attempt.
void send() {
  WindowState& w = windowState();
  // The value from the last refresh; it also stops Enter, which does not go through the disabled
  // button.
  if (!w.canSend) return;
  std::string text;
  for (char c : w.composerText)
    if (c != '\r') text += c;
  // Blanks, tabs and line breaks are trimmed at both ends: "\n  Hi \n" has its first kept
  // character at 3 and its last at 4, giving "Hi". A text of nothing but blanks becomes empty.
  const size_t first = text.find_first_not_of(" \t\n");
  text = first == std::string::npos ? std::string()
                                    : text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
  // Attachments alone are enough for a message.
  if (text.empty() && w.attachments.empty()) return;
  std::string error;
  if (!pm::feedback::submit(text, w.attachments, &error)) {
    setStatus(error, true);
    return;
  }
  w.attachments.clear();
  // The draft lives in two places, this copy and the native field, and both have to be emptied.
  w.composerText.clear();
  if (GtkWidget* composer = editInput("composer"); composer && GTK_IS_TEXT_VIEW(composer)) {
    w.surface.updatingEdit = true;
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(composer)), "", -1);
    w.surface.updatingEdit = false;
  }
  w.status.clear();
  w.statusIsError = false;
  // Forced, so the history is read again even if its revision looks unchanged.
  refresh(true);
}

void retryLatest() {
  WindowState& w = windowState();
  const double ts = pm::feedback::latestRetryable();
  std::string error;
  // With nothing left to retry, the old status is cleared just as after a successful retry.
  if (ts == 0 || pm::feedback::retry(ts, &error)) {
    w.status.clear();
    w.statusIsError = false;
  } else {
    setStatus(error, true);
  }
  refresh(true);
}

// Lays out the header card from the top and the other blocks from the bottom; the history takes
// what remains between. Constants are units at scale 1, turned into pixels by px.
void draw(pm::ui::Ui& ui) {
  if (ui.measuring) return;
  WindowState& w = windowState();
  using namespace pm::ui;
  const float s = ui.scale;
  const RECT client = ui.clientRect();
  const int W = client.width(), H = client.height();
  const int M = px(s, 8), R = W - M;
  const unsigned wrap = dt::wordBreak | dt::editControl;

  // Header card.
  const std::string title = pm::l10n::tr(std::string("Send us your feedback"));
  const std::string subtitle =
      pm::l10n::format("Found a bug or have an idea? Tell us here \xE2\x80\x94 every report is tracked and "
                       "reviewed. Drag or paste "
                       "screenshots and files \xE2\x80\x94 up to %d attachments, max 5 MB each.",
                       6);
  // At least 1, so that a very narrow window still gives a valid width for wrapping.
  const int textWidth = std::max(1, W - 2 * M - 2 * px(s, 8));
  // Wrapped heights are measured before anything is drawn, because the card must be filled first
  // and its height depends on them. At scale 1, heights of 20 and 45 put its bottom at
  // 8+8+20+2+45+8 = 91.
  const int titleH = ui.measureText(title, 4, textWidth, wrap).cy;
  const int subtitleH = ui.measureText(subtitle, 5, textWidth, wrap).cy;
  const RECT card{M, M, R, M + px(s, 8) + titleH + px(s, 2) + subtitleH + px(s, 8)};
  ui.fillRoundedRect(card, 6, palette::card.resolve());
  const RECT titleRect{M + px(s, 8), M + px(s, 8), R - px(s, 8), M + px(s, 8) + titleH};
  ui.drawText(titleRect, title, 4, palette::text.resolve(), wrap);
  const RECT subtitleRect{titleRect.left, titleRect.bottom + px(s, 2), titleRect.right,
                          titleRect.bottom + px(s, 2) + subtitleH};
  ui.drawText(subtitleRect, subtitle, 5, palette::secondaryText.resolve(), wrap);
  ui.addNode(card, title + " \xE2\x80\x94 " + subtitle, pm::uia::kRoleText);

  // From the bottom up: the button row, the message box and its label, the strip, the status.
  const RECT row{M, H - M - px(s, 26), R, H - M};
  const RECT composerBox{M, row.top - px(s, 6) - px(s, 60), R, row.top - px(s, 6)};
  const std::string composerLabel =
      pm::l10n::tr(std::string("Describe a bug or idea\xE2\x80\xA6 (Enter to send)"));
  const RECT labelLine{M, composerBox.top - px(s, 3) - px(s, 14), R, composerBox.top - px(s, 3)};
  // The bottom edge for the next block up. The strip and the status move it only when present, so
  // without them the history gets their space. In the example above it starts at 339, and a strip
  // moves it to 315.
  int cursor = labelLine.top - px(s, 4);
  RECT stripRow{}, clearRect{}, stripRect{};
  const std::string clearLabel = pm::l10n::tr(std::string("Clear"));
  if (!w.attachments.empty()) {
    stripRow = {M, cursor - px(s, 20), R, cursor};
    const int clearWidth = buttonWidth(ui, clearLabel, 44, 16, 5);
    clearRect = {R - clearWidth, stripRow.top, R, stripRow.bottom};
    stripRect = {M, stripRow.top, clearRect.left - px(s, 4), stripRow.bottom};
    cursor = stripRow.top - px(s, 4);
  }
  RECT statusRect{};
  if (!w.status.empty()) {
    // A long message is limited to 44 units, so it cannot crowd out the history.
    const int h = std::min(px(s, 44), ui.measureText(w.status, 5, std::max(1, R - M), wrap).cy);
    statusRect = {M, cursor - h, R, cursor};
    cursor = statusRect.top - px(s, 4);
  }
  RECT historyBox{M, card.bottom + px(s, 6), R, cursor};
  // In a short window the space above cursor can run out; the minimum of 40 units keeps the
  // rectangle from turning inside out.
  historyBox.bottom = std::max(historyBox.bottom, historyBox.top + px(s, 40));

  auto fieldIn = [&](const RECT& box) {
    return RECT{box.left + px(s, 6), box.top + px(s, 6), box.right - px(s, 2), box.bottom - px(s, 6)};
  };
  ui.fillRoundedRect(historyBox, 6, palette::field.resolve(), true, palette::line.resolve());
  ui.nativeEdit("history", fieldIn(historyBox), w.historyText, {}, {}, edit::multiLine | edit::readOnly,
                pm::l10n::tr(std::string("History")));

  if (!w.status.empty()) {
    const COLORREF color = w.statusIsError ? rgb(240, 150, 110) : palette::secondaryText.resolve();
    // Wrapped and clipped to its block (the toolkit's ellipsis would keep it to one line).
    ui.drawText(statusRect, w.status, 5, color, wrap);
    ui.addNode(statusRect, w.status, pm::uia::kRoleText);
  }
  if (!w.attachments.empty()) {
    const std::string summary = attachmentSummary();
    ui.drawText(stripRect, summary, 5, palette::text.resolve(),
                dt::singleLine | dt::vCenter | dt::endEllipsis);
    ui.addNode(stripRect, summary, pm::uia::kRoleText);
    drawButton(ui, clearRect, clearLabel, true, false, clearAttachments, 5);
  }

  ui.drawText(labelLine, composerLabel, 5, palette::secondaryText.resolve(),
              dt::singleLine | dt::vCenter | dt::endEllipsis);
  ui.fillRoundedRect(composerBox, 6, palette::field.resolve(), true, palette::line.resolve());
  ui.nativeEdit(
      "composer", fieldIn(composerBox), w.composerText, {},
      [](const std::string& text) { windowState().composerText = text; }, edit::multiLine, composerLabel);

  const std::string attachLabel = pm::l10n::tr(std::string("Attach\xE2\x80\xA6"));
  const std::string pasteLabel = pm::l10n::tr(std::string("Paste"));
  const std::string retryLabel = pm::l10n::tr(std::string("Retry"));
  const std::string sendLabel = pm::l10n::tr(std::string("Send"));
  // Measured from the translated labels, so the buttons grow with the language.
  const int attachW = buttonWidth(ui, attachLabel, 56, 20, 0),
            pasteW = buttonWidth(ui, pasteLabel, 56, 20, 0);
  const int retryW = buttonWidth(ui, retryLabel, 56, 20, 0), sendW = buttonWidth(ui, sendLabel, 56, 20, 0);
  // Attach and Paste run from the left, Send and Retry from the right. At scale 1, a width of 330
  // and buttons of 56, they span 8 to 64, 68 to 124, 266 to 322 and 206 to 262.
  const RECT attachRect{M, row.top, M + attachW, row.bottom};
  const RECT pasteRect{attachRect.right + px(s, 4), row.top, attachRect.right + px(s, 4) + pasteW,
                       row.bottom};
  const RECT sendRect{R - sendW, row.top, R, row.bottom};
  const RECT retryRect{sendRect.left - px(s, 4) - retryW, row.top, sendRect.left - px(s, 4), row.bottom};
  drawButton(ui, attachRect, attachLabel, true, false, attachFromDialog, 0);
  drawButton(
      ui, pasteRect, pasteLabel, true, false,
      [] {
        // False means there was nothing to attach; other failures have already set their own
        // status.
        if (!paste()) setStatus(pm::l10n::tr(std::string("There is no image on the clipboard.")), true);
      },
      0);
  drawButton(ui, retryRect, retryLabel, w.canRetry, false, retryLatest, 0);
  drawButton(
      ui, sendRect, sendLabel, w.canSend, true,
      [] {
        send();
        // Clicking may move the focus away, so it returns to the message field for the next text.
        if (windowState().composer) gtk_widget_grab_focus(static_cast<GtkWidget*>(windowState().composer));
      },
      0);
  // Deferred to an idle callback, because the fields requested above are ready only after this
  // paint.
  g_idle_add(afterPaint, nullptr);
}

} // namespace pm::feedback::detail
