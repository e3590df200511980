// SPDX-License-Identifier: GPL-3.0-or-later
// How far a rendered half-float frame reaches, per channel: the highest display level a
// meaningful share of the pixels reaches, or the stops of headroom above display white.
// Thread-safe: the conversion tables are built once and only read afterwards.
#pragma once

#include <cstdint>

namespace pme {

// 131,072 floats: entries 0..65535 the value of every half bit pattern (infinities and NaN as 0),
// entries 65536..131071 their sRGB decoding. Built on the first call, never freed.
const float* halfFloatTables();

// Measures a tightly packed RGBA half-float frame (8 bytes a pixel, alpha ignored) into ten floats:
// (level, stops) for luminance, red, green, blue and lightness. False, writing nothing, without
// pixels or result, or when a side is below 2. The pixels need no particular alignment.
bool measureRenderRange(const void* pixels, int64_t width, int64_t height, float* result);

} // namespace pme
