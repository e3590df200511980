// SPDX-License-Identifier: GPL-3.0-or-later
// The export options dialog as a GtkDialog: one GtkComboBox per choice over a list store of names
// and reasons, the keep-metadata box, the summary line and Export / Cancel.
#include "export/ui/export_options_dialog.h"

#include "export/convert_command.h"
#include "foundation/path.h"
#include "win/native/dialog.h"
#include "win/native/native_widgets.h"
#include "win/native/window_theme.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"
#include "win/shell/shell.h"
#include "win/shell/shell_utils.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace pm::exportsvc {

namespace {

// Logical pixels (GTK scales them by the window's scale factor).
constexpr int kDialogWidth = 460;
constexpr int kMargin = 20;
constexpr int kRowGap = 8;
constexpr int kColumnGap = 8;

// The list store's columns.
enum { kNameColumn = 0, kReasonColumn = 1 };

// Between an entry and its reason in the open list.
constexpr const char* kReasonSeparator = "  —  ";

// A saved quality matches an entry this close to it.
constexpr double kQualityTolerance = 0.001;

// Indexed by ChoiceList, so the order here must follow that enum. The texts are untranslated;
// buildDialog passes each through tr when it makes the row.
const char* const kRowLabels[kChoiceLists] = {"Format:", "Quality:", "Size:", "Color space:", "Save into:"};

constexpr const char* kPhotoNote =
    "Each photo is written the way you see it now: the develop, the crop and the rotation are baked into "
    "the pixels. «Photo's own» keeps each photo's colour space (sRGB or Display P3; an HDR photo is written "
    "as SDR sRGB); another colour space converts the pixels into it and tags the file with its profile. "
    "The originals are never touched and never overwritten, and the develop is never carried over in an "
    "XMP sidecar — the edits are already in the pixels. When a photo with the same name sits next to a new "
    "file, the new file gets an empty sidecar of its own, so it never borrows that photo's edits.";
constexpr const char* kVectorNote = "The drawing is copied as vector geometry into the new file — it is not "
                                    "rasterized. The originals are never touched and never overwritten.";

// The static lives inside the function and is returned by reference, so setExportOptionsShownHook
// and runExportOptionsDialog work on the same object.
std::function<void(ExportOptionsDialogState&)>& shownHook() {
  static std::function<void(ExportOptionsDialogState&)> hook; // UI thread
  return hook;
}

// Forces an index into a list: with 5 entries, 7 becomes 4 and -1 becomes 0. An empty list also
// gives 0, which is no valid index there, so callers that subscript with the result need at least
// one entry.
int32_t clampIndex(int32_t index, size_t count) {
  if (count == 0) return 0;
  return std::clamp<int32_t>(index, 0, int32_t(count) - 1);
}

// Needs at least one format row, which prepareExportOptions ensures by returning false when there
// are none. The reference points into s.formatRows and lasts only as long as that vector is left
// alone.
const ExportFormatRow& selectedFormat(const ExportOptionsDialogState& s) {
  return s.formatRows[size_t(clampIndex(s.selected[kFormatList], s.formatRows.size()))];
}

std::vector<ChoiceItem> namesOnly(const std::vector<const char*>& names) {
  std::vector<ChoiceItem> items;
  for (const char* name : names) items.push_back({pm::l10n::tr(name), {}});
  return items;
}

// The colour spaces' reasons for the chosen format.
void refreshColorSpaceReasons(ExportOptionsDialogState& s) {
  std::vector<ChoiceItem>& items = s.lists[kColorSpaceList];
  const std::vector<int32_t>& ids = colorSpaceChoices();
  const ExportFormatRow& row = selectedFormat(s);
  // Entry i of the list belongs to id i of colorSpaceChoices, so both must keep the same order. A
  // reason that no longer applies is overwritten with an empty string, which makes the entry
  // available again after a format change.
  for (size_t i = 0; i < items.size() && i < ids.size(); ++i) {
    const char* problem = colorSpaceProblem(ids[i], row);
    items[i].reason = problem ? pm::l10n::tr(problem) : std::string();
  }
}

// The keypad's movement keys have key values of their own and must be listed beside the ordinary
// ones, or a greyed entry reached with them would be refused instead of skipped.
bool isNavigationKey(guint key) {
  switch (key) {
  case GDK_KEY_Up:
  case GDK_KEY_Down:
  case GDK_KEY_Page_Up:
  case GDK_KEY_Page_Down:
  case GDK_KEY_Home:
  case GDK_KEY_End:
  case GDK_KEY_KP_Up:
  case GDK_KEY_KP_Down:
  case GDK_KEY_KP_Page_Up:
  case GDK_KEY_KP_Page_Down:
  case GDK_KEY_KP_Home:
  case GDK_KEY_KP_End:
    return true;
  default:
    return false;
  }
}

// ---- The widgets

GdkRGBA greyedText; // the theme's insensitive text colour, read when a dialog is built

// Greys an entry that cannot be chosen and adds its reason. The closed box only ever shows the
// chosen entry, which never has a reason, so the reason appears in the open list alone.
void renderEntry(GtkCellLayout*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter, gpointer) {
  // gtk_tree_model_get hands out copies of string columns, so both must be freed here, and only
  // after the text has been put together.
  gchar* name = nullptr;
  gchar* reason = nullptr;
  gtk_tree_model_get(model, iter, kNameColumn, &name, kReasonColumn, &reason, -1);
  const bool greyed = reason && *reason;
  std::string text = name ? name : "";
  if (greyed) text += std::string(kReasonSeparator) + reason;
  // One renderer draws every row of the list, so the colour has to be set or cleared on each call;
  // otherwise the grey of one entry would carry over to the next.
  g_object_set(cell, "text", text.c_str(), "foreground-rgba", greyed ? &greyedText : nullptr,
               "foreground-set", greyed, nullptr);
  g_free(name);
  g_free(reason);
}

// gtk_combo_box_set_active emits "changed" before it returns. The flag makes onChoiceChanged
// ignore that signal, so the dialog's own correction is not handled as a new choice. Lists without
// a row in this run have a null combo and are skipped.
void setActive(ExportOptionsDialogState& s, int list, int32_t index) {
  if (!s.combos[list]) return;
  s.settingSelection = true;
  gtk_combo_box_set_active(GTK_COMBO_BOX(s.combos[list]), index);
  s.settingSelection = false;
}

// The colour space list's reasons, shown again, and the quality list's availability.
void showReasons(ExportOptionsDialogState& s) {
  // Reasons are written into the existing store rows instead of rebuilding the store, which keeps
  // the box's active entry. Store rows and items are walked in step, so they must have the same
  // order.
  if (GtkWidget* combo = GTK_WIDGET(s.combos[kColorSpaceList])) {
    GtkListStore* store = GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)));
    const std::vector<ChoiceItem>& items = s.lists[kColorSpaceList];
    GtkTreeIter iter;
    bool more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter);
    for (size_t i = 0; more && i < items.size(); ++i) {
      gtk_list_store_set(store, &iter, kReasonColumn, items[i].reason.c_str(), -1);
      more = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &iter);
    }
    // updateExportSummary may have moved the selection back to the first colour space, which
    // changes only the state. The box is brought into line here, so this function has to run after
    // it.
    if (gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) != s.selected[kColorSpaceList])
      setActive(s, kColorSpaceList, s.selected[kColorSpaceList]);
  }
  // The list is only disabled for a format that is not lossy. Its selection stays, so it is still
  // there when the user returns to a lossy format.
  if (s.combos[kQualityList])
    gtk_widget_set_sensitive(GTK_WIDGET(s.combos[kQualityList]), selectedFormat(s).lossy);
}

void showSummary(ExportOptionsDialogState& s, const std::string& text) {
  if (s.summaryLabel) gtk_label_set_text(GTK_LABEL(s.summaryLabel), text.c_str());
}

// Handles a change in any of the lists: it settles which entry is kept, stores it, recomputes the
// summary and the reasons, and only then updates the widgets. The handler is shared, so it finds
// its list by looking up the sender among the combos.
void onChoiceChanged(GtkComboBox* combo, gpointer data) {
  auto* s = static_cast<ExportOptionsDialogState*>(data);
  if (s->settingSelection) return;
  const auto at = std::find(std::begin(s->combos), std::end(s->combos), static_cast<void*>(combo));
  if (at == std::end(s->combos)) return;
  const int list = int(at - std::begin(s->combos));
  const std::vector<ChoiceItem>& items = s->lists[list];
  const int32_t picked = gtk_combo_box_get_active(combo);
  if (picked < 0 || size_t(picked) >= items.size()) return;
  // The arrow keys move through the list; any other way of choosing (a click, a scroll, Enter in
  // the open list, an assistive tool) picks the entry itself.
  bool byKey = false;
  // gtk_get_current_event returns a copy that must be freed, or null when no event is being
  // handled. With null, byKey stays false and the change counts as a direct pick.
  if (GdkEvent* event = gtk_get_current_event()) {
    byKey = event->type == GDK_KEY_PRESS && isNavigationKey(event->key.keyval);
    gdk_event_free(event);
  }
  const int32_t kept = entryAfterChange(items, s->selected[list], picked, byKey);
  const bool refusedChoice = !byKey && !items[size_t(picked)].reason.empty();
  // Copied rather than referenced, because updateExportSummary rewrites the reasons in the colour
  // space list before this text is used.
  const ChoiceItem refused = items[size_t(picked)];
  // Must be stored before updateExportSummary, which reads the selection from the state and not
  // from the widgets.
  s->selected[list] = kept;
  // GTK has already moved the box to the picked entry, so when another one is kept the box has to
  // be set again.
  if (kept != picked) setActive(*s, list, kept);
  std::string summary = updateExportSummary(*s);
  showReasons(*s);
  // A refused direct pick shows its reason in place of the summary until the next change. Skipping
  // a greyed entry with the arrow keys shows the normal summary.
  if (refusedChoice) summary = refused.name + ": " + refused.reason;
  showSummary(*s, summary);
}

GtkWidget* wrappedLabel(const std::string& text) {
  GtkWidget* label = pm::ui::plainLabel(text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  // The dialog's width decides where lines break, not the text's length.
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
  gtk_widget_set_hexpand(label, TRUE);
  return label;
}

GtkWidget* choiceBox(ExportOptionsDialogState& s, int list) {
  GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
  for (const ChoiceItem& item : s.lists[list]) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, kNameColumn, item.name.c_str(), kReasonColumn, item.reason.c_str(), -1);
  }
  GtkWidget* combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
  // The combo box holds its own reference to the model, so dropping this one leaves the store to
  // live and die with the box.
  g_object_unref(store);
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), cell, TRUE);
  gtk_cell_layout_set_cell_data_func(GTK_CELL_LAYOUT(combo), cell, renderEntry, nullptr, nullptr);
  // The open list is as wide as its longest entry with its reason; the closed box measures only
  // the entry it shows, so a long reason never widens the dialog.
  gtk_combo_box_set_popup_fixed_width(GTK_COMBO_BOX(combo), FALSE);
  if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(combo)); view && GTK_IS_CELL_VIEW(view))
    gtk_cell_view_set_fit_model(GTK_CELL_VIEW(view), FALSE);
  gtk_widget_set_hexpand(combo, TRUE);
  // The order of these steps matters: setActive does nothing while the combo is null, so the
  // pointer is stored first. The signal is connected last, after the preselection.
  s.combos[list] = combo;
  setActive(s, list, s.selected[list]);
  g_signal_connect(combo, "changed", G_CALLBACK(onChoiceChanged), &s);
  return combo;
}

std::string dialogTitle(const std::vector<std::string>& paths) {
  if (paths.size() == 1)
    return pm::l10n::format("Export “%s”", pm::path::lastComponent(paths.front()).c_str());
  return pm::l10n::format("Export %d files", int(paths.size()));
}

GtkWidget* buildDialog(ExportOptionsDialogState& s, GtkWindow* owner) {
  const pm::ui::Color grey = pm::ui::themeColor("insensitive_fg_color", {139, 142, 143});
  // GdkRGBA takes channels from 0 to 1, while the theme colour has them from 0 to 255: a red of
  // 139 becomes about 0.545. renderEntry reads this variable, so it has to be set before any list
  // is drawn.
  greyedText = {grey.red / 255.0, grey.green / 255.0, grey.blue / 255.0, 1.0};

  // "use-header-bar" can be set only at construction, hence g_object_new. Turned off, it keeps the
  // buttons in the action area at the bottom, where the margins set further down apply.
  GtkWidget* dialog = GTK_WIDGET(g_object_new(GTK_TYPE_DIALOG, "use-header-bar", FALSE, nullptr));
  gtk_window_set_title(GTK_WINDOW(dialog), pm::l10n::tr("Export"));
  if (owner) gtk_window_set_transient_for(GTK_WINDOW(dialog), owner);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // If the main window is destroyed while the dialog is open, the dialog goes with it.
  // runExportOptionsDialog watches for this through its destroyed flag.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_widget_set_size_request(dialog, kDialogWidth, -1);
  pm::ui::applyWindowFrameTheme(dialog);
  s.dialog = dialog;

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_margin_start(column, kMargin);
  gtk_widget_set_margin_end(column, kMargin);
  gtk_widget_set_margin_top(column, kMargin);
  gtk_widget_set_margin_bottom(column, kMargin / 2);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), column, TRUE, TRUE, 0);

  GtkWidget* title = wrappedLabel(dialogTitle(s.paths));
  pm::ui::setLabelWeight(title, PANGO_WEIGHT_SEMIBOLD);
  gtk_box_pack_start(GTK_BOX(column), title, FALSE, FALSE, 0);
  GtkWidget* note = wrappedLabel(pm::l10n::tr(s.photos ? kPhotoNote : kVectorNote));
  pm::ui::makeSecondary(note);
  gtk_box_pack_start(GTK_BOX(column), note, FALSE, FALSE, 0);

  // One row per list: its label, right-aligned in a column as wide as the widest, and the list.
  // Rows of boxes rather than a grid keep the reading order of assistive tools top to bottom.
  GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, kRowGap);
  gtk_widget_set_margin_top(rows, 12);
  gtk_box_pack_start(GTK_BOX(column), rows, FALSE, FALSE, 0);
  // Gives all row labels the width of the widest one, so the controls start at the same position
  // although each row is a box of its own.
  GtkSizeGroup* labels = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
  auto addRow = [&](GtkWidget* label, GtkWidget* control) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kColumnGap);
    gtk_size_group_add_widget(labels, label);
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), control, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(rows), row, FALSE, FALSE, 0);
  };
  for (int list = 0; list < kChoiceLists; ++list) {
    const bool photoOnly = list == kQualityList || list == kSizeList || list == kColorSpaceList;
    // A vector run gets only the format and the save-into rows. The combos of the skipped lists
    // stay null, so code that touches them must check first.
    if (photoOnly && !s.photos) continue;
    GtkWidget* label = pm::ui::plainLabel(pm::l10n::tr(kRowLabels[list]));
    gtk_label_set_xalign(GTK_LABEL(label), 1);
    GtkWidget* combo = choiceBox(s, list);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), combo);
    addRow(label, combo);
  }
  if (s.photos) {
    GtkWidget* keep = pm::ui::plainCheckButton(pm::l10n::tr("Keep EXIF, IPTC and GPS metadata"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(keep), s.keepMetadata);
    // The empty label joins the size group too, which places the check box under the lists instead
    // of at the left edge.
    addRow(gtk_label_new(nullptr), keep);
    s.keepMetadataBox = keep;
  }
  // The widgets in a size group hold references to it, so it stays in effect after this one is
  // dropped.
  g_object_unref(labels);

  GtkWidget* summary = wrappedLabel("");
  pm::ui::makeSecondary(summary);
  gtk_widget_set_margin_top(summary, 10);
  gtk_box_pack_start(GTK_BOX(column), summary, FALSE, FALSE, 0);
  s.summaryLabel = summary;

  GtkWidget* cancel = pm::ui::plainButton(pm::l10n::tr("Cancel"));
  gtk_widget_set_size_request(cancel, pm::ui::kMinButtonWidth, -1);
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), cancel, GTK_RESPONSE_CANCEL);
  GtkWidget* ok = pm::ui::plainButton(pm::l10n::tr("Export"));
  gtk_widget_set_size_request(ok, pm::ui::kMinButtonWidth, -1);
  // gtk_dialog_set_default_response can make only a widget that may be the default into one. This
  // call and adding the button to the dialog must therefore both come before it.
  gtk_widget_set_can_default(ok, TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(ok), GTK_STYLE_CLASS_SUGGESTED_ACTION);
  gtk_dialog_add_action_widget(GTK_DIALOG(dialog), ok, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The button box is reached as the parent of the button, which works only after the button has
  // been added to the dialog.
  GtkWidget* actions = gtk_widget_get_parent(ok);
  gtk_widget_set_margin_start(actions, kMargin);
  gtk_widget_set_margin_end(actions, kMargin);
  gtk_widget_set_margin_bottom(actions, kMargin);

  // The summary is computed first because that also refreshes the colour space reasons and may
  // correct the selection; showReasons then puts both into the widgets.
  showSummary(s, updateExportSummary(s));
  showReasons(s);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(ok); // Enter exports until Tab moves the focus
  return dialog;
}

} // namespace

// Works on the state and the preferences alone and needs no widgets. The format is settled before
// the colour spaces, since their reasons depend on it. A stored value that matches no entry falls
// back to a default entry.
bool prepareExportOptions(const std::vector<std::string>& paths, ExportKind kind,
                          ExportOptionsDialogState& s) {
  s.paths = paths;
  s.kind = kind;
  s.photos = kind == ExportKind::photo;
  s.formatRows = s.photos ? photoFormats() : vectorFormats();
  if (s.formatRows.empty()) return false;

  const std::string savedFormat = pm::prefs::stringForKey(kConvertFormatKey, "");
  int32_t firstWritable = -1, saved = -1;
  std::vector<ChoiceItem>& formats = s.lists[kFormatList];
  formats.clear();
  for (size_t i = 0; i < s.formatRows.size(); ++i) {
    const ExportFormatRow& row = s.formatRows[i];
    // Formats that cannot be written stay in the list with their reason. Leaving them out would
    // shift the positions, and selectedFormat uses the list position as the index into formatRows.
    formats.push_back(
        {pm::l10n::tr(row.name), row.unwritableReason ? pm::l10n::tr(*row.unwritableReason) : ""});
    if (row.unwritableReason) continue;
    if (firstWritable < 0) firstWritable = int32_t(i);
    if (saved < 0 && row.typeIdentifier == savedFormat) saved = int32_t(i);
  }
  if (firstWritable < 0) return false;
  // Only writable rows can become saved. With rows A (unwritable), B and C, a stored C selects 2,
  // while a stored A or an unknown identifier selects B at 1.
  s.selected[kFormatList] = saved >= 0 ? saved : firstWritable;

  std::vector<const char*> names;
  const double quality = pm::prefs::doubleForKey(kConvertQualityKey, 0.85);
  // Entry 1 stands when no quality is close enough to the stored one. The comparison allows for
  // small differences: a stored 0.8504 would match an entry of 0.85, being 0.0004 away.
  s.selected[kQualityList] = 1;
  for (const QualityChoice& q : qualityChoices()) names.push_back(q.label);
  for (size_t i = 0; i < qualityChoices().size(); ++i)
    if (std::fabs(qualityChoices()[i].value - quality) <= kQualityTolerance) {
      s.selected[kQualityList] = int32_t(i);
      break;
    }
  s.lists[kQualityList] = namesOnly(names);

  names.clear();
  const int32_t longEdge = pm::prefs::integerForKey(kConvertLongEdgeKey, 0);
  s.selected[kSizeList] = 0;
  for (size_t i = 0; i < longEdgeChoices().size(); ++i) {
    names.push_back(longEdgeChoices()[i].label);
    // The pixel count must match exactly. Once an entry after the first is selected, later entries
    // with the same count no longer replace it; without a match the first entry stays.
    if (longEdgeChoices()[i].pixels == longEdge && s.selected[kSizeList] == 0)
      s.selected[kSizeList] = int32_t(i);
  }
  s.lists[kSizeList] = namesOnly(names);

  names.clear();
  // An unknown key is treated like id 0, the one the summary line leaves unmentioned.
  const int32_t space = colorSpaceFromKey(pm::prefs::stringForKey(kConvertColorSpaceKey, "own")).value_or(0);
  const std::vector<int32_t>& spaces = colorSpaceChoices();
  s.selected[kColorSpaceList] = 0;
  for (size_t i = 0; i < spaces.size(); ++i) {
    names.push_back(colorSpaceLabel(spaces[i]));
    if (spaces[i] == space) s.selected[kColorSpaceList] = int32_t(i);
  }
  s.lists[kColorSpaceList] = namesOnly(names);
  // Needs both the finished list, into which it writes, and the selected format, by which it
  // judges. The stored colour space may turn out impossible for that format, in which case the
  // first entry is taken.
  refreshColorSpaceReasons(s);
  if (!s.lists[kColorSpaceList][size_t(s.selected[kColorSpaceList])].reason.empty())
    s.selected[kColorSpaceList] = 0;

  // The positions carry meaning: updateExportSummary and choicesOf take 0 as next to the
  // originals. Reordering these names means changing both, as well as the preselection below.
  s.lists[kSaveIntoList] = namesOnly({"Next to the originals", "Choose Folder…"});
  // Only the exact value "originals" selects the first entry; anything else stored leads to
  // choosing a folder.
  s.selected[kSaveIntoList] = pm::prefs::stringForKey(kConvertSaveIntoKey, "folder") == "originals" ? 0 : 1;
  s.keepMetadata = pm::prefs::boolForKey(kConvertKeepMetadataKey, true);
  return true;
}

int32_t entryAfterChange(const std::vector<ChoiceItem>& items, int32_t stored, int32_t picked, bool byKey) {
  const int32_t count = int32_t(items.size());
  if (picked < 0 || picked >= count) return stored;
  if (items[size_t(picked)].reason.empty()) return picked;
  if (!byKey) return stored;
  // With entries 0 and 3 free and 1 and 2 greyed, Down from 0 picks 1, passes 2 and lands on 3.
  // Home from 3 to a greyed 0 finds nothing further up, since the search does not turn back, and
  // stays on 3.
  const int32_t step = picked > stored ? 1 : -1;
  for (int32_t i = picked + step; i >= 0 && i < count; i += step)
    if (items[size_t(i)].reason.empty()) return i;
  return stored;
}

// Besides building the text, this may change the selected colour space in the state but touches no
// widget. When the dialog is open, showReasons must follow so that the lists show the same.
std::string updateExportSummary(ExportOptionsDialogState& s) {
  const ExportFormatRow& row = selectedFormat(s);
  const int32_t files = int32_t(s.paths.size());
  std::string text =
      pm::l10n::pluralFormat("1 file → %s", "%d files → %s", files, files, pm::l10n::tr(row.name).c_str());
  if (s.photos) {
    const int32_t size = clampIndex(s.selected[kSizeList], longEdgeChoices().size());
    if (!longEdgeChoices().empty() && longEdgeChoices()[size_t(size)].pixels >= 1)
      text += std::string(" · ") + pm::l10n::tr(longEdgeChoices()[size_t(size)].label);
    // The reasons have to match the current format before the selection is tested. As space is a
    // reference, resetting it changes the state itself: if a new format rules out selected entry
    // 2, the state holds 0 from here on.
    refreshColorSpaceReasons(s);
    std::vector<ChoiceItem>& spaces = s.lists[kColorSpaceList];
    int32_t& space = s.selected[kColorSpaceList];
    if (space < 0 || size_t(space) >= spaces.size() || !spaces[size_t(space)].reason.empty()) space = 0;
    const int32_t id = size_t(space) < colorSpaceChoices().size() ? colorSpaceChoices()[size_t(space)] : 0;
    if (id != 0) text += std::string(" · ") + pm::l10n::tr(colorSpaceLabel(id));
  }
  text += s.selected[kSaveIntoList] == 0 ? pm::l10n::tr(" · next to the originals")
                                         : pm::l10n::tr(" · in a folder you choose");
  return text;
}

// Reads the state only, so it works without widgets. In a vector run the long edge, colour space
// and metadata setting keep the defaults of ConvertChoices, while quality is filled in for every
// run, also when the format is not lossy.
ConvertChoices choicesOf(const ExportOptionsDialogState& s) {
  ConvertChoices c;
  c.format = selectedFormat(s);
  c.quality = qualityChoices()[size_t(clampIndex(s.selected[kQualityList], qualityChoices().size()))].value;
  if (s.photos) {
    c.longEdge =
        longEdgeChoices()[size_t(clampIndex(s.selected[kSizeList], longEdgeChoices().size()))].pixels;
    c.colorSpace =
        colorSpaceChoices()[size_t(clampIndex(s.selected[kColorSpaceList], colorSpaceChoices().size()))];
    c.keepMetadata = s.keepMetadata;
  }
  c.nextToOriginals = s.selected[kSaveIntoList] == 0;
  return c;
}

bool runExportOptionsDialog(const std::vector<std::string>& paths, ExportKind kind, ConvertChoices& out) {
  ExportOptionsDialogState s;
  if (!prepareExportOptions(paths, kind, s)) return false;
  // Without a display GTK cannot create windows, so this is tested before any widget is made.
  if (!gdk_display_get_default()) {
    pm::log::app("export: the options dialog could not be created");
    return false;
  }
  pm::app::Shell* shell = pm::app::shell();
  void* main = shell ? shell->nativeWindow() : nullptr;
  GtkWidget* dialog = buildDialog(s, main && GTK_IS_WINDOW(main) ? GTK_WINDOW(main) : nullptr);
  g_object_ref(dialog); // ours until the end, also when the owner's destruction takes it along
  bool destroyed = false;
  // Notes that the dialog was destroyed from outside during the modal run. The flag is a local
  // variable, so the handler has to be disconnected before this function returns.
  g_signal_connect(dialog, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }),
                   &destroyed);
  // The hook runs after the dialog is shown but before the modal loop starts, so changes it makes
  // to the state or the widgets are in place when the user's turn begins.
  if (const auto& hook = shownHook()) hook(s);
  const bool accepted = pm::ui::runModalDialog(dialog) == GTK_RESPONSE_OK && !destroyed;
  // The check box has no signal handler, so its value reaches the state only here, and it must be
  // read before the dialog is destroyed.
  if (accepted && s.keepMetadataBox)
    s.keepMetadata = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(s.keepMetadataBox));
  // After an outside destruction the stored combo pointers may no longer be valid and must not be
  // used. Otherwise the handlers are removed, because they point to s on this stack.
  if (!destroyed)
    for (void* combo : s.combos)
      if (combo) g_signal_handlers_disconnect_by_data(combo, &s);
  g_signal_handlers_disconnect_by_data(dialog, &destroyed);
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  if (!accepted) return false;
  // The choices come from the state, not from the widgets, so they can be collected after the
  // dialog is gone. out is assigned only after the last check, which leaves it unchanged on each
  // false return.
  const ConvertChoices chosen = choicesOf(s);
  if (chosen.format.unwritableReason) return false;
  out = chosen;
  return true;
}

void setExportOptionsShownHook(std::function<void(ExportOptionsDialogState&)> hook) {
  shownHook() = std::move(hook);
}

} // namespace pm::exportsvc
