// SPDX-License-Identifier: GPL-3.0-or-later
// Overlay text fields (GtkEntry over the stage) and the stages' popup menus.
#include "win/window/overlays.h"

#include "win/shell/shell.h"
#include "win/window/input_routing.h"
#include "win/window/overlay_layout.h"
#include "win/window/stage_window.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>

namespace pm::stage {
namespace {

// Lays GtkEntry fields over the stage and runs the stages' popup menus. One transient edit is
// opened and ended explicitly, while keyed fields are declared again and again by id and keep
// their widget in between. Both kinds share the same key, change and focus handlers, which receive
// the Edit's address and tell the transient one by it. A single process-wide state holds the
// container, which must be set before an entry can be made, and the flags that keep program
// changes and closing from looking like user actions.
struct Edit {
  GtkWidget* entry = nullptr; // made on first need, kept for the process
  bool persistent = false;
  std::string id;
  // The text last reported to or set by the program for a keyed field; equal text is neither
  // reported nor written again.
  std::string lastText;
  std::function<void(const std::string&)> onChange, onSubmit; // onSubmit is on-commit for the transient edit
  std::function<void()> onEscapeEmpty, onCancel;
};

struct OverlayState {
  GtkWidget* container = nullptr;
  Edit transient;
  // What the transient edit started with, so that an unchanged text is not committed.
  std::string openingText;
  bool active = false;
  bool closing = false;
  bool settingText = false; // the program writes a field: not the user's change
  // The signal handlers hold the address of the Edit, so a field must stay in place and must not
  // be erased while its entry lives.
  std::map<std::string, std::unique_ptr<Edit>> fields;
};

OverlayState& overlayState() {
  static OverlayState* s = new OverlayState; // lives for the process
  return *s;
}

std::string entryText(const Edit& e) {
  return e.entry ? gtk_entry_get_text(GTK_ENTRY(e.entry)) : "";
}

// gtk_entry_set_text emits "changed" before it returns, so the flag has to be up around the call.
// The entry must exist already.
void setEntryText(Edit& e, const std::string& text) {
  overlayState().settingText = true;
  gtk_entry_set_text(GTK_ENTRY(e.entry), text.c_str());
  overlayState().settingText = false;
}

void focusStageIfIn(GtkWidget* entry) {
  if (entry && gtk_widget_has_focus(entry)) focusStageWindow();
}

gboolean onKey(GtkWidget*, GdkEventKey* ev, gpointer data);
void onChanged(GtkEditable*, gpointer data);
gboolean onOverlayFocusOut(GtkWidget*, GdkEvent*, gpointer data);

// Makes the entry and connects its signals once. It returns false as long as no container is set,
// and a later call can still succeed.
bool ensureEntry(Edit& e) {
  if (e.entry) return true;
  OverlayState& s = overlayState();
  if (!s.container) return false;
  e.entry = gtk_entry_new();
  // Holds a reference of its own, so the pointer stays valid even if the container lets go of the
  // widget.
  g_object_ref_sink(e.entry);
  gtk_style_context_add_class(gtk_widget_get_style_context(e.entry), "plovermark-overlay");
  // With start alignment the margins act as x and y from the container's top left corner; place()
  // relies on this.
  gtk_widget_set_halign(e.entry, GTK_ALIGN_START);
  gtk_widget_set_valign(e.entry, GTK_ALIGN_START);
  // Keeps a gtk_widget_show_all on a parent from revealing an entry that should stay hidden.
  gtk_widget_set_no_show_all(e.entry, TRUE);
  g_signal_connect(e.entry, "key-press-event", G_CALLBACK(onKey), &e);
  g_signal_connect(e.entry, "changed", G_CALLBACK(onChanged), &e);
  g_signal_connect(e.entry, "focus-out-event", G_CALLBACK(onOverlayFocusOut), &e);
  gtk_overlay_add_overlay(GTK_OVERLAY(s.container), e.entry);
  return true;
}

void place(Edit& e, nui::Rect rect) {
  // GTK lays out in logical pixels, which are stage points.
  const EditPlacement p = placeEdit(rect, 1.0);
  gtk_widget_set_margin_start(e.entry, p.x);
  gtk_widget_set_margin_top(e.entry, p.y);
  gtk_widget_set_size_request(e.entry, p.width, p.height);
  gtk_widget_show(e.entry);
}

// Handles the keys that end or leave a field and returns TRUE for them, so GTK does nothing more
// with them. Other keys return FALSE and reach the entry as normal typing.
gboolean onKey(GtkWidget*, GdkEventKey* ev, gpointer data) {
  stampUserInput(); // typing into a field on the stage is the user's input too
  Edit& e = *static_cast<Edit*>(data);
  OverlayState& s = overlayState();
  const bool transient = &e == &s.transient;
  switch (ev->keyval) {
  case GDK_KEY_Return:
  case GDK_KEY_KP_Enter:
    if (transient)
      overlays().endTextEdit(true);
    else if (e.onSubmit)
      e.onSubmit(entryText(e));
    return TRUE;
  case GDK_KEY_Escape:
    if (transient) {
      // The transient edit is cancelled at once. A keyed field takes two steps: the first Escape
      // clears its text, the next one, with the field empty, leaves it.
      overlays().endTextEdit(false);
    } else if (entryText(e).empty()) {
      focusStageWindow();
      if (e.onEscapeEmpty) e.onEscapeEmpty();
    } else {
      // setEntryText silences onChanged, so the last text and both callbacks are brought up to
      // date by hand.
      setEntryText(e, "");
      e.lastText.clear();
      if (e.onChange) e.onChange("");
      if (e.onSubmit) e.onSubmit("");
    }
    return TRUE;
  case GDK_KEY_Tab:
  case GDK_KEY_ISO_Left_Tab:
    if (transient)
      overlays().endTextEdit(true);
    else
      focusStageWindow();
    return TRUE;
  default:
    return FALSE;
  }
}

void onChanged(GtkEditable*, gpointer data) {
  Edit& e = *static_cast<Edit*>(data);
  // The transient edit reports its text when it ends, not while it is typed.
  if (overlayState().settingText || !e.persistent) return;
  const std::string text = entryText(e);
  if (text == e.lastText) return;
  e.lastText = text;
  if (e.onChange) e.onChange(text);
  redraw();
}

// Losing the focus commits the transient edit. FALSE lets the entry do its own focus handling as
// well.
gboolean onOverlayFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
  OverlayState& s = overlayState();
  if (static_cast<Edit*>(data) == &s.transient && s.active && !s.closing) overlays().endTextEdit(true);
  return FALSE;
}

} // namespace

Overlays& overlays() {
  static Overlays* o = new Overlays; // lives for the process
  return *o;
}

void setOverlayContainer(void* gtkOverlay) {
  overlayState().container = static_cast<GtkWidget*>(gtkOverlay);
}

std::string Overlays::runMenu(const std::vector<PMMenuItem>& items, const NUIPoint& position) {
  if (items.empty()) return {};
  std::vector<std::string> ids;
  // Fills ids with the choosable items; the tag that comes back is looked up in the same list. Tag
  // 0 gives an empty id.
  const std::vector<pm::app::MenuItem> shellItems = shellMenuItems(items, ids);
  int x = 0, y = 0;
  pointToScreen(position.x, position.y, x, y);
  pm::app::Shell* shell = pm::app::shell();
  const int32_t tag = shell ? shell->showPopupMenu(shellItems, x, y) : 0;
  redraw();
  return idOfTag(ids, tag);
}

void Overlays::beginTextEdit(const std::string& text, const std::string& placeholder, nui::Rect rect,
                             std::function<void(const std::string&)> onCommit,
                             std::function<void()> onCancel) {
  OverlayState& s = overlayState();
  // The open edit must end before its callbacks are replaced, or its text would be lost.
  if (s.active) endTextEdit(true);
  if (!ensureEntry(s.transient)) return;
  s.transient.persistent = false;
  s.openingText = text;
  s.transient.onSubmit = std::move(onCommit);
  s.transient.onCancel = std::move(onCancel);
  setEntryText(s.transient, text);
  gtk_entry_set_placeholder_text(GTK_ENTRY(s.transient.entry), placeholder.c_str());
  place(s.transient, rect);
  s.active = true;
  gtk_widget_grab_focus(s.transient.entry);
  gtk_editable_select_region(GTK_EDITABLE(s.transient.entry), 0, -1);
}

// Ends the transient edit. A commit with unchanged text calls neither callback: opened with "a"
// and left with "a", nothing is reported. A second call, or one made while closing, does nothing.
void Overlays::endTextEdit(bool commit) {
  OverlayState& s = overlayState();
  if (!s.active || s.closing) return;
  s.closing = true;
  const std::string text = entryText(s.transient);
  const bool changed = text != s.openingText;
  // The callbacks are moved out first, so one of them may open a new edit without its callbacks
  // being overwritten or cleared here.
  auto onCommit = std::move(s.transient.onSubmit);
  auto onCancel = std::move(s.transient.onCancel);
  s.transient.onSubmit = nullptr;
  s.transient.onCancel = nullptr;
  // Cleared before the entry is hidden, because hiding a focused entry raises focus-out, which
  // would otherwise commit even a cancelled edit.
  s.active = false;
  // Must be read before hiding, which takes the focus away.
  const bool hadFocus = gtk_widget_has_focus(s.transient.entry);
  gtk_widget_hide(s.transient.entry);
  if (hadFocus) focusStageWindow();
  s.closing = false;
  if (commit) {
    if (changed && onCommit) onCommit(text);
  } else if (onCancel) {
    onCancel();
  }
  redraw();
}

bool Overlays::isTextEditActive() {
  return overlayState().active;
}

// Declares a keyed field; it can be called on each draw. The callbacks are renewed every time,
// while the placeholder is set just once, when the entry is made.
void Overlays::textField(const std::string& id, nui::Rect rect, const std::string& text,
                         const std::string& placeholder, std::function<void(const std::string&)> onChange,
                         std::function<void(const std::string&)> onSubmit,
                         std::function<void()> onEscapeEmpty) {
  OverlayState& s = overlayState();
  auto& slot = s.fields[id];
  if (!slot) slot = std::make_unique<Edit>();
  Edit& e = *slot;
  e.persistent = true;
  e.id = id;
  e.onChange = std::move(onChange);
  e.onSubmit = std::move(onSubmit);
  e.onEscapeEmpty = std::move(onEscapeEmpty);
  // An empty rectangle hides the field but keeps its entry and text for a later call.
  if (rect.w <= 0 || rect.h <= 0) {
    if (e.entry && gtk_widget_get_visible(e.entry)) {
      focusStageIfIn(e.entry);
      gtk_widget_hide(e.entry);
    }
    return;
  }
  if (!e.entry) {
    if (!ensureEntry(e)) return;
    gtk_entry_set_placeholder_text(GTK_ENTRY(e.entry), placeholder.c_str());
  }
  // While the user types, the program never overwrites the field.
  if (!gtk_widget_has_focus(e.entry) && text != e.lastText) {
    setEntryText(e, text);
    e.lastText = text;
  }
  place(e, fieldRect(rect));
}

// Works only on a field that has been made and is visible; its whole text is selected, so typing
// replaces it.
bool Overlays::focusTextField(const std::string& id) {
  OverlayState& s = overlayState();
  auto it = s.fields.find(id);
  if (it == s.fields.end() || !it->second->entry || !gtk_widget_get_visible(it->second->entry)) return false;
  gtk_widget_grab_focus(it->second->entry);
  gtk_editable_select_region(GTK_EDITABLE(it->second->entry), 0, -1);
  return true;
}

bool Overlays::hasFocus() {
  OverlayState& s = overlayState();
  if (s.transient.entry && gtk_widget_has_focus(s.transient.entry)) return true;
  for (const auto& [id, e] : s.fields)
    if (e->entry && gtk_widget_has_focus(e->entry)) return true;
  return false;
}

void commitActiveTextEdit() {
  if (overlayState().active) overlays().endTextEdit(true);
}

void hideAllOverlays() {
  OverlayState& s = overlayState();
  // Runs first, since the commit callback may itself change the fields.
  commitActiveTextEdit();
  bool hadFocus = false;
  for (auto& [id, e] : s.fields) {
    if (!e->entry || !gtk_widget_get_visible(e->entry)) continue;
    hadFocus = hadFocus || gtk_widget_has_focus(e->entry);
    gtk_widget_hide(e->entry);
  }
  // One focus change after the loop, when no keyed field is visible any more.
  if (hadFocus) focusStageWindow();
}

} // namespace pm::stage
