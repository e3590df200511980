// SPDX-License-Identifier: GPL-3.0-or-later
// A RAW file's own rendering: the develop core's decode through the CPU develop at rest.
#include "develop/raw_rest_image.h"

#include "decode/colour_services.h"
#include "develop/adjust_values.h"
#include "develop/decoded_records.h"
#include "develop/develop_cpu_twin.h"
#include "develop/develop_effects.h"
#include "develop/dither_rows.h"
#include "develop/raw_decode.h"
#include "foundation/imageio/image_operations.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace pm::develop {

namespace raw_rest_image_detail {

// The decode at half size (half the sensor's sides) when it still covers the long edge asked
// for: a 24 MP file then costs a quarter of the full decode and develop. The file's recorded size
// decides at once; without one the half decode is tried first.
RasterRef decodedRaster(const std::string& path, int64_t longEdge, std::string& error) {
  const auto facts = pm::decode::colour::fileFacts(path);
  const bool halfCovers = !facts || std::max(facts->width, facts->height) / 2 >= longEdge;
  for (const bool half : {true, false}) {
    if (half && !halfCovers) continue;
    FennicImage* record = JWRawDecode(path, half);
    if (!record) continue;
    const int64_t longSide = std::max(record->width, record->height);
    if (half && longSide < longEdge) {
      JWRawImageRelease(record);
      continue;
    }
    RasterRef raster = JWImageFromFennicReleasing(record);
    JWRawImageRelease(record);
    if (!raster) error = "the decoded RAW picture could not be converted";
    return raster;
  }
  error = "no RAW engine decodes this file";
  return nullptr;
}

} // namespace raw_rest_image_detail

bool JWRawRestImage(const std::string& path, int64_t longEdge, int32_t mode, vxlib::imageio::Image& out,
                    std::string& error) {
  namespace rrd = raw_rest_image_detail;
  if (path.empty() || longEdge < 1 || longEdge > kRestImageMaxLongEdge) {
    error = "the rendering has no file or no usable long edge";
    return false;
  }
  RasterRef raster = rrd::decodedRaster(path, longEdge, error);
  if (!raster) return false;
  const int32_t width = raster->width(), height = raster->height();

  // Every setting at rest; children the develop does not bind read the opaque placeholder, and
  // the picture before noise reduction is only kept where the key would blend it back.
  DevelopShader bound = JWDevelopShaderFor(raster, JWAdjustValues{}, false);
  const DevelopEffectRef effect = developEffect();
  if (!bound || !effect) {
    error = "the develop could not be built";
    return false;
  }
  DevelopEffectBuilder builder = effect->makeBuilder();
  builder.inputs() = *bound;
  bound.reset();
  raster.reset();
  const auto childNames = developChildNames();
  for (size_t i = 0; i < childNames.size(); ++i) {
    if (childNames[i] == "srcRaw" || builder.inputs().child(DevelopChildSlot(i)).bound()) continue;
    DevelopChild placeholder;
    placeholder.image = developPlaceholderRaster();
    builder.setChild(childNames[i], placeholder);
  }

  vxlib::imageio::Image developed;
  developed.width = width;
  developed.height = height;
  developed.format = vxlib::imageio::PixelFormat::rgba8;
  developed.rowBytes = uint64_t(width) * 4;
  developed.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  developed.bitsPerComponent = 8;
  try {
    developed.pixels.resize(developed.rowBytes * uint64_t(height));
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the rendered picture";
    return false;
  }
  uint8_t* pixels = developed.pixels.data();
  const size_t rowBytes = size_t(developed.rowBytes);
  JWDrawDevelopShaderRows(builder.inputs(), width, height, [&](int32_t y, const uint16_t* row) {
    uint8_t* line = pixels + size_t(y) * rowBytes;
    const float* cells = ditherCellRow(size_t(y));
    const int32_t done = ditherRowVectors(row, width, cells, line);
    ditherRowScalar(row, size_t(done), size_t(width), cells, line);
  });
  builder = DevelopEffectBuilder();

  const int32_t longSide = std::max(width, height);
  vxlib::imageio::Image sized;
  if (longSide > longEdge) {
    auto ladder = vxlib::imageio::buildSizeLadder(developed, {int32_t(longEdge)}, false);
    if (ladder.empty()) {
      error = "the rendered picture could not be reduced";
      return false;
    }
    sized = std::move(ladder.front().second);
  } else {
    sized = std::move(developed);
  }
  const int32_t turn = mode >= 1 && mode <= 8 ? mode : 1;
  if (turn != 1) {
    vxlib::imageio::Image turned;
    if (!vxlib::imageio::applyOrientation(sized, turn, turned, &error)) return false;
    sized = std::move(turned);
  }
  sized.orientation = 1;
  out = std::move(sized);
  return true;
}

} // namespace pm::develop
