// SPDX-License-Identifier: GPL-3.0-or-later
// The numbers the editor shows and changes of one layer's mask: the first layer's amount and
// inversion, its first component's feather, radii, gradient ends, colour, luminance and depth
// ranges and polygon offset, the colour samples of its colour range, and one spot's numbers. Text
// in, optional text out; nothing means "no change". Any thread. A parameter edit keeps the list it
// wrote (see KeptMaskList), so that the next step of the slider, given that text, edits it in place
// instead of reading the whole list again; the text out is the same either way.
#pragma once

#include "editor/mask_list_json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pm::editor {

using MaskParameterMap = std::map<std::string, double>;

// The range names of the mask menu, in menu order, with their titles.
struct MaskRangeName {
  const char* name;
  const char* title;
};
extern const std::array<MaskRangeName, 8> kMaskRangeNames;

// Applies the names of the parameter table found in the map ("a", "inv", "f", "rx", "ry", "x0",
// "y0", "x1", "y1", "o", "rg", "lo", "hi", "near", "far") to the first layer and its first
// component; the rewritten list only when it differs from the list as read.
std::optional<std::string> applyMaskParameters(const std::string& text, const MaskParameterMap& parameters);
// The first layer's and first component's parameters; empty without a component.
MaskParameterMap maskParameters(const std::string& text);
// Sets one range value (clamped to 0..100, low ≤ high and near ≤ far kept) of the first component
// of its kind in the first layer; none without one.
std::optional<std::string> setMaskRangeValue(const std::string& text, const std::string& name, double value);
// The value of the range name, or -1 without a layer or a target component.
double maskRangeValue(const std::string& name, const std::string& text);
// The kind numbers of the first layer's components.
std::vector<int64_t> maskComponentKinds(const std::string& text);
// A colour sample from the mask pixel source at (x, y) into the first colour range of the first
// layer (replacing all samples unless adding; at most five kept, the oldest goes).
std::optional<std::string> addMaskColorSample(const std::string& text, float x, float y, bool adding);
// Removes the sample at the index (which must be below the sample count).
std::optional<std::string> removeMaskColorSample(const std::string& text, int64_t index);
// "mode", "size", "feather", "opacity" of the spot at the index; empty when out of range.
MaskParameterMap spotParameters(int64_t index, const std::string& spotList);

} // namespace pm::editor
