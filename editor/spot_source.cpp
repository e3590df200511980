// SPDX-License-Identifier: GPL-3.0-or-later
// The automatic spot source (see the header).
#include "editor/spot_source.h"

#include "develop/spot_frame_mapping.h"
#include "develop/spot_healing.h"
#include "editor/dust_spots.h"
#include "editor/mask_list_json.h"
#include "editor/spot_list_json.h"

#include <algorithm>
#include <cmath>

namespace pm::editor {

using pm::develop::JWFindSpotSource;
using pm::develop::JWSpotRGBView;
using pm::develop::makeSpotFrameMapping;
using pm::develop::spotMapPoint;

std::optional<std::string> autoSpotSource(const std::string& spotList, int64_t index, CGImageRef image,
                                          double x, double y, double width, double height) {
  std::vector<JWSpot> spots;
  readSpotList(spotList, spots);
  if (!image || image->width == 0 || image->height == 0 || index < 0 || uint64_t(index) >= spots.size())
    return std::nullopt;
  JWSpot& spot = spots[size_t(index)];
  if (spot.points.size() < 2) return std::nullopt;
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> bytes = imagePixelsRGBX(image, kSpotSourceSide, &w, &h);
  if (w <= 0 || h <= 0) return std::nullopt;
  std::vector<float> rgb(size_t(w) * size_t(h) * 3);
  for (size_t p = 0; p < size_t(w) * size_t(h); ++p)
    for (size_t c = 0; c < 3; ++c) rgb[p * 3 + c] = float(bytes[p * 4 + c]) / 255.0f;
  JWSpotRGBView view;
  view.floats = rgb.data();
  view.width = w;
  view.height = h;
  view.pixelStride = 3;
  view.stride = size_t(w) * 3;

  const auto mapping = makeSpotFrameMapping(
      w, h, narrowToFloat(std::min(x, x + width)), narrowToFloat(std::min(y, y + height)),
      narrowToFloat(std::max(x, x + width)), narrowToFloat(std::max(y, y + height)));
  double px = 0, py = 0;
  spotMapPoint(mapping.toPixels, spot.points[0], spot.points[1], &px, &py);
  const double radius = std::max(1.0, mapping.scale * spot.size);
  const auto candidates = JWFindSpotSource(view, float(px), float(py), float(radius));
  if (candidates.empty()) return std::nullopt;
  double sx = 0, sy = 0, tx = 0, ty = 0;
  spotMapPoint(mapping.toPhoto, px + double(candidates.front().first), py + double(candidates.front().second),
               &sx, &sy);
  spotMapPoint(mapping.toPhoto, px, py, &tx, &ty);
  spot.hasSource = true;
  spot.sourceX = sx - tx;
  spot.sourceY = sy - ty;
  return writeSpotList(spots);
}

} // namespace pm::editor
