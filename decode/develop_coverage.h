// SPDX-License-Identifier: GPL-3.0-or-later
// A develop changes a picture's colour, never its coverage: the transparency of an ordinary
// image with an alpha channel is carried onto its developed picture. Any thread.
#pragma once

#include "foundation/compat/ns_any.h"
#include "foundation/imageio/image.h"

#include <string>

namespace pm::decode {

// Whether the develop map keeps the picture's geometry: no crop, straighten or lens correction,
// so that each developed pixel stands where the source's does.
bool developKeepsGeometry(const ns::Dict& map);

// Gives the developed picture of an ordinary image the alpha of the image's own file, scaled to
// the picture's size, when the file has transparency, the develop kept the geometry and the
// picture is the file's shape (within a pixel, upright). The picture's pixels stay straight
// (not premultiplied). True when the alpha was taken.
bool keepSourceCoverage(const std::string& path, const ns::Dict& map, vxlib::imageio::Image& developed);

} // namespace pm::decode
