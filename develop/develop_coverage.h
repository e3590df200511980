// SPDX-License-Identifier: GPL-3.0-or-later
// A develop changes a picture's colour, never its coverage: the transparency of an ordinary image
// is carried past the develop and placed as the develop places the picture (its turn, lens
// distortion, perspective, straighten and crop), so that every road to a developed picture (the
// editor's frames, the thumbnails, exports, the assistant, pmtool) keeps it.
//
// Any thread, several at once. The last few files' alpha planes are kept in a small process-wide
// memo keyed by path, size, modification time and decode size, so that re-rendering a photo (every
// slider move) reads its file's alpha once.
#pragma once

#include "develop/render_args.h"
#include "foundation/compat/cg_image.h"
#include "foundation/imageio/image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::develop {

// The file's alpha (width × height bytes, rows top first) as the develop of these arguments
// places its picture at width × height. Empty when the picture is opaque: a RAW file, a vector
// document, a file whose header or pixels hold no transparency, one that cannot be read, or a
// geometry whose picture is not that shape (turned after the develop).
std::vector<uint8_t> JWDevelopCoverage(const std::string& path, const JWRawDevelopArgs& args, int32_t width,
                                       int32_t height);

// The develop's picture (taken over) with the file's coverage as its alpha: 8-bit pictures come
// premultiplied (what a frame is drawn from), 16-bit ones with straight alpha, half floats
// premultiplied. The picture itself when it is opaque or of another layout.
CGImageRef JWImageKeepingCoverage(CGImageRef image, const std::string& path, const JWRawDevelopArgs& args);

// The same for a developed picture read into an image of straight (not premultiplied) RGBA 8- or
// 16-bit or half-float pixels; true when it took an alpha.
bool JWKeepCoverage(vxlib::imageio::Image& image, const std::string& path, const JWRawDevelopArgs& args);

namespace detail {
// Tests only: how many times a file's alpha was decoded, and emptying the memo.
uint64_t coverageDecodeCount();
void clearCoverageMemoForTesting();
} // namespace detail

} // namespace pm::develop
