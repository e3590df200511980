// SPDX-License-Identifier: GPL-3.0-or-later
// The colour class of an image and the copy of it a display can show, both asking the colour
// description service (decode/colour_services.h). No state of their own; callable from any thread.
#pragma once

#include "foundation/imageio/image.h"

namespace vxlib::imageio {

// hdr for rgba16f and rgba32f; else what the colour description says of the image's profile and
// colour space (an HDR transfer: hdr; a wide gamut: wideGamut); standard when it says nothing.
ColorClass colorClassOf(const Image& image);

// With keepWide set and a class other than standard, a plain copy; otherwise the image converted
// to 8-bit sRGB, or a plain copy when it cannot be converted. Never fails.
Image displayableCopy(const Image& image, bool keepWide);
// displayableCopy in place: the image becomes what displayableCopy would give, and an image that
// needs no conversion keeps its pixels without being copied.
void makeDisplayable(Image& image, bool keepWide);

} // namespace vxlib::imageio
