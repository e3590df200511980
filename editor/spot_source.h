// SPDX-License-Identifier: GPL-3.0-or-later
// The automatic source of a healing or cloning spot: the photo drawn small, rings of pixels around
// the spot compared with rings around candidate places, the best candidate's offset stored as the
// spot's source. No state; any thread (the image is only read).
#pragma once

#include "foundation/compat/cg_image.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pm::editor {

// The search works on a copy of the photo at most this large.
inline constexpr int32_t kSpotSourceSide = 512;

// The spot list with the source of the spot at the index set from the image, which shows the
// frame rectangle (x, y, width, height in photo fractions, either sign) of the photo. None without
// an image, for an index outside the list, a spot without a point, or when no candidate fits.
std::optional<std::string> autoSpotSource(const std::string& spotList, int64_t index, CGImageRef image,
                                          double x, double y, double width, double height);

} // namespace pm::editor
