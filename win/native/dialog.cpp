// SPDX-License-Identifier: GPL-3.0-or-later
// The modal dialog as a GtkDialog: symbol, texts, field, check list and buttons from a DialogSpec.
#include "win/native/dialog.h"

#include "foundation/text.h"
#include "win/native/native_widgets.h"
#include "win/native/window_theme.h"
#include "win/shell/shell_utils.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace pm::ui {
namespace {

// Logical pixels (GTK scales them to the screen).
constexpr int kDialogWidth = 440;
constexpr int kMargin = 20;
constexpr int kSymbolSize = 32;
constexpr int kSymbolGap = 12;
constexpr const char* kDefaultTitle = "Plovermark";
// The alternate button's response (GTK's own responses are negative).
constexpr int kAlternateResponse = 1;

// Set by quitDialogs and never cleared, so from then on no dialog is run.
bool quitting = false;
// The dialogs inside gtk_dialog_run at this moment, oldest first; several when one was opened from
// another. The vector is never freed, so it stays usable while the process exits.
std::vector<GtkDialog*>& runningDialogs() {
  static std::vector<GtkDialog*>* dialogs = new std::vector<GtkDialog*>; // UI thread, for the process
  return *dialogs;
}

// What the controls change while the dialog runs; the spec is written from it once, at the end.
struct Run {
  std::string text;
  // One entry per spec item, at the same index as its button in boxes.
  std::vector<bool> checks;
  bool suppressed = false;
  bool destroyed = false;            // the owner's destruction took the dialog and its controls with it
  std::vector<GtkWidget*> boxes;     // the items' check buttons, in order
  std::vector<GtkWidget*> connected; // widgets whose handlers point at this record
};

void onTextChanged(GtkEditable* entry, gpointer data) {
  static_cast<Run*>(data)->text = gtk_entry_get_text(GTK_ENTRY(entry));
}

void onItemToggled(GtkToggleButton* box, gpointer data) {
  Run* run = static_cast<Run*>(data);
  // The signal brings only the button, so its place in boxes gives the index to write in checks.
  const auto at = std::find(run->boxes.begin(), run->boxes.end(), GTK_WIDGET(box));
  if (at != run->boxes.end())
    run->checks[size_t(at - run->boxes.begin())] = gtk_toggle_button_get_active(box);
}

void onSuppressionToggled(GtkToggleButton* box, gpointer data) {
  static_cast<Run*>(data)->suppressed = gtk_toggle_button_get_active(box);
}

void onDestroyed(GtkWidget*, gpointer data) {
  static_cast<Run*>(data)->destroyed = true;
}

// Changes the buttons only: GTK emits "toggled" for each box whose state really changes, and
// onItemToggled then brings checks up to date.
void setAllBoxes(Run* run, bool on) {
  for (GtkWidget* box : run->boxes) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), on);
}
void onCheckAll(GtkButton*, gpointer data) {
  setAllBoxes(static_cast<Run*>(data), true);
}
void onCheckNone(GtkButton*, gpointer data) {
  setAllBoxes(static_cast<Run*>(data), false);
}

// Connects a control to the record and remembers the widget, so that runDialog can disconnect it
// later. The handler keeps the address of run, which must therefore not move or end before that.
void connect(Run& run, GtkWidget* widget, const char* signal, GCallback handler) {
  g_signal_connect(widget, signal, handler, &run);
  run.connected.push_back(widget);
}

GtkWidget* wrappedLabel(const std::string& text) {
  GtkWidget* label = plainLabel(text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  // Breaks inside a word when it is wider than the line, as a long path can be; otherwise between
  // words.
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  // The dialog's fixed width decides where lines break, not the text's length.
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
  gtk_widget_set_hexpand(label, TRUE);
  return label;
}

GtkWidget* pushButton(const std::string& title) {
  GtkWidget* button = plainButton(title);
  gtk_widget_set_size_request(button, kMinButtonWidth, -1);
  return button;
}

// Builds the dialog's widgets from the spec; the Run record follows the controls.
GtkWidget* buildDialog(GtkWindow* owner, const DialogSpec& spec, Run& run, GtkWidget*& entry,
                       GtkWidget*& ok) {
  // "use-header-bar" can only be set at construction, hence g_object_new. FALSE keeps the buttons
  // in the action area at the bottom whatever the desktop prefers, and the margins set on the
  // button's parent at the end rely on that.
  GtkWidget* dialog = GTK_WIDGET(g_object_new(GTK_TYPE_DIALOG, "use-header-bar", FALSE, nullptr));
  gtk_window_set_title(GTK_WINDOW(dialog), spec.title.empty() ? kDefaultTitle : spec.title.c_str());
  if (owner) gtk_window_set_transient_for(GTK_WINDOW(dialog), owner);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The owner's end can therefore destroy this dialog while it is still running; Run::destroyed
  // records that case.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_widget_set_size_request(dialog, kDialogWidth, -1);
  applyWindowFrameTheme(dialog);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSymbolGap);
  gtk_widget_set_margin_start(row, kMargin);
  gtk_widget_set_margin_end(row, kMargin);
  gtk_widget_set_margin_top(row, kMargin);
  gtk_widget_set_margin_bottom(row, kMargin / 2);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);
  if (spec.symbol) {
    const float scale = pm::app::dpiScale(dialog);
    // The scale is rounded to a whole number of at least 1: 1.25 gives 1 and 1.5 gives 2. When no
    // image comes back, the texts simply take the whole row.
    if (GtkWidget* image =
            symbolImage(spec.symbol, kSymbolSize, spec.symbolColor, std::max(1, int(scale + 0.5f)))) {
      gtk_widget_set_valign(image, GTK_ALIGN_START);
      gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    }
  }
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_box_pack_start(GTK_BOX(row), column, TRUE, TRUE, 0);

  if (!spec.message.empty()) {
    GtkWidget* label = wrappedLabel(spec.message);
    setLabelWeight(label, PANGO_WEIGHT_SEMIBOLD);
    gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
  }
  if (!spec.informative.empty()) {
    GtkWidget* label = wrappedLabel(spec.informative);
    makeSecondary(label);
    gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
  }
  if (spec.hasTextField) {
    entry = gtk_entry_new();
    // The content is set before the handler is connected, so filling the field does not count as a
    // change by the user. The boxes below follow the same order.
    gtk_entry_set_text(GTK_ENTRY(entry), run.text.c_str());
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), spec.placeholder.c_str());
    // Enter in the field presses the default button, which answers GTK_RESPONSE_OK.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    // The accessible name is the first of placeholder, message and informative text that is not
    // empty, since the field has no label of its own.
    const std::string& name = !spec.placeholder.empty() ? spec.placeholder
                              : !spec.message.empty()   ? spec.message
                                                        : spec.informative;
    atk_object_set_name(gtk_widget_get_accessible(entry), name.c_str());
    gtk_widget_set_margin_top(entry, 6);
    gtk_box_pack_start(GTK_BOX(column), entry, FALSE, FALSE, 0);
    connect(run, entry, "changed", G_CALLBACK(onTextChanged));
  }
  if (!spec.items.empty()) {
    GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_margin_top(list, 4);
    for (size_t i = 0; i < spec.items.size(); ++i) {
      GtkWidget* box = plainCheckButton(spec.items[i].title);
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), run.checks[i]);
      gtk_box_pack_start(GTK_BOX(list), box, FALSE, FALSE, 0);
      // The box must be in the list before it can be toggled, because onItemToggled looks it up
      // there.
      run.boxes.push_back(box);
      connect(run, box, "toggled", G_CALLBACK(onItemToggled));
    }
    gtk_box_pack_start(GTK_BOX(column), list, FALSE, FALSE, 0);
    if (!spec.checkAllTitle.empty() || !spec.checkNoneTitle.empty()) {
      GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
      gtk_widget_set_margin_top(buttons, 8);
      const std::pair<const std::string*, GCallback> pairs[] = {
          {&spec.checkAllTitle, G_CALLBACK(onCheckAll)}, {&spec.checkNoneTitle, G_CALLBACK(onCheckNone)}};
      // A title left empty drops its button, so either one can appear alone.
      for (const auto& [title, handler] : pairs) {
        if (title->empty()) continue;
        GtkWidget* button = plainButton(*title);
        gtk_box_pack_start(GTK_BOX(buttons), button, FALSE, FALSE, 0);
        connect(run, button, "clicked", handler);
      }
      gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 0);
    }
  }
  if (!spec.suppressionTitle.empty()) {
    GtkWidget* box = plainCheckButton(spec.suppressionTitle);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), run.suppressed);
    gtk_widget_set_margin_top(box, 4);
    gtk_box_pack_start(GTK_BOX(column), box, FALSE, FALSE, 0);
    connect(run, box, "toggled", G_CALLBACK(onSuppressionToggled));
  }

  // Cancel, alternate and default button are added in this order, each with the response that
  // runDialog later tells apart.
  if (!spec.cancelTitle.empty())
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog), pushButton(spec.cancelTitle), GTK_RESPONSE_CANCEL);
  if (!spec.alternateTitle.empty())
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog), pushButton(spec.alternateTitle), kAlternateResponse);
  ok = pushButton(spec.okTitle);
  // Must come before the default response is set: GTK makes only a widget that can be the default
  // into one, and gtk_dialog_add_action_widget does not see to it.
  gtk_widget_set_can_default(ok, TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(ok), GTK_STYLE_CLASS_SUGGESTED_ACTION);
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), ok, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The parent of an action widget is the dialog's action area, which gets the same side margins
  // as the content.
  GtkWidget* actions = gtk_widget_get_parent(ok);
  gtk_widget_set_margin_start(actions, kMargin);
  gtk_widget_set_margin_end(actions, kMargin);
  gtk_widget_set_margin_bottom(actions, kMargin);
  return dialog;
}

} // namespace

// Also gives DialogSpec its initial symbolColor, so it has to work without a display; the high
// contrast setting and the theme are asked only when there is one.
Color accentColor() {
  constexpr Color kAccent{198, 102, 51};
  if (!gdk_display_get_default() || !isHighContrastActive()) return kAccent;
  return themeColor("theme_selected_bg_color", kAccent);
}

// Chooses as accentColor does: the fixed colour without a display or outside high contrast, the
// theme's otherwise.
Color warningColor() {
  constexpr Color kWarning{255, 179, 0};
  if (!gdk_display_get_default() || !isHighContrastActive()) return kWarning;
  return themeColor("theme_fg_color", kWarning);
}

// Copies the spec's starting values into a Run, lets the controls change that copy while the
// dialog runs, and writes the answers back at the end. The spec's texts are read only while the
// dialog is built.
bool runDialog(void* owner, DialogSpec& spec) {
  Run run;
  run.text = spec.text;
  for (const DialogSpec::CheckItem& item : spec.items) run.checks.push_back(item.checked);
  run.suppressed = spec.suppressed;

  if (!gdk_display_get_default()) {
    pm::log::app("dialog: the window could not be created");
    return false;
  }
  bool accepted = false;
  // While quitting no dialog is built, but the answers are still written below: the initial text
  // trimmed, the initial checks, and suppressed false.
  if (!quitting) {
    GtkWindow* parent = owner && GTK_IS_WINDOW(owner) ? GTK_WINDOW(owner) : nullptr;
    GtkWidget* entry = nullptr;
    GtkWidget* ok = nullptr;
    GtkWidget* dialog = buildDialog(parent, spec, run, entry, ok);
    g_object_ref(dialog); // still ours when the owner's destruction takes the dialog with it
    // Connected directly, not through connect, because the dialog outlives its controls here and
    // is disconnected separately.
    g_signal_connect(dialog, "destroy", G_CALLBACK(onDestroyed), &run);
    gtk_widget_show_all(dialog);
    if (entry) {
      gtk_widget_grab_focus(entry);
      // Selects the whole text, so that typing replaces it.
      gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    } else {
      gtk_widget_grab_focus(ok); // Enter accepts until Tab moves the focus
    }
    const int response = runModalDialog(dialog);
    // The cancel button, the close box, Escape and destruction by the owner each give some other
    // response, so all of them count as not accepted.
    accepted = response == GTK_RESPONSE_OK;
    spec.alternateChosen = response == kAlternateResponse;
    // After a destruction the pointers in connected may dangle and must not be touched. Otherwise
    // the handlers go first, so that none runs with this local record while the dialog is torn
    // down.
    if (!run.destroyed)
      for (GtkWidget* w : run.connected) g_signal_handlers_disconnect_by_data(w, &run);
    g_signal_handlers_disconnect_by_data(dialog, &run);
    // Destroying takes the window and its controls away; the reference taken above keeps the
    // dialog object valid until the unref, even if the owner had destroyed it before.
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
  }
  spec.resultText = pm::text::trimSpaces(run.text);
  spec.resultChecks = run.checks;
  // A box ticked in a dialog that is then cancelled gives false, and this also overwrites the
  // state the caller passed in.
  spec.suppressed = accepted && run.suppressed;
  return accepted;
}

// Spins a nested main loop until the dialog is answered, so other UI code, quitDialogs included,
// runs in the meantime. The dialog is not destroyed here; that stays with the caller.
int runModalDialog(void* dialog) {
  if (quitting || !dialog || !GTK_IS_DIALOG(dialog)) return GTK_RESPONSE_CANCEL;
  runningDialogs().push_back(GTK_DIALOG(dialog));
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  // Removes by value, not from the end, so the list stays right in whatever order nested runs
  // finish.
  std::erase(runningDialogs(), GTK_DIALOG(dialog));
  return response;
}

void quitDialogs() {
  // Set before any dialog is answered, so code that continues after a cancelled dialog cannot open
  // the next one.
  quitting = true;
  // Goes over a copy because a response can run code that changes the list. Each response ends
  // that dialog's own loop in runModalDialog.
  for (GtkDialog* dialog : std::vector<GtkDialog*>(runningDialogs()))
    gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
}

} // namespace pm::ui
