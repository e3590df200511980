// SPDX-License-Identifier: GPL-3.0-or-later
// The checks one fuzz input goes through, shared by the libFuzzer target and the fixed-seed
// mutation test of the SVG rasteriser: the bytes are written to a file (the rasteriser reads
// files), rasterised small, and either refused with one of its texts or delivered as a consistent
// premultiplied rgba8 image no larger than asked.
#pragma once

#include "decode/document_pages.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace pm::decode::fuzz {

// Small, so each mutant renders quickly under the sanitizers.
inline constexpr int32_t kSvgFuzzPx = 48;

inline void requireSvg(bool condition) {
  if (!condition) std::abort();
}

// A file of this process in its temporary folder, rewritten for every input.
inline const std::string& svgFuzzPath() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/svg_raster_fuzz." +
           std::to_string(::getpid()) + ".svg";
  }();
  return path;
}

inline void checkSvgInput(std::string_view bytes) {
  const std::string& path = svgFuzzPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  requireSvg(f != nullptr);
  requireSvg(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() || bytes.empty());
  std::fclose(f);

  vxlib::imageio::Image image;
  std::string error;
  if (!pm::decode::rasterizeSvg(path, kSvgFuzzPx, image, &error)) {
    requireSvg(error == "the SVG file cannot be read" ||
               error == "the file is not an SVG document librsvg can parse" ||
               error == "the raster surface for the SVG could not be created" ||
               error.rfind("the SVG could not be rendered", 0) == 0);
    requireSvg(image.width == 0 && image.pixels.empty());
    return;
  }
  requireSvg(image.width >= 1 && image.width <= kSvgFuzzPx);
  requireSvg(image.height >= 1 && image.height <= kSvgFuzzPx);
  requireSvg(image.width == kSvgFuzzPx || image.height == kSvgFuzzPx);
  requireSvg(image.format == vxlib::imageio::PixelFormat::rgba8);
  requireSvg(image.rowBytes == uint64_t(image.width) * 4);
  requireSvg(image.pixels.size() == image.rowBytes * uint64_t(image.height));
  requireSvg(image.hasAlpha && image.premultiplied && image.orientation == 1);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    const uint8_t a = image.pixels[i + 3];
    requireSvg(image.pixels[i] <= a && image.pixels[i + 1] <= a && image.pixels[i + 2] <= a);
  }
}

} // namespace pm::decode::fuzz
