// SPDX-License-Identifier: GPL-3.0-or-later
// Dust detection and the spot visualisation (see the header).
#include "editor/dust_spots.h"

#include "develop/float_filters.h"
#include "foundation/compat/cg_color_space.h"
#include "foundation/compat/cg_context.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pm::editor {

namespace dust_spots_detail {

// The best sampling a context offers (any value but nearest and plain bilinear).
constexpr int32_t kInterpolationHigh = 3;
// Blurs wider than this cover any picture many times over; the cap keeps the box radii in range.
constexpr double kLargestSigma = 1e6;

// The bytes are weighted as stored, with no linearising, and the weights sum to 1, so white gives
// 1 and black 0. The fourth byte is ignored.
std::vector<float> luminance(const uint8_t* pixels, size_t count) {
  std::vector<float> lum(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = pixels + i * 4;
    lum[i] = (0.2126f * float(p[0]) + 0.7152f * float(p[1]) + 0.0722f * float(p[2])) / 255.0f;
  }
  return lum;
}

} // namespace dust_spots_detail

std::vector<uint8_t> imagePixelsRGBX(CGImageRef image, int32_t largestSide, int32_t* outWidth,
                                     int32_t* outHeight) {
  int32_t dummyW = 0, dummyH = 0;
  int32_t& w = outWidth ? *outWidth : dummyW;
  int32_t& h = outHeight ? *outHeight : dummyH;
  // Zeroed before any return, so each failure reports 0 by 0; the real sizes are written only
  // after the drawing is done.
  w = h = 0;
  if (!image || image->width == 0 || image->height == 0) return {};
  const double longer = double(std::max(image->width, image->height));
  // With a limit of 2048, a 6000 by 4000 image gets scale 0.341 and becomes 2048 by 1365; a
  // smaller image keeps scale 1.
  const double scale = std::min(double(largestSide) / longer, 1.0);
  const double sw = std::round(double(image->width) * scale), sh = std::round(double(image->height) * scale);
  // A side is at least 1 and, never enlarged, at most the image's own (below 2^31 for a readable image).
  const int32_t width = int32_t(std::max(1.0, std::min(sw, double(std::numeric_limits<int32_t>::max()))));
  const int32_t height = int32_t(std::max(1.0, std::min(sh, double(std::numeric_limits<int32_t>::max()))));
  std::vector<uint8_t> pixels;
  try {
    pixels.assign(size_t(width) * size_t(height) * 4, 0);
  } catch (const std::bad_alloc&) {
    return {};
  }
  CGColorSpaceRef srgb = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
  // The context draws straight into the vector's storage, so the vector must not be resized until
  // the context is released. Rows have no padding, which lets callers find pixel i at byte i * 4.
  CGContextRef context = CGBitmapContextCreate(pixels.data(), uint64_t(width), uint64_t(height), 8,
                                               uint64_t(width) * 4, srgb, kBitmapAlphaNoneSkipLast);
  if (srgb) CFRelease(srgb);
  if (!context) return {};
  context->interpolationQuality = dust_spots_detail::kInterpolationHigh;
  CGContextDrawImage(context, CGRect{0, 0, double(width), double(height)}, image);
  CFRelease(context);
  w = width;
  h = height;
  return pixels;
}

// Compares each pixel with a blurred local mean, gathers connected dark pixels by flood fill, then
// keeps the regions whose size and shape suit a spot.
std::vector<JWDustSpot> detectDustSpots(const uint8_t* pixels, int32_t width, int32_t height,
                                        float sensitivity) {
  using pm::develop::JWGaussianBlur1;
  if (!pixels || width < kDustMinSide || height < kDustMinSide) return {};
  const int32_t w = width, h = height;
  const size_t n = size_t(w) * size_t(h);
  const float longer = float(std::max(w, h));
  const std::vector<float> lum = dust_spots_detail::luminance(pixels, n);
  const std::vector<float> mean = JWGaussianBlur1(lum, w, h, std::max(longer * 0.012f, 2.0f));
  std::vector<float> deviation(n);
  for (size_t i = 0; i < n; ++i) deviation[i] = std::fabs(lum[i] - mean[i]);
  // The average departure from the mean over a wider area: grain or detail raises it, and with it
  // the darkness a pixel needs to qualify.
  const std::vector<float> texture = JWGaussianBlur1(deviation, w, h, std::max(longer * 0.02f, 3.0f));
  // The argument order matters: max returns its first argument, 0, when the second is NaN.
  // Swapped, NaN would pass through and min would turn it into 1.
  const float sens = std::min(1.0f, std::max(0.0f, sensitivity / 100.0f)); // NaN acts as 0 too
  // Runs from 0.03 at sensitivity 0 through 0.019 at 50 to 0.008 at 100.
  const float threshold = 0.03f - sens * 0.022f;
  // Limits for half the longer box side, in pixels: for a 2048 picture 3.07 and 40.96, so boxes 7
  // to 81 pixels long pass.
  const float smallest = longer * 0.0015f, largest = longer * 0.02f;
  // The area of a square of side 2 * largest. A region within the extent limit cannot hold more
  // pixels, so the early stop never cuts off an acceptable spot.
  const double regionLimit = std::floor(4.0 * double(largest) * double(largest));
  // Converting a double of 2^64 or more to uint64_t is undefined, hence the cap.
  const uint64_t maxRegion =
      regionLimit >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : uint64_t(regionLimit);

  auto dark = [&](size_t i) { return std::max(mean[i] - lum[i], 0.0f); };
  auto qualifies = [&](size_t i) {
    const float d = dark(i);
    return d > threshold && d > 3.0f * texture[i] && lum[i] > 0.08f;
  };

  std::vector<uint8_t> visited(n, 0);
  std::vector<size_t> stack;
  std::vector<JWDustSpot> spots;
  for (size_t seed = 0; seed < n; ++seed) {
    if (visited[seed] || !qualifies(seed)) continue;
    // Marked when pushed, not when popped, so no pixel enters the stack or the sums twice.
    visited[seed] = 1;
    stack.clear();
    stack.push_back(seed);
    uint64_t count = 0;
    double sumX = 0, sumY = 0;
    float strength = 0;
    int32_t minX = w, maxX = -1, minY = h, maxY = -1;
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      const int32_t x = int32_t(i % size_t(w)), y = int32_t(i / size_t(w));
      ++count;
      sumX += x;
      sumY += y;
      strength = std::max(strength, dark(i));
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
      if (count > maxRegion) break; // far too large for a spot: its pixels stay visited
      const int64_t neighbours[4] = {int64_t(i) - 1, int64_t(i) + 1, int64_t(i) - w, int64_t(i) + w};
      for (const int64_t j : neighbours) {
        if (j < 0 || j >= int64_t(n) || visited[size_t(j)]) continue;
        // Index i + 1 at the end of a row is column 0 of the next; the column difference stops the
        // fill from wrapping round the edge.
        if (std::abs(int32_t(size_t(j) % size_t(w)) - x) > 1 || !qualifies(size_t(j))) continue;
        visited[size_t(j)] = 1;
        stack.push_back(size_t(j));
      }
    }
    const float bw = float(maxX - minX + 1), bh = float(maxY - minY + 1);
    const float extent = std::max(bw, bh) * 0.5f;
    // A 9 by 6 box has ratio 1.5 and needs at least 25 of its 54 pixels filled. A region stopped
    // early fails here too, since its box must exceed the extent limit.
    if (std::max(bw, bh) / std::min(bw, bh) > 1.8f || double(count) < 0.45 * double(bw) * double(bh) ||
        extent < smallest || extent > largest)
      continue;
    JWDustSpot spot;
    // The half moves from pixel index to pixel centre: column 0 of 100 gives 0.005.
    spot.x = (sumX / double(count) + 0.5) / double(w);
    spot.y = (sumY / double(count) + 0.5) / double(h);
    spot.radius = double(extent / longer) * 1.6;
    spot.strength = strength;
    spots.push_back(spot);
  }
  std::stable_sort(spots.begin(), spots.end(),
                   [](const JWDustSpot& a, const JWDustSpot& b) { return a.strength > b.strength; });
  // Cut only after sorting, so the weakest spots are the ones dropped.
  if (spots.size() > kDustSpotsMax) spots.resize(kDustSpotsMax);
  return spots;
}

std::vector<std::vector<double>> dustSpotsOfImage(CGImageRef image, double sensitivity) {
  int32_t w = 0, h = 0;
  const std::vector<uint8_t> pixels = imagePixelsRGBX(image, kDustAnalysisSide, &w, &h);
  if (w <= 0 || h <= 0) return {};
  // NaN and both infinities act as 0; finite values are clamped before narrowing so that they fit
  // a float.
  const float sens = std::isfinite(sensitivity) ? float(std::min(std::max(sensitivity, -1e6), 1e6)) : 0.0f;
  std::vector<std::vector<double>> out;
  for (const JWDustSpot& s : detectDustSpots(pixels.data(), w, h, sens)) out.push_back({s.x, s.y, s.radius});
  return out;
}

void renderSpotVisualization(uint8_t* pixels, int32_t width, int32_t height, int32_t threshold,
                             double referenceLength) {
  if (!pixels || width <= 0 || height <= 0) return;
  using dust_spots_detail::kLargestSigma;
  const size_t n = size_t(width) * size_t(height);
  // Luminance is taken in full before the loop overwrites the pixels it came from.
  const std::vector<float> lum = dust_spots_detail::luminance(pixels, n);
  const double sigma = std::max(referenceLength * 0.006, 0.8);
  const std::vector<float> blurred = pm::develop::JWGaussianBlur1(
      lum, width, height, std::isfinite(sigma) ? float(std::min(sigma, kLargestSigma)) : 0.8f);
  const float k = 1.0f - float(std::min(std::max(threshold, 0), 100)) / 100.0f;
  // Falls with the square of k: 0.21 at threshold 0, 0.06 at 50 and 0.01 at 100, so a higher
  // threshold shows more.
  const float level = k * 0.2f * k + 0.01f;
  for (size_t i = 0; i < n; ++i) {
    // Brighter and darker departures both turn white, whereas the detector counts only darker
    // ones.
    const uint8_t v = std::fabs(lum[i] - blurred[i]) > level ? 255 : 0;
    uint8_t* p = pixels + i * 4;
    p[0] = p[1] = p[2] = v;
    p[3] = 255;
  }
}

} // namespace pm::editor
