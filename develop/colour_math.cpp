// SPDX-License-Identifier: GPL-3.0-or-later
#include "develop/colour_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pm::develop {

namespace colour_math_detail {

// LogC4's constants: a, b, c as published, s and t where the linear toe meets the log curve.
struct LogC4 {
  double a = (262144.0 - 16.0) / 117.45;
  double b = (1023.0 - 95.0) / 1023.0;
  double c = 95.0 / 1023.0;
  // Members initialise in declaration order, so s and t must stay below the a, b and c they read.
  // They come to about 0.1136 and -0.01806.
  double s = 7.0 * std::log(2.0) * std::exp2(7.0 - 14.0 * c / b) / (a * b);
  double t = (std::exp2(6.0 - 14.0 * c / b) - 64.0) / a;
};
const LogC4 kLogC4{};

constexpr double kPqM1 = 2610.0 / 16384.0, kPqM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kPqC1 = 3424.0 / 4096.0, kPqC2 = 2413.0 / 4096.0 * 32.0, kPqC3 = 2392.0 / 4096.0 * 32.0;
constexpr double kHlgA = 0.17883277, kHlgB = 0.28466892, kHlgC = 0.55991073;
// HLG signal of linear 1.0 is 0.75 (the reference white): r is E at that signal.
double hlgReference() {
  // Inverts the log branch at signal 0.75: (exp(1.0629) + 0.2847) / 12 is about 0.265. Decode
  // divides by it and encode multiplies, so both directions must share one value.
  return (std::exp((0.75 - kHlgC) / kHlgA) + kHlgB) / 12.0;
}
constexpr double kSLog3Cut = 171.2102946929;
constexpr double kBmdA = 0.08692876065491224, kBmdB = 0.005494072432257808, kBmdC = 0.5300133392291939,
                 kBmdD = 8.283605932402494, kBmdE = 0.09246575342465753;

} // namespace colour_math_detail

bool JWMatrix3Inverse(const Matrix3d& m, Matrix3d& out) {
  // Refuses a determinant exactly at the limit too.
  return pm::matrix3::invert(m, out,
                             std::nextafter(kMatrix3InverseLimit, std::numeric_limits<double>::infinity()));
}

Matrix3d JWMatrix3Product(const Matrix3d& a, const Matrix3d& b) {
  return pm::matrix3::multiply(a, b);
}

bool JWRGBToXYZFromPrimaries(double xr, double yr, double xg, double yg, double xb, double yb, double xw,
                             double yw, Matrix3d& out) {
  if (yr == 0 || yg == 0 || yb == 0 || yw == 0) return false;
  // Each column is one primary's XYZ scaled to Y = 1, with z taken as 1 - x - y: red at (0.64,
  // 0.33) gives (1.939, 1, 0.091).
  const Matrix3d p = {xr / yr,           xg / yg, xb / yb, 1, 1, 1, (1 - xr - yr) / yr, (1 - xg - yg) / yg,
                      (1 - xb - yb) / yb};
  Matrix3d inv;
  if (!JWMatrix3Inverse(p, inv)) return false;
  const double w[3] = {xw / yw, 1.0, (1 - xw - yw) / yw};
  double s[3];
  // Solves for how much of each primary adds up to the white. The Y row of p is all ones, so the
  // amounts sum to 1; sRGB primaries with a D65 white give about 0.2126, 0.7152 and 0.0722.
  for (int r = 0; r < 3; ++r) s[r] = inv[r * 3] * w[0] + inv[r * 3 + 1] * w[1] + inv[r * 3 + 2] * w[2];
  // out is first written here, after the last way to fail, which is why a refusal leaves it
  // untouched.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = p[r * 3 + c] * s[c];
  return true;
}

std::array<double, 3> JWOklabFromLinearSRGB(double r, double g, double b) {
  r = std::max(r, 0.0);
  g = std::max(g, 0.0);
  b = std::max(b, 0.0);
  // Each row of weights sums to 1, so a grey keeps l, m and s equal: 0.125 in all channels gives
  // 0.5 for each, then L about 0.5 with a and b about 0.
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Pairs case by case with JWNodeTransferEncode, so a constant or cut changed here must change
// there too. Curves 1 to 5, 15, 17 and the default clamp negative input to 0; curves 6 to 14
// accept it and carry on below their cut.
double JWNodeTransferDecode(double v, int id) {
  namespace d = colour_math_detail;
  switch (id) {
  case 0:
    return v;
  case 1:
    v = std::max(v, 0.0);
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  case 2:
    v = std::max(v, 0.0);
    return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
  case 3:
    return std::pow(std::max(v, 0.0), 2.2);
  case 4:
    return std::pow(std::max(v, 0.0), 2.4);
  case 5:
    return std::pow(std::max(v, 0.0), 2.6);
  case 6:
    // The cut is the toe evaluated at 0.010591, the encoder's linear cut, so both directions
    // change branch at the same point, about 0.1497 encoded.
    return v > 5.367655 * 0.010591 + 0.092809
               ? (std::pow(10.0, (v - 0.385537) / 0.247190) - 0.052272) / 5.555556
               : (v - 0.092809) / 5.367655;
  case 7:
    return v >= 0 ? (std::exp2(14.0 * (v - d::kLogC4.c) / d::kLogC4.b + 6.0) - 64.0) / d::kLogC4.a
                  : v * d::kLogC4.s + d::kLogC4.t;
  case 8:
    return v < 0.005 * d::kBmdD + d::kBmdE ? (v - d::kBmdE) / d::kBmdD
                                           : std::exp((v - d::kBmdC) / d::kBmdA) - d::kBmdB;
  case 9:
    return v <= 0.02740668 ? v / 10.44426855 : std::exp2(v / 0.07329248 - 7.0) - 0.0075;
  case 10:
    return v >= d::kSLog3Cut / 1023.0 ? std::pow(10.0, (1023.0 * v - 420.0) / 261.5) * 0.19 - 0.01
                                      : (1023.0 * v - 95.0) * 0.01125 / (d::kSLog3Cut - 95.0);
  case 11:
    return v < 0.181 ? (v - 0.125) / 5.6 : std::pow(10.0, (v - 0.598206) / 0.241514) - 0.00873;
  case 12:
    return v < 0 ? v / 15.1927 - 0.01 : (std::pow(10.0, v / 0.224282) - 1.0) / 155.975327 - 0.01;
  case 13:
    // Below the cut the encoder halves x and adds 2^-16, so this takes the offset off and doubles.
    // At the cut the exponent is -15 and both branches give 2^-15. The ceiling of 65504 is the
    // largest finite half float.
    return v < (9.72 - 15.0) / 17.52 ? (std::exp2(17.52 * v - 9.72) - std::exp2(-16.0)) * 2.0
                                     : std::min(std::exp2(17.52 * v - 9.72), 65504.0);
  case 14:
    return v <= 0.155251141552511 ? (v - 0.0729055341958355) / 10.5402377416545 : std::exp2(17.52 * v - 9.72);
  case 15: {
    // The clamp to 1 keeps p at most 1 and so the divisor below positive: 18.8516 - 18.6875 still
    // leaves 0.164.
    const double p = std::pow(std::clamp(v, 0.0, 1.0), 1.0 / d::kPqM2);
    const double y = std::pow(std::max(p - d::kPqC1, 0.0) / (d::kPqC2 - d::kPqC3 * p), 1.0 / d::kPqM1);
    return y / 0.0203;
  }
  case 17:
    v = std::max(v, 0.0);
    // The branches meet exactly: (1/32)^1.8 is 2^-9, and 1/32 divided by 16 is 1/512 as well.
    return v < 0.03125 ? v / 16.0 : std::pow(v, 1.8);
  default: {
    v = std::max(v, 0.0);
    // At 0.5 the square part gives 1/12 and the log part joins it there. Signal 1 gives e of about
    // 1, which decodes to about 3.77.
    const double e = v <= 0.5 ? v * v / 3.0 : (std::exp((v - d::kHlgC) / d::kHlgA) + d::kHlgB) / 12.0;
    return e / d::hlgReference();
  }
  }
}

double JWNodeTransferEncode(double x, int id) {
  namespace d = colour_math_detail;
  switch (id) {
  case 0:
    return x;
  case 1:
    x = std::max(x, 0.0);
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
  case 2:
    x = std::max(x, 0.0);
    return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
  case 3:
    return std::pow(std::max(x, 0.0), 1.0 / 2.2);
  case 4:
    return std::pow(std::max(x, 0.0), 1.0 / 2.4);
  case 5:
    return std::pow(std::max(x, 0.0), 1.0 / 2.6);
  case 6:
    return x > 0.010591 ? 0.247190 * std::log10(5.555556 * x + 0.052272) + 0.385537 : 5.367655 * x + 0.092809;
  case 7:
    return x >= d::kLogC4.t ? (std::log2(d::kLogC4.a * x + 64.0) - 6.0) / 14.0 * d::kLogC4.b + d::kLogC4.c
                            : (x - d::kLogC4.t) / d::kLogC4.s;
  case 8:
    return x < 0.005 ? d::kBmdD * x + d::kBmdE : d::kBmdA * std::log(x + d::kBmdB) + d::kBmdC;
  case 9:
    return x <= 0.00262409 ? 10.44426855 * x : (std::log2(x + 0.0075) + 7.0) * 0.07329248;
  case 10:
    return x >= 0.01125 ? (420.0 + 261.5 * std::log10((x + 0.01) / 0.19)) / 1023.0
                        : (x * (d::kSLog3Cut - 95.0) / 0.01125 + 95.0) / 1023.0;
  case 11:
    return x < 0.01 ? 5.6 * x + 0.125 : 0.241514 * std::log10(x + 0.00873) + 0.598206;
  case 12: {
    const double y = x + 0.01;
    return y < 0 ? 15.1927 * y : 0.224282 * std::log10(155.975327 * y + 1.0);
  }
  case 13:
    // Zero and below share one floor, about -0.3584, which decodes back to 0. Without this test,
    // an x of -2^-15 or less would hand log2 zero or a negative number.
    if (x <= 0) return (-16.0 + 9.72) / 17.52;
    if (x < std::exp2(-15.0)) return (std::log2(std::exp2(-16.0) + x / 2.0) + 9.72) / 17.52;
    return (std::log2(x) + 9.72) / 17.52;
  case 14:
    return x <= 0.0078125 ? 10.5402377416545 * x + 0.0729055341958355 : (std::log2(x) + 9.72) / 17.52;
  case 15: {
    // Only negatives are clamped. An x above 1 / 0.0203, about 49.26, encodes above 1, which the
    // decoder clamps to 1, so such values do not survive a round trip.
    const double y = std::pow(std::max(x, 0.0) * 0.0203, d::kPqM1);
    return std::pow((d::kPqC1 + d::kPqC2 * y) / (1.0 + d::kPqC3 * y), d::kPqM2);
  }
  case 17:
    x = std::max(x, 0.0);
    return x < 1.0 / 512.0 ? 16.0 * x : std::pow(x, 1.0 / 1.8);
  default: {
    const double e = std::max(x, 0.0) * d::hlgReference();
    return e <= 1.0 / 12.0 ? std::sqrt(3.0 * e) : d::kHlgA * std::log(12.0 * e - d::kHlgB) + d::kHlgC;
  }
  }
}

std::string JWNodeShaderPrelude() {
  return {};
}

} // namespace pm::develop
