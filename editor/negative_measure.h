// SPDX-License-Identifier: GPL-3.0-or-later
// Measuring a developed film frame: channel histograms, the edge band, the brightest and darkest
// shares' mean colours, and the guess whether the frame is a colour negative.
//
// Values only: every function here may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pm::negative {

using Rgb = std::array<double, 3>;

// The statistics of one measuring.
struct Analysis {
  std::vector<uint64_t> innerR, innerG, innerB; // 256 bins each: inside pixels not clipped
  uint64_t innerCount = 0;
  bool hasBorder = false;                          // the edge band held a pixel not clipped
  std::vector<uint64_t> borderR, borderG, borderB; // 256 bins each, or all empty without a band
  std::vector<Rgb> brightMeans; // 11 entries: mean of the brightest (0.5 + 0.5 k) % of the inside
  std::vector<Rgb> darkMeans;   // 11 entries: mean of the darkest (0.5 + 0.5 k) %
  uint64_t clippedCount = 0;    // pixels of the whole picture left out as clipped
};

struct MeasureResult {
  std::optional<Analysis> analysis; // present on success
  std::string error;                // empty on success
};

struct FilmGuess {
  int kind = 2; // film kind; never the black-and-white negative
  double meanR = 0.5, meanG = 0.5, meanB = 0.5;
  double hue = 0;        // degrees
  double saturation = 0; // 0..1
  std::string text;
};

// Number of entries of the per-sum arrays: R + G + B is at most 765.
inline constexpr size_t kSumEntries = 768;

// Measures 8-bit RGBA pixels (rows of `width` pixels without padding; alpha ignored). The
// buffer must hold width x height x 4 bytes. border: percent of each side left out of the inside.
MeasureResult measure(const uint8_t* pixels, int width, int height, double border);

// The bright and dark means (11 entries each) from the per-sum counts and channel sums.
void extremeMeans(const std::vector<double>& sumCounts, const std::vector<double>& sumR,
                  const std::vector<double>& sumG, const std::vector<double>& sumB, uint64_t innerCount,
                  std::vector<Rgb>& brightOut, std::vector<Rgb>& darkOut);

FilmGuess detectFilm(const Analysis& statistics);

// The largest inner top-bin count over the inner count (0 without counts or histograms).
double topBinShare(const Analysis& statistics);

// The mean bin position as 0..1; 0.5 with fewer than two bins or no counts.
double histogramCentroid(const std::vector<uint64_t>& histogram);

} // namespace pm::negative
