// SPDX-License-Identifier: GPL-3.0-or-later
// The batch rewrites of photos' develops and the preset menu's operations.
#include "editor/develop_batches.h"

#include "browser/controllers/browser_services.h"
#include "browser/controllers/editor_history.h"
#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "editor/preset_library.h"
#include "editor/settings_clipboard.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/dispatch.h"
#include "foundation/filetypes.h"
#include "foundation/input_file.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include "foundation/text.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"
#include <algorithm>

namespace pm::editor {

ns::Dict defaultDevelop() {
  return developFromSidecar(std::nullopt);
}

DevelopTransform wholePasteTransform() {
  return [](const ns::Dict& current, const ns::Dict& source) { return mergeTransferable(current, source); };
}

DevelopTransform pasteSpecialTransform(FamilyChoice choice) {
  return [choice = std::move(choice)](const ns::Dict& current, const ns::Dict& source) {
    return mergePasteSpecial(current, source, choice);
  };
}

DevelopTransform resetTransform() {
  return [](const ns::Dict& current, const ns::Dict& source) {
    ns::Dict reset = mergeTransferable(current, source);
    for (const char* key : {"cr.lensOn", "cr.lensName", "cr.lensAuto"}) reset.erase(key);
    dropNegativeAndChannelCurves(reset);
    return reset;
  };
}

namespace detail {
bool editorCouldOpen(const std::string& path) {
  return pm::editor::canOpen(path);
}
} // namespace detail

std::vector<std::string>
writeEachBesideTheOthers(const std::vector<const std::string*>& photos,
                         const std::function<std::string(const std::string&)>& write) {
  // The calling thread's undo capture follows every worker, so one batch stays one undo step.
  pm::xmp::SidecarUndoTransaction* capture = pm::xmp::setThreadUndoCapture(nullptr);
  pm::xmp::restoreThreadUndoCapture(capture);
  std::vector<std::string> errors(photos.size());
  vxdispatch::dispatch_apply(photos.size(), nullptr, [&](size_t i) {
    pm::xmp::SidecarUndoTransaction* previous = pm::xmp::setThreadUndoCapture(capture);
    errors[i] = write(*photos[i]);
    pm::xmp::restoreThreadUndoCapture(previous);
  });
  return errors;
}

void rewriteDevelopOf(const std::vector<std::string>& photos, const ns::Dict& source,
                      const DevelopTransform& transform, int& count) {
  std::vector<const std::string*> todo;
  for (const std::string& photo : photos)
    if (detail::editorCouldOpen(photo) && !pm::xmp::isInReadOnlySharedFolder(photo)) todo.push_back(&photo);
  const std::vector<std::string> errors = writeEachBesideTheOthers(todo, [&](const std::string& photo) {
    return updateDevelopInSidecar(photo, [&](const ns::Dict& current) {
      pm::xmp::captureBeforeWrite(photo);
      return transform(current, source);
    });
  });
  // What follows a write (the browser's caches and grid, the log) stays on the calling thread,
  // in the photos' order.
  for (size_t i = 0; i < todo.size(); ++i) {
    if (!errors[i].empty()) {
      pm::log::write("app", "DEVELOP: " + *todo[i] + " not written: " + errors[i]);
      continue;
    }
    developChanged(*todo[i]);
    ++count;
  }
}

int rewriteDevelopWithUndo(const std::vector<std::string>& photos, const ns::Dict& source,
                           const std::string& undoName, const DevelopTransform& transform) {
  int count = 0;
  const std::shared_ptr<pm::xmp::SidecarUndoTransaction> capture = pm::xmp::beginUndoTransaction(undoName);
  if (!capture) {
    rewriteDevelopOf(photos, source, transform, count);
    return count;
  }
  pm::xmp::SidecarUndoTransaction* previous = pm::xmp::setThreadUndoCapture(capture.get());
  struct Restore {
    pm::xmp::SidecarUndoTransaction* previous;
    ~Restore() { pm::xmp::restoreThreadUndoCapture(previous); }
  };
  {
    Restore restore{previous};
    rewriteDevelopOf(photos, source, transform, count);
  }
  capture->commit();
  return count;
}

namespace detail {

int applyDevelopFromSidecarFile(const std::string& sidecar, const std::vector<std::string>& photos) {
  if (photos.empty()) return 0;
  std::string bytes;
  if (!pm::readInputFile(sidecar, bytes)) return kNoDevelopInFile;
  if (!pm::text::isValidUtf8(bytes)) return kNoDevelopInFile;
  const ns::Dict source = developFromSidecar(bytes);
  if (developsEqual(source, defaultDevelop())) return kNoDevelopInFile;
  const int count = rewriteDevelopWithUndo(photos, source, pm::l10n::tr(std::string("Paste Settings")),
                                           wholePasteTransform());
  pm::log::write("app", "dropped XMP " + pm::path::lastComponent(sidecar) + " applied to " +
                            std::to_string(count) + " file(s)");
  return count;
}

int pasteDevelopOnto(const std::vector<std::string>& photos) {
  if (!settingsClipboard().full || photos.empty()) return 0;
  if (photos.size() >= 2 && !ns::defaults::boolForKey("com.jadewick.pasteDevelop.skipBulkConfirm")) {
    bool dontAsk = false;
    if (!pm::ui::confirm(
            pm::l10n::format("Paste the copied develop onto %d photos?", static_cast<int>(photos.size())),
            pm::l10n::tr(std::string("The develop settings already in their sidecars will be replaced.")),
            pm::l10n::tr(std::string("Paste")), &dontAsk))
      return -1;
    if (dontAsk) ns::defaults::setBoolForKey(true, "com.jadewick.pasteDevelop.skipBulkConfirm");
  }
  return pasteSettingsOnto(photos, wholePasteTransform());
}

int pasteSpecialOnto(const std::vector<std::string>& photos) {
  if (photos.empty()) return 0;
  if (!settingsClipboard().full) {
    pm::ui::inform(
        pm::l10n::tr(std::string("Paste Settings")),
        pm::l10n::tr(std::string("The RAW settings clipboard is empty. Select an image and choose Copy "
                                 "RAW Settings (Ctrl+C) first, then paste onto your selection.")));
    return -1;
  }
  const std::optional<FamilyChoice> choice = askPasteFamilies(static_cast<int>(photos.size()));
  if (!choice) return -1;
  if (std::none_of(choice->begin(), choice->end(), [](bool ticked) { return ticked; })) return 0;
  return pasteSettingsOnto(photos, pasteSpecialTransform(*choice));
}

int resetDevelopOf(const std::vector<std::string>& photos) {
  if (photos.empty()) return 0;
  return rewriteDevelopWithUndo(photos, defaultDevelop(), pm::l10n::tr(std::string("Reset Transformations")),
                                resetTransform());
}

} // namespace detail

namespace detail {

int applyPresetOnto(uint64_t index, const std::vector<std::string>& photos) {
  const std::vector<PresetInfo> presets = listPresets();
  if (index >= presets.size() || photos.empty()) return 0;
  const PresetInfo& preset = presets[index];
  std::string refusal;
  const std::optional<ns::Dict> develop = readPresetFile(preset.path, nullptr, &refusal);
  if (!develop) {
    pm::log::write("app", "PRESET: " + preset.fileName + " not applied: " + refusal);
    pm::ui::inform(
        pm::l10n::tr(std::string("Presets")),
        pm::l10n::format("The preset “%s” could not be read: %s", preset.name.c_str(), refusal.c_str()));
    return -1;
  }
  if (photos.size() >= 2 && !ns::defaults::boolForKey("com.jadewick.preset.skipBulkConfirm")) {
    bool dontAsk = false;
    if (!pm::ui::confirm(
            pm::l10n::format("Apply “%s” to %d photos?", preset.name.c_str(),
                             static_cast<int>(photos.size())),
            pm::l10n::tr(std::string("The develop settings already in their sidecars will be replaced.")),
            pm::l10n::tr(std::string("Apply")), &dontAsk))
      return -1;
    if (dontAsk) ns::defaults::setBoolForKey(true, "com.jadewick.preset.skipBulkConfirm");
  }
  const int count = rewriteDevelopWithUndo(
      photos, *develop, pm::l10n::format("Preset “%s”", preset.name.c_str()), wholePasteTransform());
  pm::log::write("app", "PRESET: “" + preset.name + "” applied to " + std::to_string(count) + " of " +
                            std::to_string(photos.size()) + " file(s)");
  return count;
}

std::vector<std::string> presetNames() {
  std::vector<std::string> names;
  for (const PresetInfo& preset : listPresets()) names.push_back(preset.name);
  return names;
}

std::vector<std::string> presetThumbnailPaths() {
  std::vector<std::string> paths;
  for (const PresetInfo& preset : listPresets()) {
    const std::string thumbnail = presetThumbnailPath(preset.path);
    paths.push_back(pm::path::exists(thumbnail) ? thumbnail : std::string());
  }
  return paths;
}

} // namespace detail

namespace mcp {
int paste(const std::vector<std::string>& photos, const std::vector<std::string>& familyIds,
          std::string* error) {
  const SettingsClipboard& clipboard = settingsClipboard();
  if (!clipboard.full) return -1;
  if (familyIds.empty())
    return rewriteDevelopWithUndo(photos, clipboard.develop, pm::l10n::tr(std::string("Paste Settings")),
                                  wholePasteTransform());
  const std::optional<FamilyChoice> choice = familyChoiceOfIds(familyIds, error);
  if (!choice) return -2;
  return rewriteDevelopWithUndo(photos, clipboard.develop, pm::l10n::tr(std::string("Paste Settings")),
                                pasteSpecialTransform(*choice));
}
} // namespace mcp

} // namespace pm::editor
