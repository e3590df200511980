// SPDX-License-Identifier: GPL-3.0-or-later
// Double-precision reference formulas of the develop stages, written from their definitions, and the
// half-float tolerance the kernel's float results are held to.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "develop/develop_vec.h"

namespace develop_ref {

using D3 = std::array<double, 3>;

inline D3 toD(pm::develop::Vec3f v) {
  return {v.r, v.g, v.b};
}
inline double dotd(D3 a, D3 b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline D3 scale(D3 a, double s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
inline D3 maxd(D3 a, double m) {
  return {std::max(a[0], m), std::max(a[1], m), std::max(a[2], m)};
}
inline D3 greyMixD(D3 c, double lum, double s) {
  return {lum + (c[0] - lum) * s, lum + (c[1] - lum) * s, lum + (c[2] - lum) * s};
}
inline double smooth(double a, double b, double x) {
  double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

constexpr D3 kRec709{0.2126, 0.7152, 0.0722};

// The node transfer curves that extend below 0 (down to -0.5 in the tests); the others clamp
// negatives to 0.
inline bool transferExtendsBelowZero(int code) {
  switch (code) {
  case 0:
  case 6:
  case 7:
  case 8:
  case 9:
  case 10:
  case 11:
  case 12:
  case 14:
    return true;
  default:
    return false;
  }
}

// One step of binary16 at the magnitude of v (2^-24 below the normal range).
inline double halfStep(double v) {
  double a = std::fabs(v);
  if (a < 0x1p-14) return 0x1p-24;
  return std::ldexp(1.0, int(std::floor(std::log2(a))) - 10);
}

// Every channel of the kernel's result within one half-float step of the reference.
inline void expectWithinHalfStep(pm::develop::Vec3f got, D3 want, const std::string& what) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_LE(std::fabs(double(got[i]) - want[i]), halfStep(want[i]))
        << what << " channel " << i << ": got " << got[i] << ", want " << want[i];
  }
}

inline D3 wbGainsD(double temperature, double tint) {
  double t = temperature / 100, tt = tint / 100;
  double r = std::max(1 + 0.35 * t + 0.08 * tt, 0.05), g = std::max(1 - 0.25 * tt, 0.05),
         b = std::max(1 - 0.35 * t + 0.08 * tt, 0.05);
  double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return {r / y, g / y, b / y};
}

inline double preserveCurveD(double L, double G, double base = 3.8) {
  double g = std::max(G, 1.0), ig = 1 / g;
  double A = 1.05 * std::pow(base, ig * ig), K = 0.762 * A, R = std::max(A - K, 0.001);
  double t = std::max(L - K, 0.0) / R;
  return L < K ? L : K + R * t / (1 + t);
}

inline double edrShoulderD(double c, double H) {
  H = std::max(H, 1.0);
  double k = 0.85 * H, r = H - k, W = k + 2 * r;
  double x = std::clamp(c, k, W), d = W - x;
  return c < k ? c : H - d * d * (0.25 / r);
}

inline double encodedCapD(double H) {
  return H <= 1 ? 1.0 : 1.055 * std::pow(H, 1 / 2.4) - 0.055;
}

inline double srgbEncodeD(double c, double H) {
  c = edrShoulderD(std::max(c, 0.0), H);
  double e = c < 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return std::clamp(e, 0.0, encodedCapD(H));
}

} // namespace develop_ref
