// SPDX-License-Identifier: GPL-3.0-or-later
// The light ink of a picture and its lone light glyphs, for text recognition.
#include "platform/ocr_light_text.h"

#include <algorithm>

namespace pm::platform::ocr_light {

namespace {

// Ink regions lower than this (pixels) are specks: no letter that small is read.
constexpr l_int32 kMinInkHeight = 6;
// How much lighter (0..255) a region of ink is than the ring around it, on average, to be read:
// outlined or plated light letters are 140 and more, a highlight on snow, a leaf, a wave or a
// stone below 100.
constexpr double kMinInkContrast = 100.0;
// Nor is a lone glyph looked for lower than this: a digit below it is read wrong as often as right.
constexpr int kMinGlyphHeight = 16;
// A digit's width against its height, in percent: a narrow "1" to a round "0" and a little more.
constexpr int kMinGlyphWidthPercent = 15;
constexpr int kMaxGlyphWidthPercent = 100;
// The part of its box a glyph's ink fills, in percent: strokes fill some, a blob of light most.
constexpr long kMinGlyphFillPercent = 15;
constexpr long kMaxGlyphFillPercent = 85;

struct BoxaFree {
  void operator()(Boxa* boxa) const { boxaDestroy(&boxa); }
};
struct PixaFree {
  void operator()(Pixa* pixa) const { pixaDestroy(&pixa); }
};

// The mean grey under a region's ink (placed at x, y) minus the mean grey of a ring as wide as a
// twelfth of its height (two pixels at least) just around it, clipped to the picture; 0 when
// either is empty.
double ringContrast(Pix* ink, Pix* grey, l_int32 x, l_int32 y) {
  const l_int32 w = pixGetWidth(ink), h = pixGetHeight(ink);
  const l_int32 ring = std::max<l_int32>(2, h / 12);
  const l_int32 left = std::min(ring, x), top = std::min(ring, y);
  const l_int32 right = std::max<l_int32>(0, std::min(ring, pixGetWidth(grey) - (x + w)));
  const l_int32 bottom = std::max<l_int32>(0, std::min(ring, pixGetHeight(grey) - (y + h)));
  PixPtr placed(pixAddBorderGeneral(ink, left, right, top, bottom, 0));
  if (!placed) return 0;
  PixPtr grown(pixDilateBrick(nullptr, placed.get(), 2 * ring + 1, 2 * ring + 1));
  if (!grown) return 0;
  const l_int32 width = pixGetWidth(placed.get()), height = pixGetHeight(placed.get());
  const l_int32 originX = x - left, originY = y - top;
  double inkSum = 0, ringSum = 0;
  long inkCount = 0, ringCount = 0;
  for (l_int32 row = 0; row < height; ++row) {
    const l_uint32* inkLine = pixGetData(placed.get()) + size_t(row) * size_t(pixGetWpl(placed.get()));
    const l_uint32* grownLine = pixGetData(grown.get()) + size_t(row) * size_t(pixGetWpl(grown.get()));
    const l_uint32* greyLine = pixGetData(grey) + size_t(originY + row) * size_t(pixGetWpl(grey));
    for (l_int32 column = 0; column < width; ++column) {
      const double value = GET_DATA_BYTE(greyLine, originX + column);
      if (GET_DATA_BIT(inkLine, column)) {
        inkSum += value;
        ++inkCount;
      } else if (GET_DATA_BIT(grownLine, column)) {
        ringSum += value;
        ++ringCount;
      }
    }
  }
  if (inkCount == 0 || ringCount == 0) return 0;
  return inkSum / double(inkCount) - ringSum / double(ringCount);
}

bool overlaps(const Box& a, const InkRegion& r) {
  return a.left < float(r.x + r.width) && float(r.x) < a.right && a.top < float(r.y + r.height) &&
         float(r.y) < a.bottom;
}

} // namespace

bool findLightInk(Pix* raw, Pix* grey, LightInk& found) {
  found = LightInk{};
  const l_int32 width = pixGetWidth(raw), height = pixGetHeight(raw);
  // A 2 × 2 opening cuts the one-pixel bridges that JPEG blur makes between a letter and a
  // highlight beside its outline; the strokes of any readable letter are thicker.
  PixPtr opened(pixOpenBrick(nullptr, raw, 2, 2));
  if (!opened) return false;
  l_int32 changed = 0;
  PixPtr notHuge(pixSelectBySize(opened.get(), std::max<l_int32>(1, width / 3),
                                 std::max<l_int32>(1, height / 3), 8, L_SELECT_IF_BOTH, L_SELECT_IF_LTE,
                                 &changed));
  if (!notHuge) return false;
  PixPtr sized(
      pixSelectBySize(notHuge.get(), 0, kMinInkHeight, 8, L_SELECT_HEIGHT, L_SELECT_IF_GTE, &changed));
  if (!sized) return false;
  Pixa* pieces = nullptr;
  std::unique_ptr<Boxa, BoxaFree> boxes(pixConnComp(sized.get(), &pieces, 8));
  std::unique_ptr<Pixa, PixaFree> pixa(pieces);
  PixPtr picture(pixCreate(width, height, 1));
  if (!boxes || !pixa || !picture) return false;
  const l_int32 n = boxaGetCount(boxes.get());
  for (l_int32 i = 0; i < n; ++i) {
    InkRegion region;
    if (boxaGetBoxGeometry(boxes.get(), i, &region.x, &region.y, &region.width, &region.height) != 0)
      continue;
    region.ink.reset(pixaGetPix(pixa.get(), i, L_CLONE));
    if (!region.ink) return false;
    region.contrast = ringContrast(region.ink.get(), grey, region.x, region.y);
    if (region.contrast < kMinInkContrast) continue;
    pixRasterop(picture.get(), region.x, region.y, region.width, region.height, PIX_SRC | PIX_DST,
                region.ink.get(), 0, 0);
    found.regions.push_back(std::move(region));
  }
  found.picture = std::move(picture);
  return true;
}

std::vector<LoneGlyph> loneGlyphs(const LightInk& ink, const std::vector<Box>& read) {
  std::vector<const InkRegion*> candidates;
  for (const InkRegion& r : ink.regions) {
    if (r.height < kMinGlyphHeight || r.width * 100 < r.height * kMinGlyphWidthPercent ||
        r.width * 100 > r.height * kMaxGlyphWidthPercent)
      continue;
    if (std::any_of(read.begin(), read.end(), [&r](const Box& b) { return overlaps(b, r); })) continue;
    l_int32 filled = 0;
    if (pixCountPixels(r.ink.get(), &filled, nullptr) != 0) continue;
    const long area = long(r.width) * long(r.height);
    if (filled * 100L < area * kMinGlyphFillPercent || filled * 100L > area * kMaxGlyphFillPercent) continue;
    candidates.push_back(&r);
  }
  // Most contrasted first; ties in the order found, so the same picture gives the same glyphs.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const InkRegion* a, const InkRegion* b) { return a->contrast > b->contrast; });
  if (candidates.size() > kMaxLoneGlyphs) candidates.resize(kMaxLoneGlyphs);
  std::vector<LoneGlyph> glyphs;
  for (const InkRegion* r : candidates) {
    // The engine reads a line best with white around it of about half its height.
    PixPtr framed(pixAddBorder(r->ink.get(), std::max(8, r->height / 2), 0));
    if (!framed) continue;
    glyphs.push_back(
        {std::move(framed), {float(r->x), float(r->y), float(r->x + r->width), float(r->y + r->height)}});
  }
  return glyphs;
}

} // namespace pm::platform::ocr_light
