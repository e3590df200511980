// SPDX-License-Identifier: GPL-3.0-or-later
// The floating slider panel of one layer's mask: the rows that fit the kind of its first
// component, the amount and Inside/Outside. Dragging previews the changed mask on the viewer;
// releasing writes the change as one undo step named for what changed. A brush mask's size,
// feather and flow are the brush tool's preferences. UI thread only.
#include "editor/controller_masks.h"
#include "editor/editor_controller.h"
#include "editor/editor_window_stage.h"
#include "editor/mask_parameter_edits.h"
#include "foundation/compat/ns_defaults.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <cmath>

namespace pm::editor::detail {

namespace {

using ParameterMap = std::map<std::string, double>;

// Must agree with case 2 of the switch in editorMaskPanel_rect, which adds the brush rows.
constexpr int kBrushKind = 2;
constexpr double kSmallestRadius = 0.003; // the masks model's own floor for a radial radius

// Maps row keys to preferences. The key "size" is also used by the radial mask's row, so this
// table may be consulted only after checking that the mask is a brush.
const std::map<std::string, std::string>& brushPreferenceKeys() {
  static const std::map<std::string, std::string> table = {
      {"size", "JWRawMaskBrushSize"}, {"feather", "JWRawMaskBrushFeather"}, {"flow", "JWRawMaskBrushFlow"}};
  return table;
}

// Looked up by the key of the row that was released, not by the parameters written: "size" gives
// "Resize Mask" although rx and ry change. Keys missing here are named "Edit Mask".
const std::map<std::string, std::string>& maskPanelUndoNames() {
  static const std::map<std::string, std::string> table = {
      {"a", "Mask Amount"},      {"inv", "Invert Mask"},    {"f", "Feather Mask"},
      {"size", "Resize Mask"},   {"width", "Resize Mask"},  {"rg", "Color Range Amount"},
      {"lo", "Luminance Range"}, {"hi", "Luminance Range"}, {"o", "Offset Mask"},
      {"near", "Depth Range"},   {"far", "Depth Range"}};
  return table;
}

// The linked pairs: the first value never stays above the second.
constexpr std::pair<const char*, const char*> kLinkedPairs[] = {{"lo", "hi"}, {"near", "far"}};

std::optional<double> parameterValue(const ParameterMap& parameters, const std::string& key) {
  const auto found = parameters.find(key);
  if (found == parameters.end()) return std::nullopt;
  return found->second;
}

void copyIfPresent(const ParameterMap& from, ParameterMap& to, const std::string& key) {
  if (const auto found = from.find(key); found != from.end()) to[key] = found->second;
}

// Without an initial value no row is added, which is how a parameter the mask lacks stays out of
// the panel. The value is rounded first and then limited: 37.6 shows as 38, and 0.4 in a row
// starting at 1 shows as 1.
void addSliderRow(SliderPanel& panel, const std::string& title, const std::string& key, double min,
                  double max, std::optional<double> initial) {
  if (!initial) return;
  panel.rows.push_back({pm::l10n::tr(title), key, min, max, 0});
  panel.values[key] = std::clamp(std::round(*initial), min, max);
}

// What one opening of the panel keeps between its handlers.
struct MaskPanelState {
  // The values as shown, after rounding, so that comparing against them does not take the rounding
  // itself for a change.
  ParameterMap atOpening;
  // The values of the previous drag step, needed to tell which end of a linked pair moved.
  ParameterMap last;
  // The current choice of Inside or Outside, which is not among the panel's slider values.
  bool inverted = false;
};

// What the handlers capture of the mask at opening.
struct MaskPanelOpening {
  std::string layerId;
  bool brush = false;
  bool invertedAtOpening = false;
  // Kept unrounded. Size and width scale these opening values, so a long drag does not pile up
  // factors: 150 and then 200 gives twice the opening size, not three times.
  ParameterMap parameters; // the mask's, at opening
};

// The parameter changes since opening, from the panel's current values.
ParameterMap changedParameters(const MaskPanelOpening& opening, const MaskPanelState& state,
                               const ParameterMap& values) {
  ParameterMap out;
  const ParameterMap& p = opening.parameters;
  const auto at = [&p](const char* key) { return valueOr(p, key, 0); };
  for (const auto& [key, value] : values) {
    // Brush rows belong to the preferences and must not end up as parameters in the mask list.
    if (opening.brush && brushPreferenceKeys().count(key)) continue;
    // A feather of 37.6 is shown as 38; left alone it still equals the opening value of 38 and is
    // not reported as an edit.
    if (const auto was = parameterValue(state.atOpening, key); was && *was == value) continue;
    if (key == "size") {
      // The slider is a percentage of the opening radii: rx 0.2 at 150 becomes 0.3. A radius of
      // 0.01 at 25 would be 0.0025 and is held at 0.003.
      out["rx"] = std::max(at("rx") * value / 100, kSmallestRadius);
      out["ry"] = std::max(at("ry") * value / 100, kSmallestRadius);
    } else if (key == "width") {
      // Both end points move along their line about its midpoint, so position and direction stay.
      // With x0 0.2 and x1 0.6 the centre is 0.4, and a value of 200 gives 0.0 and 0.8.
      const double x0 = at("x0"), y0 = at("y0"), x1 = at("x1"), y1 = at("y1");
      const double cx = (x0 + x1) * 0.5, cy = (y0 + y1) * 0.5, s = value / 100;
      out["x0"] = (x0 - cx) * s + cx;
      out["y0"] = (y0 - cy) * s + cy;
      out["x1"] = (x1 - cx) * s + cx;
      out["y1"] = (y1 - cy) * s + cy;
    } else {
      out[key] = value;
    }
  }
  if (state.inverted != opening.invertedAtOpening) out["inv"] = state.inverted ? 1 : 0;
  return out;
}

} // namespace

// Opens nothing without a mask, a stage or a "kind" parameter. The handlers set up below share two
// objects: the mask as it was at opening, which stays fixed, and the state that changes while
// dragging.
void Controller::editorMaskPanel_rect(const std::string& layerId, nui::Rect rect) {
  const std::optional<maskengine::LayerEntry> layer = findMaskLayer(layerId);
  if (!layer || layer->masks.empty() || !stage) return;
  const ParameterMap params = maskParameters(layer->masks);
  const auto kindValue = parameterValue(params, "kind");
  if (!kindValue) return;
  const int kind = int(*kindValue);

  auto opening = std::make_shared<MaskPanelOpening>();
  opening->layerId = layerId;
  opening->brush = kind == kBrushKind;
  opening->invertedAtOpening = valueOr(params, "inv", 0) != 0;
  opening->parameters = params;

  auto panel = std::make_shared<SliderPanel>();
  const auto fromMask = [&params](const char* key) { return parameterValue(params, key); };
  switch (kind) {
  case 0:
    addSliderRow(*panel, "Feather", "f", 0, 100, fromMask("f"));
    // Size is relative, so it starts at 100 percent whatever the radii are; changedParameters
    // turns it into rx and ry.
    addSliderRow(*panel, "Size", "size", 25, 400, 100.0);
    break;
  case 1:
    addSliderRow(*panel, "Width", "width", 25, 400, 100.0);
    break;
  case 2:
    // The brush rows start from the preferences, not from the mask.
    addSliderRow(*panel, "Size", "size", 1, 100, preferenceNumberOr("JWRawMaskBrushSize", 25));
    addSliderRow(*panel, "Feather", "feather", 0, 100, preferenceNumberOr("JWRawMaskBrushFeather", 50));
    addSliderRow(*panel, "Flow", "flow", 1, 100, preferenceNumberOr("JWRawMaskBrushFlow", 100));
    break;
  case 3:
    // Near and Far appear only for masks of this kind that carry depth 1; the others get the
    // feather alone.
    if (valueOr(params, "depth", 0) == 1) {
      addSliderRow(*panel, "Near", "near", 0, 100, fromMask("near"));
      addSliderRow(*panel, "Far", "far", 0, 100, fromMask("far"));
    }
    addSliderRow(*panel, "Feather", "f", 0, 100, fromMask("f"));
    break;
  case 4:
    addSliderRow(*panel, "Range", "rg", 0, 100, fromMask("rg"));
    break;
  case 5:
    addSliderRow(*panel, "Low", "lo", 0, 100, fromMask("lo"));
    addSliderRow(*panel, "High", "hi", 0, 100, fromMask("hi"));
    addSliderRow(*panel, "Feather", "f", 0, 100, fromMask("f"));
    break;
  case 6:
    addSliderRow(*panel, "Feather", "f", 0, 100, fromMask("f"));
    addSliderRow(*panel, "Inset / Outset", "o", -100, 100, fromMask("o"));
    break;
  // A kind without a case still gets the Amount row, if it has an amount, and the Inside/Outside
  // choice.
  default:
    break;
  }
  addSliderRow(*panel, "Amount", "a", 0, 100, fromMask("a"));

  auto state = std::make_shared<MaskPanelState>();
  // Copied after all rows are in place, because a row added later would have no opening value and
  // would count as changed at once.
  state->atOpening = panel->values;
  state->last = panel->values;
  state->inverted = opening->invertedAtOpening;

  // The handlers are stored in the panel itself, so a strong pointer captured in them would keep
  // the panel alive for good.
  const std::weak_ptr<SliderPanel> weak = panel;
  const std::weak_ptr<Controller*> token = alive_;
  // The controller outlives every panel of its overlay; the token guards the handlers anyway.
  const auto controllerOf = [token]() -> Controller* {
    const auto alive = token.lock();
    return alive ? *alive : nullptr;
  };

  // One drag step: put the linked pairs in order, remember the values, then preview the difference
  // from the opening state. Nothing is written to the develop.
  const auto live = [weak, controllerOf, opening, state] {
    const std::shared_ptr<SliderPanel> held = weak.lock();
    Controller* self = controllerOf();
    if (!held || !self || !self->stage) return;
    for (const auto& [first, second] : kLinkedPairs) {
      if (!held->values.count(first) || !held->values.count(second)) continue;
      const double low = held->values[first], high = held->values[second];
      if (low <= high) continue;
      const double lastLow = valueOr(state->last, first, low);
      // With lo 40 and hi 60, dragging lo to 70 moves hi to 70, while dragging hi to 30 moves lo
      // to 30. The end that differs from the last step is the one being dragged.
      if (low != lastLow)
        self->overlay.setPanelValue(low, second); // the low end moved: it pushes the high end
      else
        self->overlay.setPanelValue(high, first);
    }
    // Has to come after the pair check, which compares with the previous step; storing earlier
    // would hide which end moved.
    state->last = held->values;
    if (opening->brush)
      self->stage->setBrushPreviewSize_feather(valueOr(state->last, "size", 25),
                                               valueOr(state->last, "feather", 50));
    const ParameterMap changes = changedParameters(*opening, *state, held->values);
    // When nothing differs, nullopt is passed instead of an empty map.
    self->stage->previewMaskParameters(changes.empty() ? std::nullopt : std::optional<ParameterMap>(changes));
  };

  // Runs on release and collects just the parameters behind the released key, so the undo step
  // matches its name. Values of other rows are not written along with it.
  const auto commit = [weak, controllerOf, opening, state](const std::string& key, double value) {
    const std::shared_ptr<SliderPanel> held = weak.lock();
    Controller* self = controllerOf();
    if (!held || !self) return;
    // A brush mask's size, feather and flow are stored as preferences and end here, without an
    // undo step. Its Amount is not in the table and goes on to the mask like any other parameter.
    if (opening->brush) {
      if (const auto pref = brushPreferenceKeys().find(key); pref != brushPreferenceKeys().end()) {
        ns::defaults::setDoubleForKey(value, pref->second);
        return;
      }
    }
    std::vector<std::string> keys = {key};
    // Dragging one end may have pushed the other, so both are written together; otherwise the mask
    // could keep a low end above its high end.
    if (key == "lo" || key == "hi") keys = {"lo", "hi"};
    if (key == "near" || key == "far") keys = {"near", "far"};
    const ParameterMap changes = changedParameters(*opening, *state, held->values);
    ParameterMap edit;
    for (const std::string& k : keys) {
      // The mask has no parameter called "size" or "width"; the radii or end points worked out by
      // changedParameters are written in their place.
      if (k == "size") {
        copyIfPresent(changes, edit, "rx");
        copyIfPresent(changes, edit, "ry");
      } else if (k == "width") {
        for (const char* end : {"x0", "y0", "x1", "y1"}) copyIfPresent(changes, edit, end);
      } else if (k == "inv") {
        edit["inv"] = state->inverted ? 1 : 0;
      } else if (held->values.count(k)) {
        edit[k] = held->values.at(k);
      }
    }
    if (edit.empty()) return;
    // The layer may have gone while the panel was open, in which case the release is dropped.
    if (!self->findMaskLayer(opening->layerId)) return;
    const auto name = maskPanelUndoNames().find(key);
    const std::string undoName =
        pm::l10n::tr(name == maskPanelUndoNames().end() ? std::string("Edit Mask") : name->second);
    self->writeMasks(opening->layerId, undoName,
                     [edit](const std::string& list) { return applyMaskParameters(list, edit); });
  };

  // The map passed in is not used, because the live handler reads the values from the panel itself
  // and may adjust them.
  panel->onChange = [live](const ParameterMap&) { live(); };
  panel->onCommit = commit;
  // A click on a segment has no separate release, so it previews and commits at once. The state is
  // set first because both handlers read the inversion from it.
  panel->onSegment = [state, live, commit](int index) {
    state->inverted = index == 1;
    live();
    commit("inv", state->inverted ? 1 : 0);
  };
  // Sets on the stage what onClose takes back. The brush preview is switched only for a brush
  // mask, and both handlers test the same flag, so the two calls stay paired.
  panel->onOpen = [controllerOf, opening] {
    Controller* self = controllerOf();
    if (!self || !self->stage) return;
    if (opening->brush) self->stage->setBrushPreview(true);
    self->stage->setMaskPanelOpen(true);
  };
  panel->onClose = [controllerOf, opening] {
    Controller* self = controllerOf();
    if (!self || !self->stage) return;
    if (opening->brush) self->stage->setBrushPreview(false);
    self->stage->setMaskPanelOpen(false);
  };
  panel->segmentLabel = pm::l10n::tr(std::string("Mask"));
  panel->segments = {pm::l10n::tr(std::string("Inside")), pm::l10n::tr(std::string("Outside"))};
  // Index 1 is Outside, the same numbering that onSegment reads; the order of the two labels must
  // keep to it.
  panel->segment = opening->invertedAtOpening ? 1 : 0;
  // Comes last, so that rows, handlers and segments are complete before the overlay gets the
  // panel.
  overlay.openPanel(panel, rect);
}

} // namespace pm::editor::detail
