// SPDX-License-Identifier: GPL-3.0-or-later
// A RAW file's own rendering: the develop core's decode of the file (the engine the thread's
// selection picks) through the CPU develop with every setting at rest, upright, at a requested
// long edge. What a RAW preview shows while no develop renderer is installed: a real picture of
// the photo, without the look its develop settings would give.
//
// Every function may be called from any thread; the develop runs on the develop core's bands.
#pragma once

#include "foundation/imageio/image.h"

#include <cstdint>
#include <string>

namespace pm::develop {

// Largest long edge asked of the rendering: the preview requests' own bound.
inline constexpr int64_t kRestImageMaxLongEdge = 65535;

// The file decoded at half size when that still covers longEdge, else at full size, developed at
// rest into 8-bit sRGB (opaque), reduced (never enlarged) to longEdge on its longer side and then
// turned by `mode` (an EXIF orientation 1 to 8; anything else counts as 1). The decode is already
// upright by the file's own orientation. False with the error filled: a long edge outside 1 to
// kRestImageMaxLongEdge, a file no engine decodes, or a develop that cannot be built.
bool JWRawRestImage(const std::string& path, int64_t longEdge, int32_t mode, vxlib::imageio::Image& out,
                    std::string& error);

} // namespace pm::develop
