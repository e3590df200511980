// SPDX-License-Identifier: GPL-3.0-or-later
// Folder icons and favourite previews: cover-scaled, rounded tiles over a dark matte.
#include "cache/composite_previews.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace pm::cache {

namespace composite_previews_detail {

// The grid adds up to the icon size: a margin of 4, a tile from 4 to 241, a gap of 30, a tile from
// 271 to 508 and a margin of 4 make 512. The size, the tile length and the rectangles below must
// change together.
constexpr int32_t kIconSize = 512;
constexpr int32_t kIconTile = 237;
constexpr int32_t kIconCornerRadius = 28;
// Usable image i goes to rectangle i, so the grid fills left to right, then down. With three
// images the bottom right square stays transparent.
constexpr std::array<TileRect, 4> kIconRects{{
    {4, 4, kIconTile, kIconTile},
    {271, 4, kIconTile, kIconTile},
    {4, 271, kIconTile, kIconTile},
    {271, 271, kIconTile, kIconTile},
}};

constexpr int32_t kFavoriteSize = 256;

// The favourite layout for n usable images (n >= 1); more than four use the four-tile layout.
std::vector<TileRect> favoriteRects(size_t n) {
  // Two tiles and their gap fill a side exactly: 125 + 6 + 125 = 256. With three images the first
  // takes the whole left half and the others stack on the right.
  switch (n) {
  case 1:
    return {{0, 0, 256, 256}};
  case 2:
    return {{0, 0, 125, 256}, {131, 0, 125, 256}};
  case 3:
    return {{0, 0, 125, 256}, {131, 0, 125, 125}, {131, 131, 125, 125}};
  default:
    // For n = 7 this still returns four rectangles, so the caller has to draw the smaller of the
    // two counts.
    return {{0, 0, 125, 125}, {131, 0, 125, 125}, {0, 131, 125, 125}, {131, 131, 125, 125}};
  }
}

uint8_t roundToByte(double value) {
  // Weight sums in float can land slightly above 255, and converting an out-of-range double to a
  // byte is undefined, so the clamp comes before the cast.
  const double rounded = std::round(value); // halves away from zero
  return static_cast<uint8_t>(std::clamp(rounded, 0.0, 255.0));
}

// Distance of a pixel centre into the corner square along one axis; 0 outside the corner band.
float cornerDistance(float centre, int32_t start, int32_t length, int32_t radius) {
  // With start 4, length 237 and radius 28, a centre at 4.5 gives 27.5, one at 32.5 gives 0, and
  // one at 213.5 lies 0.5 past the far edge at 213.
  const float near = static_cast<float>(start + radius) - centre;
  if (near > 0) return near;
  const float farEdge = static_cast<float>(start + length - radius);
  if (centre > farEdge) return centre - farEdge;
  return 0;
}

std::vector<const vxlib::imageio::Image*>
rawPointers(const std::vector<std::shared_ptr<const vxlib::imageio::Image>>& images) {
  // The pointers are borrowed: the caller's shared pointers must outlive their use. Null entries
  // are kept here and dropped later by usableTiles.
  std::vector<const vxlib::imageio::Image*> out;
  out.reserve(images.size());
  for (const auto& image : images) out.push_back(image.get());
  return out;
}

} // namespace composite_previews_detail

// These checks are what lets drawCoverTile read source pixels without bounds tests of its own, so
// loosening one of them means adding a check there.
std::vector<const vxlib::imageio::Image*> usableTiles(std::span<const vxlib::imageio::Image* const> images) {
  std::vector<const vxlib::imageio::Image*> out;
  for (const vxlib::imageio::Image* image : images) {
    if (!image || image->format != vxlib::imageio::PixelFormat::rgba8 || image->width <= 0 ||
        image->height <= 0)
      continue;
    // Widened before multiplying, because four times a large 32-bit width would overflow.
    const uint64_t minRow = static_cast<uint64_t>(image->width) * 4;
    if (image->rowBytes < minRow) continue;
    const uint64_t rows = static_cast<uint64_t>(image->height);
    // The division tests for overflow before the product is formed; rows is not zero because the
    // height was checked above. Rows may be padded beyond 4 × width, and the last one must be
    // present at its full length too.
    if (image->rowBytes > UINT64_MAX / rows || image->pixels.size() < rows * image->rowBytes) continue;
    out.push_back(image);
  }
  return out;
}

// Output pixel d covers the source interval from f to g, which is 1 / scale long. Each entry's
// weights add up to 1 apart from float rounding, so flat colours keep their value. Invalid
// arguments give an empty result, which callers must not index.
std::vector<AxisWeights> resampleWeights(int32_t first, int32_t count, double offset, double scale,
                                         int32_t sourceLength) {
  std::vector<AxisWeights> out;
  if (count <= 0 || sourceLength <= 0 || !(scale > 0)) return out;
  out.reserve(static_cast<size_t>(count));
  const int32_t last = sourceLength - 1;
  for (int32_t d = first; d < first + count; ++d) {
    double f = (d - offset) / scale;
    double g = (d + 1 - offset) / scale;
    AxisWeights entry;
    // An interval of at most one source pixel means the image is enlarged or kept at its size, so
    // two neighbours are blended.
    if (g - f <= 1) {
      // Sample centres sit at half positions, hence the -0.5. With scale 2 and offset 0, d = 1
      // covers 0.5 to 1, so m = 0.25 and samples 0 and 1 get 0.75 and 0.25.
      const double m = (f + g) * 0.5 - 0.5;
      const double floorM = std::floor(m);
      const int32_t i0 = static_cast<int32_t>(std::clamp(floorM, 0.0, static_cast<double>(last)));
      const int32_t i1 = static_cast<int32_t>(std::clamp(floorM + 1, 0.0, static_cast<double>(last)));
      entry.first = i0;
      // Past the first or last sample centre both indices clamp to the same sample, which then
      // takes the full weight instead of reading outside the source.
      if (i0 == i1) {
        entry.weights = {1.0f};
      } else {
        const double t = m - floorM;
        entry.weights = {static_cast<float>(1 - t), static_cast<float>(t)};
      }
    } else {
      // When reducing, each sample counts by its overlap with the interval. With scale 0.4, offset
      // 0 and five samples, d = 0 covers 0 to 2.5: the overlaps 1, 1 and 0.5 become weights 0.4,
      // 0.4 and 0.2.
      f = std::clamp(f, 0.0, static_cast<double>(sourceLength));
      g = std::clamp(g, 0.0, static_cast<double>(sourceLength));
      const int32_t lo = static_cast<int32_t>(std::clamp(std::floor(f), 0.0, static_cast<double>(last)));
      // An interval ending exactly on a sample boundary leaves the next sample out: g = 2 gives hi
      // = 1. The lower bound lo keeps at least one sample.
      const int32_t hi = static_cast<int32_t>(
          std::clamp(std::ceil(g) - 1, static_cast<double>(lo), static_cast<double>(last)));
      entry.first = lo;
      double sum = 0;
      std::vector<double> raw;
      for (int32_t i = lo; i <= hi; ++i) {
        const double w = std::max(0.0, std::min(i + 1.0, g) - std::max(static_cast<double>(i), f));
        raw.push_back(w);
        sum += w;
      }
      // Dividing by the actual overlap keeps intervals clipped at the source's edge from
      // darkening. With no overlap at all, the nearest sample is used alone.
      if (sum > 0) {
        for (double w : raw) entry.weights.push_back(static_cast<float>(w / sum));
      } else {
        entry.weights = {1.0f};
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

void drawCoverTile(Canvas& canvas, const vxlib::imageio::Image& source, const TileRect& rect,
                   int32_t radius) {
  using composite_previews_detail::cornerDistance;
  using composite_previews_detail::roundToByte;
  if (source.width <= 0 || source.height <= 0 || rect.width <= 0 || rect.height <= 0) return;
  const double sourceWidth = source.width;
  const double sourceHeight = source.height;
  // The larger ratio fills both sides and the excess is cropped evenly. A 400 × 200 source in the
  // 125 × 256 tile at x = 131 gets scale 1.28 and becomes 512 wide, so ox = -62.5 and oy = 0.
  const double scale = std::max(rect.height / sourceHeight, rect.width / sourceWidth);
  const double ox = rect.x + rect.width * 0.5 - scale * sourceWidth * 0.5;
  const double oy = rect.y + rect.height * 0.5 - scale * sourceHeight * 0.5;

  // Only the visible part is computed, but ox and oy come from the whole rectangle, so clipping at
  // the canvas edge does not shift the picture.
  const int32_t c0 = std::max(rect.x, 0);
  const int32_t c1 = std::min(rect.x + rect.width, canvas.width);
  const int32_t l0 = std::max(rect.y, 0);
  const int32_t l1 = std::min(rect.y + rect.height, canvas.height);
  if (c0 >= c1 || l0 >= l1) return;

  // The filter is separable: weights are worked out once per column and once per row, then
  // multiplied together for each pixel.
  const std::vector<AxisWeights> columns = resampleWeights(c0, c1 - c0, ox, scale, source.width);
  const std::vector<AxisWeights> rows = resampleWeights(l0, l1 - l0, oy, scale, source.height);
  const bool sourceAlpha = source.hasAlpha;
  // Colours are multiplied by alpha before averaging; otherwise the hidden colour of transparent
  // pixels would bleed into their neighbours.
  const bool needsPremultiply = source.hasAlpha && !source.premultiplied;

  for (int32_t l = l0; l < l1; ++l) {
    const AxisWeights& rowWeights = rows[static_cast<size_t>(l - l0)];
    uint8_t* out = canvas.pixels.data() + (static_cast<size_t>(l) * canvas.width + c0) * 4;
    for (int32_t c = c0; c < c1; ++c, out += 4) {
      float v = 1;
      if (radius > 0) {
        const float dx = cornerDistance(c + 0.5f, rect.x, rect.width, radius);
        const float dy = cornerDistance(l + 0.5f, rect.y, rect.height, radius);
        // Only pixels inside a corner square on both axes are rounded. The added 0.5 makes a ramp
        // one pixel wide: a centre exactly 28 from the arc's centre, at radius 28, gets coverage
        // 0.5.
        if (dx > 0 && dy > 0)
          v = std::clamp(static_cast<float>(radius) - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
      }
      if (v <= 0) continue;
      const AxisWeights& columnWeights = columns[static_cast<size_t>(c - c0)];
      float sr = 0, sg = 0, sb = 0, sa = 0;
      for (size_t a = 0; a < rowWeights.weights.size(); ++a) {
        const float wy = rowWeights.weights[a];
        const uint8_t* row =
            source.pixels.data() + source.rowBytes * static_cast<uint64_t>(rowWeights.first + a);
        for (size_t b = 0; b < columnWeights.weights.size(); ++b) {
          const float w = wy * columnWeights.weights[b];
          const uint8_t* p = row + static_cast<size_t>(columnWeights.first + b) * 4;
          float r = p[0], g = p[1], bl = p[2];
          // Without alpha the fourth byte is ignored and the pixel counts as opaque.
          const float alpha = sourceAlpha ? p[3] : 255.0f;
          if (needsPremultiply) {
            r *= alpha / 255.0f;
            g *= alpha / 255.0f;
            bl *= alpha / 255.0f;
          }
          sr += w * r;
          sg += w * g;
          sb += w * bl;
          sa += w * alpha;
        }
      }
      // The share the photo leaves uncovered shows the matte, so the tile itself is opaque; only
      // corner coverage v mixes in the old canvas.
      const float o = 1 - sa / 255.0f;
      const float keep = 1 - v;
      out[0] = roundToByte((kCompositeMatteRed * o + sr) * v + out[0] * keep);
      out[1] = roundToByte((kCompositeMatteGreen * o + sg) * v + out[1] * keep);
      out[2] = roundToByte((kCompositeMatteBlue * o + sb) * v + out[2] * keep);
      // On an empty canvas a half-covered pixel gets alpha 128 and half its colour, so the result
      // is premultiplied. On an opaque canvas alpha stays 255.
      out[3] = roundToByte(out[3] * keep + 255.0f * v);
    }
  }
}

vxlib::imageio::Image imageFromCanvas(Canvas&& canvas, bool hasAlpha) {
  vxlib::imageio::Image image;
  image.width = canvas.width;
  image.height = canvas.height;
  image.format = vxlib::imageio::PixelFormat::rgba8;
  image.rowBytes = static_cast<uint64_t>(canvas.width) * 4;
  image.pixels = std::move(canvas.pixels);
  image.hasAlpha = hasAlpha;
  image.premultiplied = true;
  image.iccProfile.clear();
  image.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  image.bitsPerComponent = 8;
  image.orientation = 1;
  image.sourceWidth = static_cast<uint32_t>(canvas.width);
  image.sourceHeight = static_cast<uint32_t>(canvas.height);
  // The pixels have been moved out, so the size is cleared to match; it had to be copied into the
  // image first.
  canvas.width = 0;
  canvas.height = 0;
  return image;
}

std::optional<vxlib::imageio::Image> composeFolderIcon(std::span<const vxlib::imageio::Image* const> images) {
  namespace detail = composite_previews_detail;
  const std::vector<const vxlib::imageio::Image*> usable = usableTiles(images);
  if (usable.empty()) return std::nullopt;
  Canvas canvas;
  canvas.width = detail::kIconSize;
  canvas.height = detail::kIconSize;
  // Zero bytes are transparent black, which is what remains in the margins, gaps and unused
  // squares.
  canvas.pixels.assign(static_cast<size_t>(detail::kIconSize) * detail::kIconSize * 4, 0);
  const size_t drawn = std::min(usable.size(), detail::kIconRects.size());
  for (size_t i = 0; i < drawn; ++i)
    drawCoverTile(canvas, *usable[i], detail::kIconRects[i], detail::kIconCornerRadius);
  return imageFromCanvas(std::move(canvas), true);
}

std::optional<vxlib::imageio::Image>
composeFolderIcon(const std::vector<std::shared_ptr<const vxlib::imageio::Image>>& images) {
  // Held in a local because the span below does not own the pointers.
  const auto pointers = composite_previews_detail::rawPointers(images);
  return composeFolderIcon(std::span<const vxlib::imageio::Image* const>(pointers));
}

std::optional<vxlib::imageio::Image>
composeFavoritePreview(std::span<const vxlib::imageio::Image* const> images) {
  namespace detail = composite_previews_detail;
  const std::vector<const vxlib::imageio::Image*> usable = usableTiles(images);
  if (usable.empty()) return std::nullopt;
  Canvas canvas;
  canvas.width = detail::kFavoriteSize;
  canvas.height = detail::kFavoriteSize;
  canvas.pixels.resize(static_cast<size_t>(detail::kFavoriteSize) * detail::kFavoriteSize * 4);
  // The matte is laid down first because drawCoverTile writes only inside its rectangle, so the
  // gaps keep this fill.
  for (size_t i = 0; i < canvas.pixels.size(); i += 4) {
    canvas.pixels[i] = kCompositeMatteRed;
    canvas.pixels[i + 1] = kCompositeMatteGreen;
    canvas.pixels[i + 2] = kCompositeMatteBlue;
    canvas.pixels[i + 3] = 255;
  }
  const std::vector<TileRect> rects = detail::favoriteRects(usable.size());
  const size_t drawn = std::min(usable.size(), rects.size());
  for (size_t i = 0; i < drawn; ++i) drawCoverTile(canvas, *usable[i], rects[i], 0);
  // Every canvas pixel starts at alpha 255 and drawing keeps it there, so the image can be
  // declared opaque.
  return imageFromCanvas(std::move(canvas), false);
}

std::optional<vxlib::imageio::Image>
composeFavoritePreview(const std::vector<std::shared_ptr<const vxlib::imageio::Image>>& images) {
  const auto pointers = composite_previews_detail::rawPointers(images);
  return composeFavoritePreview(std::span<const vxlib::imageio::Image* const>(pointers));
}

} // namespace pm::cache
