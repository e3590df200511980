// SPDX-License-Identifier: GPL-3.0-or-later
// The spot list of a develop ("cr.spots", the sidecar's JWSpots, the spot node's settings): its
// lenient reader, its compact writer and two queries on a spot-list text. No state; any thread.
#pragma once

#include "develop/mask_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::editor {

using pm::develop::JWSpot;

// Fills the spots (emptied first in every case); false for an empty text, a parse failure,
// characters after the value or a root that is not an array, with *error (when given) the first
// fault ("the root is not an array", ...); *error is empty on success.
bool readSpotList(const std::string& text, std::vector<JWSpot>& spots, std::string* error = nullptr);

// The compact text of the spots with at least one point; the empty text when there is none.
std::string writeSpotList(const std::vector<JWSpot>& spots);

// The number of spots readSpotList reads (0 when it fails).
size_t spotCount(const std::string& text);
// Whether the spot at the index exists and has a source.
bool spotHasSource(const std::string& text, int64_t index);

} // namespace pm::editor
