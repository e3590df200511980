// SPDX-License-Identifier: GPL-3.0-or-later
// The automatic spot source (see the header).
#include "editor/spot_source.h"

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

namespace spot_source_detail {

// Pixel positions beyond this are far outside any picture; they are not narrowed to floats.
constexpr double kFarOutside = 1e9;

} // namespace spot_source_detail

SpotSourcePicture::SpotSourcePicture(CGImageRef image) {
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> bytes = imagePixelsRGBX(image, kSpotSourceSide, &w, &h);
  if (w <= 0 || h <= 0) return;
  const size_t pixels = size_t(w) * size_t(h);
  rgb_.resize(pixels * 3);
  for (size_t p = 0; p < pixels; ++p)
    for (size_t c = 0; c < 3; ++c) rgb_[p * 3 + c] = float(bytes[p * 4 + c]) / 255.0f;
  width_ = w;
  height_ = h;
}

JWSpotRGBView SpotSourcePicture::view() const {
  JWSpotRGBView view;
  view.floats = rgb_.data();
  view.width = width_;
  view.height = height_;
  view.pixelStride = 3;
  view.stride = size_t(width_) * 3;
  return view;
}

std::optional<std::array<double, 2>> bestSpotSourceOffset(const SpotSourcePicture& picture,
                                                          const pm::develop::SpotFrameMapping& mapping,
                                                          double x, double y, double size) {
  using spot_source_detail::kFarOutside;
  if (picture.empty()) return std::nullopt;
  double px = 0, py = 0;
  spotMapPoint(mapping.toPixels, x, y, &px, &py);
  const double radius = std::max(1.0, mapping.scale * size);
  if (!(std::fabs(px) < kFarOutside && std::fabs(py) < kFarOutside && radius < kFarOutside))
    return std::nullopt;
  const auto candidates = JWFindSpotSource(picture.view(), float(px), float(py), float(radius));
  if (candidates.empty()) return std::nullopt;
  double sx = 0, sy = 0, tx = 0, ty = 0;
  spotMapPoint(mapping.toPhoto, px + double(candidates.front().first), py + double(candidates.front().second),
               &sx, &sy);
  spotMapPoint(mapping.toPhoto, px, py, &tx, &ty);
  return std::array<double, 2>{sx - tx, sy - ty};
}

std::optional<std::string> autoSpotSource(const std::string& spotList, int64_t index, CGImageRef image,
                                          double x, double y, double width, double height) {
  std::vector<JWSpot> spots;
  readSpotList(spotList, spots);
  if (!image || image->width == 0 || image->height == 0 || index < 0 || uint64_t(index) >= spots.size())
    return std::nullopt;
  JWSpot& spot = spots[size_t(index)];
  if (spot.points.size() < 2) return std::nullopt;
  const SpotSourcePicture picture(image);
  if (picture.empty()) return std::nullopt;
  const auto mapping =
      makeSpotFrameMapping(picture.width(), picture.height(), narrowToFloat(std::min(x, x + width)),
                           narrowToFloat(std::min(y, y + height)), narrowToFloat(std::max(x, x + width)),
                           narrowToFloat(std::max(y, y + height)));
  const auto offset = bestSpotSourceOffset(picture, mapping, spot.points[0], spot.points[1], spot.size);
  if (!offset) return std::nullopt;
  spot.hasSource = true;
  spot.sourceX = (*offset)[0];
  spot.sourceY = (*offset)[1];
  return writeSpotList(spots);
}

} // namespace pm::editor
