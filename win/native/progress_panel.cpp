// SPDX-License-Identifier: GPL-3.0-or-later
// The progress panel as a small fixed-size GtkWindow with two labels, a GtkProgressBar and Cancel.
#include "win/native/progress_panel.h"

#include "win/native/native_widgets.h"
#include "win/native/window_theme.h"
#include "win/shell/shell_utils.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace pm::ui {
namespace {

// Logical pixels.
constexpr int kPanelWidth = 420;
constexpr int kPanelHeight = 132;
constexpr int kPanelMargin = 18;
// The pulse's period, and how far one pulse moves the bar's block (a share of the track).
constexpr guint kPulseMs = 40;
// 6 of the 384 pixels between the margins, or 1/64 of the track, so 64 pulses of 40 ms cover it in
// about 2.6 seconds.
constexpr double kPulseStep = 6.0 / (kPanelWidth - 2 * kPanelMargin);

using State = ProgressPanel::State;

// The cancel action: nothing once closed or while Cancel is disabled. The action runs from a copy,
// so that a close inside it (which releases onCancel) does not destroy the function that runs.
void cancel(State* s) {
  if (s->closed || !s->cancelEnabled || !s->onCancel) return;
  std::function<void()> action = s->onCancel;
  action();
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  cancel(static_cast<State*>(data));
  return TRUE; // the window stays until the caller closes it
}

// Escape is consumed even while Cancel is disabled, when cancel does nothing; other keys go on to
// GTK.
gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  cancel(static_cast<State*>(data));
  return TRUE;
}

void onCancelClicked(GtkButton*, gpointer data) {
  cancel(static_cast<State*>(data));
}

// Runs from show until close whether or not the bar pulses, so setProgress can switch between a
// known and an unknown amount without touching the timer. It gets a raw State pointer, which is
// why close removes the source.
gboolean onTick(gpointer data) {
  State* s = static_cast<State*>(data);
  if (s->fraction < 0 && s->bar) {
    ++s->ticks;
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(s->bar));
  }
  return G_SOURCE_CONTINUE;
}

void showFraction(State* s) {
  if (!s->bar) return;
  if (s->fraction < 0) {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(s->bar)); // into the pulsing mode at once
  } else {
    // Setting a fraction also ends the pulsing mode. A value of 1.4 is drawn as a full bar while
    // the state keeps 1.4.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(s->bar), std::clamp(s->fraction, 0.0, 1.0));
  }
}

// Ellipsis and single-line mode keep a long or multi-line text from stretching the panel.
GtkWidget* ellipsisedLabel(const std::string& text) {
  GtkWidget* label = plainLabel(text);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  gtk_widget_set_hexpand(label, TRUE);
  return label;
}

// The handlers get a raw State pointer; the panel, and after close the retired list, keep it
// alive. The widget pointers are stored last, once everything is built.
void buildWindow(State* s, const std::string& title) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  if (s->owner && GTK_IS_WINDOW(s->owner)) {
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(s->owner));
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  // A window that is not resizable follows its size request, so the default size alone would not
  // hold the panel at these measures.
  gtk_widget_set_size_request(window, kPanelWidth, kPanelHeight);
  gtk_window_set_default_size(GTK_WINDOW(window), kPanelWidth, kPanelHeight);
  applyWindowFrameTheme(window);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(column), kPanelMargin);
  gtk_container_add(GTK_CONTAINER(window), column);
  GtkWidget* message = ellipsisedLabel(s->message);
  gtk_box_pack_start(GTK_BOX(column), message, FALSE, FALSE, 0);
  GtkWidget* detail = ellipsisedLabel(s->detail);
  makeSecondary(detail);
  gtk_box_pack_start(GTK_BOX(column), detail, FALSE, FALSE, 0);
  GtkWidget* bar = gtk_progress_bar_new();
  gtk_progress_bar_set_pulse_step(GTK_PROGRESS_BAR(bar), kPulseStep);
  gtk_widget_set_margin_top(bar, 6);
  // Assistive tools name the bar by the message; setMessage renames it together with the label.
  atk_object_set_name(gtk_widget_get_accessible(bar), s->message.c_str());
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  GtkWidget* cancelButton = plainButton(s->cancelTitle);
  gtk_widget_set_size_request(cancelButton, kMinButtonWidth, -1);
  gtk_widget_set_halign(cancelButton, GTK_ALIGN_END);
  gtk_widget_set_valign(cancelButton, GTK_ALIGN_END);
  // Packed to fill the space left below the bar, while the end alignments hold the button in its
  // bottom corner.
  gtk_box_pack_end(GTK_BOX(column), cancelButton, TRUE, TRUE, 0);

  g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), s);
  g_signal_connect(window, "key-press-event", G_CALLBACK(onKey), s);
  g_signal_connect(cancelButton, "clicked", G_CALLBACK(onCancelClicked), s);
  s->window = window;
  s->messageLabel = message;
  s->detailLabel = detail;
  s->bar = bar;
  s->cancelButton = cancelButton;
}

} // namespace

std::vector<std::shared_ptr<State>>& ProgressPanel::retired() {
  // The list is never deleted, so no destructor runs for it at exit.
  static auto* list = new std::vector<std::shared_ptr<State>>; // UI thread, for the process
  return *list;
}

std::shared_ptr<ProgressPanel> ProgressPanel::show(void* owner, const std::string& title,
                                                   const std::string& message, const std::string& cancelTitle,
                                                   bool disableOwner, std::function<void()> onCancel) {
  retired().clear();
  auto panel = std::make_shared<ProgressPanel>();
  panel->state = std::make_shared<State>();
  State* s = panel->state.get();
  s->owner = owner;
  s->message = message;
  s->cancelTitle = cancelTitle;
  s->onCancel = std::move(onCancel);
  // Without a display the state has no widgets and no timer; the setters test the pointers and
  // hwnd answers null.
  if (!gdk_display_get_default()) {
    pm::log::app("progress: the window could not be created");
    return panel;
  }
  buildWindow(s, title);
  if (disableOwner && owner && GTK_IS_WINDOW(owner)) {
    // Modality belongs to the panel's window and leaves the owner unchanged, so destroying the
    // panel is enough to lift it.
    gtk_window_set_modal(GTK_WINDOW(s->window), TRUE);
    s->disabledOwner = true;
  }
  s->timer = g_timeout_add(kPulseMs, onTick, s);
  gtk_widget_show_all(GTK_WIDGET(s->window));
  return panel;
}

void ProgressPanel::setMessage(const std::string& text) {
  if (!state || state->closed) return;
  state->message = text;
  // buildWindow sets the label and the bar together and close clears them together, so this test
  // covers the bar as well.
  if (state->messageLabel) {
    gtk_label_set_text(GTK_LABEL(state->messageLabel), text.c_str());
    atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(state->bar)), text.c_str());
  }
}

void ProgressPanel::setProgress(double fraction, const std::string& detail) {
  if (!state || state->closed) return;
  state->fraction = fraction;
  state->detail = detail;
  if (state->detailLabel) gtk_label_set_text(GTK_LABEL(state->detailLabel), detail.c_str());
  showFraction(state.get());
}

void ProgressPanel::setCancelEnabled(bool enabled) {
  if (!state || state->closed || state->cancelEnabled == enabled) return;
  state->cancelEnabled = enabled;
  if (state->cancelButton) gtk_widget_set_sensitive(GTK_WIDGET(state->cancelButton), enabled);
}

void* ProgressPanel::hwnd() const {
  return state && !state->closed ? state->window : nullptr;
}

void ProgressPanel::close() {
  if (!state || state->closed) return;
  State* s = state.get();
  // Set first, so that a call arriving during the steps below returns at once.
  s->closed = true;
  s->onCancel = nullptr; // what the caller captured goes now
  if (s->timer) g_source_remove(s->timer);
  s->timer = 0;
  if (GtkWidget* window = GTK_WIDGET(s->window)) {
    // Asked before the destruction, after which the answer is lost.
    const bool wasActive = gtk_window_is_active(GTK_WINDOW(window));
    s->window = s->messageLabel = s->detailLabel = s->bar = s->cancelButton = nullptr;
    gtk_widget_destroy(window);
    // The owner comes forward if it was blocked or if the panel was active; a panel that closes in
    // the background does not pull its owner up.
    if (s->owner && GTK_IS_WINDOW(s->owner) && (s->disabledOwner || wasActive))
      gtk_window_present(GTK_WINDOW(s->owner));
  }
  retired().push_back(state);
}

// Dropping the last pointer closes the window; after an explicit close this does nothing.
ProgressPanel::~ProgressPanel() {
  close();
}

} // namespace pm::ui
