// SPDX-License-Identifier: GPL-3.0-or-later
// Lab curves: building the tables and matrices, the per-pixel mapping and its loops.
#include "develop/lab_curves.h"

#include "develop/colour_math.h"
#include "develop/delivery_kernels.h"
#include "develop/develop_strips.h"
#include "develop/float_half.h"
#include "develop/node_spaces.h"

#include <algorithm>
#include <cmath>

namespace pm::develop {

namespace lab_curves_detail {

// The Lab white: the white of the "prophoto" row (D50).
constexpr double kWhiteX = 0.3457, kWhiteY = 0.3585;

inline float labF(float t) {
  return t > 0.008856452f ? std::pow(t, 0.33333334f) : 7.787037f * t + 0.13793103f;
}

inline float labFInverse(float t) {
  const float t3 = t * t * t;
  return t3 > 0.008856452f ? t3 : (116.0f * t - 16.0f) / 903.2963f;
}

inline float clampPoint(float v) {
  return v == v ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

inline uint16_t toHalf(float v) {
  return vxlib::imageio::pixel::halfFromFloat(v);
}

} // namespace lab_curves_detail

bool JWLabCurveIsActive(const std::vector<float>& points) {
  if (points.size() < 4 || points.size() % 2 != 0) return false;
  for (size_t i = 0; i + 1 < points.size(); i += 2)
    if (std::fabs(points[i + 1] - points[i]) > 0.002f) return true;
  return false;
}

bool JWLabCurvesBuild(const std::vector<float>& l, const std::vector<float>& a, const std::vector<float>& b,
                      bool abLink, JWLabCurves& record) {
  namespace d = lab_curves_detail;
  record = JWLabCurves();
  const std::vector<float>* curves[3] = {&l, &a, abLink ? &a : &b};
  bool any = false;
  for (const auto* c : curves) any = any || JWLabCurveIsActive(*c);
  if (!any) return false;
  record.floatLut.assign(size_t(kLabCurveEntries) * 3, 0.0f);
  for (int c = 0; c < 3; ++c) {
    const std::vector<float>& points = *curves[c];
    const bool active = JWLabCurveIsActive(points);
    std::vector<float> xs, ys;
    if (active) {
      for (size_t i = 0; i + 1 < points.size(); i += 2) {
        xs.push_back(d::clampPoint(points[i]));
        ys.push_back(d::clampPoint(points[i + 1]));
      }
    }
    const int32_t n = int32_t(xs.size());
    for (int32_t j = 0; j < kLabCurveEntries; ++j) {
      const float x = float(j) / 1023.0f;
      const float y =
          active && n >= 2 ? std::clamp(JWCurveEvaluate(xs.data(), ys.data(), n, x), 0.0f, 1.0f) : x;
      record.floatLut[size_t(c) * kLabCurveEntries + size_t(j)] = halfToFloat(d::toHalf(y));
    }
  }
  Matrix3d p = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  JWRGBToXYZFromPrimaries(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329, p);
  const Matrix3d adapt = JWBradfordAdaptation(0.3127, 0.329, d::kWhiteX, d::kWhiteY);
  Matrix3d t = JWMatrix3Product(adapt, p);
  const double xn = d::kWhiteX / d::kWhiteY, zn = (1.0 - d::kWhiteX - d::kWhiteY) / d::kWhiteY;
  for (int c = 0; c < 3; ++c) {
    t[size_t(c)] /= xn;
    t[size_t(6 + c)] /= zn;
  }
  Matrix3d inverse;
  if (!JWMatrix3Inverse(t, inverse)) {
    record = JWLabCurves();
    return false;
  }
  for (size_t i = 0; i < 9; ++i) {
    record.toXYZ[i] = float(t[i]);
    record.fromXYZ[i] = float(inverse[i]);
  }
  record.enabled = true;
  return true;
}

float JWLabCurveLookup(const float* curve, float x) {
  if (x != x) return x;
  const float a = std::clamp(x, 0.0f, 1.0f);
  const int32_t k = std::min(int32_t(std::floor(a * 1023.0f)), 1022);
  const float y = curve[k] + (curve[k + 1] - curve[k]) * (a * 1023.0f - float(k));
  return y + (x - a);
}

void JWLabCurvesApply(const JWLabCurves& record, float& r, float& g, float& b) {
  namespace d = lab_curves_detail;
  const auto& m = record.toXYZ;
  const float X = m[0] * r + m[1] * g + m[2] * b;
  const float Y = m[3] * r + m[4] * g + m[5] * b;
  const float Z = m[6] * r + m[7] * g + m[8] * b;
  const float fx = d::labF(X), fy = d::labF(Y), fz = d::labF(Z);
  const float* lut = record.floatLut.data();
  const float L = JWLabCurveLookup(lut, (116.0f * fy - 16.0f) / 100.0f);
  const float A = JWLabCurveLookup(lut + kLabCurveEntries, (fx - fy) * 500.0f / 256.0f + 0.5f);
  const float B = JWLabCurveLookup(lut + 2 * kLabCurveEntries, (fy - fz) * 200.0f / 256.0f + 0.5f);
  const float fy2 = (100.0f * L + 16.0f) / 116.0f;
  const float fx2 = (A - 0.5f) * 256.0f / 500.0f + fy2;
  const float fz2 = fy2 - (B - 0.5f) * 256.0f / 200.0f;
  const float X2 = d::labFInverse(fx2), Y2 = d::labFInverse(fy2), Z2 = d::labFInverse(fz2);
  const auto& n = record.fromXYZ;
  r = n[0] * X2 + n[1] * Y2 + n[2] * Z2;
  g = n[3] * X2 + n[4] * Y2 + n[5] * Z2;
  b = n[6] * X2 + n[7] * Y2 + n[8] * Z2;
}

const float* labSRGBDecodeTable() {
  static const float* table = [] {
    auto* t = new float[65536];
    for (uint32_t h = 0; h < 65536; ++h) {
      const float v = halfToFloat(uint16_t(h));
      t[h] = v > 0.0f ? JWSRGBDecode(v) : 0.0f; // negative and NaN: 0
    }
    return t;
  }();
  return table;
}

namespace lab_scalar {

void linear(const JWLabCurves& record, uint16_t* pixels, size_t first, size_t end) {
  namespace d = lab_curves_detail;
  for (size_t i = first; i < end; ++i) {
    uint16_t* p = pixels + i * 4;
    float r = halfToFloat(p[0]), g = halfToFloat(p[1]), b = halfToFloat(p[2]);
    JWLabCurvesApply(record, r, g, b);
    p[0] = d::toHalf(r), p[1] = d::toHalf(g), p[2] = d::toHalf(b);
  }
}

void encoded(const JWLabCurves& record, uint16_t* pixels, size_t first, size_t end) {
  namespace d = lab_curves_detail;
  auto decode = [](float v) { return v > 0.0f ? JWSRGBDecode(v) : 0.0f; }; // negative and NaN: 0
  auto encode = [](float v) { return v > 0.0f ? std::min(JWSRGBEncode(v), 1.0f) : 0.0f; };
  for (size_t i = first; i < end; ++i) {
    uint16_t* p = pixels + i * 4;
    float r = decode(halfToFloat(p[0])), g = decode(halfToFloat(p[1])), b = decode(halfToFloat(p[2]));
    JWLabCurvesApply(record, r, g, b);
    p[0] = d::toHalf(encode(r)), p[1] = d::toHalf(encode(g)), p[2] = d::toHalf(encode(b));
  }
}

} // namespace lab_scalar

void JWLabCurvesLinearRange(const JWLabCurves& record, uint16_t* pixels, size_t first, size_t end) {
  if (!record.enabled || pixels == nullptr || first >= end) return;
  lab_scalar::linear(record, pixels, labCurvesVectorRange(record, pixels, first, end, false), end);
}

void JWLabCurvesEncodedChunk(const JWLabCurves& record, uint16_t* pixels, size_t count, size_t chunk) {
  if (!record.enabled || pixels == nullptr) return;
  const size_t first = chunk * kLabChunkPixels;
  const size_t end = std::min(count, first + kLabChunkPixels);
  if (first >= end) return;
  lab_scalar::encoded(record, pixels, labCurvesVectorRange(record, pixels, first, end, true), end);
}

void JWLabCurvesApplyLinear(const JWLabCurves& record, uint16_t* pixels, size_t count) {
  if (!record.enabled || pixels == nullptr) return;
  runChunks(count, kLabChunkPixels,
            [&](size_t first, size_t end) { JWLabCurvesLinearRange(record, pixels, first, end); });
}

void JWLabCurvesApplyEncoded(const JWLabCurves& record, uint16_t* pixels, size_t count) {
  if (!record.enabled || pixels == nullptr) return;
  runChunks(count, kLabChunkPixels, [&](size_t first, size_t) {
    JWLabCurvesEncodedChunk(record, pixels, count, first / kLabChunkPixels);
  });
}

} // namespace pm::develop
