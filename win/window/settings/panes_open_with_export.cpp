// SPDX-License-Identifier: GPL-3.0-or-later
// The Open With pane (the application each kind of file goes to) and the Quick Export pane (the
// settings of the silent quick export).
#include "browser/viewer/open_with.h"
#include "export/export_formats.h"
#include "export/quick_export_settings.h"
#include "foundation/log.h"
#include "win/native/ui_services.h"
#include "win/native/ui_theme.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"
#include "win/window/settings/settings_panes.h"
#include "win/window/settings/settings_window.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>

namespace pm::settings::detail {
namespace {

using pm::ui::Form;
using pm::ui::MenuEntry;
namespace ow = pm::browser::openwith;
namespace ex = pm::exportsvc;

// Lets the user pick an application for each kind of file and adjust the settings of the quick
// export. The Open With pane draws from a process-wide cache: prepareOpenWithPane() must run first
// to fill the lists of applications, and refreshOpenWithLabels() keeps the current choices up to
// date. The export pane has no cache and loads its settings at each draw, and its callbacks write
// single preferences. Three function-local hooks can replace the application chooser, the folder
// chooser and the list of formats; while unset, the real ones are used.
std::function<std::optional<std::string>(const std::string&)>& chooserHook() {
  static std::function<std::optional<std::string>(const std::string&)> hook;
  return hook;
}
std::function<std::optional<std::string>()>& folderHook() {
  static std::function<std::optional<std::string>()> hook;
  return hook;
}
// No value means the real format list. An empty vector is still an override and stands for "no
// formats at all".
std::optional<std::vector<ex::ExportFormatRow>>& formatOverride() {
  static std::optional<std::vector<ex::ExportFormatRow>> rows;
  return rows;
}

// The content type that stands for a kind in the application chooser.
std::string contentTypeOf(int kind) {
  // The position in this table is the kind number, 0 to 5, and a kind outside that range falls
  // back to the JPEG sample. Only the name's extension matters, since the files need not exist.
  static const char* const kSample[] = {"a.jpg", "a.dng", "a.svg", "a.pdf", "a.idml", "a.psd"};
  const char* sample = kind >= 0 && kind < 6 ? kSample[kind] : kSample[0];
  // No file contents are passed, so the guess rests on the name alone. The returned string belongs
  // to the caller, hence the copy and the g_free().
  gchar* type = g_content_type_guess(sample, nullptr, 0, nullptr);
  std::string out = type ? type : "application/octet-stream";
  g_free(type);
  return out;
}

// GTK's application chooser over the settings window, every application shown.
std::optional<std::string> runApplicationChooser(const std::string& contentType) {
  // The dialog can run without an owner when the settings window has no handle.
  GtkWindow* owner = windowHandle() ? GTK_WINDOW(windowHandle()) : nullptr;
  GtkWidget* dialog =
      gtk_app_chooser_dialog_new_for_content_type(owner, GTK_DIALOG_MODAL, contentType.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), tr("Choose an Application"));
  GtkWidget* widget = gtk_app_chooser_dialog_get_widget(GTK_APP_CHOOSER_DIALOG(dialog));
  gtk_app_chooser_widget_set_show_all(GTK_APP_CHOOSER_WIDGET(widget), TRUE);
  std::optional<std::string> chosen;
  // gtk_dialog_run() runs its own main loop until the dialog is answered, so other events are
  // still handled during this call. Cancelling or closing the dialog leaves the result empty.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK)
    if (GAppInfo* info = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog))) {
      // The id belongs to the GAppInfo, so it is copied before the reference is released. It can
      // be null for an application without a desktop file, and then nothing is chosen.
      if (const char* id = g_app_info_get_id(info)) chosen = std::string(id);
      g_object_unref(info);
    }
  // gtk_dialog_run() does not destroy the dialog, so this is needed on each way out.
  gtk_widget_destroy(dialog);
  return chosen;
}

// Compares with a tolerance because both are floating-point values: 0.8004 matches a preset of
// 0.8, while 0.802 does not.
bool presetMatches(double quality, double preset) {
  return std::fabs(quality - preset) < 0.001;
}

// Picks the format to show in three steps: the stored one if it can be written, else the first
// that can be written, else the first row, so that its reason can be displayed. The result is
// empty only when there are no formats. It is a copy and so does not depend on the list
// afterwards, and the stored preference is left as it is.
std::optional<ex::ExportFormatRow> currentFormat(const ex::QuickExportSettings& settings) {
  const std::vector<ex::ExportFormatRow>& rows = quickExportFormatRows();
  for (const ex::ExportFormatRow& r : rows)
    if (!r.unwritableReason && r.extension == settings.format) return r;
  for (const ex::ExportFormatRow& r : rows)
    if (!r.unwritableReason) return r;
  if (!rows.empty()) return rows.front();
  return std::nullopt;
}

// The current folder is where the chooser starts. Cancelling returns without storing or redrawing,
// so the earlier folder is kept.
void chooseQuickExportFolder(const std::string& current) {
  std::optional<std::string> chosen;
  if (folderHook()) {
    chosen = folderHook()();
  } else {
    std::string path;
    if (pm::ui::choosePath(windowHandle(), true, tr("Choose the folder Quick Export writes into."),
                           tr("Choose"), "", "", current, path))
      chosen = path;
  }
  if (!chosen) return;
  pm::prefs::setString("com.jadewick.quickExport.folder", *chosen);
  pm::log::write("app", "QUICK EXPORT: fixed folder -> " + *chosen);
  redraw();
}

} // namespace

OpenWithCache& openWithCache() {
  static OpenWithCache* cache = new OpenWithCache; // lives for the process
  return *cache;
}

void setApplicationChooserForTesting(std::function<std::optional<std::string>(const std::string&)> chooser) {
  chooserHook() = std::move(chooser);
}
void setFolderChooserForTesting(std::function<std::optional<std::string>()> chooser) {
  folderHook() = std::move(chooser);
}
// Returns a reference into the override or the real list. Replacing the override can invalidate
// it, so callbacks that run later call this again and do not keep the reference.
const std::vector<ex::ExportFormatRow>& quickExportFormatRows() {
  return formatOverride() ? *formatOverride() : ex::photoFormats();
}
void setQuickExportFormatsForTesting(std::optional<std::vector<ex::ExportFormatRow>> rows) {
  formatOverride() = std::move(rows);
}

// Copies the stored choice for each kind into the cache and works out its label. Unforced calls
// within a second of the last refresh do nothing, so the draw function can call this freely; force
// is for when a choice has just changed.
void refreshOpenWithLabels(bool force) {
  OpenWithCache& cache = openWithCache();
  const uint64_t now = tickMs();
  if (!force && cache.lastRefresh != 0 && now - cache.lastRefresh < 1000) return;
  cache.lastRefresh = now;
  for (int kind : ow::allKinds()) {
    const ow::SettingsChoice stored = ow::choiceForSettings(kind);
    OpenWithChoice c;
    c.mode = stored.mode;
    c.path = stored.applicationPath;
    c.installed = stored.installed;
    // Mode 0 is the built-in editor, 1 a particular application, and anything else the system
    // default.
    if (c.mode == 0) {
      c.label = "Plovermark";
    } else if (c.mode == 1) {
      if (c.installed)
        c.label = ow::displayName(c.path);
      else {
        c.label = tr("Not installed");
        // Set only for a chosen application that is not installed; drawOpenWith() passes it on to
        // the form so that the row can stand out.
        c.missing = true;
      }
    } else {
      c.label = tr("System Default");
    }
    cache.choices[kind] = c;
  }
}

// Queries the applications when pane 1 is about to be shown, not during drawing. Each list is
// cleared first, so opening the pane again does not add the same entries twice.
void prepareOpenWithPane(int paneId) {
  if (paneId != 1) return;
  OpenWithCache& cache = openWithCache();
  for (int kind : ow::allKinds()) {
    std::vector<OpenWithApp>& list = cache.handlers[kind];
    list.clear();
    for (const ow::Application& a : ow::applicationsFor(kind)) list.push_back({a.path, a.name});
  }
  refreshOpenWithLabels(true);
}

// Stores the application picked under "Other…" and adds it to the cached list if its path is not
// there yet, so the menu has an entry to check. The caller then refreshes the labels and redraws.
void chooseApplication(int kind) {
  const std::string type = contentTypeOf(kind);
  const std::optional<std::string> chosen = chooserHook() ? chooserHook()(type) : runApplicationChooser(type);
  // Cancelling, or an empty answer, leaves the earlier choice in place.
  if (!chosen || chosen->empty()) return;
  ow::setApplication(kind, 1, *chosen);
  std::vector<OpenWithApp>& list = openWithCache().handlers[kind];
  for (const OpenWithApp& a : list)
    if (a.path == *chosen) return;
  list.push_back({*chosen, ow::displayName(*chosen)});
}

void drawOpenWith(Form& form) {
  refreshOpenWithLabels(false);
  OpenWithCache& cache = openWithCache();
  form.section(tr("Open With"));
  for (int kind : ow::allKinds()) {
    // count() is asked first because operator[] would insert an entry; a kind not in the cache
    // gets a default choice.
    const OpenWithChoice choice = cache.choices.count(kind) ? cache.choices[kind] : OpenWithChoice{};
    std::vector<MenuEntry> entries;
    std::vector<OpenWithTarget> targets;
    // Adds to both lists together, separators included, so that a menu index is also an index into
    // targets. With Plovermark and two applications the order is 0 System Default, 1 Plovermark, 2
    // separator, 3 and 4 the applications, 5 separator, 6 Other…
    auto add = [&](const std::string& label, bool checked, OpenWithTarget target) {
      MenuEntry e;
      e.label = label;
      e.checked = checked;
      e.separator = target.separator;
      entries.push_back(e);
      targets.push_back(std::move(target));
    };
    add(tr("System Default"), choice.mode == 2, {2, "", false, false});
    // Present only for kinds the program can open, so the indices after it vary. The callback
    // therefore looks up the target and does not count on fixed positions.
    if (ow::programCanOpen(kind)) add("Plovermark", choice.mode == 0, {0, "", false, false});
    const std::vector<OpenWithApp>& apps = cache.handlers[kind];
    if (!apps.empty()) {
      add("", false, {2, "", false, true});
      for (const OpenWithApp& a : apps)
        add(a.name, choice.mode == 1 && a.path == choice.path, {1, a.path, false, false});
    }
    add("", false, {2, "", false, true});
    add(tr("Other…"), false, {2, "", true, false});
    form.choice(
        tr(ow::kindTitle(kind)), tr(ow::kindDescription(kind)), choice.label, entries, true,
        [kind, targets](int i) {
          // The targets are captured by value, so the index refers to the menu as it was drawn
          // even if the cached list has changed since.
          if (i < 0 || i >= int(targets.size()) || targets[i].separator) return;
          if (targets[i].other)
            chooseApplication(kind);
          else
            ow::setApplication(kind, targets[i].mode, targets[i].path);
          // Forced, because the ordinary one-second limit could otherwise leave the old label on
          // screen after the choice.
          refreshOpenWithLabels(true);
          redraw();
        },
        choice.missing);
  }
  form.section("");
  form.note(
      tr("A double-click in the grid — and the \"Open With\" item in the contextual menu — hands the file to "
         "the application chosen here. \"System Default\" means whatever your desktop would use. "
         "\"Plovermark\" opens the built-in editor, which is where RAW files go unless you say otherwise; it "
         "handles TIFF, JPEG and HEIC too. The choice is remembered as the application's path: choose it "
         "again if the application is moved."),
      secondary());
}

// Shows the stored settings and saves each change under its own key. The menus keep the order of
// the lists they come from, because the callbacks use the menu index to look up the value.
void drawQuickExport(Form& form) {
  const ex::QuickExportSettings settings = ex::loadQuickExportSettings();
  const std::optional<ex::ExportFormatRow> current = currentFormat(settings);
  const std::vector<ex::ExportFormatRow>& formats = quickExportFormatRows();
  form.section(tr("Quick Export"));

  std::vector<MenuEntry> entries;
  for (const ex::ExportFormatRow& r : formats) {
    MenuEntry e;
    e.label = r.name;
    // Formats that cannot be written stay in the menu, disabled and with their reason. Leaving
    // them out would shift the indices the callback relies on.
    e.enabled = !r.unwritableReason;
    e.help = r.unwritableReason ? tr(*r.unwritableReason) : std::string();
    e.checked = current && current->kind == r.kind;
    entries.push_back(e);
  }
  std::string formatDetail;
  // Applies when no format can be written, since currentFormat() otherwise prefers a writable one.
  if (current && current->unwritableReason) formatDetail = tr(*current->unwritableReason);
  form.choice(tr("Format"), formatDetail, current ? current->name : "", entries, !formats.empty(), [](int i) {
    const std::vector<ex::ExportFormatRow>& rows = quickExportFormatRows();
    if (i < 0 || i >= int(rows.size())) return;
    pm::prefs::setString("com.jadewick.quickExport.format", rows[i].extension);
    const std::string space = pm::prefs::stringForKey("com.jadewick.quickExport.colorSpace", "srgb");
    // The new format may not accept the stored color space; in that case the space is changed to
    // "own". A key that is not recognised is left alone.
    if (const std::optional<int32_t> cs = ex::colorSpaceFromKey(space))
      if (ex::colorSpaceProblem(*cs, rows[i]))
        pm::prefs::setString("com.jadewick.quickExport.colorSpace", "own");
    redraw();
  });

  char percent[32];
  // Used when no preset matches: a quality of 0.85 shows as "85%". A matching preset replaces it
  // with its label.
  std::snprintf(percent, sizeof percent, "%.0f%%", settings.quality * 100);
  std::string qualityText = percent;
  entries.clear();
  for (const ex::QualityChoice& q : ex::qualityChoices()) {
    MenuEntry e;
    e.label = tr(q.label);
    e.checked = presetMatches(settings.quality, q.value);
    if (e.checked) qualityText = e.label;
    entries.push_back(e);
  }
  // Disabled for a lossless format, where the quality has no effect. With no format at all it
  // stays enabled.
  form.choice(tr("Quality"), "", qualityText, entries, !current || current->lossy, [](int i) {
    const std::vector<ex::QualityChoice>& q = ex::qualityChoices();
    if (i < 0 || i >= int(q.size())) return;
    pm::prefs::setDouble("com.jadewick.quickExport.quality", q[i].value);
    redraw();
  });

  // A stored length that is not among the choices is shown in pixels, so 1800 reads "1800 px" and
  // no entry is checked.
  std::string sizeValue = std::to_string(settings.longEdge) + " px";
  entries.clear();
  for (const ex::LongEdgeChoice& c : ex::longEdgeChoices()) {
    MenuEntry e;
    e.label = tr(c.label);
    e.checked = c.pixels == settings.longEdge;
    if (e.checked) sizeValue = e.label;
    entries.push_back(e);
  }
  form.choice(tr("Size"), "", sizeValue, entries, true, [](int i) {
    const std::vector<ex::LongEdgeChoice>& c = ex::longEdgeChoices();
    if (i < 0 || i >= int(c.size())) return;
    pm::prefs::setInteger("com.jadewick.quickExport.longEdge", c[i].pixels);
    redraw();
  });

  const std::string storedSpace = pm::prefs::stringForKey("com.jadewick.quickExport.colorSpace", "srgb");
  // A stored key that matches no choice is shown as it is, with nothing checked.
  std::string spaceText = storedSpace;
  entries.clear();
  for (int32_t cs : ex::colorSpaceChoices()) {
    MenuEntry e;
    e.label = tr(ex::colorSpaceLabel(cs));
    // A null problem means the space suits the current format. Otherwise the entry is disabled and
    // the problem becomes its help text; with no format nothing is ruled out.
    const char* problem = current ? ex::colorSpaceProblem(cs, *current) : nullptr;
    e.enabled = !problem;
    if (problem) e.help = tr(problem);
    e.checked = storedSpace == ex::colorSpaceKey(cs);
    if (e.checked) spaceText = e.label;
    entries.push_back(e);
  }
  form.choice(tr("Color space"), "", spaceText, entries, true, [](int i) {
    const std::vector<int32_t>& spaces = ex::colorSpaceChoices();
    if (i < 0 || i >= int(spaces.size())) return;
    pm::prefs::setString("com.jadewick.quickExport.colorSpace", ex::colorSpaceKey(spaces[i]));
    redraw();
  });

  form.toggle(tr("Keep EXIF, IPTC and GPS metadata"), "", settings.keepMetadata, true, [](bool on) {
    pm::prefs::setBool("com.jadewick.quickExport.keepMetadata", on);
    redraw();
  });

  form.section(tr("Save To"));
  const std::string saveInto = pm::prefs::stringForKey("com.jadewick.quickExport.saveInto", "originals");
  // An unknown value is treated as "originals", option 0. The callback below maps the numbers back
  // to the same three words, so both must change together.
  const int option = saveInto == "subfolder" ? 1 : saveInto == "folder" ? 2 : 0;
  form.radio({tr("Next to the original"), tr("In a subfolder of the original"), tr("In a folder")}, option,
             [](int i) {
               pm::prefs::setString("com.jadewick.quickExport.saveInto", i == 1   ? "subfolder"
                                                                         : i == 2 ? "folder"
                                                                                  : "originals");
               redraw();
             });
  // Only the chosen option shows its extra controls. The field saves without redrawing, as nothing
  // else in the pane depends on the name.
  if (option == 1)
    form.textField(
        "quickExport.subfolder", tr("Subfolder name"),
        pm::prefs::stringForKey("com.jadewick.quickExport.subfolder", "Export"), "Export",
        [](const std::string& text) { pm::prefs::setString("com.jadewick.quickExport.subfolder", text); });
  if (option == 2) {
    const std::string folder = ex::loadQuickExportSettings().folder;
    if (!folder.empty())
      form.monoText(folder);
    else
      form.note(tr("No folder chosen"), secondary());
    // The folder is captured by value, as the callback runs after this function has returned, and
    // it becomes the chooser's starting point.
    form.buttons({{tr("Choose…"), true, [folder] { chooseQuickExportFolder(folder); }, false}});
  }

  form.section(tr("File Name"));
  form.textField(
      "quickExport.suffix", tr("Suffix"),
      pm::prefs::stringForKey("com.jadewick.quickExport.suffix", "_export"), "_export",
      [](const std::string& text) { pm::prefs::setString("com.jadewick.quickExport.suffix", text); });
  form.note(tr("The original's name plus this suffix; empty = the same name."), secondary());
  form.toggle(tr("Overwrite if the file already exists"), "", settings.overwrite, true, [](bool on) {
    pm::prefs::setBool("com.jadewick.quickExport.overwrite", on);
    redraw();
  });
  form.note(
      tr("Off: a new name, «name-2», «name-3»… The original photo is never overwritten, and with an empty "
         "suffix no existing file is replaced."),
      secondary());
  form.section("");
  form.note(
      tr("Edit ▸ Quick Export (Ctrl+Shift+E) exports the selected photos silently with these settings."),
      secondary());
}

} // namespace pm::settings::detail
