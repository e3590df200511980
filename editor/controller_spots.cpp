// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's side of the retouch spots: the spot entries of a spot layer's mask menu and
// their actions, the floating spot panel, storing the spot list the viewer hands over (with a
// source searched for a newly added spot on the masks queue), and the visualisation map.
#include "editor/controller_masks.h"
#include "editor/controller_masks_queue.h"
#include "editor/editor_controller.h"
#include "editor/editor_window_stage.h"
#include "editor/mask_parameter_edits.h"
#include "editor/render_pixels.h"
#include "editor/spot_list_edits.h"
#include "editor/spot_source.h"

#include "foundation/compat/ns_defaults.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "nui/pmg_runtime.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pm::editor::detail {

namespace {

// Turns spot edits from the layer menu, the floating panel and the viewer into writes of a layer's
// spot list; with no spot selected, menu and panel values become preferences for later spots
// instead. Ids built by addSpotMenuItems come back to runSpotAction, which, like the panel's
// commit, writes through writeSpotsChange. Picture work runs on the masks queue from copies taken
// beforehand and returns through postMain, where the controller's life and the open photo are
// checked again. spotListChanges counts changes per layer, so an overtaken source search is
// dropped.
constexpr const char* kSizeKey = "JWRawMaskBrushSize";
constexpr const char* kFeatherKey = "JWRawMaskBrushFeather";
constexpr const char* kOpacityKey = "VXNanoMockSpotOpacity";
constexpr const char* kModeKey = "VXNanoMockSpotMode";
constexpr const char* kSensitivityKey = "VXNanoMockDustSensitivity";
constexpr const char* kThresholdKey = "VXNanoMockSpotsThreshold";

// The position is the stored mode number: 0 Remove, 1 Heal, 2 Clone. The panel's segments, the
// menu loop and the upper limit in spotModePreference rely on the same order and count.
const char* const kModeTitles[3] = {"Remove", "Heal", "Clone"};

} // namespace

// Converts a size on the menu's and panel's scale to the unit kept in the spot list, held within
// 0.001 to 0.25. A value of 0 thus becomes 0.001, never an empty spot. Preferences keep the
// unconverted scale value.
double storedSpotSize(double scaleValue) {
  return std::min(std::max(scaleValue * kSpotSizeUnit, 0.001), 0.25);
}

int spotModePreference() {
  // The number is cut, then limited: 1.9 gives 1, -3 gives 0 and 7 gives 2. NaN is replaced first
  // because it would pass through max and min unchanged, and converting it to int is undefined.
  const double mode = std::trunc(preferenceNumberOr(kModeKey, 0));
  return int(std::min(std::max(std::isnan(mode) ? 0.0 : mode, 0.0), 2.0));
}

// Gives the picture's scale in pixels per unit of its long edge, enlarged as the region shrinks.
// At 1500 by 1000, aspect 1.5 and a full 1 by 1 region, the divisors are 1 and 0.667, so both axes
// give 1500; a region of 0.5 by 0.5 gives 3000. The small floors keep an empty region or a zero
// aspect from dividing by zero.
double spotVisualizationScale(int64_t width, int64_t height, double aspect, const CGRect& region) {
  const double divisorX = std::max(std::min(aspect, 1.0) * region.width, 0.000001);
  const double divisorY = std::max((aspect >= 1 ? 1 / aspect : 1.0) * region.height, 0.000001);
  return std::max(double(width) / divisorX, double(height) / divisorY);
}

void Controller::writeSpotsChange(const std::string& layerId, const std::string& undoName,
                                  const maskengine::ListEdit& edit) {
  bool changed = false;
  // The edit works on the text writeSpots passes in, not on a list read earlier. The lambda holds
  // changed by reference, so writeSpots has to run it before returning.
  writeSpots(layerId, undoName, [&](const std::string& spots) {
    std::optional<std::string> out = edit(spots);
    changed = out.has_value();
    return out;
  });
  // Counted only when the edit produced a new list, so an edit that came to nothing does not
  // discard a source search still running for the layer.
  if (changed) ++spotListChanges[layerId];
}

void Controller::addSpotMenuItems(const maskengine::LayerEntry& layer, std::vector<PMMenuItem>& items) {
  if (!layer.spots || !stage) return;
  // An empty parameter map stands for "no spot selected", which also covers an index that names no
  // spot in this layer. The items then show the preferences.
  const MaskParameterMap spot = spotParameters(stage->selectedSpotIndex(), *layer.spots);
  const bool selected = !spot.empty();
  const auto tr = [](const char* english) { return pm::l10n::tr(std::string(english)); };

  PMMenuItem mode;
  mode.title = tr("Spot Mode");
  const int currentMode = selected ? int(valueOr(spot, "mode", 0)) : spotModePreference();
  for (int i = 0; i < 3; ++i) {
    PMMenuItem child;
    child.title = tr(kModeTitles[i]);
    // runSpotAction splits this at the colon: "spot.mode:2" becomes the name mode and the value 2.
    child.id = "spot.mode:" + std::to_string(i);
    child.checked = i == currentMode;
    mode.children.push_back(std::move(child));
  }
  items.push_back(std::move(mode));
  // A spot's stored size is divided back to the menu's scale and rounded, as the floating-point
  // division may miss the whole number that was chosen. The preference is already on that scale.
  const double size =
      selected ? std::round(valueOr(spot, "size", 0) / kSpotSizeUnit) : preferenceNumberOr(kSizeKey, 25);
  items.push_back(makeNumberSubmenu(tr("Spot Size"), intRange(10, 100, 10), size, "", "spot.size"));
  const double feather = selected ? valueOr(spot, "feather", 50) : preferenceNumberOr(kFeatherKey, 50);
  items.push_back(makeNumberSubmenu(tr("Spot Feather"), intRange(0, 100, 10), feather, "", "spot.feather"));
  const double opacity = selected ? valueOr(spot, "opacity", 100) : preferenceNumberOr(kOpacityKey, 100);
  items.push_back(makeNumberSubmenu(tr("Spot Opacity"), intRange(10, 100, 10), opacity, "", "spot.opacity"));
  PMMenuItem separator;
  separator.separator = true;
  items.push_back(separator);
  PMMenuItem dust;
  dust.title = tr("Find Dust Spots");
  dust.id = "spot.dust";
  items.push_back(std::move(dust));
  items.push_back(makeNumberSubmenu(tr("Dust Sensitivity"), intRange(10, 100, 10),
                                    preferenceNumberOr(kSensitivityKey, 50), "", "spot.sensitivity"));
  PMMenuItem visualize;
  visualize.title = tr("Visualize Spots (A)");
  visualize.id = "spot.visualize";
  visualize.checked = stage->isVisualizingSpots();
  items.push_back(std::move(visualize));
  items.push_back(makeNumberSubmenu(tr("Visualize Threshold"), intRange(0, 100, 10),
                                    preferenceNumberOr(kThresholdKey, 50), "", "spot.threshold"));
}

bool Controller::runSpotAction(const maskengine::LayerEntry& layer, const std::string& action) {
  // compare copes with text shorter than the prefix, and once it matches there are at least five
  // characters, so the substr below cannot throw. False means the action was not handled here.
  if (!layer.spots || !stage || action.compare(0, 5, "spot.") != 0) return false;
  const std::string rest = action.substr(5);
  const size_t colon = rest.find(':');
  const std::string name = rest.substr(0, colon);
  // "spot.size:40" gives the name size and the value 40. An action without a colon, such as
  // "spot.dust", keeps its whole rest as the name and gets 0.
  const double value = colon == std::string::npos ? 0 : menuIdNumber(rest.substr(colon + 1));
  const int64_t index = stage->selectedSpotIndex();
  const bool selected = !spotParameters(index, *layer.spots).empty();

  // Maps each name to its preference key and its undo title. The name is also the parameter's key
  // in the spot list, so the three spellings in menu id, map and list must agree.
  static const std::map<std::string, std::pair<const char*, const char*>> kSpotValues = {
      {"mode", {kModeKey, "Spot Mode"}},
      {"size", {kSizeKey, "Spot Size"}},
      {"feather", {kFeatherKey, "Spot Feather"}},
      {"opacity", {kOpacityKey, "Spot Opacity"}},
  };
  if (const auto it = kSpotValues.find(name); it != kSpotValues.end()) {
    if (!selected) {
      ns::defaults::setDoubleForKey(value, it->second.first);
      return true;
    }
    // Only size changes its unit on the way into the list; the other values are stored as chosen.
    const MaskParameterMap change = {{name, name == "size" ? storedSpotSize(value) : value}};
    writeSpotsChange(
        layer.id, pm::l10n::tr(std::string(it->second.second)),
        [index, change](const std::string& spots) { return editSpotParameters(spots, index, change); });
    return true;
  }
  if (name == "dust") {
    findDust(layer.id);
  } else if (name == "sensitivity") {
    ns::defaults::setDoubleForKey(value, kSensitivityKey);
  } else if (name == "visualize") {
    stage->setVisualizeSpots(!stage->isVisualizingSpots());
  } else if (name == "threshold") {
    // The preference is set before the refresh so that the new map can be made with the new
    // threshold.
    ns::defaults::setDoubleForKey(value, kThresholdKey);
    stage->refreshSpotVisualization();
  } else {
    return false;
  }
  return true;
}

void Controller::editorSpotPanel_spot_rect(const std::string& layerId, int64_t spot, nui::Rect rect) {
  const std::optional<maskengine::LayerEntry> layer = maskengine::findLayer(chainText(), layerId);
  if (!layer || !layer->spots || !stage) return;
  const MaskParameterMap values = spotParameters(spot, *layer->spots);
  // Folds "no such spot" and a negative index into -1, which from here on means the panel edits
  // the preferences.
  const int64_t index = !values.empty() && spot >= 0 ? spot : -1;

  auto panel = std::make_shared<SliderPanel>();
  const auto tr = [](const char* english) { return pm::l10n::tr(std::string(english)); };
  panel->rows = {{tr("Size"), "size", 1, 100, 0},
                 {tr("Feather"), "feather", 0, 100, 0},
                 {tr("Opacity"), "opacity", 0, 100, 0}};
  int mode = 0;
  if (index < 0) {
    // Limited to the slider's range of 1 to 100, as a stored preference may lie outside it.
    panel->values["size"] = std::round(std::min(std::max(preferenceNumberOr(kSizeKey, 25), 1.0), 100.0));
    panel->values["feather"] = std::round(preferenceNumberOr(kFeatherKey, 50));
    panel->values["opacity"] = std::round(preferenceNumberOr(kOpacityKey, 100));
    mode = spotModePreference();
  } else {
    const double size = std::round(valueOr(values, "size", 0.0375) / kSpotSizeUnit);
    panel->values["size"] = std::min(std::max(size, 1.0), 100.0);
    panel->values["feather"] = std::round(valueOr(values, "feather", 50));
    panel->values["opacity"] = std::round(valueOr(values, "opacity", 100));
    mode = int(valueOr(values, "mode", 0));
  }
  panel->segments = {tr("Remove"), tr("Heal"), tr("Clone")};
  panel->segment = mode;
  // The mode is no slider value, so it lives outside panel->values. onSegment writes it here and
  // commit reads it when called with the key "mode".
  const auto sharedMode = std::make_shared<int>(mode);

  // The panel owns commit through onCommit and onSegment; a shared pointer inside commit would
  // make the panel keep itself alive for ever.
  std::weak_ptr<SliderPanel> weakPanel = panel;
  // The number passed in is ignored: slider values are read from the panel and the mode from
  // sharedMode. The spot index and layer are those of the moment the panel opened.
  const auto commit = [this, weakPanel, sharedMode, index, layerId](const std::string& key, double) {
    const std::shared_ptr<SliderPanel> held = weakPanel.lock();
    if (!held) return;
    if (index < 0) {
      if (key == "size")
        ns::defaults::setDoubleForKey(valueOr(held->values, key, 25), kSizeKey);
      else if (key == "feather")
        ns::defaults::setDoubleForKey(valueOr(held->values, key, 50), kFeatherKey);
      else if (key == "opacity")
        ns::defaults::setDoubleForKey(valueOr(held->values, key, 100), kOpacityKey);
      else
        ns::defaults::setDoubleForKey(double(*sharedMode), kModeKey);
      return;
    }
    MaskParameterMap change;
    // The title for any key other than the three sliders; the last branch below treats such a key
    // as the mode.
    const char* undoName = "Spot Mode";
    if (key == "size") {
      change["size"] = storedSpotSize(valueOr(held->values, key, 25));
      undoName = "Spot Size";
    } else if (key == "feather") {
      change["feather"] = valueOr(held->values, key, 50);
      undoName = "Spot Feather";
    } else if (key == "opacity") {
      change["opacity"] = valueOr(held->values, key, 100);
      undoName = "Spot Opacity";
    } else {
      change["mode"] = double(*sharedMode);
    }
    writeSpotsChange(layerId, pm::l10n::tr(std::string(undoName)), [index, change](const std::string& spots) {
      return editSpotParameters(spots, index, change);
    });
  };
  panel->onCommit = commit;
  panel->onSegment = [sharedMode, commit](int chosen) {
    *sharedMode = chosen;
    commit("mode", double(chosen));
  };
  // Live movement only changes the stage's preview, converted to the list's size unit. Nothing is
  // stored until commit runs.
  panel->onChange = [this](const std::map<std::string, double>& live) {
    if (stage)
      stage->setSpotPreviewSize_feather(storedSpotSize(valueOr(live, "size", 25)),
                                        valueOr(live, "feather", 50));
  };
  panel->onOpen = [this] {
    if (stage) stage->setSpotPreview(true);
  };
  panel->onClose = [this] {
    if (stage) stage->setSpotPreview(false);
  };
  overlay.openPanel(panel, rect);
}

void Controller::editorMaskSetSpots_layer_undoName(const std::string& spots, const std::string& layerId,
                                                   const std::string& undoName) {
  const std::optional<maskengine::LayerEntry> layer = maskengine::findLayer(chainText(), layerId);
  // A layer without a list counts as having an empty one, so its first spot is also seen as an
  // addition.
  const std::string current = layer && layer->spots ? *layer->spots : std::string("[]");
  const size_t n = spotCount(spots), c = spotCount(current);
  // Every hand-over is the newest list of its layer: a search posted before it must not undo it.
  const uint64_t change = ++spotListChanges[layerId];
  // A search is made only when the list grew by exactly one and its last spot has no source. With
  // 2 spots stored, a list of 3 makes index 2 the candidate; a list of 2 or 1, as after a move or
  // a removal, is written at once.
  if (n != c + 1 || spotHasSource(spots, int64_t(n) - 1)) {
    writeSpots(layerId, undoName, [spots](const std::string&) { return std::optional<std::string>(spots); });
    return;
  }
  if (!canEdit()) return;
  // The job must not read the controller, which may change or go away meanwhile, so everything it
  // needs is copied into locals. Naming a member inside the lambda would capture this instead.
  const std::string photo = path;
  const ns::Dict picturedDevelop = developWithoutChain();
  const std::array<double, 4> crop = cropRect();
  const PMEditorRenderFunction developFunction = pictureDevelop;
  std::weak_ptr<Controller*> token = alive_;
  masksQueue().post([=] {
    std::optional<std::string> found;
    // Kept apart from found, because having no picture to search and finding no source in a
    // picture end differently below.
    bool hadPicture = false;
    {
      const ImageRef picture = maskPicture(developFunction, photo, picturedDevelop, kMaskPictureEdge);
      hadPicture = bool(picture);
      if (picture)
        found = autoSpotSource(spots, int64_t(n) - 1, picture.get(), crop[0], crop[1], crop[2], crop[3]);
    }
    pmg::postMain([=] {
      const auto alive = token.lock();
      if (!alive || !*alive) return;
      Controller& ctl = **alive;
      if (ctl.path != photo) return;
      const std::string name = pm::path::lastComponent(photo);
      // If this search was posted at count 5 and another change of the layer made it 6, its list
      // is outdated. Writing it would undo the newer change.
      if (ctl.spotListChanges[layerId] != change) {
        pm::log::write("app", "MASKS: " + name + " — spot source dropped: the spots changed meanwhile");
        return;
      }
      // Nothing has been written at this point, so the new spot is not stored. The stage gets a
      // fresh snapshot built from the controller's own state.
      if (hadPicture && !found) {
        ctl.showMessage(pm::l10n::tr(std::string("No source area fits for this spot")));
        if (ctl.stage) ctl.stage->setSnapshot(ctl.snapshot());
        return;
      }
      if (!hadPicture)
        pm::log::write("app",
                       "MASKS: " + name + " — spot added with an automatic source (no picture to fix it on)");
      // Without a picture the list is stored as the viewer gave it, leaving the new spot without a
      // source.
      const std::string text = found ? *found : spots;
      ctl.writeSpots(layerId, undoName,
                     [text](const std::string&) { return std::optional<std::string>(text); });
    });
  });
}

void Controller::editorSpotVisualize_threshold_region_aspect(const std::string& key, int64_t threshold,
                                                             CGRect region, double aspect) {
  if (path.empty() || !stage) return;
  const std::string photo = path;
  const ns::Dict rendered = developForRender();
  const PMEditorRenderFunction developFunction = pictureDevelop;
  // Limits the threshold to the 32-bit range before narrowing, so a huge value becomes the nearest
  // limit instead of wrapping.
  const int32_t level = int32_t(std::min<int64_t>(std::max<int64_t>(threshold, INT32_MIN), INT32_MAX));
  std::weak_ptr<Controller*> token = alive_;
  masksQueue().post([=] {
    // Shared so that copying the closure for postMain does not copy the map's bytes. It stays null
    // if any step from picture to map fails.
    std::shared_ptr<const std::vector<uint8_t>> map;
    int64_t width = 0, height = 0;
    {
      const ImageRef picture = maskPicture(developFunction, photo, rendered, kMaskPictureEdge);
      std::optional<RasterPixels> pixels = picture ? rasterize(picture.get(), false) : std::nullopt;
      // The map function takes 32-bit sizes, so larger ones are refused before the casts, and an
      // empty picture never reaches it.
      if (pixels && pixels->width > 0 && pixels->height > 0 && pixels->width <= INT32_MAX &&
          pixels->height <= INT32_MAX) {
        width = pixels->width;
        height = pixels->height;
        const double scale = spotVisualizationScale(width, height, aspect, region);
        if (std::optional<std::vector<uint8_t>> made = spotVisualizationImage(
                pixels->bytes.data(), pixels->bytes.size(), int32_t(width), int32_t(height), level, scale))
          map = std::make_shared<const std::vector<uint8_t>>(std::move(*made));
      }
    }
    pmg::postMain([=] {
      const auto alive = token.lock();
      if (!alive || !*alive) return;
      Controller& ctl = **alive;
      // The photo or the stage may have changed while the map was made; a map of the earlier photo
      // is not shown.
      if (ctl.path != photo || !ctl.stage) return;
      // A failure is also reported to the stage, as a null map under the same key, so each request
      // that reaches this point gets an answer.
      if (map)
        ctl.stage->setSpotVisualization(map->data(), map->size(), width, height, key);
      else
        ctl.stage->setSpotVisualization(nullptr, 0, 0, 0, key);
    });
  });
}

// Only logs and tells the user about the switch; the map itself is made by the request above.
void Controller::editorSpotVisualizeChanged_on(bool on) {
  pm::log::write("app", std::string("SPOTS: visualize ") + (on ? "on" : "off") + " (threshold " +
                            truncatedText(preferenceNumberOr(kThresholdKey, 50)) + ")");
  showMessage(pm::l10n::tr(std::string(on ? "Visualize Spots on" : "Visualize Spots off")));
}

} // namespace pm::editor::detail
