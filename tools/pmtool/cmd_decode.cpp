// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool decode: decodes an image file through the image layer, prints what came out and can
// write the pixels as a PNG (8 or 16 bits a channel, straight alpha).
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/pixel_conversion.h"
#include "tools/pmtool/command.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kDecodeUsage =
    "usage: pmtool decode FILE [--max N] [--frame N] [--orient] [--thumbnail prefer|only]\n"
    "                          [--format rgba8|rgba16|rgba16f|rgba32f] [-o out.png]";

const char* formatName(vxlib::imageio::PixelFormat f) {
  switch (f) {
  case vxlib::imageio::PixelFormat::rgba8:
    return "rgba8";
  case vxlib::imageio::PixelFormat::rgba16:
    return "rgba16";
  case vxlib::imageio::PixelFormat::rgba16f:
    return "rgba16f";
  case vxlib::imageio::PixelFormat::rgba32f:
    return "rgba32f";
  }
  return "unknown";
}

// libpng reports failures by longjmp: this frame holds nothing with a destructor.
bool writeRows(FILE* file, int width, int height, bool sixteen, const uint8_t* pixels) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), sixteen ? 16 : 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (sixteen) png_set_swap(png); // our samples are little-endian
  const size_t row = static_cast<size_t>(width) * (sixteen ? 8 : 4);
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + row * y);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool writePng(const std::string& path, const vxlib::imageio::Image& image, std::string& error) {
  using vxlib::imageio::PixelFormat;
  const bool sixteen = image.format != PixelFormat::rgba8;
  std::vector<uint8_t> pixels;
  vxlib::imageio::straightAlphaCopy(vxlib::imageio::viewOf(image),
                                    sixteen ? PixelFormat::rgba16 : PixelFormat::rgba8, pixels);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot create " + path;
    return false;
  }
  const bool written = writeRows(file, image.width, image.height, sixteen, pixels.data());
  if (std::fclose(file) != 0 || !written) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

int decodeCommand(const pmtool::Args& args) {
  vxlib::imageio::DecodeOptions options;
  std::string input;
  std::string output;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--max" && hasValue) {
      options.maxPixelSize = std::atoi(args[++i].c_str());
    } else if (a == "--frame" && hasValue) {
      options.frameIndex = std::atoi(args[++i].c_str());
    } else if (a == "--orient") {
      options.applyOrientation = true;
    } else if (a == "--thumbnail" && hasValue) {
      const std::string& mode = args[++i];
      if (mode == "prefer") {
        options.thumbnail = vxlib::imageio::ThumbnailMode::preferEmbedded;
      } else if (mode == "only") {
        options.thumbnail = vxlib::imageio::ThumbnailMode::embeddedOnly;
      } else {
        return pmtool::usageError(kDecodeUsage);
      }
    } else if (a == "--format" && hasValue) {
      const std::string& f = args[++i];
      using vxlib::imageio::PixelFormat;
      if (f == "rgba8") {
        options.pixelFormat = PixelFormat::rgba8;
      } else if (f == "rgba16") {
        options.pixelFormat = PixelFormat::rgba16;
      } else if (f == "rgba16f") {
        options.pixelFormat = PixelFormat::rgba16f;
      } else if (f == "rgba32f") {
        options.pixelFormat = PixelFormat::rgba32f;
      } else {
        return pmtool::usageError(kDecodeUsage);
      }
    } else if (a == "-o" && hasValue) {
      output = args[++i];
    } else if (input.empty() && !a.empty() && a[0] != '-') {
      input = a;
    } else {
      return pmtool::usageError(kDecodeUsage);
    }
  }
  if (input.empty()) return pmtool::usageError(kDecodeUsage);
  vxlib::imageio::Image image;
  std::string error;
  if (!vxlib::imageio::decodeFile(input, options, image, &error)) {
    std::fprintf(stderr, "pmtool: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  std::printf(
      "%dx%d %s source %ux%u orientation %d reduced %d thumbnail %d alpha %d bits %u icc %zu colorspace %d\n",
      image.width, image.height, formatName(image.format), image.sourceWidth, image.sourceHeight,
      image.orientation, image.reduced ? 1 : 0, image.fromEmbeddedPreview ? 1 : 0, image.hasAlpha ? 1 : 0,
      image.bitsPerComponent, image.iccProfile.size(), static_cast<int>(image.colorSpace));
  if (!output.empty() && !writePng(output, image, error)) {
    std::fprintf(stderr, "pmtool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

} // namespace

PMTOOL_COMMAND("decode", "FILE [--max N] [--frame N] [--orient] [--thumbnail prefer|only] [-o out.png]",
               decodeCommand);
