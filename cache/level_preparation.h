// SPDX-License-Identifier: GPL-3.0-or-later
// Preparing an image to become a level: every level is an 8-bit picture, so HDR and
// floating-point pixels are tone-mapped to 8-bit sRGB by a highlight curve fitted to the image's
// own peak; developed pictures are cropped to their develop's crop rectangle.
//
// Stateless; any thread.
#pragma once

#include "foundation/imageio/image.h"
#include "foundation/picture_edge.h"

#include <array>
#include <cstdint>
#include <string>

namespace pm::cache {

// The level image of an image: HDR images tone-mapped to 8-bit sRGB (16-bit integer PQ or HLG
// pixels are widened to half float first), everything else an unchanged copy.
vxlib::imageio::Image prepareLevelImage(const vxlib::imageio::Image& image);
// Whether prepareLevelImage would change the image (else it gives a plain copy, which a writer
// can skip by writing the image itself).
bool levelImageNeedsPreparation(const vxlib::imageio::Image& image);

// Half-float or float pixels to 8-bit sRGB; the peak maps to 1 and values up to 0.8 stay.
bool toneMapToSRGB8(const vxlib::imageio::Image& image, vxlib::imageio::Image& output,
                    std::string* error = nullptr);

// Reads pixels of a half-float or float image as linear RGBA (PQ and HLG decoded, BT.2020
// converted to BT.709 primaries, alpha un-premultiplied).
class HdrPixelReader {
public:
  explicit HdrPixelReader(const vxlib::imageio::Image& image);
  // Linear R, G, B and A of the pixel at (row, column).
  void read(int32_t row, int32_t column, float rgba[4]) const;

private:
  enum class Transfer { none, pq, hlg };
  const vxlib::imageio::Image& image_;
  Transfer transfer_ = Transfer::none;
  bool bt2020_ = false;
};

// The pixels cropToRect keeps of a width × height picture: x0, y0, x1, y1 (the end exclusive), at
// most `most` pixels each way when given (the right and bottom edges give way).
std::array<int32_t, 4> cropRectPixels(int32_t width, int32_t height, double top, double left, double bottom,
                                      double right, pm::PictureSize most = {});

// Copies the rectangle given as fractions of the image (clamped to 0..1), at most `most` pixels
// each way when given; false, with the output untouched, when it is less than one pixel wide or
// high.
bool cropToRect(const vxlib::imageio::Image& image, double top, double left, double bottom, double right,
                vxlib::imageio::Image& output, pm::PictureSize most = {});

} // namespace pm::cache
