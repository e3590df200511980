// SPDX-License-Identifier: GPL-3.0-or-later
// A surface's native text fields: a paint records what it wants of each field, and right after
// the paint the fields are made, placed, updated and removed (GTK forbids changing widgets while
// drawing). One line is a GtkEntry, several lines a GtkTextView in a GtkScrolledWindow; both are
// children of the surface's overlay.
#include "win/native/surface.h"

#include "win/native/surface_gtk.h"

#include "win/native/ui_theme.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace pm::ui {
namespace {

constexpr const char* kFieldClass = "plovermark-field";
constexpr const char* kEditOwnerKey = "plovermark-edit-owner";

std::string& fieldStyleText() {
  static std::string* text = new std::string;
  return *text;
}

GtkCssProvider*& fieldStyle() {
  static GtkCssProvider* provider = nullptr;
  return provider;
}

std::string cssColor(COLORREF c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", redOf(c), greenOf(c), blueOf(c));
  return text;
}

// The fields draw no frame of their own (the surface draws the box around them) and their text
// is the body font; colours are the dark theme's, or the theme's own in high contrast.
std::string fieldCss() {
  // Font kind 0's 13 pixels, in points so that the desktop's text scaling applies as it does to
  // the surface's own text.
  std::string css = "." + std::string(kFieldClass) + ", ." + kFieldClass +
                    " text { font-family: sans-serif; font-size: 9.75pt; font-weight: normal; "
                    "min-height: 0; border: none; border-radius: 0; box-shadow: none; outline: none; }\n" +
                    "entry." + kFieldClass + " { padding: 0 2px; }\n";
  if (!highContrast()) {
    const std::string bg = cssColor(palette::field.dark), fg = cssColor(palette::text.dark);
    css += "." + std::string(kFieldClass) + ", ." + kFieldClass + " text { background: " + bg +
           "; color: " + fg + "; caret-color: " + fg + "; }\n";
  }
  return css;
}

void ensureFieldStyle() {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return;
  const std::string css = fieldCss();
  if (fieldStyle() && css == fieldStyleText()) return; // unchanged: loading again would restyle every widget
  if (!fieldStyle()) {
    fieldStyle() = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(fieldStyle()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  fieldStyleText() = css;
  gtk_css_provider_load_from_data(fieldStyle(), css.c_str(), -1, nullptr);
}

std::string inputText(void* input) {
  if (GTK_IS_ENTRY(input)) return gtk_entry_get_text(GTK_ENTRY(input));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(input));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void setInputText(void* input, const std::string& text) {
  if (GTK_IS_ENTRY(input))
    gtk_entry_set_text(GTK_ENTRY(input), text.c_str());
  else
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(input)), text.data(), int(text.size()));
}

} // namespace

void Surface::Gtk::onEntryChanged(GtkEditable* entry, gpointer data) {
  static_cast<Surface*>(data)->editChanged(entry);
}

void Surface::Gtk::onBufferChanged(GtkTextBuffer*, gpointer input) {
  if (Surface* s = Surface::ofEditInput(input)) s->editChanged(input);
}

void refreshFieldStyle() {
  if (fieldStyle()) ensureFieldStyle();
}

Surface* Surface::ofEditInput(void* input) {
  if (!input || !G_IS_OBJECT(input)) return nullptr;
  return static_cast<Surface*>(g_object_get_data(G_OBJECT(input), kEditOwnerKey));
}

NativeEdit* Surface::editOfInput(void* input) {
  for (auto& [key, edit] : edits)
    if (edit.input == input) return &edit;
  return nullptr;
}

void Surface::requestEdit(const std::string& key, const RECT& rect, const std::string& text,
                          const std::string& cue, std::function<void(const std::string&)> onChange,
                          unsigned flags, const std::string& name) {
  NativeEdit& e = edits[key];
  if (!e.input) {
    e.name = name.empty() ? cue : name;
    e.flags = flags; // a field keeps the kind it was made with
  }
  e.rect = rect;
  e.text = text;
  e.cue = cue;
  e.seen = true;
  e.onChange = std::move(onChange);
}

void Surface::editChanged(void* input) {
  if (updatingEdit) return;
  NativeEdit* e = editOfInput(input);
  if (!e || !e->onChange) return;
  auto changed = e->onChange;
  const std::weak_ptr<char> alive = alive_;
  changed(inputText(input));
  if (!alive.expired()) invalidate();
}

bool Surface::createEditWidget(NativeEdit& e) {
  if (!overlay_) return false;
  ensureFieldStyle();
  GtkWidget* input = nullptr;
  GtkWidget* outer = nullptr;
  const bool readOnly = e.flags & edit::readOnly;
  if (e.flags & edit::multiLine) {
    input = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(input), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(input), !readOnly);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(input), !readOnly);
    outer = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(outer), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(outer), input);
    gtk_style_context_add_class(gtk_widget_get_style_context(outer), kFieldClass);
  } else {
    input = gtk_entry_new();
    gtk_editable_set_editable(GTK_EDITABLE(input), !readOnly);
    gtk_entry_set_has_frame(GTK_ENTRY(input), FALSE);
    if (!e.cue.empty()) gtk_entry_set_placeholder_text(GTK_ENTRY(input), e.cue.c_str());
    outer = input;
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(input), kFieldClass);
  // The overlay places it at its rectangle (filled whole: the widget keeps the default alignment).
  g_object_ref_sink(outer);
  g_object_ref(input);
  e.widget = outer;
  e.input = input;
  g_object_set_data(G_OBJECT(input), kEditOwnerKey, this);
  updatingEdit = true;
  setInputText(input, e.text);
  updatingEdit = false;
  if (GTK_IS_ENTRY(input))
    g_signal_connect(input, "changed", G_CALLBACK(Gtk::onEntryChanged), this);
  else
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(input)), "changed",
                     G_CALLBACK(Gtk::onBufferChanged), input);
  if (!e.namePublished && !e.name.empty()) {
    atk_object_set_name(gtk_widget_get_accessible(input), e.name.c_str());
    e.namePublished = true;
  }
  gtk_widget_show_all(outer);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), outer);
  return true;
}

void Surface::releaseEditWidget(NativeEdit& e) {
  if (!e.input) return;
  GtkWidget* input = GTK_WIDGET(e.input);
  g_signal_handlers_disconnect_by_data(input, this);
  if (GTK_IS_TEXT_VIEW(input))
    g_signal_handlers_disconnect_by_data(gtk_text_view_get_buffer(GTK_TEXT_VIEW(input)), input);
  g_object_set_data(G_OBJECT(input), kEditOwnerKey, nullptr);
  g_object_unref(input);
  g_object_unref(e.widget);
  e.input = e.widget = nullptr;
}

void Surface::removeEdit(std::map<std::string, NativeEdit>::iterator it) {
  NativeEdit& e = it->second;
  if (e.input) {
    // A field that goes while it has the focus hands it to the window.
    if (gtk_widget_has_focus(GTK_WIDGET(e.input))) root()->focusWindow();
    GtkWidget* outer = GTK_WIDGET(e.widget);
    g_object_ref(outer);
    releaseEditWidget(e);
    gtk_widget_destroy(outer);
    g_object_unref(outer);
  }
  edits.erase(it);
}

void Surface::applyEdits() {
  bool placed = false;
  for (auto it = edits.begin(); it != edits.end();) {
    NativeEdit& e = it->second;
    if (!e.seen) {
      removeEdit(it++);
      placed = true;
      continue;
    }
    ++it;
    if (!e.input) {
      if (!createEditWidget(e)) continue; // tried again after the next paint
      e.placed = e.rect;
      placed = true;
      continue;
    }
    if (!(e.placed == e.rect)) {
      e.placed = e.rect;
      placed = true;
    }
    // What the user is typing is never written over.
    if (!gtk_widget_has_focus(GTK_WIDGET(e.input)) && inputText(e.input) != e.text) {
      updatingEdit = true;
      setInputText(e.input, e.text);
      updatingEdit = false;
    }
    if (GTK_IS_ENTRY(e.input)) {
      const char* cue = gtk_entry_get_placeholder_text(GTK_ENTRY(e.input));
      if (e.cue != (cue ? cue : "")) gtk_entry_set_placeholder_text(GTK_ENTRY(e.input), e.cue.c_str());
    }
  }
  if (placed && overlay_) gtk_widget_queue_resize(GTK_WIDGET(overlay_)); // places them by their rectangles
}

} // namespace pm::ui
