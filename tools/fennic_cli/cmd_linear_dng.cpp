// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_cli linear-dng FILE OUT.dng [--half] [--copy-profile] [--software TEXT]: decodes FILE
// to upright linear sRGB and writes it as a LinearRaw DNG through fennic_linear_write_dng, with
// FILE as the source of its shot facts. Prints {"width":W,"height":H,"written":bool}.
#include "fennic_ffi/fennic_ffi.h"
#include "tools/fennic_cli/command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// XYZ to linear sRGB (D65): the colour matrix of pixels the decode already made sRGB.
constexpr double kXyzToSrgb[9] = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                                  0.0415560, 0.0556434,  -0.2040259, 1.0572252};

int linearDng(const fennic_cli::Args& args) {
  std::string file, out, software;
  bool half = false, copyProfile = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--half")
      half = true;
    else if (a == "--copy-profile")
      copyProfile = true;
    else if (a == "--software" && i + 1 < args.size())
      software = args[++i];
    else if (file.empty())
      file = a;
    else if (out.empty())
      out = a;
    else
      return fennic_cli::usageError("linear-dng: unexpected argument " + a);
  }
  if (file.empty() || out.empty()) return fennic_cli::usageError("linear-dng needs FILE and OUT.dng");
  FennicImage* image = fennic_decode_path(file.c_str(), half ? 1 : 0);
  if (image == nullptr) {
    std::printf("{\"written\":false}\n");
    return 1;
  }
  const size_t n = size_t(image->width) * size_t(image->height) * 3;
  std::vector<uint16_t> pixels(n);
  for (size_t i = 0; i < n; ++i) {
    const float v = image->pixels[i];
    pixels[i] = std::isfinite(v) ? uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)) : 0;
  }
  FennicLinearDngParams p{};
  p.out_path = out.c_str();
  p.source_path = file.c_str();
  p.pixels = pixels.data();
  p.width = uint32_t(image->width);
  p.height = uint32_t(image->height);
  p.orientation = 1; // decoded pixels are already upright
  p.copy_profile = copyProfile ? 1 : 0;
  p.matrix_count = 1;
  p.illuminant[0] = 21;
  std::copy(kXyzToSrgb, kXyzToSrgb + 9, p.matrix[0]);
  p.has_as_shot_neutral = 1;
  p.as_shot_neutral[0] = p.as_shot_neutral[1] = p.as_shot_neutral[2] = 1.0;
  p.make = image->make;
  p.model = image->model;
  p.software = software.empty() ? nullptr : software.c_str();
  const int32_t rc = fennic_linear_write_dng(&p);
  std::printf("{\"width\":%d,\"height\":%d,\"written\":%s}\n", image->width, image->height,
              rc == 0 ? "true" : "false");
  fennic_free_image(image);
  return rc == 0 ? 0 : 1;
}

} // namespace

FENNIC_CLI_COMMAND(
    "linear-dng",
    "FILE OUT.dng [--half] [--copy-profile] [--software TEXT]  -- decoded picture as a linear DNG",
    linearDng);
