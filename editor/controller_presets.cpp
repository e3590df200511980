// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's preset operations: the blend of a preset over a develop, the applied preset's
// state, applying, the amount slider, hovering, the sections and favourites, and saving.
#include "editor/editor_controller.h"

#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_window_stage.h"
#include "editor/preset_blend.h"
#include "editor/preset_library.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <cmath>

namespace pm::editor {

ns::Dict blendPreset(const ns::Dict& preset, const ns::Dict& base, double amount) {
  const ns::Dict full = mergeTransferable(base, preset);
  // fmax drops a NaN in favour of 0.
  amount = std::fmin(std::fmax(amount, 0.0), 100.0);
  if (amount >= 100) return full;
  // Every key other than the slots switches from the base to the preset at the half-way point.
  ns::Dict blended = amount >= 50 ? full : base;
  const std::vector<double> from = slotValues(base);
  const std::vector<double> to = slotValues(full);
  std::vector<double> values(from.size());
  for (size_t i = 0; i < from.size(); ++i) values[i] = ((to[i] - from[i]) * amount) / 100 + from[i];
  writeNumberArray(values, blended, "cr.adj.");
  return blended;
}

namespace detail {

namespace {

void rememberRecent(const std::string& presetPath) {
  noteRecentPreset(pm::path::lastComponent(presetPath));
}

} // namespace

bool Controller::appliedPresetCurrent() const {
  return appliedPresetResult && developsEqual(develop, *appliedPresetResult);
}

std::string Controller::activePresetName() const {
  return appliedPresetCurrent() ? appliedPresetName : std::string();
}

ns::Dict Controller::presetBase() const {
  if (appliedPresetCurrent() && appliedPresetBase) return *appliedPresetBase;
  return develop;
}

void Controller::clearPresetState() {
  appliedPresetPath.clear();
  appliedPresetName.clear();
  appliedPresetDevelop.reset();
  appliedPresetBase.reset();
  appliedPresetResult.reset();
  presetHoverDevelop.reset();
  presetAmountDevelop.reset();
  forgetPresetPreviewsInFlight();
}

ns::Dict Controller::resetDevelop() const {
  ns::Dict reset = mergeTransferable(develop, developFromSidecar(std::nullopt));
  reset.erase("cr.lensOn");
  reset.erase("cr.lensName");
  reset.erase("cr.lensAuto");
  dropNegativeAndChannelCurves(reset);
  // The defaults carry a bypass set of their own; the photo's bypassed sections stay as they were.
  if (const ns::Any* bypass = develop.find("cr.bypass"))
    reset.set("cr.bypass", *bypass);
  else
    reset.erase("cr.bypass");
  return reset;
}

void Controller::editorApplyPreset(const std::string& id) {
  if (!canEdit()) return;
  if (id == "reset") {
    clearPresetState();
    writeWhole(pm::l10n::tr(std::string("Reset")), resetDevelop());
    return;
  }
  const std::optional<PresetInfo> preset = findPresetAt(id);
  const std::optional<ns::Dict> presetDev = preset ? presetDevelop(preset->path) : std::nullopt;
  if (!presetDev) {
    // Read again for the reason: the file changed since it was listed.
    std::string refusal = "it is no longer in the presets folder";
    if (preset) readPresetFile(preset->path, nullptr, &refusal);
    pm::log::write("app", "PRESET: " + (preset ? preset->fileName : id) + " not applied: " + refusal);
    showMessage(pm::l10n::format("This preset could not be read: %s", refusal.c_str()));
    return;
  }
  // The same preset again goes back to the develop it was applied onto, so it never stacks;
  // another preset stacks on the current look.
  const bool again = appliedPresetPath == preset->path && appliedPresetBase && appliedPresetCurrent();
  const ns::Dict base = again ? *appliedPresetBase : develop;
  const ns::Dict result = blendPreset(*presetDev, base, presetAmount());
  appliedPresetPath = preset->path;
  appliedPresetName = preset->name;
  appliedPresetDevelop = *presetDev;
  appliedPresetBase = base;
  appliedPresetResult = result;
  rememberRecent(preset->path);
  if (developsEqual(result, develop)) {
    refreshStage();
    return;
  }
  writeWhole(pm::l10n::tr(std::string("Apply Preset")), result);
}

void Controller::editorSetPresetAmount_commit(double amount, bool commit) {
  amount = std::fmin(std::fmax(amount, 0.0), 100.0);
  // Each store rewrites and syncs the settings file on this thread: the released slider stores
  // its amount once, the drag steps in between only show theirs.
  if (commit) ns::defaults::setDoubleForKey(amount, "NanoEditorPresetAmount");
  if (appliedPresetDevelop && appliedPresetBase && appliedPresetCurrent()) {
    ns::Dict blended = blendPreset(*appliedPresetDevelop, *appliedPresetBase, amount);
    if (!commit) {
      presetAmountDevelop = std::move(blended);
      // A drag step is a live edit without overrides of its own: it renders at the live size.
      if (!live) live = ns::Dict();
      requestRender();
      return;
    }
    presetAmountDevelop.reset();
    live.reset();
    if (!canEdit()) {
      requestRender();
      return;
    }
    appliedPresetResult = blended;
    if (developsEqual(blended, develop)) {
      requestRender();
      return;
    }
    writeWhole(pm::l10n::tr(std::string("Preset Amount")), blended);
    return;
  }
  // Without a current preset only the amount is kept; the released slider shows it.
  if (commit && stage) stage->setSnapshot(snapshot());
}

void Controller::editorTogglePresetSection(const std::string& section) {
  ns::Dict sections = ns::defaults::dictionaryForKey("NanoEditorPresetSectionsOpen");
  sections.set(section, ns::Any(int64_t(isPresetSectionOpen(section) ? 0 : 1)));
  ns::defaults::setObjectForKey(ns::Any(std::move(sections)), "NanoEditorPresetSectionsOpen");
  if (stage) stage->setSnapshot(snapshot());
}

void Controller::editorHoverPreset(const std::optional<std::string>& id) {
  std::optional<ns::Dict> hovered;
  if (id && *id != "reset") hovered = presetDevelop(*id);
  if (hovered) {
    // Always over the committed develop, never over the kept base: what applying would show.
    presetHoverDevelop = blendPreset(*hovered, develop, presetAmount());
    requestRender();
    return;
  }
  if (presetHoverDevelop) editorLiveEnd();
}

void Controller::editorTogglePresetFavorite(const std::string& presetPath) {
  const std::optional<PresetInfo> preset = findPresetAt(presetPath);
  if (!preset) return;
  std::vector<std::string> favorites = readStringListPref("NanoEditorPresetFavorites");
  if (auto found = std::find(favorites.begin(), favorites.end(), preset->fileName); found != favorites.end())
    favorites.erase(found);
  else
    favorites.push_back(preset->fileName);
  writeStringListPref("NanoEditorPresetFavorites", favorites);
  if (stage) stage->setSnapshot(snapshot());
}

void Controller::editorPresetMenu_at(const std::string& presetPath, NUIPoint point) {
  const std::optional<PresetInfo> preset = findPresetAt(presetPath);
  if (!preset) return;
  const std::vector<std::string> favorites = readStringListPref("NanoEditorPresetFavorites");
  const bool favorite = std::find(favorites.begin(), favorites.end(), preset->fileName) != favorites.end();
  const std::vector<PMMenuItem> items{
      makeMenuItem(favorite ? "Remove from Favorites" : "Add to Favorites", false, "favorite")};
  if (runMenu_at(items, point) != "favorite") return;
  // The menu was modal: the preset is looked up again.
  if (const std::optional<PresetInfo> again = findPresetAt(presetPath))
    editorTogglePresetFavorite(again->path);
}

bool Controller::presetSaveAs(const std::string& name) {
  const std::string written = writePresetFile(name, develop);
  if (written.empty()) {
    showMessage(pm::l10n::tr(std::string("The preset could not be saved.")));
    return false;
  }
  queuePresetThumbnail(path, develop, presetThumbnailPath(written));
  appliedPresetPath = written;
  appliedPresetName = name;
  appliedPresetDevelop = presetDevelop(written);
  appliedPresetBase = develop;
  appliedPresetResult = develop;
  rememberRecent(written);
  return true;
}

} // namespace detail
} // namespace pm::editor
