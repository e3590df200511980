// SPDX-License-Identifier: GPL-3.0-or-later
// HDR gain maps of HEIF photos: the "hdrgainmap" auxiliary image, its XMP block and the primary
// image's EXIF, found through libheif. The parameters are left for the caller to interpret.
//
// Every call may run on any thread and in parallel: each has its own file descriptor and libheif
// context. Failures are results (false and a short sentence); nothing throws.
#pragma once

#include "foundation/imageio/image.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pm::heif {

struct Api;

// What the reader found, owned by the caller. Not to be used after a failed call.
struct GainMap {
  // The gain map's pixels: rgba8, every alpha 255, rowBytes width * 4, hasAlpha false,
  // orientation 1, bitsPerComponent 8, every other field at its default. Empty after a
  // header-only read.
  vxlib::imageio::Image image;
  std::string auxiliaryType; // the auxiliary-image type as libheif reports it
  std::string xmp;           // the gain map's first "mime" block holding "HDRGainMap"; may be empty
  std::vector<uint8_t> exif; // the primary image's Exif from its TIFF header on; may be empty
};

// Reads a whole HEIF file (16 bytes to 512 MiB) and hands it to decodeGainMap. A longest-side
// limit of 0 or less keeps the gain map's own size; a header-only read fills everything but the
// image and needs no HEVC decoder. `error` (may be null) receives the failure sentence.
bool readGainMap(const std::string& path, int longestSideLimit, bool headerOnly, GainMap& gainMap,
                 std::string* error);

// The same over HEIF bytes already in memory (not copied; they must outlive the call).
bool decodeGainMap(const uint8_t* bytes, size_t size, int longestSideLimit, bool headerOnly, GainMap& gainMap,
                   std::string* error);

// decodeGainMap over a given binding table. Tests pass an altered copy of api() to stand for a
// library without the auxiliary-image calls or without an HEVC decoder.
bool decodeGainMapWith(const Api& binding, const uint8_t* bytes, size_t size, int longestSideLimit,
                       bool headerOnly, GainMap& gainMap, std::string* error);

// Fault injection for tests: called before each read() of readGainMap with the slice's file
// offset and length. Returns 0 to let the read run, an errno value to make it fail with that
// error (EINTR is retried like a real interruption), or kGainMapReadNothing to make it read
// nothing. Process-wide; null removes the hook.
constexpr int kGainMapReadNothing = -1;
using GainMapReadFaultHook = int (*)(uint64_t offset, size_t length);
void setGainMapReadFaultHook(GainMapReadFaultHook hook);

} // namespace pm::heif
