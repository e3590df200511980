// SPDX-License-Identifier: GPL-3.0-or-later
// Edits of a develop's spot list: healing spots for detected dust (each with a source found in the
// analysed picture), one spot's mode, size, feather and opacity, and the spot visualisation
// picture. Text in, optional text out; nothing means "no change". No state; any thread.
#pragma once

#include "editor/spot_list_json.h"
#include "foundation/compat/cg_image.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pm::editor {

// The spots after healing spots for the detections ([x, y, r] of the analysed image, which shows
// the region x, y, width, height of the photo) were appended, each with the source found on the
// image drawn at most kSpotSourceSide large; none when a non-empty text is not a spot list,
// without an image, or when no detection holds three numbers.
std::optional<std::string> addDustSpots(const std::string& spotList,
                                        const std::vector<std::vector<double>>& detections, double feather,
                                        CGImageRef image, double x, double y, double width, double height);

// The healing spots addDustSpots appends, without a list: the part that reads the picture, for a
// worker thread. Empty without an image or when no detection holds three numbers.
std::vector<JWSpot> dustHealingSpots(const std::vector<std::vector<double>>& detections, double feather,
                                     CGImageRef image, double x, double y, double width, double height);
// The spot list with the spots appended; none when a non-empty text is not a spot list or when
// there is nothing to append.
std::optional<std::string> appendSpots(const std::string& spotList, const std::vector<JWSpot>& added);

// The spot at the index with "mode", "size", "feather" and "opacity" of the map set (clamped); none
// for an index out of range or when nothing changed as the writer writes it.
std::optional<std::string> editSpotParameters(const std::string& spotList, int64_t index,
                                              const std::map<std::string, double>& parameters);

// A copy of the pixels (width × height × 4 bytes at least) turned into the spot visualisation;
// none for invalid sizes or too few bytes. The caller's pixels stay as they are.
std::optional<std::vector<uint8_t>> spotVisualizationImage(const uint8_t* pixels, size_t byteCount,
                                                           int32_t width, int32_t height, int32_t threshold,
                                                           double referenceLength);

// writeSpotList of the spots, or "[]" when that is empty.
std::string spotListText(const std::vector<JWSpot>& spots);

} // namespace pm::editor
