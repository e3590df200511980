// SPDX-License-Identifier: GPL-3.0-or-later
// Demosaicing of level-scaled float mosaics into interleaved RGB floats.
#pragma once

#include "fennic_ffi/internal.h"

#include <cstddef>
#include <vector>

namespace fennic {

// A float mosaic region: width x height values, row-major, whose photosite (x, y) has the
// colour cfa.at(origin_y + y, origin_x + x).
struct MosaicView {
  const float* data = nullptr;
  size_t width = 0;
  size_t height = 0;
  const CfaPattern* cfa = nullptr;
  uint32_t origin_x = 0;
  uint32_t origin_y = 0;
};

// Whether the pattern is a 2x2 Bayer arrangement of R, G, B (greens on one diagonal).
bool isBayer2x2(const CfaPattern& cfa);

// Gradient-corrected bilinear demosaic of a 2x2 Bayer mosaic. `gains` (per colour) are applied
// before interpolation and removed afterwards, so edges interpolate on balanced data.
std::vector<float> demosaicBayer(const MosaicView& m, const float gains[3]);

// Pattern-driven demosaic for any pattern (X-Trans and others): each missing colour is the mean
// of that colour's photosites in the 3x3 (else 5x5) neighbourhood.
std::vector<float> demosaicGeneric(const MosaicView& m);

// One RGB pixel per 2x2 block (R, mean of the greens, B): a half-size picture of a Bayer mosaic.
std::vector<float> superpixelBayer(const MosaicView& m, size_t& out_width, size_t& out_height);

} // namespace fennic
