// SPDX-License-Identifier: GPL-3.0-or-later
// Matrices, colour spaces, white points, hue/saturation maps, tone curves and codec hooks.
#include "raw/mgraw_colour.h"

#include "foundation/matrix3.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace mgraw {

// Supplies the colour arithmetic for raw development, plus the hooks through which a decompressor
// is plugged in. For a camera white, xyFromNeutral loops over illuminantWeight and colorMatrixFor:
// the white gives a temperature, the temperature a blend of the two calibration slots, and the
// blended matrix a new white. xyFromTemperature and temperatureFromXY are inverses over one shared
// isotherm table. The makers of hue maps and tone curves check their input and return nothing when
// they reject it, while the matrix builders fall back to identity. The hooks are the only state
// that changes at run time, held in two atomics that setCompressionHooks fills.
const ColourSpace kSrgbSpace = {"sRGB", {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}};
const ColourSpace kRec2020Space = {
    "Rec.2020", {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, {0.3127, 0.3290}};
const ColourSpace kProPhotoSpace = {
    "ProPhoto RGB", {0.734699, 0.265301}, {0.159597, 0.840403}, {0.036598, 0.000105}, {0.3457, 0.3585}};

namespace mgraw_colour_detail {

// A determinant this small means the matrix has no usable inverse.
constexpr double kSingularDeterminant = 1e-300;

// XYZ of a chromaticity, scaled to Y = 1; c.y must not be zero. For (0.3127, 0.3290) the result is
// about (0.9505, 1, 1.0891).
Vec3 xyzOf(XY c) {
  return {c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y};
}

// Takes XYZ to cone-like responses, in which bradfordMatrix can change the white by scaling each
// channel on its own.
const Matrix3 kBradford = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};

// Isotemperature lines of the Planckian locus in CIE 1960 uv: reciprocal megakelvin, u, v and
// the slope of the line.
struct Isotherm {
  double r, u, v, t;
};
// Must stay sorted by rising r, because both searches walk it in order. The ends set the range: r
// = 600 is about 1667 K, and r = 0 stands for an infinite temperature.
constexpr Isotherm kIsotherms[] = {
    {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},  {20, 0.18133, 0.26846, -0.26876},
    {30, 0.18208, 0.27119, -0.28539},  {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},  {80, 0.18740, 0.28668, -0.40955},
    {90, 0.18880, 0.28997, -0.44278},  {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901}, {200, 0.21142, 0.32312, -1.0182},
    {225, 0.21807, 0.32909, -1.2168},  {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},  {325, 0.24702, 0.34655, -2.4681},  {350, 0.25591, 0.34951, -2.9641},
    {375, 0.26400, 0.35200, -3.5814},  {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},  {500, 0.30505, 0.35907, -11.324},
    {525, 0.31320, 0.35968, -15.628},  {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
};
constexpr int kIsothermCount = int(sizeof kIsotherms / sizeof kIsotherms[0]);
// One unit of tint moves this far in uv, across the locus.
constexpr double kTintScale = -3000.0;

// Unit direction of an isotherm.
void direction(double slope, double& du, double& dv) {
  // Unit length matters: it makes the cross product in temperatureFromXY a true distance in uv,
  // and tint a fixed step on every line.
  const double len = std::sqrt(1 + slope * slope);
  du = 1 / len;
  dv = slope / len;
}

// Calibration illuminant defaults when a code gives no temperature.
constexpr double kDefaultIlluminant1 = 2856;
constexpr double kDefaultIlluminant2 = 6504;

Matrix3 blend(const Matrix3& a, const Matrix3& b, double wa) {
  Matrix3 out{};
  // The weight belongs to a, and nothing is clamped here; illuminantWeight already delivers 0 to
  // 1.
  for (int i = 0; i < 9; ++i) out[size_t(i)] = wa * a[size_t(i)] + (1 - wa) * b[size_t(i)];
  return out;
}

// Slot 1 and 2 blended by weight, or whichever is present.
std::optional<Matrix3> pick(const std::optional<Matrix3>& m1, const std::optional<Matrix3>& m2, double w) {
  if (m1 && m2) return blend(*m1, *m2, w);
  if (m1) return m1;
  return m2;
}

// Null means that no hook is installed.
std::atomic<CodecHooks::Inflater> inflater{nullptr};
std::atomic<CodecHooks::EncodedImageDecoder> encodedDecoder{nullptr};

} // namespace mgraw_colour_detail

InvertedMatrix invertMatrix(const Matrix3& m) {
  InvertedMatrix out;
  // The callers here test valid before they touch the matrix.
  out.valid = pm::matrix3::invert(m, out.matrix, mgraw_colour_detail::kSingularDeterminant);
  return out;
}

Matrix3 multiplyMatrices(const Matrix3& a, const Matrix3& b) {
  return pm::matrix3::multiply(a, b);
}

Vec3 multiply(const Matrix3& m, const Vec3& v) {
  // Matrices are row-major and act on column vectors, so in a product the right-hand matrix
  // applies first.
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Matrix3 rgbToXyzMatrix(const ColourSpace& s) {
  namespace d = mgraw_colour_detail;
  const Vec3 r = d::xyzOf(s.red), g = d::xyzOf(s.green), b = d::xyzOf(s.blue);
  // Each column is one primary at Y = 1, still without its share of the white.
  const Matrix3 primaries = {r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
  const InvertedMatrix inv = invertMatrix(primaries);
  if (!inv.valid) return kIdentity3;
  // Solves for the amounts of red, green and blue that add up to the white, so that RGB (1, 1, 1)
  // lands on it. As each primary has Y = 1, these amounts are also the luminance row: about
  // 0.2126, 0.7152 and 0.0722 for sRGB.
  const Vec3 scale = multiply(inv.matrix, d::xyzOf(s.white));
  Matrix3 out = primaries;
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) out[size_t(row * 3 + c)] *= scale[size_t(c)];
  return out;
}

Matrix3 xyzToRgbMatrix(const ColourSpace& s) {
  const InvertedMatrix inv = invertMatrix(rgbToXyzMatrix(s));
  return inv.valid ? inv.matrix : kIdentity3;
}

Matrix3 bradfordMatrix(XY source, XY target) {
  namespace d = mgraw_colour_detail;
  // Equal whites give an exact identity, free of the rounding that the matrix round trip would
  // add.
  if (source.x == target.x && source.y == target.y) return kIdentity3;
  const Vec3 s = multiply(d::kBradford, d::xyzOf(source));
  const Vec3 t = multiply(d::kBradford, d::xyzOf(target));
  if (s[0] == 0 || s[1] == 0 || s[2] == 0) return kIdentity3;
  const Matrix3 scale = {t[0] / s[0], 0, 0, 0, t[1] / s[1], 0, 0, 0, t[2] / s[2]};
  const InvertedMatrix inv = invertMatrix(d::kBradford);
  if (!inv.valid) return kIdentity3;
  // Read from the right: into cone responses, scale source white to target white, back to XYZ.
  const Matrix3 out = multiplyMatrices(inv.matrix, multiplyMatrices(scale, d::kBradford));
  for (double v : out)
    if (!std::isfinite(v)) return kIdentity3;
  // An adaptation that cannot be undone is dropped too, so the returned matrix is always finite
  // and invertible.
  return invertMatrix(out).valid ? out : kIdentity3;
}

Matrix3 rgbToRgbMatrix(const ColourSpace& source, const ColourSpace& target) {
  // Source RGB goes to XYZ, is adapted to the target's white, then becomes target RGB. Between
  // sRGB and Rec.2020 the middle step is the identity, as their whites are equal.
  return multiplyMatrices(xyzToRgbMatrix(target), multiplyMatrices(bradfordMatrix(source.white, target.white),
                                                                   rgbToXyzMatrix(source)));
}

bool hasColorMatrix(const DngColorRecord& record) {
  return record.colorMatrix1.has_value() || record.colorMatrix2.has_value();
}

XY xyFromTemperature(double kelvin, double tint) {
  namespace d = mgraw_colour_detail;
  // Works in reciprocal megakelvin, the table's own scale. Zero, negative and NaN temperatures
  // become r = 0, and anything colder than about 1667 K is held at the last line.
  const double r = std::clamp(kelvin > 0 ? 1e6 / kelvin : 0.0, 0.0, d::kIsotherms[d::kIsothermCount - 1].r);
  // The search stops at the last but one line, so i + 1 stays inside the table.
  int i = 0;
  while (i < d::kIsothermCount - 2 && r >= d::kIsotherms[i + 1].r) ++i;
  const d::Isotherm& a = d::kIsotherms[i];
  const d::Isotherm& b = d::kIsotherms[i + 1];
  // For 6504 K, r is about 153.75, between the lines at 150 and 175, so f = (175 - 153.75) / 25 =
  // 0.85.
  const double f = (b.r - r) / (b.r - a.r); // weight of a
  double u = a.u * f + b.u * (1 - f);
  double v = a.v * f + b.v * (1 - f);
  double du1, dv1, du2, dv2;
  d::direction(a.t, du1, dv1);
  d::direction(b.t, du2, dv2);
  double du = du1 * f + du2 * (1 - f), dv = dv1 * f + dv2 * (1 - f);
  // The mean of two unit vectors is shorter than one, so it is stretched back before tint is
  // measured along it.
  const double len = std::hypot(du, dv);
  du /= len;
  dv /= len;
  // A tint of 30 moves the point by -0.01 along the line, which lowers u and raises v, since the
  // slopes are negative.
  u += du * (tint / d::kTintScale);
  v += dv * (tint / d::kTintScale);
  // Back from CIE 1960 uv to xy.
  const double den = u - 4 * v + 2;
  return {1.5 * u / den, v / den};
}

TemperatureTint temperatureFromXY(XY white) {
  namespace d = mgraw_colour_detail;
  const double den = -2 * white.x + 12 * white.y + 3;
  const double u = 4 * white.x / den, v = 6 * white.y / den;
  double lastDt = 0, lastDu = 0, lastDv = 0;
  for (int i = 1; i < d::kIsothermCount; ++i) {
    double du, dv;
    d::direction(d::kIsotherms[i].t, du, dv);
    double uu = u - d::kIsotherms[i].u, vv = v - d::kIsotherms[i].v;
    // Signed distance from the isotherm. It stays positive until the point has been passed, so the
    // first value at or below zero means the point lies between lines i - 1 and i.
    double dt = -uu * dv + vv * du;
    if (dt <= 0 || i == d::kIsothermCount - 1) {
      // A point beyond the last line gets distance 0 and so that line's temperature, about 1667 K.
      dt = dt > 0 ? 0 : -dt;
      const double f = i == 1 ? 0 : dt / (lastDt + dt); // weight of line i - 1
      TemperatureTint out;
      out.kelvin = 1e6 / (d::kIsotherms[i - 1].r * f + d::kIsotherms[i].r * (1 - f));
      uu = u - (d::kIsotherms[i - 1].u * f + d::kIsotherms[i].u * (1 - f));
      vv = v - (d::kIsotherms[i - 1].v * f + d::kIsotherms[i].v * (1 - f));
      du = du * (1 - f) + lastDu * f;
      dv = dv * (1 - f) + lastDv * f;
      const double len = std::hypot(du, dv);
      // Projects the offset from the locus onto the line's direction. The scale undoes the
      // division in xyFromTemperature: an offset of -0.01 gives back a tint of 30.
      out.tint = (uu * du / len + vv * dv / len) * d::kTintScale;
      return out;
    }
    lastDt = dt;
    lastDu = du;
    lastDv = dv;
  }
  return {};
}

double illuminantTemperature(uint16_t code) {
  switch (code) {
  case 1:
  case 4:
  case 9:
    return 5500; // daylight, flash, fine weather
  case 2:
  case 14:
    return 4150; // fluorescent, cool white fluorescent
  case 3:
    return 2850; // tungsten
  case 10:
    return 6500; // cloudy
  case 11:
    return 7500; // shade
  case 12:
    return 6430; // daylight fluorescent
  case 13:
    return 5000; // day white fluorescent
  case 15:
    return 3450; // white fluorescent
  case 16:
    return 2940; // warm white fluorescent
  case 17:
    return 2856; // standard light A
  case 18:
    return 4874; // standard light B
  case 19:
    return 6774; // standard light C
  case 20:
    return 5503; // D55
  case 21:
    return 6504; // D65
  case 22:
    return 7504; // D75
  case 23:
    return 5003; // D50
  case 24:
    return 3200; // ISO studio tungsten
  default:
    // Zero marks a code without a known temperature; illuminantWeight replaces it with its slot's
    // default.
    return 0;
  }
}

double illuminantWeight(const DngColorRecord& record, XY white) {
  namespace d = mgraw_colour_detail;
  double t1 = illuminantTemperature(record.illuminant1);
  double t2 = illuminantTemperature(record.illuminant2);
  if (t1 <= 0) t1 = d::kDefaultIlluminant1;
  if (t2 <= 0) t2 = d::kDefaultIlluminant2;
  // Slots with practically the same temperature would divide by almost zero below, so slot 1 takes
  // all the weight.
  if (std::fabs(t1 - t2) < 1) return 1;
  const double t = temperatureFromXY(white).kelvin;
  if (!(t > 0)) return 1;
  // Linear in 1/T, not in T. With slots at 2856 K and 6504 K, a white of 4000 K gives slot 1 a
  // weight of about 0.49, where kelvin would give 0.69.
  const double w = (1 / t - 1 / t2) / (1 / t1 - 1 / t2);
  // Whites outside the two calibration temperatures use the nearer slot alone; the matrices are
  // never extrapolated.
  return std::clamp(w, 0.0, 1.0);
}

std::optional<Matrix3> colorMatrixFor(const DngColorRecord& record, double weight) {
  namespace d = mgraw_colour_detail;
  std::optional<Matrix3> cm = d::pick(record.colorMatrix1, record.colorMatrix2, weight);
  if (!cm) return std::nullopt;
  const std::optional<Matrix3> cc = d::pick(record.cameraCalibration1, record.cameraCalibration2, weight);
  // The matrix leads from XYZ to camera values: colour matrix first, then calibration, then analog
  // balance. A missing calibration or balance acts as identity.
  Matrix3 out = cc ? multiplyMatrices(*cc, *cm) : *cm;
  if (record.analogBalance) {
    const Vec3& ab = *record.analogBalance;
    out = multiplyMatrices({ab[0], 0, 0, 0, ab[1], 0, 0, 0, ab[2]}, out);
  }
  return out;
}

XY xyFromNeutral(const DngColorRecord& record, const Vec3& neutral) {
  // The weight depends on the white and the white on the weight: iterate to a fixed point.
  constexpr int kRounds = 50;
  constexpr double kSettled = 1e-9;
  // D50 is also the answer when the first round fails, for example without a colour matrix.
  XY last = kD50;
  for (int round = 0; round < kRounds; ++round) {
    const std::optional<Matrix3> cm = colorMatrixFor(record, illuminantWeight(record, last));
    if (!cm) break;
    const InvertedMatrix inv = invertMatrix(*cm);
    if (!inv.valid) break;
    // The matrix runs from XYZ to camera, so its inverse turns the camera neutral into the XYZ of
    // the white.
    const Vec3 xyz = multiply(inv.matrix, neutral);
    const double sum = xyz[0] + xyz[1] + xyz[2];
    if (!(sum > 0) || !std::isfinite(sum)) break;
    // The limits keep y well above zero, so the next round's temperature is computed with a
    // positive denominator.
    const XY next = {std::clamp(xyz[0] / sum, 0.1, 0.7), std::clamp(xyz[1] / sum, 0.1, 0.7)};
    const bool settled = std::fabs(next.x - last.x) < kSettled && std::fabs(next.y - last.y) < kSettled;
    // Stored before the break, so the settled value is the one returned. When no slot pair has to
    // be blended, the weight has no effect and the second round settles at the latest.
    last = next;
    if (settled) break;
  }
  return last;
}

std::optional<HueSatMap> HueSatMap::make(Dimensions dims, const std::vector<double>& values,
                                         uint32_t encoding) {
  if (dims.hue < 1 || dims.saturation < 2 || dims.value < 1) return std::nullopt;
  if (dims.hue > kHueSatMaxDivisions || dims.saturation > kHueSatMaxDivisions ||
      dims.value > kHueSatMaxDivisions)
    return std::nullopt;
  // Counted in 64 bits: three factors of 4096 would wrap a 32-bit product.
  const uint64_t entries = uint64_t(dims.hue) * dims.saturation * dims.value;
  // Each entry holds three values, so a 90 x 30 x 1 table needs exactly 8100 numbers.
  if (entries > kHueSatMaxEntries || uint64_t(values.size()) != entries * 3) return std::nullopt;
  HueSatMap map;
  map.dims = dims;
  map.entries.resize(values.size());
  for (size_t i = 0; i < values.size(); i += 3) {
    // The first value of an entry may be negative and is kept as it is; the other two are held at
    // zero or above.
    map.entries[i] = float(values[i]);
    map.entries[i + 1] = float(std::max(values[i + 1], 0.0));
    map.entries[i + 2] = float(std::max(values[i + 2], 0.0));
  }
  // The encoding counts only when the table has more than one value division.
  map.srgbEncoded = encoding == 1 && dims.value > 1;
  return map;
}

std::optional<HueSatMap> interpolateHueSatMaps(const std::optional<HueSatMap>& map1,
                                               const std::optional<HueSatMap>& map2, double weight1) {
  if (map1 && map2) {
    const auto& a = map1->dims;
    const auto& b = map2->dims;
    // Maps of different shape give no result at all, not one of the two.
    if (a.hue != b.hue || a.saturation != b.saturation || a.value != b.value) return std::nullopt;
    // std::clamp would let a NaN through, so it is turned into 0 first, which selects map2.
    const double w = std::clamp(std::isnan(weight1) ? 0.0 : weight1, 0.0, 1.0);
    // Starting from a copy keeps map1's dimensions and its srgbEncoded flag in the result.
    HueSatMap out = *map1;
    for (size_t i = 0; i < out.entries.size(); ++i)
      out.entries[i] = float(w * map1->entries[i] + (1 - w) * map2->entries[i]);
    return out;
  }
  if (map1) return map1;
  return map2;
}

std::optional<ToneCurve> ToneCurve::make(const std::vector<double>& points) {
  if (points.size() % 2 != 0 || points.size() < kToneCurveMinValues || points.size() > kToneCurveMaxValues)
    return std::nullopt;
  ToneCurve curve;
  for (size_t i = 0; i < points.size(); i += 2) {
    const double x = points[i], y = points[i + 1];
    // One coordinate that is not finite or lies outside 0 to 1 rejects the whole curve; nothing is
    // clamped into range.
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > 1 || y < 0 || y > 1) return std::nullopt;
    if (!curve.xs.empty() && !(x > curve.xs.back())) return std::nullopt;
    curve.xs.push_back(float(x));
    curve.ys.push_back(float(y));
  }
  return curve;
}

float ToneCurve::evaluate(float x) const {
  const size_t n = xs.size();
  // An empty curve acts as the identity, limited to 0 to 1.
  if (n == 0) return std::clamp(x, 0.0f, 1.0f);
  // The negated comparison also catches NaN, which gets the first y. Outside the knots the curve
  // is flat.
  if (!(x > xs.front())) return std::clamp(ys.front(), 0.0f, 1.0f);
  if (!(x < xs.back())) return std::clamp(ys.back(), 0.0f, 1.0f);
  // upper_bound finds the first knot above x, so i is the one at or below it. The two returns
  // above make sure that both i and i + 1 exist, and hence that there are at least two knots.
  const size_t i = size_t(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin()) - 1;
  auto secant = [this](size_t k) { return (double(ys[k + 1]) - ys[k]) / (double(xs[k + 1]) - xs[k]); };
  // Tangents: the mean of the neighbouring secants inside, the secant at the ends.
  auto tangent = [&](size_t k) {
    if (k == 0) return secant(0);
    if (k == n - 1) return secant(n - 2);
    return (secant(k - 1) + secant(k)) / 2;
  };
  const double h = double(xs[i + 1]) - xs[i];
  const double t = (double(x) - xs[i]) / h;
  const double t2 = t * t, t3 = t2 * t;
  // Cubic Hermite segment; h converts slopes per x into slopes per t. With knots (0, 0), (0.5,
  // 0.7), (1, 1) and x = 0.25, t is 0.5, the tangents are 1.4 and 1.0, and y = 0.0875 + 0.35 -
  // 0.0625 = 0.375.
  const double y = (2 * t3 - 3 * t2 + 1) * ys[i] + (t3 - 2 * t2 + t) * h * tangent(i) +
                   (-2 * t3 + 3 * t2) * ys[i + 1] + (t3 - t2) * h * tangent(i + 1);
  // The cubic can overshoot between knots even when all of them lie within 0 to 1.
  return float(std::clamp(y, 0.0, 1.0));
}

bool CodecHooks::inflate(const uint8_t* data, size_t count, size_t expected, std::vector<uint8_t>& out,
                         std::string& error) {
  // Loaded once, so the pointer tested is the pointer called even if another thread changes the
  // hook meanwhile.
  const Inflater hook = mgraw_colour_detail::inflater.load(std::memory_order_acquire);
  if (!hook) {
    error = "no codec";
    return false;
  }
  out.resize(expected);
  size_t produced = 0;
  if (!hook(data, count, out.data(), expected, &produced) || produced > expected) {
    out.clear();
    error = "inflate failed";
    return false;
  }
  // Success may deliver fewer bytes than expected; a caller that needs them all must compare
  // out.size(). After a failed hook out is empty, but with no codec it is left untouched.
  out.resize(produced);
  return true;
}

CodecHooks::EncodedImageDecoder CodecHooks::encodedImageDecoder() {
  // Null until a decoder is set, so the caller has to test it.
  return mgraw_colour_detail::encodedDecoder.load(std::memory_order_acquire);
}

void setCompressionHooks(CodecHooks::Inflater inflater, CodecHooks::EncodedImageDecoder decoder) {
  // Each store is atomic but the pair is not: a reader running alongside can see the new inflater
  // with the old decoder. The release order pairs with the acquire loads above.
  mgraw_colour_detail::inflater.store(inflater, std::memory_order_release);
  mgraw_colour_detail::encodedDecoder.store(decoder, std::memory_order_release);
}

bool zlibInflate(const uint8_t* in, size_t inSize, uint8_t* out, size_t outCapacity, size_t* produced) {
  z_stream z{};
  // On this return *produced is not written; on every later path it is.
  if (inflateInit(&z) != Z_OK) return false;
  // The cast is for zlib's field type; inflate only reads its input.
  z.next_in = const_cast<Bytef*>(in);
  z.next_out = out;
  bool ok = false;
  // Fed in pieces that fit zlib's 32-bit counters.
  constexpr size_t kPiece = size_t(1) << 30;
  size_t inLeft = inSize, outLeft = outCapacity;
  for (;;) {
    if (z.avail_in == 0 && inLeft > 0) {
      // Only the count is refilled, since zlib advances next_in itself through the contiguous
      // buffer. An input of 2.5 GiB goes in as 1, 1 and 0.5 GiB.
      z.avail_in = uInt(std::min(inLeft, kPiece));
      inLeft -= z.avail_in;
    }
    if (z.avail_out == 0 && outLeft > 0) {
      z.avail_out = uInt(std::min(outLeft, kPiece));
      outLeft -= z.avail_out;
    }
    const int rc = ::inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      ok = true;
      break;
    }
    // A full output ends the work even if the stream holds more, so the result is cut at
    // outCapacity and still counts as success.
    if (z.avail_out == 0 && outLeft == 0) {
      ok = rc == Z_OK || rc == Z_BUF_ERROR; // filled to the expected size
      break;
    }
    // Input that runs out before the stream ends or the output is full leaves ok false, as does
    // any zlib error.
    if (rc != Z_OK || (z.avail_in == 0 && inLeft == 0)) break;
  }
  *produced = size_t(z.total_out);
  // Every exit from the loop is a break, so zlib's state is released on success and failure alike.
  inflateEnd(&z);
  return ok;
}

} // namespace mgraw
