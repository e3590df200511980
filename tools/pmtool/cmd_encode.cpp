// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool encode: decodes an image file and encodes it again as JPEG, PNG, TIFF or HEIC.
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_encoder.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kEncodeUsage = "usage: pmtool encode FILE -f jpeg|png|tiff|heic [--quality Q] [--dpi D]\n"
                               "                          [--tiff-compression lzw|zip|none] [--pixels "
                               "rgba8|rgba16|rgba16f|rgba32f] -o OUT";

bool parseFormat(const std::string& s, vxlib::imageio::EncodeFormat& f) {
  using vxlib::imageio::EncodeFormat;
  if (s == "jpeg" || s == "jpg")
    f = EncodeFormat::jpeg;
  else if (s == "png")
    f = EncodeFormat::png;
  else if (s == "tiff" || s == "tif")
    f = EncodeFormat::tiff;
  else if (s == "heic")
    f = EncodeFormat::heic;
  else
    return false;
  return true;
}

bool parsePixels(const std::string& s, vxlib::imageio::PixelFormat& f) {
  using vxlib::imageio::PixelFormat;
  if (s == "rgba8")
    f = PixelFormat::rgba8;
  else if (s == "rgba16")
    f = PixelFormat::rgba16;
  else if (s == "rgba16f")
    f = PixelFormat::rgba16f;
  else if (s == "rgba32f")
    f = PixelFormat::rgba32f;
  else
    return false;
  return true;
}

bool parseNumber(const std::string& s, double& value) {
  char* end = nullptr;
  value = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == '\0';
}

int encodeCommand(const pmtool::Args& args) {
  vxlib::imageio::EncodeOptions options;
  vxlib::imageio::DecodeOptions decodeOptions;
  std::string input, output;
  bool haveFormat = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "-f" && hasValue) {
      if (!parseFormat(args[++i], options.format)) return pmtool::usageError(kEncodeUsage);
      haveFormat = true;
    } else if (a == "--quality" && hasValue) {
      if (!parseNumber(args[++i], options.quality)) return pmtool::usageError(kEncodeUsage);
      if (options.quality > 1) options.quality /= 100; // "--quality 90" means 0.9
    } else if (a == "--dpi" && hasValue) {
      if (!parseNumber(args[++i], options.dpi)) return pmtool::usageError(kEncodeUsage);
    } else if (a == "--tiff-compression" && hasValue) {
      const std::string& c = args[++i];
      if (c == "lzw")
        options.tiffCompression = 1;
      else if (c == "zip")
        options.tiffCompression = 2;
      else if (c == "none")
        options.tiffCompression = 0;
      else
        return pmtool::usageError(kEncodeUsage);
    } else if (a == "--pixels" && hasValue) {
      if (!parsePixels(args[++i], decodeOptions.pixelFormat)) return pmtool::usageError(kEncodeUsage);
    } else if (a == "-o" && hasValue) {
      output = args[++i];
    } else if (input.empty() && !a.empty() && a[0] != '-') {
      input = a;
    } else {
      return pmtool::usageError(kEncodeUsage);
    }
  }
  if (input.empty() || output.empty() || !haveFormat) return pmtool::usageError(kEncodeUsage);

  vxlib::imageio::Image image;
  std::string error;
  if (!vxlib::imageio::decodeFile(input, decodeOptions, image, &error)) {
    std::fprintf(stderr, "pmtool: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  const vxlib::imageio::PixelView view = vxlib::imageio::viewOf(image);
  options.iccProfile = image.iccProfile;
  options.orientation = image.orientation;
  if (!vxlib::imageio::encodeToFile(output, view, options, &error)) {
    std::fprintf(stderr, "pmtool: %s: %s\n", output.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

} // namespace

PMTOOL_COMMAND("encode",
               "FILE -f jpeg|png|tiff|heic [--quality Q] [--dpi D] [--tiff-compression lzw|zip|none] -o OUT",
               encodeCommand);
