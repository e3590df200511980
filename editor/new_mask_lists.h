// SPDX-License-Identifier: GPL-3.0-or-later
// New mask lists (one layer with one component placed in the part of the photo the viewer shows)
// and the edits of a list's first layer: amount, name, inversion. Text in, optional text out; an
// edit reads the whole list, changes the first layer and writes the whole list back. No state; any
// thread.
#pragma once

#include "editor/mask_list_json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::editor {

// The layers readMaskList reads; none when it rejects the text.
std::vector<JWMaskLayer> parseMaskList(const std::string& text);

// The first layer's amount, or -1 without a layer.
float maskListAmount(const std::string& text);
// The first layer's first component's invert flag; false without one.
bool maskListInverted(const std::string& text);

// The first layer's amount set (clamped to 0..200; not finite as a float: 0); none without a layer.
std::optional<std::string> setMaskListAmount(const std::string& text, double amount);
// The first layer's name set as given; none without a layer.
std::optional<std::string> renameMaskList(const std::string& text, const std::string& name);
// The first component's invert flag toggled and every later component's add/subtract toggled;
// none without a layer or component.
std::optional<std::string> invertMaskList(const std::string& text);

// A component of the kind placed in the frame box (edges limited to 0..1; a box not more than
// 0.001 wide or high is the whole photo).
JWMaskComponent makeMaskComponent(int32_t kind, float left, float top, float right, float bottom);
// The list of one layer (no name, on, amount 100, no adjustments) holding the component.
std::string maskListWithComponent(const JWMaskComponent& component);
// The list for a new layer of the kind ("radial", "linear", "reflected", "brush", "poly", "color",
// "lum", "objects") placed in the frame rectangle; none for any other kind name.
std::optional<std::string> newMaskList(std::string_view kind, double x, double y, double width,
                                       double height);

} // namespace pm::editor
