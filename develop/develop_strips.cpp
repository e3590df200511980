// SPDX-License-Identifier: GPL-3.0-or-later
// Baked strips of the tone curves, the HSL curves and sliders, and the black-and-white mix.
#include "develop/develop_strips.h"

#include "develop/image_utilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace pm::develop {

namespace develop_strips_detail {

// Bakes curves and sliders into rows of evenly spaced samples, so that they can be looked up
// rather than evaluated. The evaluators fill the rows and stripFromRows packs them into an RGBA
// float image. For HSL the curve array is first decoded into a table, the sliders are folded into
// its first three rows, and the table is baked last. The one piece of shared state is the cached
// black-and-white mix image, guarded by a mutex.
constexpr int32_t kN = kStripSamples;
// Ascending and unevenly spaced; JWHueBandWeight takes the neighbours in this list as the limits
// of a band.
constexpr double kHueCentres[8] = {0, 30, 60, 120, 180, 240, 270, 300};

double clamp01(double v) {
  return v > 0 ? (v < 1 ? v : 1) : 0; // NaN gives 0
}

// A strip of `rows` rows from one value per sample and row (red, green and blue hold it) or three.
RasterRef stripFromRows(const std::vector<std::array<float, 3>>& samples, int32_t rows) {
  // The samples hold one row after another and must not number more than rows * kN, since the loop
  // writes by their count.
  std::vector<float> rgba(size_t(rows) * kN * 4);
  for (size_t i = 0; i < samples.size(); ++i) {
    rgba[i * 4 + 0] = samples[i][0];
    rgba[i * 4 + 1] = samples[i][1];
    rgba[i * 4 + 2] = samples[i][2];
    rgba[i * 4 + 3] = 1.0f;
  }
  return JWImageFromRGBAF32(rgba, kN, rows);
}

// Dividing by kN - 1 puts the first and last sample exactly on 0 and 1. The clamp is needed
// because the curve can overshoot between its points.
float clampedCurve(const float* x, const float* y, int32_t n, int32_t i) {
  return float(clamp01(JWCurveEvaluate(x, y, n, float(i) / float(kN - 1))));
}

// A curve counts when a point lies more than 0.002 off the diagonal; fewer than two points never
// count.
bool channelCounts(const JWCurvePoints& c) {
  if (!c.x || !c.y || c.n < 2) return false;
  for (int32_t i = 0; i < c.n; ++i)
    if (std::fabs(c.y[i] - c.x[i]) > 0.002f) return true;
  return false;
}

// Circular distance between two hues in degrees (0..180).
double hueDistance(double a, double b) {
  // Takes the shorter way round: 350 and 10 differ by 340, which becomes 20.
  double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}

// The defringe weight of a band given by its two hue sliders mapped to degrees.
double defringeWeight(double h, double lo, double hi) {
  if (lo > hi) std::swap(lo, hi);
  // Distance beyond the band's edge, negative inside it. For a band of 240..280, h = 285 is 5
  // degrees outside, halfway down the 10-degree fade, and weighs 0.5.
  const double d = hueDistance(h, (lo + hi) * 0.5) - (hi - lo) * 0.5;
  if (d <= 0) return 1;
  const double t = std::min(d / 10.0, 1.0);
  return 1 - t * t * (3 - 2 * t);
}

// Slots of the per-colour sliders and the defringe controls.
constexpr int32_t kHueSlot = 31, kSatSlot = 39, kLumSlot = 47;
constexpr int32_t kPurpleAmount = 87, kPurpleLo = 88, kPurpleHi = 89;
constexpr int32_t kGreenAmount = 90, kGreenLo = 91, kGreenHi = 92;

// The amounts describe the image and mean nothing until one is set; both are read and written
// under the mutex.
struct BWCache {
  std::mutex mutex;
  std::array<float, 8> amounts{};
  RasterRef image;
};

BWCache& bwCache() {
  static BWCache c;
  return c;
}

} // namespace develop_strips_detail

float JWCurveEvaluate(const float* x, const float* y, int32_t n, float v) {
  if (!x || !y || n < 2) return v;
  if (v <= x[0]) return y[0];
  if (v >= x[n - 1]) return y[n - 1];
  int32_t a = 0;
  while (a < n - 2 && !(v <= x[a + 1])) ++a;
  // The floor keeps points with equal x from dividing by zero.
  const float h = std::max(x[a + 1] - x[a], 1e-5f);
  // Inner tangents are the slope between the two neighbours; the end points use the slope of their
  // own segment.
  const float m0 = a == 0 ? (y[1] - y[0]) / h : (y[a + 1] - y[a - 1]) / std::max(x[a + 1] - x[a - 1], 1e-5f);
  const float m1 =
      a == n - 2 ? (y[n - 1] - y[n - 2]) / h : (y[a + 2] - y[a]) / std::max(x[a + 2] - x[a], 1e-5f);
  const float t = (v - x[a]) / h, t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * y[a] + (t3 - 2 * t2 + t) * h * m0 + (3 * t2 - 2 * t3) * y[a + 1] +
         (t3 - t2) * h * m1;
}

RasterRef JWMasterCurveLUTImage(const float* x, const float* y, int32_t n) {
  namespace d = develop_strips_detail;
  if (!x || !y || n < 2) return nullptr;
  std::vector<std::array<float, 3>> samples(d::kN);
  for (int32_t i = 0; i < d::kN; ++i) {
    const float v = d::clampedCurve(x, y, n, i);
    samples[size_t(i)] = {v, v, v};
  }
  return d::stripFromRows(samples, 1);
}

RasterRef JWCurveLUTImage(const float* masterX, const float* masterY, int32_t masterN, bool useMaster,
                          const std::array<JWCurvePoints, 3>& channels, bool* channelsOn) {
  namespace d = develop_strips_detail;
  bool counts[3];
  bool any = false;
  for (int c = 0; c < 3; ++c) any |= counts[c] = d::channelCounts(channels[size_t(c)]);
  // Reported before the early return, so the caller learns the result even when no image is made.
  if (channelsOn) *channelsOn = any;
  // Without an active channel curve the strip has the master row alone, or there is no strip. The
  // two-row layout exists only when channelsOn is true.
  if (!any) return useMaster && masterN >= 2 ? JWMasterCurveLUTImage(masterX, masterY, masterN) : nullptr;
  std::vector<std::array<float, 3>> samples(size_t(d::kN) * 2);
  for (int32_t i = 0; i < d::kN; ++i) {
    const float identity = float(i) / float(d::kN - 1);
    const float m = useMaster ? d::clampedCurve(masterX, masterY, masterN, i) : identity;
    samples[size_t(i)] = {m, m, m};
    for (int c = 0; c < 3; ++c) {
      const JWCurvePoints& p = channels[size_t(c)];
      // A channel without an active curve gets the identity, because the second row is read for
      // all three channels together.
      samples[size_t(d::kN + i)][size_t(c)] = counts[c] ? d::clampedCurve(p.x, p.y, p.n, i) : identity;
    }
  }
  return d::stripFromRows(samples, 2);
}

// 0.5 is the value at which the gains of applyHSLCurves come to 1 and its hue shift to 0.
JWHSLTable neutralHSLTable() {
  JWHSLTable t;
  t.fill(0.5f);
  return t;
}

// Monotone cubic: between two points the row never leaves their range, unlike JWCurveEvaluate. The
// points must come in ascending order, and row must have room for kN values.
void JWMonotoneCurveTable(const std::vector<std::pair<double, double>>& points, float* row) {
  namespace d = develop_strips_detail;
  const size_t n = points.size();
  if (n == 0) {
    std::fill(row, row + d::kN, 0.5f);
    return;
  }
  if (n == 1) {
    std::fill(row, row + d::kN, float(d::clamp01(points[0].second)));
    return;
  }
  std::vector<double> h(n - 1), delta(n - 1), m(n);
  for (size_t k = 0; k + 1 < n; ++k) {
    h[k] = std::max(points[k + 1].first - points[k].first, 1e-6);
    delta[k] = (points[k + 1].second - points[k].second) / h[k];
  }
  m[0] = delta[0];
  m[n - 1] = delta[n - 2];
  // Where the slope changes sign or one side is flat, the tangent is 0, so a peak stays on its
  // point.
  for (size_t k = 1; k + 1 < n; ++k)
    m[k] = delta[k - 1] * delta[k] <= 0 ? 0.0 : (delta[k - 1] + delta[k]) * 0.5;
  for (size_t k = 0; k + 1 < n; ++k) {
    // A flat segment needs zero tangents at both ends to stay flat.
    if (std::fabs(delta[k]) < 1e-12) {
      m[k] = m[k + 1] = 0;
      continue;
    }
    const double alpha = m[k] / delta[k], beta = m[k + 1] / delta[k];
    const double s = alpha * alpha + beta * beta;
    // Limits the tangents relative to the segment's slope: alpha 4 and beta 3 give s = 25 and tau
    // = 0.6, so they become 2.4 and 1.8. A later segment can only shrink a shared tangent further,
    // which keeps the earlier one within the limit.
    if (s > 9) {
      const double tau = 3 / std::sqrt(s);
      m[k] = tau * alpha * delta[k];
      m[k + 1] = tau * beta * delta[k];
    }
  }
  for (int32_t i = 0; i < d::kN; ++i) {
    const double g = double(i) / double(d::kN - 1);
    double v;
    if (g <= points[0].first) {
      v = points[0].second;
    } else if (g >= points[n - 1].first) {
      v = points[n - 1].second;
    } else {
      size_t k = 0;
      while (k + 2 < n && !(g <= points[k + 1].first)) ++k;
      const double t = (g - points[k].first) / h[k], t2 = t * t, t3 = t2 * t;
      v = (2 * t3 - 3 * t2 + 1) * points[k].second + (t3 - 2 * t2 + t) * h[k] * m[k] +
          (3 * t2 - 2 * t3) * points[k + 1].second + (t3 - t2) * h[k] * m[k + 1];
    }
    row[i] = float(d::clamp01(v));
  }
}

void JWHSLCurveTable(const float* x, const float* y, int32_t n, bool cyclic, float* row) {
  namespace d = develop_strips_detail;
  // Filled first, so the early returns leave a neutral row.
  std::fill(row, row + d::kN, 0.5f);
  if (!x || !y || n < 1) return;
  std::vector<std::pair<double, double>> pts;
  for (int32_t i = 0; i < n; ++i)
    if (std::isfinite(x[i]) && std::isfinite(y[i])) pts.emplace_back(d::clamp01(x[i]), d::clamp01(y[i]));
  if (pts.empty()) return;
  // Stable, so of points with the same x the first one given survives the spacing filter below,
  // which drops points within 1/512 of the last one kept.
  std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<double, double>> kept;
  for (const auto& p : pts)
    if (kept.empty() || p.first > kept.back().first + 1.0 / 512.0) kept.push_back(p);
  std::vector<std::pair<double, double>> list;
  if (cyclic) {
    // Copies one period to either side give the points near 0 and 1 their neighbours across the
    // seam, so the row joins up there.
    for (double shift : {-1.0, 0.0, 1.0})
      for (const auto& p : kept) list.emplace_back(p.first + shift, p.second);
  } else {
    if (kept.front().first > 0) list.emplace_back(0.0, kept.front().second);
    list.insert(list.end(), kept.begin(), kept.end());
    if (kept.back().first < 1) list.emplace_back(1.0, kept.back().second);
  }
  JWMonotoneCurveTable(list, row);
}

// The array holds, row after row, a count followed by that many x, y pairs. Rows the array does
// not reach stay neutral, and the result tells whether the table differs from neutral.
bool JWHSLCurveTablesFromArray(const float* array, int32_t length, JWHSLTable& table) {
  namespace d = develop_strips_detail;
  table = neutralHSLTable();
  if (!array || length < 1) return false;
  int32_t pos = 0;
  for (int32_t row = 0; row < kHSLTableRows && pos < length; ++row) {
    const float raw = array[pos++];
    const int32_t pairsLeft = (length - pos) / 2;
    int32_t count = 0;
    // Compared before rounding, so a huge count is cut to the pairs left without being converted;
    // NaN and negative counts give 0.
    if (raw > 0) count = raw >= float(pairsLeft) ? pairsLeft : int32_t(std::lroundf(raw));
    count = std::min(count, pairsLeft);
    std::vector<float> xs(static_cast<size_t>(count)), ys(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      xs[size_t(i)] = array[pos + 2 * i];
      ys[size_t(i)] = array[pos + 2 * i + 1];
    }
    pos += 2 * count;
    // The first three rows are looked up by hue and therefore wrap around.
    JWHSLCurveTable(xs.data(), ys.data(), count, row < 3, &table[size_t(row) * d::kN]);
  }
  for (float v : table)
    if (std::fabs(v - 0.5f) > 0.0005f) return true;
  return false;
}

// A triangle that is 1 at the band's centre and 0 at its neighbours' centres, so adjacent bands
// sum to 1: h = 45 weighs 0.5 in both the 30 and the 60 band.
double JWHueBandWeight(int32_t band, double h) {
  namespace d = develop_strips_detail;
  if (band < 0 || band > 7) return 0;
  const double c = d::kHueCentres[band];
  const double next = d::kHueCentres[(band + 1) % 8], prev = d::kHueCentres[(band + 7) % 8];
  double f = std::fmod(h - c, 360.0);
  if (f > 180) f -= 360;
  if (f < -180) f += 360;
  double w;
  if (f >= 0) {
    double span = next - c;
    // The span across 0 degrees comes out negative: from 300 to 0 it is -300, corrected to 60.
    if (span <= 0) span += 360;
    w = 1 - f / span;
  } else {
    double span = c - prev;
    if (span <= 0) span += 360;
    w = 1 + f / span;
  }
  return w > 0 ? w : 0;
}

bool JWHSLSlidersActive(const std::array<float, kAdjustSlotCount>& slots) {
  namespace d = develop_strips_detail;
  // The hue, saturation and luminance sliders occupy 24 consecutive slots. The defringe limits do
  // not count, as they do nothing without an amount.
  for (int32_t i = 0; i < 24; ++i)
    if (std::fabs(slots[size_t(d::kHueSlot + i)]) > 0.0001f) return true;
  return slots[d::kPurpleAmount] > 0.0001f || slots[d::kGreenAmount] > 0.0001f;
}

void JWHSLSlidersIntoTables(const std::array<float, kAdjustSlotCount>& slots, JWHSLTable& table) {
  namespace d = develop_strips_detail;
  if (!JWHSLSlidersActive(slots)) return;
  struct Fringe {
    double amount, lo, hi;
  };
  // A slider at 50 lands on 280 degrees for the first band and 120 for the second.
  const Fringe fringes[2] = {
      {slots[d::kPurpleAmount], slots[d::kPurpleLo] * 1.2 + 220, slots[d::kPurpleHi] * 1.2 + 220},
      {slots[d::kGreenAmount], slots[d::kGreenLo] * 1.2 + 60, slots[d::kGreenHi] * 1.2 + 60}};
  for (int32_t i = 0; i < d::kN; ++i) {
    const double h = double(i) * 360.0 / 1024.0;
    double shift = 0, sat = 1, lum = 1;
    for (int32_t k = 0; k < 8; ++k) {
      const double w = JWHueBandWeight(k, h);
      if (w <= 0) continue;
      // At the band's centre a slider of 100 shifts by 30 degrees. Stored below as 30 / 180, it
      // becomes 1/12 of a turn in applyHSLCurves, again 30 degrees.
      shift += w * slots[size_t(d::kHueSlot + k)] / 100.0 * 30.0;
      sat *= 1 + w * slots[size_t(d::kSatSlot + k)] / 100.0;
      lum *= 1 + w * slots[size_t(d::kLumSlot + k)] / 200.0;
    }
    double defringe = 1;
    // The cut reaches its full 85 percent at an amount of 20 and does not grow beyond it.
    for (const Fringe& f : fringes)
      if (f.amount > 0.0001)
        defringe *= 1 - d::defringeWeight(h, f.lo, f.hi) * std::min(f.amount / 20.0, 1.0) * 0.85;
    // Applied on top of what the curves left in the table, so this runs after
    // JWHSLCurveTablesFromArray, which resets it. Running it twice would apply the sliders twice.
    float& hue = table[size_t(i)];
    float& s = table[size_t(d::kN + i)];
    float& l = table[size_t(2 * d::kN + i)];
    hue = float(d::clamp01(hue + shift / 180.0));
    s = float(d::clamp01(s * std::max(defringe * sat, 0.0)));
    l = float(d::clamp01(l * std::max(lum, 0.0)));
  }
}

RasterRef JWHSLCurvesLUTImage(const JWHSLTable& table) {
  namespace d = develop_strips_detail;
  std::vector<std::array<float, 3>> samples(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const float v = float(d::clamp01(table[i]));
    samples[i] = {v, v, v};
  }
  return d::stripFromRows(samples, kHSLTableRows);
}

void JWBWMixGains(const std::array<float, 8>& amounts, float* out) {
  namespace d = develop_strips_detail;
  for (int32_t i = 0; i < d::kN; ++i) {
    const double h = double(i) * 360.0 / 1024.0;
    double a = 1;
    for (int32_t k = 0; k < 8; ++k) {
      const double w = JWHueBandWeight(k, h);
      if (w > 0) a *= 1 + 0.75 * w * amounts[size_t(k)] / 100.0;
    }
    // Stored at half scale: no change is 0.5, an amount of 100 at a band's centre gives 1.75 and
    // is stored as 0.875, and gains above 2 are cut off.
    out[i] = float(d::clamp01(0.5 * a));
  }
}

RasterRef JWBWMixLUTImage(const std::array<float, 8>& amounts) {
  namespace d = develop_strips_detail;
  bool any = false;
  // Written as a negated comparison so that NaN counts as set.
  for (float a : amounts) any |= !(std::fabs(a) <= 0.0001f);
  if (!any) return nullptr;
  d::BWCache& cache = d::bwCache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // A bytewise match: 0 and -0 differ, which merely costs a new bake.
    if (cache.image && std::memcmp(cache.amounts.data(), amounts.data(), sizeof amounts) == 0)
      return cache.image;
  }
  // Baked outside the lock, so two threads may do the same work; the last to finish stays in the
  // cache.
  std::vector<float> gains(d::kN);
  JWBWMixGains(amounts, gains.data());
  std::vector<std::array<float, 3>> samples(d::kN);
  for (int32_t i = 0; i < d::kN; ++i)
    samples[size_t(i)] = {gains[size_t(i)], gains[size_t(i)], gains[size_t(i)]};
  RasterRef image = d::stripFromRows(samples, 1);
  // A failed image is not cached, so the next call tries again.
  if (image) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.amounts = amounts;
    cache.image = image;
  }
  return image;
}

} // namespace pm::develop
