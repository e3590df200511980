// SPDX-License-Identifier: GPL-3.0-or-later
// One pass over a film frame's pixels collecting what the negative conversion needs.
#include "editor/negative_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pm::negative {
namespace {

// A pixel this close to white or black in every channel is a light table or film holder.
constexpr int kClipHigh = 248;
constexpr int kClipLow = 2;
constexpr int kShares = 11;

long roundHalfAway(double x) {
  return std::lround(x);
}

// Walks the per-sum entries from `first` in steps of `step`, taking `target` pixels' worth.
Rgb shareMean(const std::vector<double>& counts, const std::vector<double>& sumR,
              const std::vector<double>& sumG, const std::vector<double>& sumB, double target, bool fromTop,
              const Rgb& none) {
  double taken = 0, r = 0, g = 0, b = 0;
  for (size_t i = 0; i < kSumEntries && taken < target; ++i) {
    const size_t s = fromTop ? kSumEntries - 1 - i : i;
    if (counts[s] <= 0) continue;
    const double part = std::min(target - taken, counts[s]);
    const double w = part / counts[s];
    r += sumR[s] * w;
    g += sumG[s] * w;
    b += sumB[s] * w;
    taken += part;
  }
  if (taken <= 0) return none;
  return {r / taken, g / taken, b / taken};
}

} // namespace

void extremeMeans(const std::vector<double>& sumCounts, const std::vector<double>& sumR,
                  const std::vector<double>& sumG, const std::vector<double>& sumB, uint64_t innerCount,
                  std::vector<Rgb>& brightOut, std::vector<Rgb>& darkOut) {
  brightOut.assign(kShares, Rgb{1, 1, 1});
  darkOut.assign(kShares, Rgb{0, 0, 0});
  if (sumCounts.size() < kSumEntries || sumR.size() < kSumEntries || sumG.size() < kSumEntries ||
      sumB.size() < kSumEntries)
    return;
  for (int k = 0; k < kShares; ++k) {
    const double t = std::max(1.0, (0.005 + 0.005 * k) * static_cast<double>(innerCount));
    brightOut[static_cast<size_t>(k)] = shareMean(sumCounts, sumR, sumG, sumB, t, true, Rgb{1, 1, 1});
    darkOut[static_cast<size_t>(k)] = shareMean(sumCounts, sumR, sumG, sumB, t, false, Rgb{0, 0, 0});
  }
}

MeasureResult measure(const uint8_t* pixels, int width, int height, double border) {
  MeasureResult result;
  if (!pixels || width <= 7 || height <= 7) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "picture too small (%d\u00d7%d)", width, height);
    result.error = buf;
    return result;
  }
  const double f = std::min(std::max(border / 100.0, 0.0), 0.25);
  const long mx = roundHalfAway(width * f), my = roundHalfAway(height * f);
  const long bx = std::max(1L, roundHalfAway(width * 0.02)), by = std::max(1L, roundHalfAway(height * 0.02));

  Analysis a;
  a.innerR.assign(256, 0);
  a.innerG.assign(256, 0);
  a.innerB.assign(256, 0);
  a.borderR.assign(256, 0);
  a.borderG.assign(256, 0);
  a.borderB.assign(256, 0);
  std::vector<double> counts(kSumEntries, 0), sumR(kSumEntries, 0), sumG(kSumEntries, 0),
      sumB(kSumEntries, 0);
  uint64_t borderCount = 0;

  for (long y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    const bool rowInside = y >= my && y < height - my;
    const bool rowBand = y < by || y >= height - by;
    for (long x = 0; x < width; ++x) {
      const uint8_t* p = row + x * 4;
      const int r = p[0], g = p[1], b = p[2];
      if ((r >= kClipHigh && g >= kClipHigh && b >= kClipHigh) ||
          (r < kClipLow && g < kClipLow && b < kClipLow)) {
        ++a.clippedCount;
        continue;
      }
      if (rowInside && x >= mx && x < width - mx) {
        ++a.innerR[r];
        ++a.innerG[g];
        ++a.innerB[b];
        ++a.innerCount;
        const int s = r + g + b;
        counts[s] += 1;
        sumR[s] += r / 255.0;
        sumG[s] += g / 255.0;
        sumB[s] += b / 255.0;
      }
      if (rowBand || x < bx || x >= width - bx) {
        ++a.borderR[r];
        ++a.borderG[g];
        ++a.borderB[b];
        ++borderCount;
      }
    }
  }

  if (a.innerCount == 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "no film in the picture: every pixel white or black in all channels (%llu px)",
                  static_cast<unsigned long long>(a.clippedCount));
    result.error = buf;
    return result;
  }
  a.hasBorder = borderCount > 0;
  if (!a.hasBorder) {
    a.borderR.clear();
    a.borderG.clear();
    a.borderB.clear();
  }
  extremeMeans(counts, sumR, sumG, sumB, a.innerCount, a.brightMeans, a.darkMeans);
  result.analysis = std::move(a);
  return result;
}

double histogramCentroid(const std::vector<uint64_t>& h) {
  if (h.size() < 2) return 0.5;
  double sum = 0, weighted = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    sum += static_cast<double>(h[i]);
    weighted += static_cast<double>(i) * static_cast<double>(h[i]);
  }
  if (sum <= 0) return 0.5;
  return weighted / sum / static_cast<double>(h.size() - 1);
}

FilmGuess detectFilm(const Analysis& st) {
  FilmGuess g;
  if (st.innerCount > 0 && st.innerR.size() == 256 && st.innerG.size() == 256 && st.innerB.size() == 256) {
    g.meanR = histogramCentroid(st.innerR);
    g.meanG = histogramCentroid(st.innerG);
    g.meanB = histogramCentroid(st.innerB);
  }
  const double R = g.meanR, G = g.meanG, B = g.meanB;
  const double mx = std::max({R, G, B}), mn = std::min({R, G, B}), chroma = mx - mn;
  if (mx > 1e-9 && chroma > 1e-9) {
    if (mx == R)
      g.hue = 60 * ((G - B) / chroma);
    else if (mx == G)
      g.hue = 60 * ((B - R) / chroma + 2);
    else
      g.hue = 60 * ((R - G) / chroma + 4);
    if (g.hue < 0) g.hue += 360;
    g.saturation = chroma / mx;
  }
  const bool negative = g.saturation >= 0.15 && g.hue >= 5 && g.hue <= 60 && R >= G && G > B && R - B >= 0.1;
  g.kind = negative ? 0 : 2;
  char buf[160];
  std::snprintf(buf, sizeof buf, "mean R %.0f %% G %.0f %% B %.0f %%, hue %.0f\u00b0, sat %.2f", R * 100,
                G * 100, B * 100, g.hue, g.saturation);
  g.text = buf;
  return g;
}

double topBinShare(const Analysis& st) {
  if (st.innerCount == 0 || st.innerR.empty() || st.innerG.empty() || st.innerB.empty()) return 0;
  const uint64_t top = std::max({st.innerR.back(), st.innerG.back(), st.innerB.back()});
  return static_cast<double>(top) / static_cast<double>(st.innerCount);
}

} // namespace pm::negative
