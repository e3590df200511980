// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's history object and the shell's presets service over the develop files.
#include "editor/develop_file_services.h"

#include "browser/controllers/editor_history.h"
#include "editor/develop_batches.h"
#include "editor/history_versions.h"
#include "win/shell/services.h"

namespace pm::editor {

namespace {

class DevelopHistoryService : public EditorHistoryBase {
public:
  std::vector<HistoryVersion> historyVersions(const std::string& photo) override {
    return detail::historyVersions(photo);
  }
  bool revertToVersion(const std::string& photo, const std::string& key) override {
    for (const HistoryVersion& version : detail::historyVersions(photo))
      if (version.key == key) return detail::revertToVersion(photo, version);
    return detail::revertToVersion(photo, HistoryVersion{key, std::string()});
  }
  bool writeHistoryVersionOnto(const std::string& versionFile, const std::string& photo) override {
    return detail::applyVersionToPhoto(versionFile, photo);
  }
  void followHistoryRename(const std::string& oldPath, const std::string& newPath) override {
    detail::followHistoryRename(oldPath, newPath);
  }
  int applyDevelopFromSidecarFile(const std::string& sidecar,
                                  const std::vector<std::string>& photos) override {
    return detail::applyDevelopFromSidecarFile(sidecar, photos);
  }
  int resetDevelopOf(const std::vector<std::string>& photos) override {
    return detail::resetDevelopOf(photos);
  }
};

class PresetMenuService : public pm::services::Presets {
public:
  std::vector<std::string> presetNames() override { return detail::presetNames(); }
  std::vector<std::string> presetPicturePaths() override { return detail::presetThumbnailPaths(); }
  bool applyPresetOnto(int32_t presetNumber, const std::vector<std::string>& paths) override {
    if (presetNumber < 0) return paths.empty();
    const int count = detail::applyPresetOnto(static_cast<uint64_t>(presetNumber), paths);
    // False only when nothing was written for a selection; -1 has shown its own dialog.
    return !(count == 0 && !paths.empty());
  }
  int32_t pasteDevelopOnto(const std::vector<std::string>& paths) override {
    return detail::pasteDevelopOnto(paths);
  }
  int32_t pasteSpecialOnto(const std::vector<std::string>& paths) override {
    return detail::pasteSpecialOnto(paths);
  }
};

DevelopHistoryService& historyService() {
  static DevelopHistoryService service;
  return service;
}
PresetMenuService& presetService() {
  static PresetMenuService service;
  return service;
}

} // namespace

void installDevelopFileServices() {
  installEditorHistory(&historyService());
  pm::services::install(static_cast<pm::services::Presets*>(&presetService()));
}

void uninstallDevelopFileServices() {
  installEditorHistory(nullptr);
  pm::services::install(static_cast<pm::services::Presets*>(nullptr));
}

} // namespace pm::editor
