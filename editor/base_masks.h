// SPDX-License-Identifier: GPL-3.0-or-later
// The base develop's own masks (the develop's "cr.masks", the sidecar's JWMasks) as rows of the
// Global develop: their row ids, their listing, and the edits of one of them inside that list,
// which the editor and the assistant's masks tool share. Pure functions over text; any thread.
#pragma once

#include "editor/maskengine.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::editor {

// The develop key of the list, and the prefix of its masks' row ids ("cr.masks#0", ...). No chain
// node id has that form.
inline constexpr const char* kBaseMasksKey = "cr.masks";
inline constexpr std::string_view kBaseMaskPrefix = "cr.masks#";

// The mask index of a base mask's row id; none for any other text.
std::optional<size_t> baseMaskIndex(std::string_view id);
std::string baseMaskId(size_t index);

// One entry per mask of the list, in order: the row id, the mask's name ("Mask N" when it has
// none), its switch, and its own one-mask list with the switch on (the row draws it). Empty for an
// empty or unreadable list.
std::vector<maskengine::LayerEntry> listBaseMasks(const std::string& masks);

// The list with the mask at index replaced by what edit makes of its own one-mask list (switched
// on, as the row lists it): an empty text removes the mask; a hidden mask stays hidden. None when
// the index is past the end, a text does not read, or nothing changed.
std::optional<std::string> editBaseMask(const std::string& masks, size_t index,
                                        const maskengine::ListEdit& edit);
// The list with the switch of the mask at index set; none when past the end or already so.
std::optional<std::string> showBaseMask(const std::string& masks, size_t index, bool on);

// A one-mask list with its mask's own adjustments set (keys of the adjustment table, "exp",
// "con", ...; values clamped to their ranges); none without a mask, for an unknown key, or when
// nothing changed.
std::optional<std::string> setMaskListAdjustments(const std::string& list,
                                                  const std::map<std::string, double>& values);
// The adjustment table's key for a key or a title ("exp", "Exposure", "exposure"); empty for none.
std::string maskAdjustmentKey(std::string_view name);

} // namespace pm::editor
