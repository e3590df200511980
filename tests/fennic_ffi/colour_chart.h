// SPDX-License-Identifier: GPL-3.0-or-later
// A colour chart for the decode's fidelity tests: its patches by their CIE XYZ under D65 (the
// ColorChecker 24 from its published sRGB values, primaries and secondaries, skin tones, a grey
// ramp, Display P3 and Rec.2020 primaries and secondaries), published camera matrices, and the
// CIELAB and CIEDE2000 arithmetic that judges a developed sRGB picture against the chart.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace fennic_test::chart {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>; // row by row

// Linear RGB of each space (D65) to XYZ, white Y = 1.
constexpr Mat3 kSrgbToXyz = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                             0.0721750, 0.0193339, 0.1191920, 0.9503041};
constexpr Mat3 kP3ToXyz = {0.4865709, 0.2656677, 0.1982173, 0.2289746, 0.6917385,
                           0.0792869, 0.0,       0.0451134, 1.0439444};
constexpr Mat3 kRec2020ToXyz = {0.6369580, 0.1446169, 0.1688810, 0.2627002, 0.6779981,
                                0.0593017, 0.0,       0.0280727, 1.0609851};

inline Vec3 times(const Mat3& m, const Vec3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

inline Mat3 inverse(const Mat3& m) {
  const double a = m[4] * m[8] - m[5] * m[7], b = m[5] * m[6] - m[3] * m[8], c = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * a + m[1] * b + m[2] * c;
  return {a / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
          b / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
          c / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

inline double srgbDecode(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}
inline double srgbEncode(double linear) {
  linear = linear < 0 ? 0 : (linear > 1 ? 1 : linear);
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// XYZ of an 8-bit sRGB colour.
inline Vec3 xyzOfSrgb8(int r, int g, int b) {
  return times(kSrgbToXyz, {srgbDecode(r / 255.0), srgbDecode(g / 255.0), srgbDecode(b / 255.0)});
}

struct Lab {
  double L, a, b;
};

// CIELAB against the sRGB white (D65).
inline Lab labOf(const Vec3& xyz) {
  const Vec3 white = times(kSrgbToXyz, {1, 1, 1});
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

inline double chroma(const Lab& c) {
  return std::hypot(c.a, c.b);
}

// Hue angle in degrees, 0 to 360.
inline double hueDegrees(const Lab& c) {
  const double h = std::atan2(c.b, c.a) * 180 / M_PI;
  return h < 0 ? h + 360 : h;
}

// How far the hue of `got` turned from that of `want`, in degrees from -180 to 180.
inline double hueTurn(const Lab& want, const Lab& got) {
  double d = hueDegrees(got) - hueDegrees(want);
  while (d > 180) d -= 360;
  while (d < -180) d += 360;
  return d;
}

// CIEDE2000 colour difference (kL = kC = kH = 1).
inline double ciede2000(const Lab& x, const Lab& y) {
  const double rad = M_PI / 180;
  const double c7 = std::pow((chroma(x) + chroma(y)) / 2, 7);
  const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + std::pow(25.0, 7))));
  const double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
  const double c1 = std::hypot(a1, x.b), c2 = std::hypot(a2, y.b);
  auto angle = [](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    const double h = std::atan2(b, a) * 180 / M_PI;
    return h < 0 ? h + 360 : h;
  };
  const double h1 = angle(x.b, a1), h2 = angle(y.b, a2);
  double dh = 0;
  if (c1 * c2 != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dL = y.L - x.L, dC = c2 - c1, dH = 2 * std::sqrt(c1 * c2) * std::sin(dh / 2 * rad);
  const double L = (x.L + y.L) / 2, C = (c1 + c2) / 2;
  double H = h1 + h2;
  if (c1 * c2 != 0) {
    if (std::fabs(h1 - h2) <= 180)
      H = (h1 + h2) / 2;
    else
      H = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
  }
  const double t = 1 - 0.17 * std::cos((H - 30) * rad) + 0.24 * std::cos(2 * H * rad) +
                   0.32 * std::cos((3 * H + 6) * rad) - 0.20 * std::cos((4 * H - 63) * rad);
  const double turn = 30 * std::exp(-std::pow((H - 275) / 25, 2));
  const double rc = 2 * std::sqrt(std::pow(C, 7) / (std::pow(C, 7) + std::pow(25.0, 7)));
  const double sl = 1 + 0.015 * (L - 50) * (L - 50) / std::sqrt(20 + (L - 50) * (L - 50));
  const double sc = 1 + 0.045 * C, sh = 1 + 0.015 * C * t;
  const double rt = -std::sin(2 * turn * rad) * rc;
  return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) +
                   rt * (dC / sc) * (dH / sh));
}

struct Patch {
  std::string name;
  Vec3 xyz; // under D65, white Y = 1
};

// The chart, in the order its patches are laid out.
inline std::vector<Patch> patches() {
  std::vector<Patch> out;
  // The ColorChecker 24 by the manufacturer's published sRGB values.
  static const struct {
    const char* name;
    int r, g, b;
  } checker[] = {
      {"dark skin", 115, 82, 68},   {"light skin", 194, 150, 130},  {"blue sky", 98, 122, 157},
      {"foliage", 87, 108, 67},     {"blue flower", 133, 128, 177}, {"bluish green", 103, 189, 170},
      {"orange", 214, 126, 44},     {"purplish blue", 80, 91, 166}, {"moderate red", 193, 90, 99},
      {"purple", 94, 60, 108},      {"yellow green", 157, 188, 64}, {"orange yellow", 224, 163, 46},
      {"blue", 56, 61, 150},        {"green", 70, 148, 73},         {"red", 175, 54, 60},
      {"yellow", 231, 199, 31},     {"magenta", 187, 86, 149},      {"cyan", 8, 133, 161},
      {"white 9.5", 243, 243, 242}, {"neutral 8", 200, 200, 200},   {"neutral 6.5", 160, 160, 160},
      {"neutral 5", 122, 122, 121}, {"neutral 3.5", 85, 85, 85},    {"black 2", 52, 52, 52}};
  for (const auto& c : checker) out.push_back({c.name, xyzOfSrgb8(c.r, c.g, c.b)});
  // Primaries and secondaries of sRGB at 100, 75 and 50 % of the encoded level.
  static const struct {
    const char* name;
    int r, g, b;
  } corners[] = {{"red", 1, 0, 0},  {"green", 0, 1, 0},   {"blue", 0, 0, 1},
                 {"cyan", 0, 1, 1}, {"magenta", 1, 0, 1}, {"yellow", 1, 1, 0}};
  for (const int percent : {100, 75, 50}) {
    const int level = (255 * percent + 50) / 100;
    for (const auto& c : corners)
      out.push_back({std::string("sRGB ") + c.name + " " + std::to_string(percent) + "%",
                     xyzOfSrgb8(c.r * level, c.g * level, c.b * level)});
  }
  static const struct {
    const char* name;
    int r, g, b;
  } skins[] = {{"skin fair", 241, 194, 167},
               {"skin light", 224, 172, 138},
               {"skin medium", 198, 134, 103},
               {"skin tan", 141, 85, 54},
               {"skin deep", 92, 57, 40}};
  for (const auto& s : skins) out.push_back({s.name, xyzOfSrgb8(s.r, s.g, s.b)});
  for (const int level : {16, 40, 80, 128, 176, 224, 255})
    out.push_back({"grey " + std::to_string(level), xyzOfSrgb8(level, level, level)});
  // Colours past sRGB: the primaries and secondaries of the wider spaces.
  for (const auto& [space, m] :
       {std::pair<const char*, Mat3>{"Display P3", kP3ToXyz}, {"Rec.2020", kRec2020ToXyz}})
    for (const auto& c : corners)
      out.push_back({std::string(space) + " " + c.name, times(m, {double(c.r), double(c.g), double(c.b)})});
  return out;
}

struct Camera {
  const char* name;
  Mat3 colorMatrix; // published DNG ColorMatrix2 (XYZ under D65 to camera)
};

inline const std::vector<Camera>& cameras() {
  static const std::vector<Camera> list = {
      {"Sony ILCE-7M3", {0.7374, -0.2389, -0.0551, -0.5435, 1.3162, 0.2519, -0.1006, 0.1795, 0.6552}},
      {"Canon EOS 5D Mark II", {0.4716, 0.0603, -0.0830, -0.7798, 1.5474, 0.2480, -0.1496, 0.1937, 0.6651}},
      {"Canon EOS R6 Mark II", {0.9539, -0.2795, -0.1224, -0.4175, 1.1998, 0.2458, -0.0465, 0.1755, 0.6048}},
  };
  return list;
}

} // namespace fennic_test::chart
