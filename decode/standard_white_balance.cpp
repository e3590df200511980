// SPDX-License-Identifier: GPL-3.0-or-later
// Develop white-balance offsets against kelvin and tint (see the header).
#include "decode/standard_white_balance.h"

#include "decode/colour_services.h"
#include "foundation/filetypes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pm::decode {

namespace {

using Rgb = std::array<double, 3>;

constexpr double kMinKelvin = 2000, kMaxKelvin = 50000;
constexpr double kMaxTint = 150;
// One unit of tint moves the illuminant this far in CIE 1960 uv, across the locus: a positive
// tint names a greener light, which the develop answers with a more magenta picture.
constexpr double kTintPerUv = 3000;
// The develop's gain model (develop/white_balance_gains.cpp): red and blue move 0.35 apart per
// full temperature offset, a full tint offset takes 0.25 from green and adds 0.08 to the others.
constexpr double kTemperatureGain = 0.35, kTintGreen = 0.25, kTintOther = 0.08;

// The Planckian locus in CIE 1960 uv (Krystek's rational approximation, 1000..15000 K, continued
// smoothly above).
void planckUv(double kelvin, double& u, double& v) {
  const double t = kelvin, t2 = t * t;
  u = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t2) / (1 + 8.42420235e-4 * t + 7.08145163e-7 * t2);
  v = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t2) / (1 - 2.89741816e-5 * t + 1.61456053e-7 * t2);
}

// Linear sRGB (D65) of the white at kelvin and tint, luminance 1.
Rgb rgbOfWhite(double kelvin, double tint) {
  double u, v, u2, v2;
  planckUv(kelvin, u, v);
  planckUv(kelvin * 1.01, u2, v2);
  // The unit normal of the locus, turned towards green (+v).
  double du = u2 - u, dv = v2 - v;
  const double len = std::hypot(du, dv);
  double nu = -dv / len, nv = du / len;
  if (nv < 0) {
    nu = -nu;
    nv = -nv;
  }
  u += nu * tint / kTintPerUv;
  v += nv * tint / kTintPerUv;
  const double den = 2 * u - 8 * v + 4;
  const double x = 3 * u / den, y = 2 * v / den;
  const double X = x / y, Y = 1, Z = (1 - x - y) / y;
  return {3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z, -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
          0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z};
}

// The two ratios the develop's gains are fixed by: red against blue, green against their mean.
struct Ratios {
  double redBlue = 1, green = 1;
};

Ratios ratiosOfOffsets(const JWWhiteOffsets& o) {
  const double t = o.temperature / 100, n = o.tint / 100;
  const double red = 1 + kTemperatureGain * t + kTintOther * n;
  const double blue = 1 - kTemperatureGain * t + kTintOther * n;
  const double green = 1 - kTintGreen * n;
  return {red / blue, green / ((red + blue) / 2)};
}

// The gains that take the as-shot white's balance to the one of `white`.
Ratios ratiosOfWhite(const JWKelvinWhite& white, const JWAsShotWhite& asShot) {
  const Rgb shot = rgbOfWhite(asShot.kelvin, asShot.tint);
  const Rgb target = rgbOfWhite(white.kelvin, white.tint);
  const double r = shot[0] / target[0], g = shot[1] / target[1], b = shot[2] / target[2];
  return {r / b, g / ((r + b) / 2)};
}

bool usable(const Rgb& c) {
  return std::all_of(c.begin(), c.end(), [](double v) { return std::isfinite(v) && v > 0; });
}

} // namespace

JWPhotoWhite JWPhotoWhiteOf(const std::string& photoPath) {
  JWPhotoWhite photo;
  photo.raw = pm::filetypes::isRawFile(photoPath) && !pm::filetypes::isPreviewOnlyRaw(photoPath);
  if (!photo.raw) return photo;
  const std::optional<JWAsShotWhite> white = colour::asShotWhite(photoPath);
  if (white && white->kelvin > 0 && std::isfinite(white->kelvin))
    photo.asShot = {white->kelvin, std::isfinite(white->tint) ? white->tint : 0};
  return photo;
}

std::optional<JWWhiteOffsets> JWOffsetsFromKelvin(const JWKelvinWhite& white, const JWAsShotWhite& asShot) {
  if (!(white.kelvin > 0) || !std::isfinite(white.kelvin) || !std::isfinite(white.tint)) return std::nullopt;
  const JWKelvinWhite bounded{std::clamp(white.kelvin, kMinKelvin, kMaxKelvin),
                              std::clamp(white.tint, -kMaxTint, kMaxTint)};
  if (!usable(rgbOfWhite(bounded.kelvin, bounded.tint)) || !usable(rgbOfWhite(asShot.kelvin, asShot.tint)))
    return std::nullopt;
  const Ratios r = ratiosOfWhite(bounded, asShot);
  // The offsets' ratios solved for: green = (1 - 0.25 n) / (1 + 0.08 n), then red/blue for t.
  const double n = (1 - r.green) / (kTintGreen + kTintOther * r.green);
  const double t = (1 + kTintOther * n) * (r.redBlue - 1) / ((r.redBlue + 1) * kTemperatureGain);
  return JWWhiteOffsets{std::clamp(t * 100, -100.0, 100.0), std::clamp(n * 100, -100.0, 100.0)};
}

std::optional<JWWhiteOffsets> JWOffsetsFromWrittenKelvin(const JWKelvinWhite& white,
                                                         const JWAsShotWhite& asShot) {
  std::optional<JWWhiteOffsets> read = JWOffsetsFromKelvin(white, asShot);
  if (!read || white.kelvin != std::nearbyint(white.kelvin) || white.tint != std::nearbyint(white.tint))
    return read;
  // The writer's rounding: whole numbers, ties to even.
  const auto writtenAs = [&](double temperature, double tint) {
    const JWKelvinWhite w = JWKelvinFromOffsets({temperature, tint}, asShot);
    return std::nearbyint(w.kelvin) == white.kelvin && std::nearbyint(w.tint) == white.tint;
  };
  std::optional<JWWhiteOffsets> best;
  double bestDistance = 0;
  for (double t = std::floor(read->temperature) - 1; t <= std::ceil(read->temperature) + 1; ++t) {
    for (double n = std::floor(read->tint) - 1; n <= std::ceil(read->tint) + 1; ++n) {
      if (std::fabs(t) > 100 || std::fabs(n) > 100) continue;
      const double distance = std::hypot(t - read->temperature, n - read->tint);
      if ((best && distance >= bestDistance) || !writtenAs(t, n)) continue;
      best = JWWhiteOffsets{t, n};
      bestDistance = distance;
    }
  }
  return best ? best : read;
}

JWKelvinWhite JWKelvinFromOffsets(const JWWhiteOffsets& offsets, const JWAsShotWhite& asShot) {
  const Ratios goal = ratiosOfOffsets(offsets);
  // Newton's method on (mired, tint) against the logarithms of the two ratios.
  double mired = 1e6 / std::clamp(asShot.kelvin, kMinKelvin, kMaxKelvin);
  double tint = std::clamp(asShot.tint, -kMaxTint, kMaxTint);
  const auto error = [&](double m, double t, double& e0, double& e1) {
    const Ratios r = ratiosOfWhite({1e6 / m, t}, asShot);
    e0 = std::log(r.redBlue) - std::log(goal.redBlue);
    e1 = std::log(r.green) - std::log(goal.green);
  };
  for (int round = 0; round < 30; ++round) {
    double e0, e1, a0, a1, b0, b1;
    error(mired, tint, e0, e1);
    if (std::fabs(e0) < 1e-9 && std::fabs(e1) < 1e-9) break;
    constexpr double kStepMired = 0.01, kStepTint = 0.01;
    error(mired + kStepMired, tint, a0, a1);
    error(mired, tint + kStepTint, b0, b1);
    const double j00 = (a0 - e0) / kStepMired, j10 = (a1 - e1) / kStepMired;
    const double j01 = (b0 - e0) / kStepTint, j11 = (b1 - e1) / kStepTint;
    const double det = j00 * j11 - j01 * j10;
    if (!(std::fabs(det) > 1e-18)) break;
    const double dm = (e0 * j11 - e1 * j01) / det, dt = (j00 * e1 - j10 * e0) / det;
    mired = std::clamp(mired - dm, 1e6 / kMaxKelvin, 1e6 / kMinKelvin);
    tint = std::clamp(tint - dt, -kMaxTint, kMaxTint);
  }
  return {1e6 / mired, tint};
}

} // namespace pm::decode
