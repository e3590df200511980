// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's colour label as bytes and as a spoken name.
//
// How the view uses it: the accessibility value (grid_accessibility.h) names the label with
// colourLabelName; the label corner of the cell decorations turns the label colour into bytes
// with labelColourBytes. Both go through labelChannelByte, so a channel that is not a number or
// lies outside 0..1 (per-photo updates hand such values on unchecked) can never reach an
// undefined float-to-integer conversion. Pure; any thread.
#pragma once

#include "win/stage/vg/vg.h"

#include <cstdint>

namespace pmg {

// A 0..1 channel scaled to 0..255 and truncated; below 0 or NaN gives 0, above 1 gives 255.
uint8_t labelChannelByte(float channel);

struct LabelBytes {
  uint8_t r = 0, g = 0, b = 0;
};
LabelBytes labelColourBytes(const NVGcolor& colour);

// "red label", "yellow label", "green label", "blue label" or "purple label" for the first
// reference colour whose channels each lie within 40 of the label's, else "colour label".
// English; the caller localises.
const char* colourLabelName(const NVGcolor& colour);

} // namespace pmg
