// SPDX-License-Identifier: GPL-3.0-or-later
// Folder icons and favourite previews from flat-colour tiles: layout, rounded corners, matte, crop.
#include "cache/composite_previews.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace composite_previews_test {

using vxlib::imageio::Image;
using Rgba = std::array<int, 4>;

// Builds a tightly packed four-byte-per-pixel image with one colour everywhere. The colour is
// stored exactly as passed: the premultiplied flag is only a label here, so a caller who sets it
// must pass channels already multiplied by alpha.
Image flatImage(int32_t width, int32_t height, Rgba colour, bool hasAlpha = false,
                bool premultiplied = false) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = vxlib::imageio::PixelFormat::rgba8;
  // The cast widens before the multiplication, so the row size is computed in 64 bits.
  image.rowBytes = static_cast<uint64_t>(width) * 4;
  image.hasAlpha = hasAlpha;
  image.premultiplied = premultiplied;
  image.pixels.resize(image.rowBytes * height);
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    for (int c = 0; c < 4; ++c) image.pixels[i + c] = static_cast<uint8_t>(colour[c]);
  return image;
}

// Vertical bands of equal width, one colour each.
Image bandedImage(int32_t width, int32_t height, const std::vector<Rgba>& bands) {
  Image image = flatImage(width, height, {0, 0, 0, 255});
  // Integer division, so the width must be a multiple of the band count; otherwise x / bandWidth
  // could index past the last band. With 800 pixels and 4 bands, each is 200 wide and x = 799
  // gives band 3.
  const int32_t bandWidth = width / static_cast<int32_t>(bands.size());
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c)
        image.pixels[image.rowBytes * y + x * 4 + c] = static_cast<uint8_t>(bands[x / bandWidth][c]);
  return image;
}

// Channels are widened to int so that they compare with Rgba and print as numbers in failure
// messages. There is no bounds check: tests assert the image size or stay well inside it.
Rgba pixelAt(const Image& image, int32_t x, int32_t y) {
  const uint8_t* p = image.pixels.data() + image.rowBytes * y + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The position in this table is also the tile number the layout tests expect, so the colours must
// stay distinct for a swapped tile to be noticed. All are opaque, so the matte cannot alter them.
const std::array<Rgba, 6> kColours{{
    {200, 30, 40, 255},
    {20, 180, 60, 255},
    {10, 40, 220, 255},
    {240, 220, 10, 255},
    {90, 90, 90, 255},
    {250, 250, 250, 255},
}};

constexpr Rgba kMatte{26, 26, 28, 255};
constexpr Rgba kTransparent{0, 0, 0, 0};

// Tile i gets kColours[i], so count may not exceed the table's six entries.
std::vector<std::shared_ptr<const Image>> flatTiles(size_t count, int32_t width = 64, int32_t height = 64) {
  std::vector<std::shared_ptr<const Image>> tiles;
  for (size_t i = 0; i < count; ++i)
    tiles.push_back(std::make_shared<const Image>(flatImage(width, height, kColours[i])));
  return tiles;
}

TEST(CompositePreviews, UnusableImagesGiveNothing) {
  Image wrongFormat = flatImage(8, 8, kColours[0]);
  wrongFormat.format = vxlib::imageio::PixelFormat::rgba16;
  Image noWidth = flatImage(8, 8, kColours[0]);
  noWidth.width = 0;
  Image shortRows = flatImage(8, 8, kColours[0]);
  // Eight pixels of four bytes need 32 bytes a row; 28 holds only seven.
  shortRows.rowBytes = 28;
  Image shortBuffer = flatImage(8, 8, kColours[0]);
  // One byte short: 255 instead of the 256 that 8 rows of 32 bytes need.
  shortBuffer.pixels.resize(shortBuffer.pixels.size() - 1);
  const std::vector<const Image*> cases[] = {{},         {nullptr},    {&wrongFormat},
                                             {&noWidth}, {&shortRows}, {&shortBuffer, nullptr}};
  for (const auto& images : cases) {
    EXPECT_FALSE(pm::cache::composeFolderIcon(images).has_value());
    EXPECT_FALSE(pm::cache::composeFavoritePreview(images).has_value());
  }
  // A malformed image among good ones is skipped, so the good one takes the first tile.
  const Image good = flatImage(8, 8, kColours[1]);
  const std::vector<const Image*> mixed{&shortRows, nullptr, &good};
  const auto icon = pm::cache::composeFolderIcon(mixed);
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(pixelAt(*icon, 120, 120), kColours[1]);
}

// Every pixel of the icon: tile colour well inside each used rounded square, transparent outside
// the squares, in unused squares and past the corner arcs.
void expectFolderIconLayout(const Image& icon, size_t used) {
  // A fatal assertion leaves only this helper, not the calling test; here it keeps the pixel loop
  // from reading outside an icon of the wrong size.
  ASSERT_EQ(icon.width, 512);
  ASSERT_EQ(icon.height, 512);
  EXPECT_TRUE(icon.hasAlpha);
  EXPECT_TRUE(icon.premultiplied);
  // Each tile is 237 pixels wide: the first spans 4 to 240, a 30-pixel gap follows, and the second
  // spans 271 to 507, leaving the same 4-pixel margin at the far edge.
  const int origins[4][2] = {{4, 4}, {271, 4}, {4, 271}, {271, 271}};
  const double r = 28;
  for (int32_t y = 0; y < 512; ++y)
    for (int32_t x = 0; x < 512; ++x) {
      int tile = -1;
      for (int t = 0; t < 4; ++t)
        if (x >= origins[t][0] && x < origins[t][0] + 237 && y >= origins[t][1] && y < origins[t][1] + 237)
          tile = t;
      const Rgba got = pixelAt(icon, x, y);
      if (tile < 0 || static_cast<size_t>(tile) >= used) {
        ASSERT_EQ(got, kTransparent) << x << "," << y;
        continue;
      }
      // Distance from the nearest corner circle's centre, when the pixel lies in a corner square.
      const double cx = x + 0.5, cy = y + 0.5;
      const double left = origins[tile][0], top = origins[tile][1];
      // Positive only within 28 pixels of the left or right side, where it is the horizontal
      // distance to the corner circle's centre; 0 in between.
      const double dx = cx < left + r ? left + r - cx : (cx > left + 237 - r ? cx - (left + 237 - r) : 0);
      const double dy = cy < top + r ? top + r - cy : (cy > top + 237 - r ? cy - (top + 237 - r) : 0);
      // Both parts must be positive for the pixel to lie in a corner square; along a straight side
      // the distance stays 0 and the full colour is expected. On the diagonal, pixel (11, 11) is
      // 28.99 from the centre and transparent, (12, 12) is 27.58 and an edge pixel, (13, 13) is
      // 26.16 and solid.
      const double distance = (dx > 0 && dy > 0) ? std::hypot(dx, dy) : 0;
      if (distance >= r + 0.5)
        ASSERT_EQ(got, kTransparent) << x << "," << y;
      else if (distance <= r - 0.5)
        ASSERT_EQ(got, kColours[tile]) << x << "," << y;
      else
        ASSERT_LE(got[0], got[3]) << "edge pixels are premultiplied at " << x << "," << y;
    }
}

TEST(CompositePreviews, FolderIconLayoutForOneToSixTiles) {
  // Six tiles check that those after the fourth are ignored rather than drawn over the others.
  for (size_t count : {1u, 2u, 4u, 6u}) {
    SCOPED_TRACE(count);
    const auto icon = pm::cache::composeFolderIcon(flatTiles(count));
    ASSERT_TRUE(icon.has_value());
    expectFolderIconLayout(*icon, std::min<size_t>(count, 4));
  }
}

TEST(CompositePreviews, FolderIconCornerRisesAlongTheArc) {
  const auto icon = pm::cache::composeFolderIcon(flatTiles(1));
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(pixelAt(*icon, 4, 4), kTransparent);
  // Along the diagonal from the corner towards the circle's centre, alpha never falls and goes
  // from 0 to 255 within two pixels.
  int firstPartial = -1, firstFull = -1, previous = 0;
  for (int i = 0; i < 28; ++i) {
    const int alpha = pixelAt(*icon, 4 + i, 4 + i)[3];
    EXPECT_GE(alpha, previous);
    previous = alpha;
    if (alpha > 0 && firstPartial < 0) firstPartial = i;
    if (alpha == 255 && firstFull < 0) firstFull = i;
  }
  // Without these two checks, an icon with no visible pixel on the diagonal would leave both at
  // -1, and their difference of 0 would pass.
  ASSERT_GE(firstPartial, 0);
  ASSERT_GE(firstFull, 0);
  EXPECT_LE(firstFull - firstPartial, 2);
}

TEST(CompositePreviews, FavoriteLayoutsForOneToFive) {
  struct Rect {
    int x, y, w, h;
  };
  // Two tiles and a 6-pixel gap fill the side: 125 + 6 + 125 = 256, so the second starts at 131.
  // Five sources share the layout of four, the fifth being left out.
  const std::vector<std::vector<Rect>> layouts{
      {{0, 0, 256, 256}},
      {{0, 0, 125, 256}, {131, 0, 125, 256}},
      {{0, 0, 125, 256}, {131, 0, 125, 125}, {131, 131, 125, 125}},
      {{0, 0, 125, 125}, {131, 0, 125, 125}, {0, 131, 125, 125}, {131, 131, 125, 125}},
      {{0, 0, 125, 125}, {131, 0, 125, 125}, {0, 131, 125, 125}, {131, 131, 125, 125}},
  };
  for (size_t n = 1; n <= layouts.size(); ++n) {
    SCOPED_TRACE(n);
    // Sources of other shapes than their tiles: covering must still fill each rectangle.
    const auto preview = pm::cache::composeFavoritePreview(flatTiles(n, 90, 40));
    ASSERT_TRUE(preview.has_value());
    ASSERT_EQ(preview->width, 256);
    ASSERT_EQ(preview->height, 256);
    EXPECT_FALSE(preview->hasAlpha);
    for (int32_t y = 0; y < 256; ++y)
      for (int32_t x = 0; x < 256; ++x) {
        // Pixels in no rectangle keep this value, so the gaps must show the matte exactly.
        Rgba expected = kMatte;
        const auto& rects = layouts[n - 1];
        for (size_t t = 0; t < rects.size(); ++t)
          if (x >= rects[t].x && x < rects[t].x + rects[t].w && y >= rects[t].y &&
              y < rects[t].y + rects[t].h)
            expected = kColours[t];
        ASSERT_EQ(pixelAt(*preview, x, y), expected) << x << "," << y;
      }
  }
}

TEST(CompositePreviews, TransparentSourceShowsTheMatte) {
  struct Case {
    Rgba stored;
    bool premultiplied;
  };
  // Colour (200, 100, 50) at alpha 128, straight and premultiplied, and a fully transparent pixel.
  const Case cases[] = {
      {{200, 100, 50, 128}, false},
      {{100, 50, 25, 128}, true},
      {{255, 255, 255, 0}, false},
  };
  for (const Case& c : cases) {
    const Image source = flatImage(16, 16, c.stored, true, c.premultiplied);
    const double a = c.stored[3] / 255.0;
    // Serves both translucent cases, since (100, 50, 25) is this colour already multiplied by
    // about one half. Both must therefore give the same result.
    const double straight[3] = {200, 100, 50};
    Rgba expected{0, 0, 0, 255};
    for (int ch = 0; ch < 3; ++ch) {
      const double colour = c.stored[3] == 0 ? 0 : straight[ch] * a;
      // For red at alpha 128: 26 × 0.498 + 200 × 0.502 = 113.3, so 113. The fully transparent case
      // adds nothing, although its stored colour is white.
      expected[ch] = static_cast<int>(std::lround(kMatte[ch] * (1 - a) + colour));
    }
    const std::vector<const Image*> one{&source};
    const auto preview = pm::cache::composeFavoritePreview(one);
    ASSERT_TRUE(preview.has_value());
    const auto icon = pm::cache::composeFolderIcon(one);
    ASSERT_TRUE(icon.has_value());
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_NEAR(pixelAt(*preview, 128, 128)[ch], expected[ch], 1) << ch;
      // The matte lies under the icon's tile too, so alpha is 255 there even though the icon is
      // transparent outside its tiles.
      EXPECT_NEAR(pixelAt(*icon, 120, 120)[ch], expected[ch], 1) << ch;
    }
  }
}

TEST(CompositePreviews, WideSourceIsCroppedEquallyOnBothSides) {
  // Four bands of a 2:1 source, reduced: covering a square keeps the middle half, so the outer
  // bands vanish and the two inner ones split the tile at its centre.
  const Rgba green{0, 200, 0, 255}, red{220, 0, 0, 255}, blue{0, 0, 230, 255}, yellow{230, 230, 0, 255};
  // The kept square is 400 pixels wide, from x = 200 to 600: red up to 400, blue after it.
  const Image source = bandedImage(800, 400, {green, red, blue, yellow});
  const std::vector<const Image*> one{&source};

  const auto preview = pm::cache::composeFavoritePreview(one);
  ASSERT_TRUE(preview.has_value());
  for (int32_t y = 0; y < 256; y += 17)
    for (int32_t x = 0; x < 256; ++x)
      ASSERT_EQ(pixelAt(*preview, x, y), x < 128 ? red : blue) << x << "," << y;

  // The icon tile (237 pixels from x = 4): the split falls at 4 + 118.5, one blended column.
  const auto icon = pm::cache::composeFolderIcon(one);
  ASSERT_TRUE(icon.has_value());
  // Row 120 is clear of the rounded corners, so even the tile's first and last columns have full
  // colour.
  for (int32_t x = 4; x < 241; ++x) {
    const Rgba got = pixelAt(*icon, x, 120);
    // The split at 122.5 cuts through column 122, which alone mixes both colours.
    if (x < 122)
      ASSERT_EQ(got, red) << x;
    else if (x > 122)
      ASSERT_EQ(got, blue) << x;
    else
      EXPECT_TRUE(got[0] > 0 && got[2] > 0);
  }
}

TEST(CompositePreviews, ResampleWeightsEnlargeBilinearlyAndReduceByArea) {
  // Enlarging 2 → 4: centres fall between samples; the ends clamp to one sample.
  const auto up = pm::cache::resampleWeights(0, 4, 0, 2, 2);
  ASSERT_EQ(up.size(), 4u);
  EXPECT_EQ(up[0].first, 0);
  EXPECT_EQ(up[0].weights, std::vector<float>{1.0f});
  EXPECT_EQ(up[1].first, 0);
  // Output 1 has its centre at (1 + 0.5) / 2 - 0.5 = 0.25 in source samples, hence three quarters
  // of sample 0 and one quarter of sample 1.
  EXPECT_EQ(up[1].weights, (std::vector<float>{0.75f, 0.25f}));
  EXPECT_EQ(up[2].weights, (std::vector<float>{0.25f, 0.75f}));
  EXPECT_EQ(up[3].first, 1);
  EXPECT_EQ(up[3].weights, std::vector<float>{1.0f});

  // Reducing 6 → 4 (scale 2/3): each output averages 1.5 samples.
  const auto down = pm::cache::resampleWeights(0, 4, 0, 2.0 / 3.0, 6);
  ASSERT_EQ(down.size(), 4u);
  EXPECT_EQ(down[0].first, 0);
  ASSERT_EQ(down[0].weights.size(), 2u);
  // Output 0 covers samples 0 to 1.5: one whole and one half, divided by 1.5. Output 1 covers 1.5
  // to 3, so it begins with the other half of sample 1.
  EXPECT_NEAR(down[0].weights[0], 2.0 / 3.0, 1e-6);
  EXPECT_NEAR(down[0].weights[1], 1.0 / 3.0, 1e-6);
  EXPECT_EQ(down[1].first, 1);
  EXPECT_NEAR(down[1].weights[0], 1.0 / 3.0, 1e-6);
  // Weights that did not add up to 1 would brighten or darken even a flat colour.
  for (const auto& entry : down) {
    float sum = 0;
    for (float w : entry.weights) sum += w;
    EXPECT_NEAR(sum, 1.0f, 1e-6);
  }
}

TEST(CompositePreviews, RectanglesAreClippedToTheCanvas) {
  const Image source = flatImage(4, 4, kColours[2]);
  pm::cache::Canvas canvas;
  canvas.width = 16;
  canvas.height = 16;
  // Four zeros per pixel, so whatever no tile touches reads back as transparent.
  canvas.pixels.assign(16 * 16 * 4, 0);
  // Starts outside the canvas and ends at -6 + 12 = 6, so only a 6 by 6 corner is visible; radius
  // 0 keeps that corner square.
  pm::cache::drawCoverTile(canvas, source, {-6, -6, 12, 12}, 0);
  // Lies wholly to the right of the 16-pixel canvas and must draw nothing, not wrap into the next
  // row.
  pm::cache::drawCoverTile(canvas, source, {20, 0, 8, 8}, 0);
  const Image image = pm::cache::imageFromCanvas(std::move(canvas), true);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      ASSERT_EQ(pixelAt(image, x, y), (x < 6 && y < 6) ? kColours[2] : kTransparent) << x << "," << y;
}

} // namespace composite_previews_test
