// SPDX-License-Identifier: GPL-3.0-or-later
// Spot list edits (see the header).
#include "editor/spot_list_edits.h"

#include "develop/spot_frame_mapping.h"
#include "editor/dust_spots.h"
#include "editor/mask_list_json.h"
#include "editor/spot_source.h"
#include "foundation/dispatch.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace pm::editor {

using pm::develop::makeSpotFrameMapping;

namespace spot_list_edits_detail {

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

std::vector<JWSpot> dustHealingSpots(const std::vector<std::vector<double>>& detections, double feather,
                                     CGImageRef image, double x, double y, double width, double height) {
  const SpotSourcePicture picture(image);
  if (picture.empty()) return {};

  const double x0 = std::min(x, x + width), y0 = std::min(y, y + height);
  const double rw = std::fabs(width), rh = std::fabs(height);
  const auto mapping =
      makeSpotFrameMapping(picture.width(), picture.height(), narrowToFloat(x0), narrowToFloat(y0),
                           narrowToFloat(x0 + rw), narrowToFloat(y0 + rh));
  // The radius of a detection is measured against the analysed image's longer side; the spot's
  // against the photo's.
  const double W = double(image->width), H = image->height <= 1 ? 1.0 : double(image->height);
  const double A = W / H * rh / std::max(rw, 0.000001);
  const double M = A >= 1 ? rh / A : rh;
  const double L = rw * std::min(A, 1.0);
  const double scale = std::max(M, L);

  std::vector<JWSpot> added;
  for (const std::vector<double>& d : detections) {
    if (d.size() < 3) continue;
    JWSpot spot;
    spot.mode = 1;
    spot.points = {x0 + rw * d[0], y0 + rh * d[1]};
    spot.size = clampFiniteDouble(scale * d[2], 0.001, 0.25);
    spot.feather = clampFiniteDouble(feather, 0, 100);
    spot.opacity = 100;
    added.push_back(std::move(spot));
  }
  // Each source search only reads the picture: the spots are searched side by side.
  vxdispatch::dispatch_apply(added.size(), vxdispatch::dispatch_get_global_queue(), [&](size_t i) {
    JWSpot& spot = added[i];
    if (const auto offset =
            bestSpotSourceOffset(picture, mapping, spot.points[0], spot.points[1], spot.size)) {
      spot.hasSource = true;
      spot.sourceX = (*offset)[0];
      spot.sourceY = (*offset)[1];
    }
  });
  return added;
}

std::optional<std::string> appendSpots(const std::string& spotList, const std::vector<JWSpot>& added) {
  std::vector<JWSpot> spots;
  // A stored list that does not read is never replaced by one holding only the new spots.
  if (!readSpotList(spotList, spots) && !spotList.empty()) return std::nullopt;
  if (added.empty()) return std::nullopt;
  spots.insert(spots.end(), added.begin(), added.end());
  return spotListText(spots);
}

std::optional<std::string> addDustSpots(const std::string& spotList,
                                        const std::vector<std::vector<double>>& detections, double feather,
                                        CGImageRef image, double x, double y, double width, double height) {
  std::vector<JWSpot> spots;
  if (!readSpotList(spotList, spots) && !spotList.empty()) return std::nullopt;
  return appendSpots(spotList, dustHealingSpots(detections, feather, image, x, y, width, height));
}

std::optional<std::string> editSpotParameters(const std::string& spotList, int64_t index,
                                              const std::map<std::string, double>& parameters) {
  std::vector<JWSpot> spots;
  readSpotList(spotList, spots);
  if (index < 0 || uint64_t(index) >= spots.size()) return std::nullopt;
  const std::string before = spotListText(spots);
  JWSpot& spot = spots[size_t(index)];
  for (const auto& [name, value] : parameters) {
    if (name == "mode") {
      spot.mode = std::min(std::max(spot_list_edits_detail::modeNumber(value), 0), 2);
    } else if (name == "size") {
      spot.size = clampFiniteDouble(value, 0.001, 0.25);
    } else if (name == "feather") {
      spot.feather = clampFiniteDouble(value, 0, 100);
    } else if (name == "opacity") {
      spot.opacity = clampFiniteDouble(value, 0, 100);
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
