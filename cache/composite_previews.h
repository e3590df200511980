// SPDX-License-Identifier: GPL-3.0-or-later
// Folder icons and favourite previews composed from up to four photo thumbnails.
//
// Pure functions: no state, no lock, any thread. Each photo is scaled to cover its tile, centred
// and cropped, with the resampler below (bilinear when enlarging, area average when reducing),
// and blended over the dark matte (26, 26, 28), so transparent photo pixels show the matte.
#pragma once

#include "foundation/imageio/image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace pm::cache {

// The work surface: rows of R, G, B, A bytes, row bytes 4 × width.
struct Canvas {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

struct TileRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The source samples of one output pixel along one axis: `weights[i]` applies to source index
// `first + i`.
struct AxisWeights {
  int32_t first = 0;
  std::vector<float> weights;
};

// The matte both composites show behind transparent photo pixels.
constexpr uint8_t kCompositeMatteRed = 26;
constexpr uint8_t kCompositeMatteGreen = 26;
constexpr uint8_t kCompositeMatteBlue = 28;

// Transparent 512 × 512 with up to four rounded 237-pixel tiles (radius 28) in a 2 × 2 grid;
// nothing when no image is usable. Images after the fourth usable one are ignored.
std::optional<vxlib::imageio::Image> composeFolderIcon(std::span<const vxlib::imageio::Image* const> images);
std::optional<vxlib::imageio::Image>
composeFolderIcon(const std::vector<std::shared_ptr<const vxlib::imageio::Image>>& images);

// Opaque 256 × 256 on the matte with 1, 2, 3 or 4 tiles and 6-pixel gaps; nothing when no image
// is usable.
std::optional<vxlib::imageio::Image>
composeFavoritePreview(std::span<const vxlib::imageio::Image* const> images);
std::optional<vxlib::imageio::Image>
composeFavoritePreview(const std::vector<std::shared_ptr<const vxlib::imageio::Image>>& images);

// The images that can be drawn (non-null, 8-bit RGBA, a size, rows long enough, pixels enough),
// in input order.
std::vector<const vxlib::imageio::Image*> usableTiles(std::span<const vxlib::imageio::Image* const> images);

// Draws `source` (a usable image) to cover `rect` with corners of `radius` pixels, blended over
// what the canvas holds at the anti-aliased edge.
void drawCoverTile(Canvas& canvas, const vxlib::imageio::Image& source, const TileRect& rect, int32_t radius);

// The weights of `count` output indices from `first` for a source of `sourceLength` samples placed
// at `offset` with `scale` output pixels per source pixel.
std::vector<AxisWeights> resampleWeights(int32_t first, int32_t count, double offset, double scale,
                                         int32_t sourceLength);

// The canvas as an sRGB 8-bit image with premultiplied pixels (the buffer is moved).
vxlib::imageio::Image imageFromCanvas(Canvas&& canvas, bool hasAlpha);

} // namespace pm::cache
