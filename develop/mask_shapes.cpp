// SPDX-License-Identifier: GPL-3.0-or-later
// The brush, lightness-range and polygon evaluators of masks (declared in mask_records.h): pure
// functions of their inputs that write only their own band and scratch, so bands run at once.
#include "develop/mask_records.h"

#include "develop/mask_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pm::develop {

namespace mask_shapes_detail {

inline float clampf(float v, float lo, float hi) {
  return std::min(std::max(v, lo), hi);
}

inline float smooth(float s) {
  s = clampf(s, 0.0f, 1.0f);
  return s * s * (3.0f - 2.0f * s);
}

inline float horizontalScale(float aspect) {
  return std::min(aspect, 1.0f);
}
inline float verticalScale(float aspect) {
  return aspect >= 1.0f ? 1.0f / aspect : 1.0f;
}

// The columns [c0, c1) whose sample points can lie within [u0, u1] of the picture (one pixel of
// margin either way), clipped to the raster.
inline void columnsCovering(float u0, float u1, float left, float right, int32_t width, int32_t& c0,
                            int32_t& c1) {
  const float span = right - left;
  if (!(span > 0)) {
    c0 = 0;
    c1 = width;
    return;
  }
  const double a = double(u0 - left) / span * width - 0.5, b = double(u1 - left) / span * width - 0.5;
  if (std::isnan(a) || std::isnan(b)) { // a NaN point reaches no column (and must not be cast)
    c0 = c1 = 0;
    return;
  }
  c0 = int32_t(std::clamp(std::floor(a) - 1.0, 0.0, double(width)));
  c1 = int32_t(std::clamp(std::ceil(b) + 2.0, 0.0, double(width)));
}

inline JWMaskSegment segmentOf(float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  const float len2 = dx * dx + dy * dy;
  if (len2 > 1e-12f) return {ax, ay, dx, dy, dx, dy, len2};
  return {ax, ay, dx, dy, 0.0f, 0.0f, 1.0f};
}

// Lowers near2[c] over the columns [c0, c1) of a row of `width` to their squared distances to the
// segment; the last vector may go on past c1 (within the row): returns the end of what it did.
inline int32_t nearestSquared(const JWMaskSegment& s, const JWMaskRowPoints& row, int32_t c0, int32_t c1,
                              int32_t width, float* near2) {
  const int32_t done = maskNearestSquaredVectors(s, row, c0, c1, width, near2);
  maskNearestSquaredScalar(s, row, done, c1, near2);
  return std::max(done, c1);
}

// A float form of columnsCovering for the bounds of one row: the same margins, so it may give a
// column more than needed, never fewer.
inline void rowColumnsCovering(float u0, float u1, float left, float perUnit, int32_t width, int32_t& c0,
                               int32_t& c1) {
  const float a = (u0 - left) * perUnit - 0.5f, b = (u1 - left) * perUnit - 0.5f;
  if (!(perUnit > 0.0f && a == a && b == b)) { // an empty or NaN window: the whole row
    c0 = 0;
    c1 = width;
    return;
  }
  c0 = int32_t(std::clamp(std::floor(a) - 2.0f, 0.0f, float(width)));
  c1 = int32_t(std::clamp(std::ceil(b) + 3.0f, 0.0f, float(width)));
}

// The source pixel of raster pixel (column c, row r) as the colour range samples it.
inline const float* sourcePixel(const JWMaskPixelSource& s, int32_t width, int32_t height, int32_t c,
                                int32_t r) {
  const int32_t sc = std::clamp(int32_t((float(c) + 0.5f) / float(width) * float(s.width)), 0, s.width - 1);
  const int32_t sr =
      std::clamp(int32_t(float(s.height) * (float(r) + 0.5f) / float(height)), 0, s.height - 1);
  return s.lab.data() + (size_t(sr) * size_t(s.width) + size_t(sc)) * 3;
}

inline bool usableSource(const JWMaskPixelSource* s) {
  return s && s->width > 0 && s->height > 0 && s->lab.size() >= size_t(s->width) * size_t(s->height) * 3;
}

} // namespace mask_shapes_detail

namespace shp = mask_shapes_detail;

void JWMaskBrushRows(const JWMaskComponent& component, const JWMaskGeometry& geometry, int32_t row0,
                     int32_t row1, float* band, std::vector<float>& scratch) {
  const int32_t W = geometry.width, H = geometry.height;
  if (!band || W <= 0 || row1 <= row0) return;
  const size_t count = size_t(row1 - row0) * size_t(W);
  std::fill(band, band + count, 0.0f);
  if (H <= 0) return;
  // The scratch band holds each pixel's squared distance to the stroke being laid (the nearest of
  // its segments); a pixel no segment reaches keeps infinity.
  constexpr float kFar = std::numeric_limits<float>::infinity();
  scratch.assign(count, kFar);
  const float ax = shp::horizontalScale(geometry.aspect), ay = shp::verticalScale(geometry.aspect);
  const float L = geometry.left, T = geometry.top, R = geometry.right, B = geometry.bottom;
  auto pixelV = [&](int32_t r) { return (float(r) + 0.5f) / float(H) * (B - T) + T; };
  const float perUnit = float(W) / (R - L);
  for (const JWMaskStroke& stroke : component.strokes) {
    const size_t n = stroke.points.size() / 2;
    if (n == 0) continue;
    const float radius = std::max(stroke.radius, 0.00001f);
    const float inner = (1.0f - shp::clampf(stroke.feather / 100.0f, 0.0f, 1.0f)) * radius;
    const float flow = shp::clampf(stroke.flow / 100.0f, 0.01f, 1.0f);
    const float radius2 = radius * radius, inner2 = inner * inner;
    int32_t boxC0 = W, boxC1 = 0, boxR0 = row1, boxR1 = row0;
    const size_t segments = n == 1 ? 1 : n - 1;
    for (size_t k = 0; k < segments; ++k) {
      const size_t k1 = n == 1 ? k : k + 1;
      const float x0 = stroke.points[2 * k], y0 = stroke.points[2 * k + 1];
      const float x1 = stroke.points[2 * k1], y1 = stroke.points[2 * k1 + 1];
      // Segment ends in long-side units.
      const float sx0 = x0 * ax, sy0 = y0 * ay, sx1 = x1 * ax, sy1 = y1 * ay;
      int32_t c0, c1, r0, r1;
      shp::columnsCovering(std::min(x0, x1) - radius / ax, std::max(x0, x1) + radius / ax, L, R, W, c0, c1);
      shp::columnsCovering(std::min(y0, y1) - radius / ay, std::max(y0, y1) + radius / ay, T, B, H, r0, r1);
      r0 = std::max(r0, row0);
      r1 = std::min(r1, row1);
      if (c0 >= c1 || r0 >= r1) continue;
      boxC0 = std::min(boxC0, c0);
      boxC1 = std::max(boxC1, c1);
      boxR0 = std::min(boxR0, r0);
      boxR1 = std::max(boxR1, r1);
      const JWMaskSegment s = shp::segmentOf(sx0, sy0, sx1, sy1);
      const float yLow = std::min(y0, y1), yHigh = std::max(y0, y1);
      const float xLow = std::min(x0, x1), xHigh = std::max(x0, x1);
      for (int32_t r = r0; r < r1; ++r) {
        const float v = pixelV(r);
        // A point within the radius of the segment lies within sqrt(radius² − dy²) of the
        // segment's columns, dy being the row's distance from the segment's rows.
        const float dy = (v < yLow ? yLow - v : v > yHigh ? v - yHigh : 0.0f) * ay;
        const float reach2 = radius2 - dy * dy;
        if (!(reach2 > 0.0f)) continue;
        const float reach = std::sqrt(reach2) / ax;
        int32_t rc0, rc1;
        shp::rowColumnsCovering(xLow - reach, xHigh + reach, L, perUnit, W, rc0, rc1);
        rc0 = std::max(rc0, c0);
        rc1 = std::min(rc1, c1);
        if (rc0 >= rc1) continue;
        rc1 = shp::nearestSquared(s, {v * ay, L, R - L, float(W), ax}, rc0, rc1, W,
                                  scratch.data() + size_t(r - row0) * size_t(W));
        boxC1 = std::max(boxC1, rc1);
      }
    }
    // The stroke's coverage falls with the distance to its nearest segment; laid by its flow. A
    // pixel the stroke misses takes a flow of 0, which leaves its value as it is; the loops carry
    // no branch, so the compiler vectorises them.
    const float ramp = radius - inner;
    for (int32_t r = boxR0; r < boxR1; ++r) {
      float* near2 = scratch.data() + size_t(r - row0) * size_t(W);
      float* value = band + size_t(r - row0) * size_t(W);
      for (int32_t c = boxC0; c < boxC1; ++c) {
        const float d2 = near2[c];
        near2[c] = kFar; // ready for the next stroke
        const float soft = 1.0f - shp::smooth((std::sqrt(d2) - inner) / ramp);
        const float cover = d2 <= inner2 ? 1.0f : soft;
        const float N = d2 < radius2 ? flow * cover : 0.0f;
        value[c] = stroke.erase ? (1.0f - N) * value[c] : value[c] + (1.0f - value[c]) * N;
      }
    }
  }
}

bool JWMaskLuminanceRows(float lo, float hi, float feather, const JWMaskPixelSource* source, int32_t width,
                         int32_t height, int32_t row0, int32_t row1, float* band) {
  if (!shp::usableSource(source) || width <= 0 || height <= 0) return false;
  if (!band || row1 <= row0) return true;
  const float low = std::min(lo, hi), high = std::max(lo, hi);
  const float K = std::max(0.5f, shp::clampf(feather / 100.0f, 0.0f, 1.0f) * 25.0f);
  for (int32_t r = row0; r < row1; ++r) {
    float* row = band + size_t(r - row0) * size_t(width);
    for (int32_t c = 0; c < width; ++c) {
      const float Y = 100.0f * shp::sourcePixel(*source, width, height, c, r)[0];
      const float w = low > 0 && Y < low ? std::max(0.0f, 1.0f - (low - Y) / K) : 1.0f;
      const float z = high < 100 && Y > high ? std::max(0.0f, 1.0f - (Y - high) / K) : 1.0f;
      row[c] = shp::smooth(w * z);
    }
  }
  return true;
}

void JWMaskPolygonRows(const std::vector<float>& points, float feather, float offset, float x0, float y0,
                       float x1, float y1, float hScale, float vScale, int32_t width, int32_t height,
                       int32_t row0, int32_t row1, float* band) {
  if (!band || width <= 0 || row1 <= row0) return;
  std::fill(band, band + size_t(row1 - row0) * size_t(width), 0.0f);
  const size_t n = points.size() / 2;
  if (n < 3 || height <= 0) return;
  const float ax = hScale > 0 ? hScale : 1.0f, ay = vScale > 0 ? vScale : 1.0f;
  const float B = shp::clampf(feather / 100.0f, 0.0f, 1.0f) * 0.1f;
  const float O = shp::clampf(offset / 100.0f, -1.0f, 1.0f) * 0.1f;
  float minX = points[0], maxX = points[0], minY = points[1], maxY = points[1];
  for (size_t k = 1; k < n; ++k) {
    minX = std::min(minX, points[2 * k]);
    maxX = std::max(maxX, points[2 * k]);
    minY = std::min(minY, points[2 * k + 1]);
    maxY = std::max(maxY, points[2 * k + 1]);
  }
  if (O > 0) {
    minX -= O / ax;
    maxX += O / ax;
    minY -= O / ay;
    maxY += O / ay;
  }
  int32_t c0, c1, r0, r1;
  shp::columnsCovering(minX, maxX, x0, x1, width, c0, c1);
  shp::columnsCovering(minY, maxY, y0, y1, height, r0, r1);
  r0 = std::max(r0, row0);
  r1 = std::min(r1, row1);
  if (c0 >= c1 || r0 >= r1) return;
  // Beyond this distance from every edge the value no longer depends on the distance: full inside,
  // none outside. The margin keeps the rounding of the sums below on the saturated side.
  const float reachAll = (B + std::fabs(O)) * 1.01f + 1e-6f;
  const bool needDistance = B > 0 || O != 0;
  const float span = x1 - x0, fw = float(width), perUnit = fw / span;
  std::vector<JWMaskSegment> edges(n);
  for (size_t i = 0, j = n - 1; i < n; j = i++)
    edges[i] = shp::segmentOf(points[2 * i] * ax, points[2 * i + 1] * ay, points[2 * j] * ax,
                              points[2 * j + 1] * ay);
  std::vector<float> crossings, near2(static_cast<size_t>(width));
  crossings.reserve(n);
  constexpr float kFar = std::numeric_limits<float>::infinity();
  for (int32_t r = r0; r < r1; ++r) {
    const float v = (float(r) + 0.5f) / float(height) * (y1 - y0) + y0;
    float* row = band + size_t(r - row0) * size_t(width);
    if (v < minY || v > maxY) continue;
    // The row's crossings of the outline, sorted: a pixel is inside when an odd number of them lie
    // to its right (the even-odd rule).
    crossings.clear();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      const float xi = points[2 * i], yi = points[2 * i + 1], xj = points[2 * j], yj = points[2 * j + 1];
      if ((yi > v) != (yj > v)) {
        const float x = (xj - xi) * (v - yi) / (yj - yi) + xi;
        if (!std::isnan(x)) crossings.push_back(x); // no pixel lies left of a NaN crossing
      }
    }
    std::sort(crossings.begin(), crossings.end());
    // The nearest edge's squared distance, for the pixels within reach of some edge only (the
    // others keep infinity).
    if (needDistance) {
      std::fill(near2.begin() + c0, near2.begin() + c1, kFar);
      for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float yLow = std::min(points[2 * i + 1], points[2 * j + 1]);
        const float yHigh = std::max(points[2 * i + 1], points[2 * j + 1]);
        const float dy = (v < yLow ? yLow - v : v > yHigh ? v - yHigh : 0.0f) * ay;
        const float reach2 = reachAll * reachAll - dy * dy;
        if (!(reach2 > 0.0f)) continue;
        const float reach = std::sqrt(reach2) / ax;
        int32_t e0, e1;
        shp::rowColumnsCovering(std::min(points[2 * i], points[2 * j]) - reach,
                                std::max(points[2 * i], points[2 * j]) + reach, x0, perUnit, width, e0, e1);
        e0 = std::max(e0, c0);
        e1 = std::min(e1, c1);
        if (e0 < e1) shp::nearestSquared(edges[i], {v * ay, x0, span, fw, ax}, e0, e1, width, near2.data());
      }
    }
    size_t right = 0; // crossings at or left of the pixel
    for (int32_t c = c0; c < c1; ++c) {
      const float u = (float(c) + 0.5f) / fw * span + x0;
      if (u < minX || u > maxX) continue;
      while (right < crossings.size() && !(u < crossings[right])) ++right;
      const bool inside = (crossings.size() - right) % 2 == 1;
      const float d2 = needDistance ? near2[size_t(c)] : kFar;
      float value;
      if (d2 == kFar) {
        value = inside ? 1.0f : 0.0f;
      } else if (O != 0) {
        const float D = std::sqrt(d2);
        const float E = inside ? D + O : -D + O;
        value = E <= 0 ? 0.0f : B <= 0 ? 1.0f : shp::smooth(std::min(E / B, 1.0f));
      } else if (!inside) {
        value = 0.0f;
      } else {
        value = B <= 0 ? 1.0f : shp::smooth(std::min(std::sqrt(d2) / B, 1.0f));
      }
      row[c] = value;
    }
  }
}

} // namespace pm::develop
