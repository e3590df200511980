// SPDX-License-Identifier: GPL-3.0-or-later
// Spot list edits (see the header).
#include "editor/spot_list_edits.h"

#include "develop/spot_frame_mapping.h"
#include "develop/spot_healing.h"
#include "editor/dust_spots.h"
#include "editor/mask_list_json.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace pm::editor {

using pm::develop::JWFindSpotSource;
using pm::develop::JWSpotRGBView;
using pm::develop::makeSpotFrameMapping;
using pm::develop::spotMapPoint;

namespace spot_list_edits_detail {

double clampDouble(double v, double low, double high) {
  if (!std::isfinite(v)) return low > 0 ? low : (high < 0 ? high : 0.0);
  return std::min(std::max(v, low), high);
}

// Truncated toward zero; a value that does not fit 32 bits, or is not a number, is the smallest.
int32_t modeNumber(double v) {
  if (!(v > double(INT32_MIN) - 1.0 && v < double(INT32_MAX) + 1.0)) return INT32_MIN;
  return int32_t(v);
}

} // namespace spot_list_edits_detail

std::string spotListText(const std::vector<JWSpot>& spots) {
  std::string text = writeSpotList(spots);
  return text.empty() ? std::string("[]") : text;
}

std::optional<std::string> addDustSpots(const std::string& spotList,
                                        const std::vector<std::vector<double>>& detections, double feather,
                                        CGImageRef image, double x, double y, double width, double height) {
  using spot_list_edits_detail::clampDouble;
  std::vector<JWSpot> spots;
  // A stored list that does not read is never replaced by one holding only the new spots.
  if (!readSpotList(spotList, spots) && !spotList.empty()) return std::nullopt;
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> bytes = imagePixelsRGBX(image, kDustSourceSide, &w, &h);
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

  const double x0 = std::min(x, x + width), y0 = std::min(y, y + height);
  const double rw = std::fabs(width), rh = std::fabs(height);
  const auto mapping = makeSpotFrameMapping(w, h, narrowToFloat(x0), narrowToFloat(y0),
                                            narrowToFloat(x0 + rw), narrowToFloat(y0 + rh));
  // The radius of a detection is measured against the analysed image's longer side; the spot's
  // against the photo's.
  const double W = double(image->width), H = image->height <= 1 ? 1.0 : double(image->height);
  const double A = W / H * rh / std::max(rw, 0.000001);
  const double M = A >= 1 ? rh / A : rh;
  const double L = rw * std::min(A, 1.0);
  const double scale = std::max(M, L);

  const size_t before = spots.size();
  for (const std::vector<double>& d : detections) {
    if (d.size() < 3) continue;
    JWSpot spot;
    spot.mode = 1;
    spot.points = {x0 + rw * d[0], y0 + rh * d[1]};
    spot.size = clampDouble(scale * d[2], 0.001, 0.25);
    spot.feather = clampDouble(feather, 0, 100);
    spot.opacity = 100;
    double px = 0, py = 0;
    spotMapPoint(mapping.toPixels, spot.points[0], spot.points[1], &px, &py);
    const double radius = std::max(spot.size * mapping.scale, 1.0);
    if (std::isfinite(px) && std::isfinite(py) && std::fabs(px) < 1e9 && std::fabs(py) < 1e9) {
      const auto candidates = JWFindSpotSource(view, float(px), float(py), float(radius));
      if (!candidates.empty()) {
        double sx = 0, sy = 0, tx = 0, ty = 0;
        spotMapPoint(mapping.toPhoto, px + double(candidates.front().first),
                     py + double(candidates.front().second), &sx, &sy);
        spotMapPoint(mapping.toPhoto, px, py, &tx, &ty);
        spot.hasSource = true;
        spot.sourceX = sx - tx;
        spot.sourceY = sy - ty;
      }
    }
    spots.push_back(std::move(spot));
  }
  if (spots.size() == before) return std::nullopt;
  return spotListText(spots);
}

std::optional<std::string> editSpotParameters(const std::string& spotList, int64_t index,
                                              const std::map<std::string, double>& parameters) {
  using spot_list_edits_detail::clampDouble;
  std::vector<JWSpot> spots;
  readSpotList(spotList, spots);
  if (index < 0 || uint64_t(index) >= spots.size()) return std::nullopt;
  const std::string before = spotListText(spots);
  JWSpot& spot = spots[size_t(index)];
  for (const auto& [name, value] : parameters) {
    if (name == "mode") {
      spot.mode = std::min(std::max(spot_list_edits_detail::modeNumber(value), 0), 2);
    } else if (name == "size") {
      spot.size = clampDouble(value, 0.001, 0.25);
    } else if (name == "feather") {
      spot.feather = clampDouble(value, 0, 100);
    } else if (name == "opacity") {
      spot.opacity = clampDouble(value, 0, 100);
    }
  }
  std::string after = spotListText(spots);
  if (after == before) return std::nullopt;
  return after;
}

std::optional<std::vector<uint8_t>> spotVisualizationImage(const uint8_t* pixels, size_t byteCount,
                                                           int32_t width, int32_t height, int32_t threshold,
                                                           double referenceLength) {
  if (width <= 0 || height <= 0 || !pixels || byteCount / 4 / size_t(width) < size_t(height))
    return std::nullopt;
  std::vector<uint8_t> copy(pixels, pixels + byteCount);
  renderSpotVisualization(copy.data(), width, height, threshold, referenceLength);
  return copy;
}

} // namespace pm::editor
