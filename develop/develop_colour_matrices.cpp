// SPDX-License-Identifier: GPL-3.0-or-later
// The colour-grading strip, the colour-wheel block, the calibration matrix and ink densities.
#include "develop/develop_strips.h"

#include "develop/colour_math.h"
#include "develop/image_utilities.h"
#include "foundation/json.h"
#include "foundation/settings_file.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace pm::develop {

namespace develop_colour_matrices_detail {

// Weights that turn linear RGB into luminance. They add up to 1, so subtracting the weighted sum
// from a colour leaves an offset of zero luminance.
constexpr double kLuma[3] = {0.2126, 0.7152, 0.0722};

double srgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The fully saturated colour of a hue (the HSV hexcone at S = V = 1), sRGB-encoded.
std::array<double, 3> hueColour(double h) {
  // Expects h from 0 to 360. For h = 90, hp is 1.5 and x is 0.5, so case 1 gives {0.5, 1, 0}.
  const double hp = h / 60.0;
  const double x = 1 - std::fabs(std::fmod(hp, 2.0) - 1);
  switch (int(hp) % 6) {
  case 0:
    return {1, x, 0};
  case 1:
    return {x, 1, 0};
  case 2:
    return {0, 1, x};
  case 3:
    return {0, x, 1};
  case 4:
    return {x, 0, 1};
  default:
    return {1, 0, x};
  }
}

// A NaN fails both comparisons and comes back unchanged, so callers must deal with NaN themselves.
double clampTo(double v, double lo, double hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Holds one strip, the last one built. The mutex guards key and image together, since the image is
// valid only for that exact key.
struct GradeCache {
  std::mutex mutex;
  std::array<float, 15> key{};
  RasterRef image;
};

GradeCache& gradeCache() {
  static GradeCache c;
  return c;
}

} // namespace develop_colour_matrices_detail

// The record holds hue, saturation and luminance for four zones, then blending at 12 and balance
// at 13. Tints and luminances come out as exponents of two, which JWColorGradeGainsAt turns into
// gains.
JWColorGradeParamsRecord JWColorGradeParams(const JWColorGradeRecord& record, float shadowTint) {
  namespace d = develop_colour_matrices_detail;
  JWColorGradeParamsRecord p;
  for (int zone = 0; zone < 4; ++zone) {
    double hue = record[size_t(zone * 3)];
    // A NaN reads as the zone at rest rather than turning every gain into NaN (a black picture).
    const float rawSat = record[size_t(zone * 3 + 1)], rawLum = record[size_t(zone * 3 + 2)];
    const double sat = std::isnan(rawSat) ? 0.0 : d::clampTo(rawSat, 0, 100);
    const double lum = std::isnan(rawLum) ? 0.0 : d::clampTo(rawLum, -100, 100);
    // Balance and blending never set active: they only shape the zone weights, which do nothing
    // while every zone is at rest.
    if (sat > 0.0001 || std::fabs(lum) > 0.0001) p.active = true;
    if (!std::isfinite(hue)) hue = 0;
    hue = std::fmod(hue, 360.0);
    // fmod keeps the sign, so -30 stays -30 and becomes 330 here.
    if (hue < 0) hue += 360;
    const std::array<double, 3> encoded = d::hueColour(hue);
    double linear[3], c = 0;
    for (int i = 0; i < 3; ++i) {
      linear[i] = d::srgbToLinear(encoded[size_t(i)]);
      c += d::kLuma[i] * linear[i];
    }
    // Removing the luminance c makes the tint shift colour without a weighted push in brightness.
    // Red at saturation 100 has c = 0.2126 and gives about (1.18, -0.32, -0.32).
    for (int i = 0; i < 3; ++i) p.tint[size_t(zone)][size_t(i)] = (linear[i] - c) * sat / 100.0 * 1.5;
    p.luminance[size_t(zone)] = lum / 100.0 * 0.75;
  }
  // NaN controls read as their rest value.
  const double balance = std::isnan(record[13]) ? 0.0 : d::clampTo(record[13], -100, 100);
  const double blending = std::isnan(record[12]) ? 50.0 : d::clampTo(record[12], 0, 100);
  // Chosen so that lightness 0.5 - 0.3 * balance / 100 raised to gamma is 0.5, the point where
  // shadows and highlights weigh the same. Balance 0 gives gamma 1; balance 100 moves that point
  // down to 0.2, with gamma about 0.43.
  p.gamma = std::log(0.5) / std::log(0.5 - 0.3 * balance / 100.0);
  // Exponent for the zone weights: 12 at blending 0 (narrow overlap), 6.5 at 50, 1 at 100 (widest
  // overlap).
  p.k = (1 - blending / 100.0) * 11 + 1;
  const double t = d::clampTo(shadowTint, -100, 100);
  // A NaN shadowTint passes through clampTo and fails this test, so it adds nothing.
  if (std::fabs(t) > 0.0001) {
    const double magenta[3] = {1, 0, 1};
    // 0.2848 is magenta's luminance under kLuma (0.2126 + 0.0722). Only zone 0 is shifted, and a
    // negative t pushes it towards green.
    for (int i = 0; i < 3; ++i) p.tint[0][size_t(i)] += (magenta[i] - 0.2848) * t / 100.0 * 0.75;
    p.active = true;
  }
  return p;
}

std::array<double, 4> JWColorGradeGainsAt(const JWColorGradeParamsRecord& p, double u) {
  // u is the square root of luminance, which gives dark tones more of the strip's samples. Whoever
  // reads the strip must use the same encoding.
  const double y = u * u;
  const double f = y > 0.008856 ? std::cbrt(y) : 7.787 * y + 16.0 / 116.0;
  const double l = develop_colour_matrices_detail::clampTo(1.16 * f - 0.16, 0, 1);
  const double e = std::pow(l, p.gamma);
  // The three weights sum to 1 for any e from 0 to 1, so the largest, r, cannot be zero when it
  // divides below.
  const double s = (1 - e) * (1 - e), m = 2 * e * (1 - e), h = e * e;
  const double r = std::max({s, m, h});
  // Dividing by r first keeps the strongest zone at 1 however large k is. At e = 0.5 the ratios
  // are 0.5, 1, 0.5: k = 1 yields shares of 0.25, 0.5, 0.25, while k = 12 leaves nearly everything
  // to the midtones.
  double ws = std::pow(s / r, p.k), wm = std::pow(m / r, p.k), wh = std::pow(h / r, p.k);
  const double sum = std::max(ws + wm + wh, 1e-6);
  ws /= sum, wm /= sum, wh /= sum;
  std::array<double, 4> out{};
  for (size_t c = 0; c < 3; ++c)
    out[c] = std::exp2(ws * p.tint[0][c] + wm * p.tint[1][c] + wh * p.tint[2][c] + p.tint[3][c]);
  // Zone 3 is added unweighted, so it acts on every tone alike.
  out[3] = std::exp2(ws * p.luminance[0] + wm * p.luminance[1] + wh * p.luminance[2] + p.luminance[3]);
  return out;
}

// Row 0 of the strip holds the three colour gains, row 1 the luminance gain repeated. A null
// result means there is no grade to apply, or that the image could not be made.
RasterRef JWColorGradeLUTImage(const JWColorGradeRecord* record, float shadowTint) {
  namespace d = develop_colour_matrices_detail;
  if (!record) return nullptr;
  const JWColorGradeParamsRecord p = JWColorGradeParams(*record, shadowTint);
  if (!p.active) return nullptr;
  std::array<float, 15> key{};
  std::memcpy(key.data(), record->data(), sizeof(float) * 14);
  key[14] = shadowTint;
  d::GradeCache& cache = d::gradeCache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Compares bytes rather than values, so a key containing NaN can still match itself.
    if (cache.image && std::memcmp(cache.key.data(), key.data(), sizeof key) == 0) return cache.image;
  }
  // Built outside the lock: threads that miss together each build a strip, and the last to finish
  // is kept.
  std::vector<float> rgba(size_t(kStripSamples) * 2 * 4);
  for (int32_t i = 0; i < kStripSamples; ++i) {
    const std::array<double, 4> g = JWColorGradeGainsAt(p, double(i) / double(kStripSamples - 1));
    float* a = &rgba[size_t(i) * 4];
    float* b = &rgba[size_t(kStripSamples + i) * 4];
    a[0] = float(g[0]), a[1] = float(g[1]), a[2] = float(g[2]), a[3] = 1;
    b[0] = b[1] = b[2] = float(g[3]), b[3] = 1;
  }
  RasterRef image = JWImageFromRGBAF32(rgba, kStripSamples, 2);
  // A failed image is not stored, so the next call tries again.
  if (image) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.key = key;
    cache.image = image;
  }
  return image;
}

std::array<float, kColorWheelValueCount> JWColorWheelsFromArray(const float* array, int32_t count) {
  std::array<float, kColorWheelValueCount> out = kColorWheelsRest;
  if (!array) return out;
  // Entries beyond count keep their rest values, so a short array is accepted.
  for (int32_t e = 0; e < kColorWheelValueCount && e < count; ++e) {
    float lo, hi;
    if (e < 8)
      lo = -1, hi = 1; // puck x, puck y
    else if (e < 12)
      lo = -2, hi = 2; // luminance rings
    else if (e < 16)
      lo = 0, hi = 4; // saturation rings
    else
      lo = 0.05f, hi = 0.45f; // zone extents
    const float v = array[e];
    out[size_t(e)] = std::isnan(v) ? lo : std::clamp(v, lo, hi);
  }
  return out;
}

// Returns true only when out holds a real change; on every false return it is the identity. The
// input is a hue and saturation pair for each of red, green and blue.
bool JWCalibrationMatrix(const std::array<float, 6>& calibration, Matrix3f& out, bool wide) {
  out = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double cal[6];
  bool any = false;
  for (size_t i = 0; i < 6; ++i) {
    cal[i] = std::isnan(calibration[i]) ? 0.0 : double(calibration[i]);
    any |= cal[i] != 0;
  }
  if (!any) return false;
  const JWOklabMatrixRecord ok = JWOklabMatrices(wide ? 1 : 0);
  auto mul = [](const Matrix3f& m, const double v[3], double r[3]) {
    for (int row = 0; row < 3; ++row)
      r[row] = double(m[size_t(row * 3)]) * v[0] + double(m[size_t(row * 3 + 1)]) * v[1] +
               double(m[size_t(row * 3 + 2)]) * v[2];
  };
  Matrix3d moved{};
  // Each primary is taken to Oklab, turned and scaled there with its lightness kept, then brought
  // back as column c of moved.
  for (int c = 0; c < 3; ++c) {
    double rgb[3] = {0, 0, 0}, lms[3], lab[3];
    rgb[c] = 1;
    mul(ok.rgbToLms, rgb, lms);
    for (double& v : lms) v = std::cbrt(v);
    mul(ok.lmsToLab, lms, lab);
    // A hue of 100 turns the primary by 0.5 radian; a saturation of -100 leaves 0.4 of its chroma.
    const double angle = std::atan2(lab[2], lab[1]) + cal[c * 2] / 100.0 * 0.5;
    const double chroma = std::hypot(lab[1], lab[2]) * (1 + cal[c * 2 + 1] / 100.0 * 0.6);
    lab[1] = chroma * std::cos(angle);
    lab[2] = chroma * std::sin(angle);
    mul(ok.labToLms, lab, lms);
    for (double& v : lms) v = v * v * v;
    mul(ok.lmsToRgb, lms, rgb);
    for (int row = 0; row < 3; ++row) moved[size_t(row * 3 + c)] = rgb[row];
  }
  // Scale each moved primary so that (1, 1, 1) still maps to white.
  Matrix3d inverse{};
  if (!pm::matrix3::invert(moved, inverse, kInvert3x3Limit)) return false;
  double scale[3];
  // The row sums are the inverse applied to (1, 1, 1), so scaling the columns by them makes each
  // row of the result sum to 1.
  for (size_t row = 0; row < 3; ++row)
    scale[row] = inverse[row * 3] + inverse[row * 3 + 1] + inverse[row * 3 + 2];
  for (size_t row = 0; row < 3; ++row)
    for (size_t c = 0; c < 3; ++c) {
      const double v = moved[row * 3 + c] * scale[c];
      if (!std::isfinite(v)) {
        // Earlier elements may already be written, so the whole identity is restored.
        out = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        return false;
      }
      out[row * 3 + c] = float(v);
    }
  return true;
}

// A missing key or a value of another kind gives 1; true and false read as 1 and 0.
float JWInkDensityPreference(SettingsStore& preferences, std::string_view key) {
  vxjson::JsonValue value;
  double density = 1;
  if (preferences.get(key, &value)) {
    if (value.kind == vxjson::JsonValue::Kind::Number)
      density = value.number;
    else if (value.kind == vxjson::JsonValue::Kind::Bool)
      density = value.boolean ? 1 : 0;
  }
  // Tested before the clamp, so infinity gives 1 rather than the upper limit of 2.
  if (!std::isfinite(density)) density = 1;
  return float(develop_colour_matrices_detail::clampTo(density, 0, 2));
}

} // namespace pm::develop
