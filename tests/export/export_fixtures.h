// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures of the photo export tests: pictures made in memory or by ImageMagick and exiftool,
// written files read back through the standard tools, and the golden comparison of two pictures.
#pragma once

#include "export/convert_file.h"
#include "export/export_files.h"
#include "export/export_formats.h"
#include "export/source_rendering.h"
#include "foundation/imageio/image.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/json.h"
#include "foundation/path.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace pm::exportsvc::testing {

// Runs a tool and expects it to succeed; its output.
inline std::string tool(const std::vector<std::string>& argv) {
  std::string out;
  const int status = pm::test::run(argv, &out);
  EXPECT_EQ(status, 0) << argv[0] << ": " << out;
  return out;
}

inline bool haveTools(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (!pm::test::haveProgram(name)) return false;
  return true;
}

// The format table's row of an id.
inline ExportFormatRow rowOf(FormatId id) {
  for (const ExportFormatRow& r : photoFormats())
    if (formatIdOf(r) == id) return r;
  return vectorFormats().front();
}

inline ConvertSettings settingsFor(FormatId id, double quality = 0.85, int32_t colorSpace = 0,
                                   bool keepMetadata = true) {
  ConvertSettings s;
  s.format = rowOf(id);
  s.quality = quality;
  s.colorSpace = colorSpace;
  s.keepMetadata = keepMetadata;
  return s;
}

// A smooth opaque 8-bit picture: red across, green down, blue fixed.
inline vxlib::imageio::Image gradient(int32_t width, int32_t height) {
  vxlib::imageio::Image image;
  image.width = width;
  image.height = height;
  image.rowBytes = uint64_t(width) * 4;
  image.pixels.resize(size_t(image.rowBytes) * size_t(height));
  image.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = image.pixels.data() + size_t(y) * image.rowBytes + size_t(x) * 4;
      p[0] = uint8_t(x * 255 / std::max(1, width - 1));
      p[1] = uint8_t(y * 255 / std::max(1, height - 1));
      p[2] = 96;
      p[3] = 255;
    }
  return image;
}

// The file's pixels as 8-bit RGBA through our decoders; formats they do not read go through the
// standard tools into a PNG first.
inline vxlib::imageio::Image readBack(const std::string& path) {
  std::string readable = path;
  const std::string ext = pm::path::lowercaseExtension(path);
  const std::string png = path + ".readback.png";
  if (ext == "avif") {
    tool({"avifdec", path, png});
    readable = png;
  } else if (ext == "jp2") {
    tool({"opj_decompress", "-quiet", "-i", path, "-o", png});
    readable = png;
  } else if (ext == "heic") {
    tool({"heif-convert", path, png});
    readable = png;
  } else if (ext == "tga" || ext == "psd") {
    tool({"convert", path + (ext == "psd" ? "[0]" : ""), "-depth", "8", png});
    readable = png;
  }
  vxlib::imageio::DecodeOptions options;
  vxlib::imageio::Image image;
  std::string error;
  EXPECT_TRUE(vxlib::imageio::decodeFile(readable, options, image, &error)) << path << ": " << error;
  return image;
}

// How far two 8-bit pictures of one size lie apart.
struct Difference {
  bool sameSize = false;
  double fractionWithin3 = 0; // pixels whose channels all differ by at most 3
  int maxDifference = 0;      // the largest channel difference
};

inline Difference differenceOf(const vxlib::imageio::Image& a, const vxlib::imageio::Image& b) {
  Difference d;
  if (a.width != b.width || a.height != b.height || a.width < 1 || a.height < 1) return d;
  d.sameSize = true;
  uint64_t within = 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x) {
      const uint8_t* p = a.pixels.data() + size_t(y) * a.rowBytes + size_t(x) * 4;
      const uint8_t* q = b.pixels.data() + size_t(y) * b.rowBytes + size_t(x) * 4;
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(p[c]) - int(q[c])));
      d.maxDifference = std::max(d.maxDifference, worst);
      within += worst <= 3 ? 1 : 0;
    }
  d.fractionWithin3 = double(within) / (double(a.width) * double(a.height));
  return d;
}

// The project's golden tolerance: at most 3/255 on 99.5 % of the pixels and 32 anywhere.
inline ::testing::AssertionResult withinGoldenTolerance(const vxlib::imageio::Image& a,
                                                        const vxlib::imageio::Image& b) {
  const Difference d = differenceOf(a, b);
  if (!d.sameSize)
    return ::testing::AssertionFailure()
           << "sizes differ: " << a.width << "x" << a.height << " and " << b.width << "x" << b.height;
  if (d.fractionWithin3 < 0.995 || d.maxDifference > 32)
    return ::testing::AssertionFailure()
           << d.fractionWithin3 * 100 << " % within 3, at most " << d.maxDifference;
  return ::testing::AssertionSuccess();
}

// The tags exiftool reads from a file, numbers as numbers (-n), as one JSON object.
inline vxjson::JsonValue exifOf(const std::string& path, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv{"exiftool", "-j", "-n", "-G0"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(path);
  std::string out;
  pm::test::run(argv, &out);
  vxjson::JsonValue parsed;
  if (!vxjson::parse(out, &parsed) || parsed.kind != vxjson::JsonValue::Kind::Array ||
      parsed.elements.empty())
    return vxjson::JsonValue();
  return parsed.elements.front();
}

// A member of exiftool's object as text ("" when absent): numbers in their shortest form.
inline std::string tagText(const vxjson::JsonValue& tags, const std::string& name) {
  using Kind = vxjson::JsonValue::Kind;
  const vxjson::JsonValue* value = tags.find(name);
  if (!value) return "";
  if (value->kind == Kind::String) return value->string;
  if (value->kind == Kind::Number) return vxjson::formatNumber(value->number);
  if (value->kind == Kind::Array) {
    std::string joined;
    for (const vxjson::JsonValue& item : value->elements)
      joined += (joined.empty() ? "" : ", ") +
                (item.kind == Kind::String ? item.string : vxjson::formatNumber(item.number));
    return joined;
  }
  return "?";
}

// Converts source into a fresh free name in folder; the written path, or "" with the error.
inline std::string convertInto(const std::string& source, const std::string& folder,
                               const ConvertSettings& settings, std::string* error = nullptr,
                               std::vector<std::string>* notes = nullptr) {
  std::string why;
  const auto destination = writeUnderFreeName(
      folder, pm::path::stem(source), settings.format.extension, " ", source, false,
      [&](const std::string& part, std::string* reason) {
        return convertFile(source, part, ExportKind::photo, &settings, false, reason, notes);
      },
      &why);
  if (!destination) {
    if (error) *error = why;
    return "";
  }
  return *destination;
}

} // namespace pm::exportsvc::testing
