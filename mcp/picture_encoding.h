// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures the MCP tools answer with: the `width` and `format` arguments every picture tool
// takes, decoding a picture file, shrinking and encoding into PNG or JPEG bytes in memory.
//
// Every picture holds straight (not premultiplied) alpha, whichever decoder made it, and is
// encoded as it is. No shared state: everything here may run on any thread, concurrently.
#pragma once

#include "mcp/args.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vxlib::imageio {
struct Image;
}

namespace pm::mcp {

// Width × height pixels of 8-bit B, G, R, A, rows top to bottom, stride width × 4. Valid when
// both sides are at least 1 and the bytes match; the empty picture stands for none.
struct BgraPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;

  bool valid() const;
};

// The largest side a decoded picture may have (the level-file branch has no such limit).
constexpr int32_t kMaxPictureSide = 32768;

// `width` (64…4096, default 1024) and `format` ("jpeg", "jpg" or "png"; default JPEG). False with
// the refusal ("width is 64…4096 pixels.", "format is jpeg or png.").
bool pictureOptions(const Args& args, int32_t& width, bool& png, std::string& error);

// A level file (jxl, jpg, png) through the preview codec of its extension, any other file through
// the image decoder; 8-bit only. False with a short text (no final full stop).
bool decodePictureFile(const std::string& path, BgraPicture& picture, std::string& error);

// An 8-bit RGBA image already decoded (a cache level in memory) as a picture; false with a short
// text when it is not one.
bool pictureFromDecodedImage(const vxlib::imageio::Image& image, BgraPicture& picture, std::string& error);

// The picture scaled to the width (height in proportion, at least 1); never enlarged. Any failure
// gives a copy of the input.
BgraPicture shrinkPicture(const BgraPicture& picture, int32_t width);

// A complete PNG (alpha kept) or JPEG (quality 0.85, alpha dropped) file; empty with the text on failure.
std::string encodePicture(const BgraPicture& picture, bool png, std::string& error);

// RGBA rows (stride width × 4) as a picture with every alpha 255.
BgraPicture opaquePictureFromRgba(const std::vector<uint8_t>& rgba, int32_t width, int32_t height);

} // namespace pm::mcp
