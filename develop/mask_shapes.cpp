// SPDX-License-Identifier: GPL-3.0-or-later
// The brush, lightness-range and polygon evaluators of masks (declared in mask_records.h): pure
// functions of their inputs that write only their own band and scratch, so bands run at once.
#include "develop/mask_records.h"

#include <algorithm>
#include <cmath>

namespace pm::develop {

namespace mask_shapes_detail {

float clampf(float v, float lo, float hi) {
  return std::min(std::max(v, lo), hi);
}

float smooth(float s) {
  s = clampf(s, 0.0f, 1.0f);
  return s * s * (3.0f - 2.0f * s);
}

float horizontalScale(float aspect) {
  return std::min(aspect, 1.0f);
}
float verticalScale(float aspect) {
  return aspect >= 1.0f ? 1.0f / aspect : 1.0f;
}

// The columns [c0, c1) whose sample points can lie within [u0, u1] of the picture (one pixel of
// margin either way), clipped to the raster.
void columnsCovering(float u0, float u1, float left, float right, int32_t width, int32_t& c0, int32_t& c1) {
  const float span = right - left;
  if (!(span > 0)) {
    c0 = 0;
    c1 = width;
    return;
  }
  const double a = double(u0 - left) / span * width - 0.5, b = double(u1 - left) / span * width - 0.5;
  c0 = int32_t(std::clamp(std::floor(a) - 1.0, 0.0, double(width)));
  c1 = int32_t(std::clamp(std::ceil(b) + 2.0, 0.0, double(width)));
}

// Squared distance from (px, py) to the segment a..b (its first point when degenerate).
float segmentDistance2(float px, float py, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  const float len2 = dx * dx + dy * dy;
  float t = 0;
  if (len2 > 1e-12f) t = clampf(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f);
  const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
  return ex * ex + ey * ey;
}

// The source pixel of raster pixel (column c, row r) as the colour range samples it.
const float* sourcePixel(const JWMaskPixelSource& s, int32_t width, int32_t height, int32_t c, int32_t r) {
  const int32_t sc = std::clamp(int32_t((float(c) + 0.5f) / float(width) * float(s.width)), 0, s.width - 1);
  const int32_t sr =
      std::clamp(int32_t(float(s.height) * (float(r) + 0.5f) / float(height)), 0, s.height - 1);
  return s.lab.data() + (size_t(sr) * size_t(s.width) + size_t(sc)) * 3;
}

bool usableSource(const JWMaskPixelSource* s) {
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
  scratch.assign(count, 0.0f);
  const float ax = shp::horizontalScale(geometry.aspect), ay = shp::verticalScale(geometry.aspect);
  const float L = geometry.left, T = geometry.top, R = geometry.right, B = geometry.bottom;
  auto pixelU = [&](int32_t c) { return (float(c) + 0.5f) / float(W) * (R - L) + L; };
  auto pixelV = [&](int32_t r) { return (float(r) + 0.5f) / float(H) * (B - T) + T; };
  for (const JWMaskStroke& stroke : component.strokes) {
    const size_t n = stroke.points.size() / 2;
    if (n == 0) continue;
    const float radius = std::max(stroke.radius, 0.00001f);
    const float inner = (1.0f - shp::clampf(stroke.feather / 100.0f, 0.0f, 1.0f)) * radius;
    const float flow = shp::clampf(stroke.flow / 100.0f, 0.01f, 1.0f);
    // The stroke's own coverage, the largest over its segments, built in the scratch band over the
    // stroke's box only.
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
      const float radius2 = radius * radius, inner2 = inner * inner;
      for (int32_t r = r0; r < r1; ++r) {
        const float py = pixelV(r) * ay;
        float* row = scratch.data() + size_t(r - row0) * size_t(W);
        for (int32_t c = c0; c < c1; ++c) {
          if (row[c] >= 1.0f) continue;
          const float d2 = shp::segmentDistance2(pixelU(c) * ax, py, sx0, sy0, sx1, sy1);
          if (d2 >= radius2) continue;
          float v;
          if (d2 <= inner2)
            v = 1.0f;
          else
            v = 1.0f - shp::smooth((std::sqrt(d2) - inner) / (radius - inner));
          row[c] = std::max(row[c], v);
        }
      }
    }
    for (int32_t r = boxR0; r < boxR1; ++r) {
      float* cover = scratch.data() + size_t(r - row0) * size_t(W);
      float* value = band + size_t(r - row0) * size_t(W);
      for (int32_t c = boxC0; c < boxC1; ++c) {
        const float N = flow * cover[c];
        cover[c] = 0.0f; // ready for the next stroke
        if (!(N > 0.0f)) continue;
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
  const bool needDistance = B > 0 || O != 0;
  for (int32_t r = r0; r < r1; ++r) {
    const float v = (float(r) + 0.5f) / float(height) * (y1 - y0) + y0;
    float* row = band + size_t(r - row0) * size_t(width);
    for (int32_t c = c0; c < c1; ++c) {
      const float u = (float(c) + 0.5f) / float(width) * (x1 - x0) + x0;
      if (u < minX || u > maxX || v < minY || v > maxY) continue;
      bool inside = false;
      float d2 = 3.4e38f;
      for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = points[2 * i], yi = points[2 * i + 1], xj = points[2 * j], yj = points[2 * j + 1];
        if ((yi > v) != (yj > v) && u < (xj - xi) * (v - yi) / (yj - yi) + xi) inside = !inside;
        if (needDistance)
          d2 = std::min(d2, shp::segmentDistance2(u * ax, v * ay, xi * ax, yi * ay, xj * ax, yj * ay));
      }
      float value;
      if (O != 0) {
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
