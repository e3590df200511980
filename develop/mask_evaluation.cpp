// SPDX-License-Identifier: GPL-3.0-or-later
// Mask geometry and the row evaluators of masks (see the header).
#include "develop/mask_evaluation.h"

#include "develop/colour_math.h"
#include "develop/mask_rows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pm::develop {

namespace mask_evaluation_detail {

// NaN passes through unchanged, since both comparisons are false for it; JWMaskRasterSample relies
// on this and tests for NaN after clamping.
inline float clampf(float v, float lo, float hi) {
  return std::min(std::max(v, lo), hi);
}

// 1 − smoothstep: full at 0, none at 1.
inline float fallOff(float q) {
  return 1.0f - q * q * (3.0f - 2.0f * q);
}

// The isotropic scales of an aspect: distances in units of the picture's longer side.
inline float horizontalScale(float aspect) {
  return std::min(aspect, 1.0f);
}
// Aspect 1.5 gives scales 1 across and 0.667 down; aspect 0.5 gives 0.5 and 1. The larger scale is
// thus 1, and circles stay round whichever side is longer.
inline float verticalScale(float aspect) {
  return aspect >= 1.0f ? 1.0f / aspect : 1.0f;
}

// Samples at the pixel's centre and maps through the crop window, so the result is a fraction of
// the whole picture: with width 4 over 0..1, column 0 lies at 0.125.
inline float pixelX(const JWMaskGeometry& g, int32_t i) {
  return (float(i) + 0.5f) / float(g.width) * (g.right - g.left) + g.left;
}
inline float pixelY(const JWMaskGeometry& g, int32_t r) {
  return (float(r) + 0.5f) / float(g.height) * (g.bottom - g.top) + g.top;
}

// Each pixel's offset from the centre is scaled to long-side units, then rotated by the angle and
// divided by the radii. Scaling comes first because a rotation in raw fractions would skew the
// ellipse on a picture that is not square.
void radialRows(const JWMaskComponent& c, const JWMaskGeometry& geo, int32_t row0, int32_t row1, float* v) {
  const float h = horizontalScale(geo.aspect), g = verticalScale(geo.aspect);
  const float theta = c.angle * 3.1415927f / 180.0f;
  const float cs = std::cos(theta), sn = std::sin(theta);
  // The floor keeps a zero radius from dividing by zero below.
  const float du = std::max(1e-6f, g * c.ry), dw = std::max(1e-6f, h * c.rx);
  // Feather is the share of the radius that fades, measured inwards from the edge. At 50 the inner
  // limit is 0.5, so a pixel at distance 0.75 gets q = 0.5 and coverage 0.5.
  const float f = clampf(c.feather / 100.0f, 0.0f, 1.0f);
  const float inner = 1.0f - f;
  const int32_t W = geo.width;
  for (int32_t r = row0; r < row1; ++r) {
    const float dy = (pixelY(geo, r) - c.cy) * g;
    const float ys = dy * cs, yc = dy * sn;
    float* row = v + size_t(r - row0) * size_t(W);
    // The distance in the ellipse's own axes (1 on its edge), then the edge's value: the loops
    // carry no branch, so the compiler vectorises them.
    for (int32_t i = 0; i < W; ++i) {
      const float dx = (pixelX(geo, i) - c.cx) * h;
      const float u = (ys - dx * sn) / du;
      const float w = (yc + dx * cs) / dw;
      row[i] = std::sqrt(u * u + w * w);
    }
    // A feather under half a percent gives a hard edge, which also keeps the near-zero ramp out of
    // the division below.
    if (f < 0.005f) {
      for (int32_t i = 0; i < W; ++i) row[i] = row[i] <= 1.0f ? 1.0f : 0.0f;
    } else {
      const float ramp = 1.0f - inner;
      for (int32_t i = 0; i < W; ++i) {
        float q = (row[i] - inner) / ramp;
        q = q < 0.0f ? 0.0f : q;
        q = q > 1.0f ? 1.0f : q;
        row[i] = fallOff(q);
      }
    }
  }
}

void linearRows(const JWMaskComponent& c, const JWMaskGeometry& geo, int32_t row0, int32_t row1, float* v) {
  const float h = horizontalScale(geo.aspect), g = verticalScale(geo.aspect);
  const float ex = h * (c.x1 - c.x0), ey = g * (c.y1 - c.y0);
  const float len = ex * ex + ey * ey;
  const size_t count = size_t(row1 - row0) * size_t(geo.width);
  // len is a squared length, so the limit stands for 0.00001 of the long side. The negated test
  // catches NaN too. The band counts as evaluated, so an inverted component of this kind covers
  // everything.
  if (!(len >= 1e-10f)) {
    std::fill(v, v + count, 0.0f);
    return;
  }
  for (int32_t r = row0; r < row1; ++r) {
    // The vertical part of the dot product is the same along a row, so it is computed once.
    const float py = (pixelY(geo, r) - c.y0) * g * ey;
    float* row = v + size_t(r - row0) * size_t(geo.width);
    for (int32_t i = 0; i < geo.width; ++i) {
      float t = ((pixelX(geo, i) - c.x0) * h * ex + py) / len;
      // Mirrors the fade about the line through the start point, so that coverage falls off on
      // both sides of it.
      if (c.reflect) t = std::fabs(t);
      row[i] = fallOff(clampf(t, 0.0f, 1.0f));
    }
  }
}

// The map is looked up by whole-picture fractions, so it spans the whole picture even when the
// geometry covers only a crop.
void rasterRows(const JWMaskRasterMap& map, const JWMaskGeometry& geo, int32_t row0, int32_t row1, float* v) {
  for (int32_t r = row0; r < row1; ++r) {
    const float y = pixelY(geo, r);
    float* row = v + size_t(r - row0) * size_t(geo.width);
    for (int32_t i = 0; i < geo.width; ++i) row[i] = JWMaskRasterSample(map, pixelX(geo, i), y);
  }
}

// The component's values into v; false when it is skipped.
bool componentRows(const JWMaskComponent& c, const JWMaskGeometry& geo, int32_t row0, int32_t row1, float* v,
                   std::vector<float>& second, const JWMaskPixelSource* source) {
  switch (c.kind) {
  case kMaskLinear:
    linearRows(c, geo, row0, row1, v);
    return true;
  case kMaskBrush:
    second.resize(size_t(row1 - row0) * size_t(geo.width));
    JWMaskBrushRows(c, geo, row0, row1, v, second);
    return true;
  case kMaskRaster:
    // Returning false rather than a zero band matters: the caller skips the component, whereas an
    // inverted zero band would cover everything.
    if (!c.raster || c.raster->width < 1 || c.raster->height < 1) return false;
    rasterRows(*c.raster, geo, row0, row1, v);
    return true;
  case kMaskColor:
    return JWColorRangeCoverage(c.samples.data(), c.samples.size(), c.range, c.feather, source, geo.width,
                                geo.height, row0, row1, v);
  case kMaskLuminance:
    return JWMaskLuminanceRows(c.lo, c.hi, c.feather, source, geo.width, geo.height, row0, row1, v);
  case kMaskPolygon:
    JWMaskPolygonRows(c.points, c.feather, c.offset, geo.left, geo.top, geo.right, geo.bottom,
                      horizontalScale(geo.aspect), verticalScale(geo.aspect), geo.width, geo.height, row0,
                      row1, v);
    return true;
  // Radial components and any kind value not listed above end up here.
  default:
    radialRows(c, geo, row0, row1, v);
    return true;
  }
}

inline bool layerCounts(const JWMaskLayer& layer) {
  return layer.on && !layer.components.empty();
}

} // namespace mask_evaluation_detail

// Works in place. Reversed edges count as too narrow, and one bad axis resets all four edges, not
// just its own pair.
void JWNormalizeCrop(float& left, float& top, float& right, float& bottom) {
  for (float* e : {&left, &top, &right, &bottom}) {
    if (*e > 1.0f) *e = 1.0f;
    if (*e < 0.0f) *e = 0.0f;
  }
  // NaN edges fail both tests and give the whole picture.
  if (!(right > left + 0.001f && bottom > top + 0.001f)) {
    left = 0;
    top = 0;
    right = 1;
    bottom = 1;
  }
}

JWMaskGeometry JWMaskGeometryFor(float left, float top, float right, float bottom, float aspect,
                                 int32_t maxSide) {
  JWNormalizeCrop(left, top, right, bottom);
  if (!(std::isfinite(aspect) && aspect > 0.01f && aspect < 100.0f)) aspect = 1.0f;
  JWMaskGeometry g;
  g.left = left;
  g.top = top;
  g.right = right;
  g.bottom = bottom;
  g.aspect = aspect;
  // The window's sides in long-side units. For the whole picture at aspect 1.5 they are 1 and
  // 0.667, so maxSide 300 gives a 300 × 200 raster.
  const double b = double(right - left) * mask_evaluation_detail::horizontalScale(aspect);
  const double c = double(bottom - top) * mask_evaluation_detail::verticalScale(aspect);
  // The normalised window is wider than 0.001 and the scales stay above 0, so the division by the
  // longer side below has a positive divisor.
  const int32_t longSide = std::max(maxSide, 8);
  const double longer = std::max(b, c), shorter = std::min(b, c);
  const int32_t other = std::max<int32_t>(1, int32_t(std::lround(double(longSide) * shorter / longer)));
  g.width = b >= c ? longSide : other;
  g.height = b >= c ? other : longSide;
  return g;
}

JWMaskGeometry JWMaskGeometryFor(const JWAdjustValues& adjust, int32_t developWidth, int32_t developHeight,
                                 int32_t maxSide) {
  float l = adjust.maskFrame[0], t = adjust.maskFrame[1], r = adjust.maskFrame[2], b = adjust.maskFrame[3];
  // Normalising first keeps r - l and b - t above 0.001 for the divisions below.
  JWNormalizeCrop(l, t, r, b);
  float aspect = adjust.maskFrameAspect;
  // Written as a negated test so that a NaN aspect is also replaced.
  if (!(aspect > 0.01f)) {
    aspect = 0;
    // The developed size is that of the crop, so dividing each side by its crop fraction gives the
    // aspect of the whole picture: 3000 × 2000 from a crop of half the width and full height gives
    // 6000 / 2000 = 3.
    if (developWidth > 0 && developHeight > 0)
      aspect = float((double(developWidth) / double(r - l)) / (double(developHeight) / double(b - t)));
    if (!(aspect > 0.01f)) aspect = 1.0f;
  }
  return JWMaskGeometryFor(l, t, r, b, aspect, maxSide);
}

float JWMaskRasterSample(const JWMaskRasterMap& map, float x, float y) {
  const int32_t w = map.width, h = map.height;
  // A map with fewer values than its size claims also reads as 0, which keeps the lookups below
  // within the vector.
  if (w < 1 || h < 1 || map.values.size() < size_t(w) * size_t(h)) return 0.0f;
  // Map values sit at pixel centres, hence the half-pixel shift: with w = 4 and x = 0.5, X is 1.5,
  // an even blend of columns 1 and 2. Clamping extends the border values outwards.
  const float X = mask_evaluation_detail::clampf(float(w) * x - 0.5f, 0.0f, float(w - 1));
  const float Y = mask_evaluation_detail::clampf(float(h) * y - 0.5f, 0.0f, float(h - 1));
  // Converting NaN to an integer is undefined, so it has to be caught before the next line.
  if (std::isnan(X) || std::isnan(Y)) return 0.0f;
  const int32_t i = int32_t(X), j = int32_t(Y);
  const int32_t i1 = std::min(i + 1, w - 1), j1 = std::min(j + 1, h - 1);
  const float fx = X - float(i), fy = Y - float(j);
  const float* v = map.values.data();
  const float top = v[size_t(j) * w + i] * (1 - fx) + v[size_t(j) * w + i1] * fx;
  const float bottom = v[size_t(j1) * w + i] * (1 - fx) + v[size_t(j1) * w + i1] * fx;
  return top * (1 - fy) + bottom * fy;
}

bool JWColorRangeCoverage(const float* samples, size_t sampleFloats, float range, float feather,
                          const JWMaskPixelSource* source, int32_t width, int32_t height, int32_t row0,
                          int32_t row1, float* out) {
  if (!source || source->width <= 0 || source->height <= 0 ||
      source->lab.size() < size_t(source->width) * size_t(source->height) * 3)
    return false;
  // Whole samples only, and at most the five that picked can hold: 12 floats give 2 samples and
  // the last two floats are ignored.
  const size_t k = std::min<size_t>(sampleFloats / 5, 5);
  if (k == 0 || !samples || width <= 0 || height <= 0) return false;
  JWMaskColourSample picked[5];
  for (size_t s = 0; s < k; ++s) {
    // Only the linear colour of each sample is used; its x and y play no part in the weight.
    const auto lab = JWOklabFromLinearSRGB(samples[s * 5], samples[s * 5 + 1], samples[s * 5 + 2]);
    picked[s] = {float(lab[0]), float(lab[1]), float(lab[2]), float(std::hypot(lab[1], lab[2]))};
  }
  const float m = mask_evaluation_detail::clampf(range / 100.0f, 0.0f, 1.0f);
  // The tolerance in Oklab distance grows faster than the slider: range 0 gives 0.015, 50 about
  // 0.086 and 100 gives 0.215.
  const float t = 0.2f * std::pow(m, 1.5f) + 0.015f;
  const float s = mask_evaluation_detail::clampf(feather / 100.0f, 0.0f, 1.0f);
  // Feather widens the fade evenly around t, from 0.075 t each way at 0 to 0.75 t at 100. It never
  // reaches zero, so the weight's division by outer - inner has a positive divisor.
  const float half = (1.35f * s + 0.15f) * t * 0.5f;
  const float inner = std::max(t - half, 0.0f), outer = t + half;
  if (row0 >= row1) return true;
  const int32_t cw = source->width, ch = source->height;
  const size_t W = size_t(width);
  // Nearest source column for each output column, the same for every row and so worked out once.
  // With width 4 and a source 8 wide, column 1 reads source column 3.
  std::vector<int32_t> sourceColumn(W);
  for (int32_t i = 0; i < width; ++i)
    sourceColumn[size_t(i)] =
        std::min(std::max(int32_t((float(i) + 0.5f) / float(width) * float(cw)), 0), cw - 1);
  // One row's colours (lightness, a, b, chroma) side by side, so that the weights are made a
  // vector of columns at a time.
  std::vector<float> rowColours(W * 4);
  float *rowL = rowColours.data(), *rowA = rowL + W, *rowB = rowA + W, *rowC = rowB + W;
  for (int32_t r = row0; r < row1; ++r) {
    const int32_t sr = std::min(std::max(int32_t(float(ch) * (float(r) + 0.5f) / float(height)), 0), ch - 1);
    const float* sourceRow = source->lab.data() + size_t(sr) * size_t(cw) * 3;
    float* row = out + size_t(r - row0) * W;
    for (size_t i = 0; i < W; ++i) {
      const float* lab = sourceRow + size_t(sourceColumn[i]) * 3;
      rowL[i] = lab[0];
      rowA[i] = lab[1];
      rowB[i] = lab[2];
    }
    // Chroma is kept apart because the weight splits the a, b difference into a chroma part and a
    // hue part, and counts hue more heavily and lightness less.
    for (size_t i = 0; i < W; ++i) rowC[i] = std::sqrt(rowA[i] * rowA[i] + rowB[i] * rowB[i]);
    const int32_t done =
        maskColourWeightVectors(rowL, rowA, rowB, rowC, width, picked, int32_t(k), inner, outer, row);
    maskColourWeightScalar(rowL, rowA, rowB, rowC, done, width, picked, int32_t(k), inner, outer, row);
  }
  return true;
}

// Components are folded in list order, so the order matters: a subtracting component only cuts
// what earlier ones built up, and does nothing when it comes first.
void JWMaskLayerCoverage(const JWMaskLayer& layer, const JWMaskGeometry& geometry, int32_t row0, int32_t row1,
                         float* out, JWMaskScratch& scratch, const JWMaskPixelSource* pixelSource) {
  const int32_t n = std::max(row1 - row0, 0), W = std::max(geometry.width, 0);
  const size_t count = size_t(n) * size_t(W);
  if (count == 0 || !out) return;
  std::fill(out, out + count, 0.0f);
  scratch.first.resize(count);
  float* v = scratch.first.data();
  for (const JWMaskComponent& c : layer.components) {
    if (!mask_evaluation_detail::componentRows(c, geometry, row0, row1, v, scratch.second, pixelSource))
      continue;
    for (size_t p = 0; p < count; ++p) {
      // Inversion comes before combining. With 0.8 so far, subtracting 0.5 leaves 0.4, and then
      // adding 0.9 gives 0.9, since adding takes the larger value and does not sum.
      const float t = c.invert ? 1.0f - v[p] : v[p];
      out[p] = c.subtract ? (1.0f - t) * out[p] : std::max(t, out[p]);
    }
  }
}

// Looks only at whether a layer is on, has components and has an amount; unlike JWLocalMapRows it
// also shows layers whose sliders are all at zero.
void JWMaskUnionRows(const std::vector<JWMaskLayer>& layers, const JWMaskGeometry& geometry, int32_t row0,
                     int32_t row1, float* out, const JWMaskPixelSource* pixelSource) {
  const int32_t n = std::max(row1 - row0, 0), W = std::max(geometry.width, 0);
  const size_t count = size_t(n) * size_t(W);
  if (count == 0 || !out) return;
  std::fill(out, out + count, 0.0f);
  std::vector<float> band(count);
  JWMaskScratch scratch;
  for (const JWMaskLayer& layer : layers) {
    if (!mask_evaluation_detail::layerCounts(layer)) continue;
    const float a = mask_evaluation_detail::clampf(layer.amount / 100.0f, 0.0f, 1.0f);
    if (!(a > 0.0f)) continue;
    JWMaskLayerCoverage(layer, geometry, row0, row1, band.data(), scratch, pixelSource);
    // Coverage 0.8 at amount 50 gives 0.4, and a second layer at 0.3 leaves that 0.4 in place.
    for (size_t p = 0; p < count; ++p)
      out[p] = std::max(out[p], mask_evaluation_detail::clampf(band[p], 0.0f, 1.0f) * a);
  }
}

bool JWMaskLayerPushes(const JWMaskLayer& layer) {
  if (!mask_evaluation_detail::layerCounts(layer) || !(layer.amount > 0.001f)) return false;
  for (float s : {layer.exposure, layer.contrast, layer.shadows, layer.temperature, layer.tint, layer.hue,
                  layer.saturation})
    if (std::fabs(s) > 1e-4f) return true;
  return false;
}

// The maps are added to and never cleared here, so they must hold their starting values
// beforehand, and evaluating a band twice counts it twice. Overlapping layers sum, where the union
// takes the largest.
void JWLocalMapRows(const std::vector<JWMaskLayer>& layers, const JWMaskGeometry& geometry, int32_t row0,
                    int32_t row1, float* mapA, float* mapB, float* mapC,
                    const JWMaskPixelSource* pixelSource) {
  const int32_t n = std::max(row1 - row0, 0), W = std::max(geometry.width, 0);
  const size_t count = size_t(n) * size_t(W);
  if (count == 0 || !mapA || !mapB || !mapC) return;
  std::vector<float> band(count);
  JWMaskScratch scratch;
  // The maps cover the whole raster, unlike the band, so writing starts at row0: for row 2 at
  // width 100 that is float 800.
  const size_t base = size_t(row0) * size_t(W) * 4;
  for (const JWMaskLayer& layer : layers) {
    if (!JWMaskLayerPushes(layer)) continue;
    JWMaskLayerCoverage(layer, geometry, row0, row1, band.data(), scratch, pixelSource);
    // The amount is not capped at 100 here, unlike in the union.
    const float l = layer.amount / 100.0f;
    for (size_t p = 0; p < count; ++p) {
      const float B = band[p];
      // Also skips NaN coverage, which would otherwise stay in the sums.
      if (!(B > 0.0f)) continue;
      const float k = B * l;
      float* a = mapA + base + p * 4;
      float* b = mapB + base + p * 4;
      float* c = mapC + base + p * 4;
      // Exposure, temperature, tint and hue go in as they are, while contrast, shadows and
      // saturation are turned from percent into fractions. Coverage 0.5 at amount 50 gives k =
      // 0.25, so exposure 2 adds 0.5 and contrast 40 adds 0.1.
      a[0] += k * layer.exposure;
      a[1] += k * layer.contrast / 100.0f;
      a[2] += k * layer.shadows / 100.0f;
      b[0] += k * layer.temperature;
      b[1] += k * layer.tint;
      b[2] += k * layer.hue;
      c[0] += k * layer.saturation / 100.0f;
    }
  }
}

} // namespace pm::develop
