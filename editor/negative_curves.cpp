// SPDX-License-Identifier: GPL-3.0-or-later
// Points and tone curves of the negative conversion.
#include "editor/negative_curves.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace pm::negative {
namespace {

// Turns a film measurement into tone curves in two stages. pointsFromMeasure chooses black and
// white points and a mean for each channel from the clip lists, the border histograms or a manual
// base. buildCurves then adjusts those points for the settings and samples each channel at 65
// positions, sending every sample through normalising, inversion for negatives, white balance,
// toneCurve and the finishing sliders. The sigmoid families take their strengths from a table
// solved on first use; this counter records how often that happened.
std::atomic<int> gStrengthComputations{0};

double clamp01(double x) {
  return clampValue(x, 0, 1);
}

double logistic(double z) {
  return 1.0 / (1.0 + std::exp(-z));
}

// The strengths of the sigmoid tone families, by mid-point slope.
struct ToneStrengths {
  double s115, s125, s135, s140, s150, s160;
};

const ToneStrengths& toneStrengths() {
  // Initialising a local static is thread-safe in C++11 and later, so concurrent first callers get
  // one table. The counter is just a tally, so relaxed order is enough.
  static const ToneStrengths strengths = [] {
    gStrengthComputations.fetch_add(1, std::memory_order_relaxed);
    return ToneStrengths{sigmoidStrengthForSlope(1.15), sigmoidStrengthForSlope(1.25),
                         sigmoidStrengthForSlope(1.35), sigmoidStrengthForSlope(1.4),
                         sigmoidStrengthForSlope(1.5),  sigmoidStrengthForSlope(1.6)};
  }();
  return strengths;
}

double logBase(double x) {
  // Lifts the shadows and keeps both ends: 0 and 1 map to themselves, 0.5 becomes 0.5 + 0.3 · 0.5
  // · 0.25 = 0.5375.
  return x + 0.3 * x * (1 - x) * (1 - x);
}

double srgbDecode(double x) {
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double srgbEncode(double lin) {
  lin = clamp01(lin);
  return lin <= 0.0031308 ? 12.92 * lin : 1.055 * std::pow(lin, 1 / 2.4) - 0.055;
}

double hable(double v) {
  // The last term makes the curve start at zero, since 0.004 / 0.06 equals 1/15.
  return (v * (0.15 * v + 0.05) + 0.004) / (v * (0.15 * v + 0.5) + 0.06) - 1.0 / 15.0;
}

// The mean bin position of the middle half of the counts.
double middleHalfMean(const std::vector<uint64_t>& h) {
  if (h.size() < 2) return histogramCentroid(h);
  double total = 0;
  for (uint64_t c : h) total += static_cast<double>(c);
  if (total <= 0) return histogramCentroid(h);
  const double lo = 0.25 * total, hi = 0.75 * total, e = static_cast<double>(h.size() - 1);
  double cum = 0, weight = 0, sum = 0;
  for (size_t i = 0; i < h.size() && cum < hi; ++i) {
    const double c = static_cast<double>(h[i]);
    if (c > 0) {
      // The part of this bin lying between the 25% and 75% marks. For counts 4, 2, 1, 1 the marks
      // are 2 and 6: bin 0 gives 2, bin 1 gives 2, the tail gives nothing, and the result is (0 ·
      // 2 + 1/3 · 2) / 4 ≈ 0.17. Extreme bins thus don't pull the mean.
      const double part = std::max(0.0, std::min(cum + c, hi) - std::max(cum, lo));
      weight += part;
      sum += static_cast<double>(i) / e * part;
    }
    cum += c;
  }
  return weight > 0 ? sum / weight : histogramCentroid(h);
}

double histogramTotal(const std::vector<uint64_t>& h) {
  double t = 0;
  for (uint64_t c : h) t += static_cast<double>(c);
  return t;
}

} // namespace

int detail::toneStrengthComputations() {
  return gStrengthComputations.load(std::memory_order_relaxed);
}

double histogramPercentile(const std::vector<uint64_t>& h, double p) {
  const double sum = histogramTotal(h);
  // With no usable counts the answer is the nearer end of the scale.
  if (h.size() < 2 || sum <= 0) return p >= 0.5 ? 1 : 0;
  const double target = clamp01(p) * sum;
  const double e = static_cast<double>(h.size() - 1);
  double before = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    const double c = static_cast<double>(h[i]);
    if (before + c >= target) {
      // Interpolates inside the bin. For counts 0, 4, 0, 4, 0 and p = 0.25 the target is 2, half
      // of bin 1, giving (1 + 0.5) / 4 = 0.375. In the last bin this can pass 1, hence the clamp.
      // p = 0 stops at bin 0 even when that bin is empty.
      const double frac = c > 0 ? (target - before) / c : 0;
      return clamp01((static_cast<double>(i) + frac) / e);
    }
    before += c;
  }
  return 1;
}

Peak findPeak(const std::vector<uint64_t>& h, double total, bool highEnd) {
  Peak p;
  // The negated test also rejects a NaN total.
  if (h.size() < 2 || !(total > 0)) return p;
  const long n = static_cast<long>(h.size()), e = n - 1;
  // Limits the search to the outer tail: from the 95% position upward, or from 0 up to the 5%
  // position.
  const long g = std::lround(histogramPercentile(h, highEnd ? 0.95 : 0.05) * static_cast<double>(e));
  const long from = highEnd ? g : 0, to = highEnd ? n - 1 : std::min(g, n - 1);
  long peak = -1;
  for (long i = from; i <= to; ++i)
    if (peak < 0 || h[static_cast<size_t>(i)] > h[static_cast<size_t>(peak)]) peak = i;
  if (peak < 0) return p;
  const double peakCount = static_cast<double>(h[static_cast<size_t>(peak)]);
  // A highest bin under 0.3% of the total is too weak to count as a peak.
  if (peakCount < total * 0.003) return p;
  long edge = peak;
  const long step = highEnd ? 1 : -1;
  // Walks outward, towards the end of the scale, while the next bin keeps at least 30% of the
  // peak. With a high-end peak of 100 at bin 240 followed by 60, 40 and 20, the edge is bin 242.
  while (edge + step >= 0 && edge + step < n &&
         static_cast<double>(h[static_cast<size_t>(edge + step)]) >= 0.3 * peakCount)
    edge += step;
  p.edge = static_cast<double>(edge) / static_cast<double>(e);
  p.peak = static_cast<double>(peak) / static_cast<double>(e);
  p.share = peakCount / total;
  p.found = true;
  return p;
}

Points pointsFromMeasure(const Analysis& st, const Settings& s) {
  Points pts{{0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}};
  const auto entry = [](const std::vector<Rgb>& list, double clip, const Rgb& none) {
    // The clip setting is the list index after rounding, so 2.4 reads entry 2. A list too short
    // for it gives the full-range default.
    const long i = std::lround(clampValue(clip, 0, 10));
    return static_cast<size_t>(i) < list.size() ? list[static_cast<size_t>(i)] : none;
  };
  const Rgb dark = entry(st.darkMeans, s.blackClip, Rgb{0, 0, 0});
  const Rgb bright = entry(st.brightMeans, s.whiteClip, Rgb{1, 1, 1});
  const bool positive = s.film == kPositive;
  const std::vector<uint64_t>* inner[3] = {&st.innerR, &st.innerG, &st.innerB};
  const std::vector<uint64_t>* band[3] = {&st.borderR, &st.borderG, &st.borderB};
  for (size_t c = 0; c < 3; ++c) {
    double lo = dark[c], hi = bright[c];
    if (s.baseMode == kBaseBorder && st.hasBorder) {
      // The film base is the bright end of a negative and the dark end of a positive, so the film
      // type decides both where to search and which point is replaced.
      const Peak p = findPeak(*band[c], histogramTotal(*band[c]), !positive);
      if (p.found)
        (positive ? lo : hi) = p.edge;
      else if (positive)
        lo = histogramPercentile(*band[c], 0.3);
      else
        hi = histogramPercentile(*band[c], 0.7);
    }
    if (s.baseMode == kBaseManual && s.base.size() == 3) (positive ? lo : hi) = clamp01(s.base[c]);
    // A span under 0.05, or a reversed one, falls back to the full range for this channel alone.
    if (hi - lo < 0.05) {
      pts.black[c] = 0;
      pts.white[c] = 1;
    } else {
      pts.black[c] = lo;
      pts.white[c] = hi;
    }
    pts.means[c] = middleHalfMean(*inner[c]);
  }
  return pts;
}

std::vector<double> baseFromPoints(const Points& points, int film) {
  return film == kPositive ? points.black : points.white;
}

Curves buildCurves(const Points& points, const Settings& s) {
  const double sign = s.film == kPositive ? -1 : 1;
  const bool positive = s.film == kPositive, mono = s.film == kBwNegative;
  std::array<double, 3> black{0, 0, 0}, white{1, 1, 1};
  if (points.black.size() == 3) std::copy(points.black.begin(), points.black.end(), black.begin());
  if (points.white.size() == 3) std::copy(points.white.begin(), points.white.end(), white.begin());
  const bool haveMeans = points.means.size() == 3;

  if (mono) {
    const auto luma = [](const std::array<double, 3>& v) {
      return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
    };
    // One weighted value for all three channels gives them identical curves, which keeps a
    // black-and-white result neutral.
    black.fill(luma(black));
    white.fill(luma(white));
  }

  for (size_t c = 0; c < 3; ++c) {
    const double d = white[c] - black[c];
    // Each slider moves a point by at most a tenth of the span. Inversion swaps the ends: with
    // points 0.1 and 0.9 and whites at 100, aw is 0.08, and a negative's black point rises to 0.18
    // while a positive's white point drops to 0.82.
    const double aw = clampValue(s.whites, -100, 100) / 100 * 0.1 * d;
    const double ab = clampValue(s.blacks, -100, 100) / 100 * 0.1 * d;
    if (positive) {
      white[c] -= aw;
      black[c] -= ab;
    } else {
      black[c] += aw;
      white[c] += ab;
    }
  }

  std::array<double, 3> gamma{1, 1, 1};
  if (!mono) {
    double T = clampValue(s.temp, -100, 100), N = clampValue(s.tint, -100, 100);
    bool automatic = false;
    switch (s.wb) {
    case 1:
      T += 12, N += 4, automatic = true;
      break;
    case 2:
      T -= 12, N -= 4, automatic = true;
      break;
    case 0:
      automatic = true;
      break;
    case 3:
      T += 8, N += 6;
      break;
    case 4:
      T -= 6, N += 2;
      break;
    default:
      break;
    }
    // Without three means the gammas stay 1 and only the offsets act.
    if (automatic && haveMeans) {
      std::array<double, 3> m{};
      for (size_t c = 0; c < 3; ++c) {
        double v = (points.means[c] - black[c]) / std::max(white[c] - black[c], 0.0001);
        // Brings the mean to the same inverted scale as the samples below, so the gamma fits the
        // values it is applied to.
        if (!positive) v = 1 - v;
        // Keeps the logarithms finite and away from zero, as log(m) is a divisor below.
        m[c] = clampValue(v, 0.02, 0.98);
      }
      const double L = std::log((m[0] + m[1] + m[2]) / 3);
      // Picks the exponent that moves each channel's mean to their average. For 0.5, 0.4 and 0.3
      // the average is 0.4 and the gammas are about 1.32, 1 and 0.76; 0.5 to the power 1.32 is
      // about 0.4. The clamp limits extreme corrections.
      for (size_t c = 0; c < 3; ++c) gamma[c] = clampValue(L / std::log(m[c]), 0.5, 2);
    }
    T = clampValue(T, -100, 100);
    N = clampValue(N, -100, 100);
    // Raising a channel's points brightens it on an inverted negative but darkens it on a
    // positive, hence the sign. On a negative, T = 100 scales red by 1.1 and blue by 0.9.
    const double t = T * sign * 0.1 / 100, n = N * sign * 0.05 / 100;
    const double mul[3] = {1 + t + n, 1 - N * sign * 0.1 / 100, 1 - t + n};
    for (size_t c = 0; c < 3; ++c) {
      black[c] *= mul[c];
      white[c] *= mul[c];
    }
  }

  // The sliders and multipliers may have narrowed the span, and it is a divisor in the sampling
  // loop.
  for (size_t c = 0; c < 3; ++c)
    if (white[c] - black[c] < 0.02) white[c] = black[c] + 0.02;

  const double glow = clampValue(s.glow, 0, 10) / 10 * 0.08;
  const double fade = clampValue(s.fade, 0, 10) / 10 * 0.08;
  const double brightExp = std::pow(2.0, -clampValue(s.brightness, -100, 100) / 100);
  const double lights = clampValue(s.lights, -100, 100) / 100, darks = clampValue(s.darks, -100, 100) / 100;
  const double C = clampValue(s.contrast, -100, 100);
  const bool contrastOn = std::abs(C) >= 0.5;
  // Contrast 100 asks for a mid-point slope of 2. Negative values use the inverse of the same
  // curve, so -50 undoes what +50 does.
  const double k = contrastOn ? sigmoidStrengthForSlope(std::pow(2.0, std::abs(C) / 100)) : 0;
  const bool flatten = C < 0;

  Curves out;
  std::vector<double>* lists[3] = {&out.red, &out.green, &out.blue};
  for (size_t c = 0; c < 3; ++c) {
    std::vector<double>& list = *lists[c];
    list.reserve(2 * kCurvePoints);
    for (int j = 0; j < kCurvePoints; ++j) {
      // 64 must stay kCurvePoints - 1 for the last sample to fall on x = 1.
      const double x = j / 64.0;
      double v = clamp01((x - black[c]) / (white[c] - black[c]));
      if (!positive) v = 1 - v;
      if (gamma[c] != 1) v = std::pow(v, gamma[c]);
      v = clamp01(v);
      double y = toneCurve(s.tone, v);
      // Glow lifts the dark end and fade lowers the bright end: at 10, glow turns 0 into 0.08 and
      // fade turns 1 into 0.92.
      if (glow > 0) y += (1 - y) * glow;
      if (fade > 0) y *= 1 - fade;
      if (brightExp != 1) y = std::pow(std::max(y, 0.0), brightExp);
      if (contrastOn) y = flatten ? inverseSigmoid(y, k) : sigmoid(y, k);
      if (lights != 0 || darks != 0) {
        // Zero at both ends and 1 in the middle, so lights and darks leave black and white in
        // place. At y = 0.7 with lights at 100, w is 0.84 and y rises by 0.12 · 0.84 to about
        // 0.80.
        const double w = 4 * y * (1 - y);
        const double y1 = y + std::exp(-0.5 * std::pow((y - 0.7) / 0.2, 2)) * lights * 0.12 * w;
        y = y1 + std::exp(-0.5 * std::pow((y1 - 0.3) / 0.2, 2)) * darks * 0.12 * w;
      }
      list.push_back(x);
      list.push_back(clamp01(y));
    }
  }
  out.saturation = mono ? -100 : 0;
  return out;
}

double sigmoid(double x, double k) {
  // At zero strength lo equals hi and the division below would fail, so the curve becomes the
  // identity. The rescaling maps 0 to 0 and 1 to 1.
  if (k <= 1e-6) return x;
  const double lo = logistic(-k / 2), hi = logistic(k / 2);
  return (logistic(k * (x - 0.5)) - lo) / (hi - lo);
}

double inverseSigmoid(double y, double k) {
  if (k <= 1e-6) return y;
  const double lo = logistic(-k / 2), hi = logistic(k / 2);
  // Kept strictly between 0 and 1 so the logarithm stays finite.
  const double z = clampValue(lo + (hi - lo) * clamp01(y), 1e-9, 0.999999999);
  return clamp01(std::log(z / (1 - z)) / k + 0.5);
}

double sigmoidStrengthForSlope(double m) {
  // Slopes of about 1 or less, and NaN, give strength 0, which both sigmoid functions treat as the
  // identity.
  if (!(m > 1.0001)) return 0;
  double lo = 1e-6, hi = 40, mid = 0;
  for (int i = 0; i < 60; ++i) {
    mid = (lo + hi) / 2;
    // The normalised sigmoid has mid-point slope u / tanh(u) with u = k / 4, which grows with u,
    // so halving the interval finds it. For slope 2, u is about 1.915 and the returned strength
    // about 7.66.
    if (m > mid / std::tanh(mid))
      lo = mid;
    else
      hi = mid;
  }
  return 4 * mid;
}

double filmicCurve(double x, double e) {
  double lin = srgbDecode(x);
  const double he = hable(e);
  // Dividing by the value at e makes x = 1 come out as 1 for any positive exposure.
  if (he > 0) lin = clamp01(hable(lin * e) / he);
  return srgbEncode(lin);
}

double toneCurve(int tone, double x) {
  x = clamp01(x);
  // Unknown tone numbers give the clamped input, like tone 1.
  if (tone < 0 || tone > 11) return x;
  if (tone == 1) return x;
  if (tone == 3) return logBase(x);
  if (tone >= 6 && tone <= 8) return filmicCurve(x, tone == 6 ? 2 : tone == 7 ? 1.4 : 3);
  // Fetched only past the tones that need no strength, so those alone never trigger the
  // computation.
  const ToneStrengths& k = toneStrengths();
  switch (tone) {
  case 0:
    return sigmoid(x, k.s125);
  case 2:
    // The extra power darkens the middle: 0.5 becomes about 0.467, while 0 and 1 stay.
    return std::pow(sigmoid(x, k.s150), 1.1);
  case 4:
    return inverseSigmoid(logBase(x), k.s115);
  case 5:
    return sigmoid(logBase(x), k.s140);
  case 9:
    return sigmoid(x, k.s135);
  case 10:
    return sigmoid(x, k.s115);
  case 11:
    return sigmoid(x, k.s160);
  default:
    return x;
  }
}

} // namespace pm::negative
