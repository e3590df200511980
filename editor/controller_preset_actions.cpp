// SPDX-License-Identifier: GPL-3.0-or-later
// The presets action menu: save, update, rename, delete, import, export and show in the file
// manager. Every dialog is modal on the UI thread.
#include "editor/editor_controller.h"

#include "editor/develop_sidecar.h"
#include "editor/editor_window_stage.h"
#include "editor/preset_library.h"
#include "editor/sidecar_develop_text.h"
#include "foundation/atomic_write.h"
#include "foundation/input_file.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"

#include <algorithm>
#include <cstdio>

namespace pm::editor::detail {

namespace {

// A preset or a sidecar is a few kilobytes; a file past this is neither, and is not read whole.
constexpr uint64_t kImportFileLimit = 16ull << 20;

std::string tr(const char* english) {
  return pm::l10n::tr(std::string(english));
}

// Every entry equal to from becomes to; an entry that already named to is not kept twice.
void renameListEntries(const char* key, const std::string& from, const std::string& to) {
  std::vector<std::string> entries = readStringListPref(key);
  if (std::find(entries.begin(), entries.end(), from) == entries.end()) return;
  std::vector<std::string> renamed;
  for (const std::string& entry : entries) {
    const std::string& now = entry == from ? to : entry;
    if (std::find(renamed.begin(), renamed.end(), now) == renamed.end()) renamed.push_back(now);
  }
  writeStringListPref(key, renamed);
}

// The develop a chosen file adds as a preset, and the name it is added under; none when the
// file is neither a preset nor a sidecar with a develop.
std::optional<ns::Dict> importedDevelop(const std::string& file, std::string& name) {
  name = pm::path::stem(file);
  std::string bytes;
  if (!pm::readInputFile(file, bytes, nullptr, kImportFileLimit)) return std::nullopt;
  if (pm::path::lowercaseExtension(file) == "xmp") {
    if (!pm::text::isValidUtf8(bytes) || !readDevelopOfFile(bytes)) return std::nullopt;
    return developFromSidecar(bytes);
  }
  std::string stored;
  std::optional<ns::Dict> develop = parsePresetText(bytes, &stored);
  if (develop && !stored.empty()) name = stored;
  return develop;
}

} // namespace

void Controller::editorPresetActions_at(NUIPoint point) {
  // The current preset: the last listed one carrying the active name byte for byte.
  std::optional<PresetInfo> current;
  if (const std::string active = activePresetName(); !active.empty())
    for (const PresetInfo& preset : listPresets())
      if (preset.name == active) current = preset;

  std::vector<PMMenuItem> items;
  const auto add = [&](const char* title, const char* id, bool needsCurrent) {
    PMMenuItem item = makeMenuItem(title, false, id);
    if (needsCurrent && !current) {
      item.enabled = false;
      item.shortcut = tr("Apply or save a preset first.");
    }
    items.push_back(std::move(item));
  };
  const auto separator = [&] {
    PMMenuItem item;
    item.separator = true;
    items.push_back(std::move(item));
  };
  add("Save Preset…", "save", false);
  add("Update Preset with Current Settings", "update", true);
  add("Rename Preset…", "rename", true);
  add("Delete Preset…", "delete", true);
  separator();
  add("Import Presets…", "import", false);
  add("Export Preset…", "export", true);
  separator();
  add("Show in File Manager", "show", false);

  const std::string chosen = runMenu_at(items, point);
  const auto found = std::find_if(items.begin(), items.end(), [&](const PMMenuItem& item) {
    return !item.separator && item.id == chosen;
  });
  if (chosen.empty() || found == items.end() || !found->enabled) return;

  bool done = true; // false: a dialog was cancelled or declined, and the panel stays as it is
  if (chosen == "save")
    done = savePresetAction();
  else if (chosen == "update") {
    if (presetSaveAs(current->name))
      showMessage(pm::l10n::format("Updated preset “%s”", current->name.c_str()));
  } else if (chosen == "rename")
    done = renamePresetAction(*current);
  else if (chosen == "delete")
    done = deletePresetAction(*current);
  else if (chosen == "import")
    done = importPresetsAction();
  else if (chosen == "export")
    done = exportPresetAction(*current);
  else if (chosen == "show")
    pm::ui::showInFileManager(current ? current->path : presetsFolder());
  if (done && stage) stage->setSnapshot(snapshot());
}

bool Controller::savePresetAction() {
  const std::string active = activePresetName();
  const std::optional<std::string> name = pm::ui::askText(
      tr("Save Preset"),
      tr("The photo's develop is saved as a preset. Masks and layers are not saved: a preset is the Global "
         "settings."),
      tr("Save"), tr("Preset Name"), active.empty() ? tr("Untitled Preset") : active);
  // An empty name would write a file the list never shows.
  if (!name || name->empty()) return false;
  if (findPresetNamed(*name) && !confirmReplacePreset(*name)) return false;
  if (presetSaveAs(*name)) showMessage(pm::l10n::format("Saved preset “%s”", name->c_str()));
  return true;
}

bool Controller::renamePresetAction(const PresetInfo& current) {
  const std::optional<std::string> name =
      pm::ui::askText(tr("Rename Preset"), std::string(), tr("Rename"), tr("Preset Name"), current.name);
  if (!name || name->empty() || *name == current.name) return false;
  if (const std::optional<PresetInfo> other = findPresetNamed(*name);
      other && other->path != current.path && !confirmReplacePreset(*name))
    return false;
  const std::optional<ns::Dict> presetDev = readPresetFile(current.path);
  if (!presetDev) return true;

  // Writing a preset drops its thumbnail: the picture waits beside it until the write is done.
  const std::string thumbnail = presetThumbnailPath(current.path);
  const std::string kept = thumbnail + ".keep";
  const bool movedAside = std::rename(thumbnail.c_str(), kept.c_str()) == 0;
  const std::string written = writePresetFile(*name, *presetDev);
  if (written.empty()) {
    if (movedAside) std::rename(kept.c_str(), thumbnail.c_str());
    showMessage(tr("The preset could not be saved."));
    return true;
  }
  if (movedAside) std::rename(kept.c_str(), presetThumbnailPath(written).c_str());
  if (written != current.path) deletePresetFile(current.path);
  const std::string fromName = pm::path::lastComponent(current.path);
  const std::string toName = pm::path::lastComponent(written);
  renameListEntries("NanoEditorPresetFavorites", fromName, toName);
  renameListEntries("NanoEditorRecentPresets", fromName, toName);
  appliedPresetPath = written;
  appliedPresetName = *name;
  return true;
}

bool Controller::deletePresetAction(const PresetInfo& current) {
  if (!pm::ui::confirm(
          pm::l10n::format("Delete the preset “%s”?", current.name.c_str()),
          tr("Its file is deleted; this cannot be undone. The photos that use it do not change."),
          tr("Delete")))
    return false;
  deletePresetFile(current.path);
  clearPresetState();
  return true;
}

bool Controller::importPresetsAction() {
  const std::vector<std::string> files = pm::ui::chooseFilesToOpen(
      tr("Import Presets"), {{tr("Presets (*.json, *.xmp)"), std::string("*.json;*.xmp")}}, true);
  if (files.empty()) return false;
  int32_t imported = 0;
  for (const std::string& file : files) {
    std::string name;
    const std::optional<ns::Dict> presetDev = importedDevelop(file, name);
    if (!presetDev) {
      pm::log::write("app",
                     "PRESETS: " + pm::path::lastComponent(file) +
                         " not imported (not a Plovermark for Linux preset nor a sidecar with a develop; a "
                         "preset saved by the Mac travels as .xmp)");
      continue;
    }
    // A preset of the same name is replaced unasked: importing is asking for it.
    if (!writePresetFile(name, *presetDev).empty()) ++imported;
  }
  showMessage(pm::l10n::plural("Imported %d preset", "Imported %d presets", imported));
  if (size_t(imported) < files.size())
    pm::ui::inform(tr("Some files were not imported"),
                   tr("A preset is a JSON saved by Plovermark for Linux or a .xmp sidecar. Presets saved by "
                      "Plovermark for Mac are not readable here: export the photo's sidecar instead."));
  return true;
}

bool Controller::exportPresetAction(const PresetInfo& current) {
  const std::optional<std::string> target = pm::ui::chooseSaveFile(
      tr("Export Preset"), current.fileName, {{tr("Preset (*.json)"), std::string("*.json")}}, "json");
  if (!target) return false;
  // Read whole before the write, so that a failed copy leaves the chosen file as it was.
  std::string bytes;
  if (!pm::readInputFile(current.path, bytes, nullptr, kImportFileLimit) ||
      !pm::atomicWriteFile(*target, bytes))
    showMessage(tr("The preset could not be exported."));
  return true;
}

} // namespace pm::editor::detail
