// SPDX-License-Identifier: GPL-3.0-or-later
// The picture colour-range and luminance-range masks read: the photo at most 1024 pixels on its
// long side as linear RGB floats, with the region of the photo it shows, and the one cached OKLab
// grid of a region and size made from it. One mutex guards the current picture, the cached grid
// and its key; pictures and grids are immutable once published. Any thread.
#pragma once

#include "develop/mask_records.h"
#include "foundation/imageio/image.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace pme {

struct MaskRangePicture {
  std::string key;
  int32_t width = 0, height = 0;
  double left = 0, top = 0, right = 1, bottom = 1; // the region of the photo, in photo units
  std::vector<float> rgb;                          // linear RGB, row-major
};

// Installs the picture for the region (x, y, w, h) under the key; null clears the source. A
// picture that cannot be reduced or converted installs nothing and leaves the source as it was.
// False then (and for an empty picture).
bool installMaskPixels(const vxlib::imageio::Image* picture, double x, double y, double w, double h,
                       const std::string& key);
std::string maskPixelSourceKey();
std::shared_ptr<const MaskRangePicture> currentMaskPixels();

// The pixel nearest to photo point (u, v); outside the region the nearest edge pixel. A point
// that is not a number reads column or row 0.
std::array<float, 3> maskPixelAt(const MaskRangePicture& picture, double u, double v);

// The mean linear RGB of the 3 × 3 pixels around (u, v); false without a picture (out untouched).
bool sampleRangePicture(double u, double v, float out[3]);

// The key of the cached grid (empty when none).
std::string maskPixelGridKey();

// The OKLab grid of columns × rows cells over the region; null without a picture or size.
pm::develop::JWMaskPixelSourceRef maskPixelGrid(double left, double top, double right, double bottom,
                                                int32_t columns, int32_t rows);

} // namespace pme
