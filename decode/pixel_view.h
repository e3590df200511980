// SPDX-License-Identifier: GPL-3.0-or-later
// The non-owning pixel view through which the preview codecs write images, and the two steps
// that turn a view into pixels a codec can hold (a tight copy, 16 bits reduced to 8).
#pragma once

#include "foundation/imageio/image.h"
#include "foundation/imageio/pixel_conversion.h"

#include <string>

namespace pm::decode {

// Pixels, rowBytes, width, height, format (pixelFormat), hasAlpha, premultiplied; no colour facts.
// Valid only while the image it was taken from lives.
using PixelView = vxlib::imageio::PixelView;

// The view of an image's pixels, no copy.
inline PixelView pixelViewOf(const vxlib::imageio::Image& image) {
  return vxlib::imageio::viewOf(image);
}

// The view's pixels copied into a new image with tight rows; width, height, format, hasAlpha and
// premultiplied from the view, every other field at its default. Texts: "the image is empty" (null
// pixels or no size), "the image rows are shorter than its width". output is written only on success.
bool copyPixelView(const PixelView& view, vxlib::imageio::Image& output, std::string* error = nullptr);

// An rgba16 image becomes rgba8 with each value v as (v + 128) / 257 and tight rows; other formats
// are left as they are.
void reduceTo8Bit(vxlib::imageio::Image& image);

} // namespace pm::decode
