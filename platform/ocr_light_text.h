// SPDX-License-Identifier: GPL-3.0-or-later
// Light text on busy pictures, prepared for text recognition: the picture of the light ink alone,
// and the lone light glyphs in it that the engine's page layout leaves unread.
//
// White captions, stamps and numbers are lighter than nearly everything in a photo and are usually
// outlined or set on a dark plate. In grey the engine's thresholds cut them out together with the
// grass, water and rock around them; whiteness (a pixel's lowest channel: any colour, however
// bright, has one channel low) and the dark ring around each letter keep them alone. Used by text
// recognition with the engine's lock held; the functions hold no state of their own.
#pragma once

#include <leptonica/allheaders.h>

#include <memory>
#include <vector>

namespace pm::platform::ocr_light {

struct PixFree {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

// A pixel counts as light ink at this whiteness (0..255) or above: white print stays above it through
// JPEG and a little shade; the lightest colours of a scene (sunlit leaves, wet stone) mostly fall
// below. Lower, a letter merges with the highlights beside it more often than new letters are found.
constexpr int kLightInk = 220;

// A box in a picture's pixels.
struct Box {
  float left = 0, top = 0, right = 0, bottom = 0;
};

// One region of light ink: its pixels (1 bit, the size of its box) and how much lighter they are
// than the ring just around them in grey.
struct InkRegion {
  PixPtr ink;
  int x = 0, y = 0, width = 0, height = 0;
  double contrast = 0;
};

// The light ink of a picture.
struct LightInk {
  PixPtr picture;                 // black on white, 1 bit per pixel, the picture's size
  std::vector<InkRegion> regions; // in the order Leptonica finds them; empty: nothing to read
};

// The light ink of a picture, from raw (1 bit per pixel, set where a pixel's whiteness is kLightInk
// or more) and grey (8-bit, the same size): the regions of letter size (no sky, snow or lit wall,
// no speck too small to read) that are much lighter than the ring around them, as outlined or
// plated light text is and the scene's highlights are not, cut from the highlights that JPEG blur
// joins to them. False when there is no memory for it.
bool findLightInk(Pix* raw, Pix* grey, LightInk& found);

// A light glyph standing alone: its own ink alone on white with a margin (ready for a reading as
// one line) and its box in the picture.
struct LoneGlyph {
  PixPtr picture;
  Box box;
};

// The regions of ink that may be one glyph standing alone: of a digit's size and shape and clear
// of every box in read. The most contrasted first, at most kMaxLoneGlyphs (each costs a reading).
constexpr size_t kMaxLoneGlyphs = 8;
std::vector<LoneGlyph> loneGlyphs(const LightInk& ink, const std::vector<Box>& read);

} // namespace pm::platform::ocr_light
