// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's presets list: the rows of the snapshot (Reset, then the favourite, recent and
// user sections), the pictures the panel asks for and their completion, and the thumbnail job.
#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "editor/editor_window_stage.h"
#include "editor/preset_library.h"
#include "editor/preset_previews.h"

#include "editor/controller_negative.h"
#include "foundation/path.h"
#include "nui/pmg_runtime.h"

#include <algorithm>

namespace pm::editor::detail {

namespace {

struct Section {
  const char* title;
  const char* id;
};

// The first listed preset of each file name, in the order of the names; names without a listed
// preset are skipped (and stay in their preference).
std::vector<const PresetInfo*> presetsNamed(const std::vector<std::string>& fileNames,
                                            const std::vector<PresetInfo>& listed) {
  std::vector<const PresetInfo*> found;
  for (const std::string& fileName : fileNames) {
    const auto it = std::find_if(listed.begin(), listed.end(),
                                 [&](const PresetInfo& p) { return p.fileName == fileName; });
    if (it != listed.end()) found.push_back(&*it);
  }
  return found;
}

// Pixels for the whole of the width and height, as the stage takes them.
bool holdsPicture(const PresetPicture& p) {
  return p.width > 0 && p.height > 0 &&
         uint64_t(p.pixels.size()) / 4 / uint64_t(p.width) >= uint64_t(p.height);
}

// Back on the UI thread with what the render gave (nothing when it failed).
void previewRendered(const std::weak_ptr<Controller*>& token, const std::string& key,
                     const std::string& photo, std::optional<PresetPicture> picture) {
  PresetPreviewCache& cache = presetPreviewCache();
  cache.inFlight.erase(key);
  if (picture) cache.store(key, *picture);
  const auto alive = token.lock();
  if (!alive || !*alive) return;
  Controller& c = **alive;
  if (c.path != photo || !c.stage) return;
  if (picture)
    c.stage->setNamedImage(picture->pixels.data(), picture->pixels.size(), picture->width, picture->height,
                           key);
  else
    c.stage->setNamedImage(nullptr, 0, 0, 0, key);
}

} // namespace

void Controller::fillPresetRows(PMEditorSnapshot& s) {
  s.presetRows.clear();
  s.appliedPreset = activePresetName();
  if (path.empty()) return;
  const std::vector<PresetInfo> listed = listPresets();
  const std::string digest = presetBaseDigest(presetBase());

  PMEditorPresetRow reset;
  reset.isReset = true;
  reset.title = "Reset";
  reset.id = "reset";
  reset.enabled = !photoMissing && readOnlyMessage.empty() && !developsEqual(resetDevelop(), develop);
  s.presetRows.push_back(std::move(reset));

  const std::vector<std::string> favorites = readStringListPref("NanoEditorPresetFavorites");
  std::vector<const PresetInfo*> all;
  all.reserve(listed.size());
  for (const PresetInfo& p : listed) all.push_back(&p);
  const std::vector<const PresetInfo*> lists[] = {
      presetsNamed(favorites, listed), presetsNamed(readStringListPref("NanoEditorRecentPresets"), listed),
      all};
  static constexpr Section kSections[] = {
      {"FAVORITES", "favorites"}, {"RECENT", "recent"}, {"USER PRESETS", "user"}};
  for (size_t i = 0; i < std::size(kSections); ++i) {
    if (lists[i].empty()) continue;
    PMEditorPresetRow header;
    header.isHeader = true;
    header.title = kSections[i].title;
    header.id = kSections[i].id;
    header.expanded = isPresetSectionOpen(header.id);
    const bool open = header.expanded;
    s.presetRows.push_back(std::move(header));
    if (!open) continue;
    for (const PresetInfo* p : lists[i]) {
      PMEditorPresetRow row;
      row.title = p->name;
      row.id = p->path;
      row.previewKey = presetPreviewKey(path, digest, *p);
      row.current = !s.appliedPreset.empty() && p->name == s.appliedPreset;
      row.favorite = std::find(favorites.begin(), favorites.end(), p->fileName) != favorites.end();
      s.presetRows.push_back(std::move(row));
    }
  }
}

void Controller::editorWantsPresetPreview(const std::string& key) {
  PresetPreviewCache& cache = presetPreviewCache();
  if (const PresetPicture* stored = cache.find(key)) {
    if (stage)
      stage->setNamedImage(stored->pixels.data(), stored->pixels.size(), stored->width, stored->height, key);
    return;
  }
  if (!cache.inFlight.insert(key).second) return;
  const std::optional<std::string> fileName = presetFileNameOfKey(key, path);
  const std::optional<ns::Dict> preset =
      fileName ? presetDevelop(pm::path::join(presetsFolder(), *fileName)) : std::nullopt;
  if (!preset) {
    // The key stays in flight: the stage marks it failed and does not ask again.
    if (stage) stage->setNamedImage(nullptr, 0, 0, 0, key);
    return;
  }
  const ns::Dict shown = pm::editor::mergeTransferable(presetBase(), *preset);
  const std::string photo = path;
  std::weak_ptr<Controller*> token = alive_;
  presetPreviewQueue().post([token, key, photo, shown] {
    std::optional<PresetPicture> picture(std::in_place);
    bool rendered = false;
    try {
      rendered = renderDevelopPreview(photo, shown, kPresetPreviewEdge, picture->pixels, picture->width,
                                      picture->height);
    } catch (...) {
      rendered = false; // a develop that throws gives no picture, as one that fails
    }
    if (!rendered || !holdsPicture(*picture)) picture.reset();
    pmg::postMain([token, key, photo, picture = std::move(picture)]() mutable {
      previewRendered(token, key, photo, std::move(picture));
    });
  });
}

void Controller::forgetPresetPreviewsInFlight() {
  clearPresetPreviewsInFlight();
}

void Controller::queuePresetThumbnail(const std::string& photoPath, const ns::Dict& develop,
                                      const std::string& thumbnailPath) {
  presetPreviewQueue().post(
      [photoPath, develop, thumbnailPath] { writePresetThumbnail(photoPath, develop, thumbnailPath); });
}

} // namespace pm::editor::detail
