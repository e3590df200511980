// SPDX-License-Identifier: GPL-3.0-or-later
// Mitchell-Netravali (B = C = 1/3) resampling of RGBA rows to an exact size.
#pragma once

#include "foundation/imageio/image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxlib::imageio {

// Resamples srcWidth × srcHeight pixels of `format` (rows srcRowBytes apart) to dstWidth ×
// dstHeight tightly packed pixels of the same format in dst. With straightAlpha set, colour is
// multiplied by alpha before filtering and divided again afterwards. Separable: each source row is
// filtered horizontally once and kept only while output rows need it, so the working memory is a
// few rows. False (dst untouched) for an empty size or an unknown format.
bool resampleMitchell(const uint8_t* src, size_t srcRowBytes, int srcWidth, int srcHeight, PixelFormat format,
                      bool straightAlpha, int dstWidth, int dstHeight, std::vector<uint8_t>& dst);

} // namespace vxlib::imageio
