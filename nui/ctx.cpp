// SPDX-License-Identifier: GPL-3.0-or-later
// The UI context: frames, nodes, shapes, images and text.
#include "nui/ctx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace nui {

// Accent RGB(255, 204, 0), text on it RGB(31, 24, 0) until the shell stores the user's.
std::atomic<uint64_t> accentColors{uint64_t(255) | uint64_t(204) << 8 | uint64_t(0) << 16 |
                                   uint64_t(31) << 32 | uint64_t(24) << 40 | uint64_t(0) << 48};

// Unpacks red, green and blue from the low three bytes. One atomic load supplies all three, so a
// store from another thread cannot mix two colours.
NVGcolor accentColor() {
  uint64_t v = accentColors.load();
  return nvgRGB((unsigned char)(v & 0xff), (unsigned char)((v >> 8) & 0xff),
                (unsigned char)((v >> 16) & 0xff));
}

// The text colour sits in bits 32 to 55 of the same word, so one store changes both colours
// together.
NVGcolor onAccentColor() {
  uint64_t v = accentColors.load();
  return nvgRGB((unsigned char)((v >> 32) & 0xff), (unsigned char)((v >> 40) & 0xff),
                (unsigned char)((v >> 48) & 0xff));
}

namespace {

// The ellipsis that shortened texts end with (U+2026).
const std::string kEllipsis = "\xE2\x80\xA6";

// True for the second and later bytes of a UTF-8 character, which have the form 10xxxxxx.
bool isContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

int roundHalfAway(float v) {
  return int(std::lround(v));
}

float clamp01(float v) {
  return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Returns s unchanged if it fits, otherwise the longest beginning that fits with an ellipsis after
// it, found by binary search. This relies on the width growing with the length. The ellipsis alone
// is the last resort and is returned even if it is wider than maxWidth.
std::string fitWith(const std::string& s, float maxWidth,
                    const std::function<float(const std::string&)>& width) {
  if (width(s) <= maxWidth) return s;
  std::vector<size_t> cuts;
  // Collects the byte positions where a character starts, so a cut cannot split a UTF-8 sequence.
  // Position 0 is left out; lo = 0 stands for it below.
  for (size_t i = 1; i < s.size(); i++)
    if (!isContinuation((unsigned char)s[i])) cuts.push_back(i);
  size_t lo = 0, hi = cuts.size();
  while (lo < hi) {
    // lo counts the characters known to fit. Rounding mid up makes lo = mid advance, so the loop
    // ends. For "abcd" the cuts are 1, 2, 3: "ab" is tried first, then "abc", and if that is too
    // wide the result is "ab" with the ellipsis.
    size_t mid = (lo + hi + 1) / 2;
    if (width(s.substr(0, cuts[mid - 1]) + kEllipsis) <= maxWidth)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo > 0 ? s.substr(0, cuts[lo - 1]) + kEllipsis : kEllipsis;
}

} // namespace

Ctx::~Ctx() = default;

void Ctx::loadFonts() {
  // Without a context or a platform hook the font flags stay as they were, and while fontsLoaded
  // is false text() draws nothing and textWidth() gives 0.
  if (!vg || !platform().loadFonts) return;
  FontSetup s = platform().loadFonts(vg);
  fontsLoaded = s.fontsLoaded;
  monoLoaded = s.monoLoaded;
  sansScale = s.sansScale;
  boldScale = s.boldScale;
}

void Ctx::beginFrame(NVGcontext* v, float width, float height, float s, double t) {
  beginFrame(v, width, height, s, t, nvgRGB(22, 24, 28));
}

void Ctx::beginFrame(NVGcontext* v, float width, float height, float s, double t, NVGcolor clearColour) {
  vg = v;
  viewWidth = width;
  viewHeight = height;
  scale = s;
  time = t;
  // Cleared here and set again by whatever is still moving while the frame is drawn, such as a
  // scroll bar fading in; endFrame hands the result to the caller.
  animating = false;
  slowlyAnimating = false;
  // Nodes and blockers are rebuilt by each frame's drawing. The scroll bar entries are not cleared
  // here; scrollbar() does that itself.
  nodes.clear();
  scrollBlockers.clear();
  images.frame++;
  if (vg) nvgBeginFrame(vg, width, height, s);
  if (platform().setClearColor) platform().setClearColor(vg, clearColour);
}

bool Ctx::endFrame(std::vector<std::string>& evicted) {
  if (vg) nvgEndFrame(vg);
  // Eviction follows nvgEndFrame because NanoVG queues its drawing until then, and the queued
  // calls still refer to their images.
  images.evict(vg, evicted);
  return animating;
}

void Ctx::addNode(Node node) {
  const Rect& r = node.rect;
  // A visible rectangle supplied by the caller, for example one clipped to a scrolled area, is
  // kept. Otherwise it is the part of the rectangle inside the view: x = -10 with width 50 gives 0
  // to 40. A node wholly outside the view is still added, with its visible rectangle left as it
  // came.
  if (!(node.visibleRect.w > 0 && node.visibleRect.h > 0) && r.w > 0 && r.h > 0) {
    float left = std::max(0.0f, r.x), top = std::max(0.0f, r.y);
    float right = std::min(viewWidth, r.x + r.w), bottom = std::min(viewHeight, r.y + r.h);
    if (right > left && bottom > top) node.visibleRect = {left, top, right - left, bottom - top};
  }
  // r refers into node, so the move has to come after its last use.
  nodes.push_back(std::move(node));
}

void Ctx::addControlNode(const std::string& id, const std::string& name, Rect rect, int32_t role, bool on,
                         bool enabled) {
  Node n;
  n.role = role;
  n.id = id;
  n.name = name;
  n.rect = rect;
  n.on = on;
  n.enabled = enabled;
  addNode(std::move(n));
}

// ---- Shapes ---------------------------------------------------------------------------------

void Ctx::fillRect(Rect r, NVGcolor c) {
  if (!vg) return;
  nvgBeginPath(vg);
  nvgRect(vg, r.x, r.y, r.w, r.h);
  nvgFillColor(vg, c);
  nvgFill(vg);
}

void Ctx::fillRoundedRect(Rect r, float radius, NVGcolor c) {
  if (!vg) return;
  nvgBeginPath(vg);
  nvgRoundedRect(vg, r.x, r.y, r.w, r.h, radius);
  nvgFillColor(vg, c);
  nvgFill(vg);
}

void Ctx::strokeRoundedRect(Rect r, float radius, NVGcolor c, float width) {
  if (!vg) return;
  nvgBeginPath(vg);
  // A stroke is centred on its path, so half a unit inwards puts a border of width 1 exactly
  // within r; wider strokes reach outside it.
  nvgRoundedRect(vg, r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1, radius);
  nvgStrokeColor(vg, c);
  nvgStrokeWidth(vg, width);
  nvgStroke(vg);
}

void Ctx::hline(float x0, float x1, float y, NVGcolor c) {
  // Drawn as a filled rectangle one unit thick below y rather than as a stroke, which would
  // straddle y.
  fillRect({x0, y, x1 - x0, 1}, c);
}
void Ctx::vline(float x, float y0, float y1, NVGcolor c) {
  fillRect({x, y0, 1, y1 - y0}, c);
}

// ---- Images ---------------------------------------------------------------------------------

void Ctx::drawImage(const ImageStore::Entry* e, Rect r, float alpha) {
  if (!vg || !e) return;
  nvgBeginPath(vg);
  nvgRect(vg, r.x, r.y, r.w, r.h);
  // The image is stretched to r without regard to its proportions; drawImageCover keeps them.
  nvgFillPaint(vg, nvgImagePattern(vg, r.x, r.y, r.w, r.h, 0, e->image, alpha));
  nvgFill(vg);
}

void Ctx::drawImageCover(const ImageStore::Entry* e, Rect r, float radius) {
  if (!vg || !e || e->width <= 0 || e->height <= 0) return;
  // The larger ratio makes the image fill r both ways, and the path crops the rest evenly. A 200
  // by 100 image in a 50 by 50 rectangle is scaled by 0.5 to 100 by 50 and loses 25 on the left
  // and on the right.
  float s = std::max(r.w / float(e->width), r.h / float(e->height));
  float w = s * float(e->width), h = s * float(e->height);
  nvgBeginPath(vg);
  nvgRoundedRect(vg, r.x, r.y, r.w, r.h, radius);
  nvgFillPaint(vg, nvgImagePattern(vg, r.x + r.w / 2 - w / 2, r.y + r.h / 2 - h / 2, w, h, 0, e->image, 1));
  nvgFill(vg);
}

// Returns the symbol tinted and rasterized at this size, made on first use. Colour and size are
// part of the key, so each combination is an image of its own. Null means nothing to draw, which
// drawImage accepts.
const ImageStore::Entry* Ctx::symbolImage(const std::string& name, NVGcolor colour, int pixelSize) {
  if (!vg || name.empty() || pixelSize < 1) return nullptr;
  char col[64];
  std::snprintf(col, sizeof col, "%d,%d,%d,%d", roundHalfAway(colour.r * 255), roundHalfAway(colour.g * 255),
                roundHalfAway(colour.b * 255), roundHalfAway(colour.a * 255));
  std::string key = "sym|" + name + "|" + col + "|" + std::to_string(pixelSize);
  if (const ImageStore::Entry* e = images.find(key)) return e;
  // A failure is remembered, so the platform hook is not asked again on every frame.
  if (failedImages.count(key)) return nullptr;
  std::vector<unsigned char> mask;
  const auto& hook = platform().rasterizeSymbol;
  // The mask must hold exactly one byte per pixel; another size counts as a failure, since the
  // loop below derives the image from it.
  if (!hook || !hook(name, pixelSize, mask) || mask.size() != size_t(pixelSize) * size_t(pixelSize)) {
    failedImages.insert(key);
    return nullptr;
  }
  std::vector<unsigned char> rgba(mask.size() * 4);
  for (size_t i = 0; i < mask.size(); i++) {
    // The mask byte times the colour's alpha is the pixel's opacity, and the channels are
    // multiplied by it (premultiplied). Mask 128 with an opaque colour of red 0.5 gives alpha 128
    // and red 64.
    float s = float(mask[i]) / 255.0f * colour.a;
    rgba[i * 4 + 0] = (unsigned char)roundHalfAway(clamp01(s * colour.r) * 255);
    rgba[i * 4 + 1] = (unsigned char)roundHalfAway(clamp01(s * colour.g) * 255);
    rgba[i * 4 + 2] = (unsigned char)roundHalfAway(clamp01(s * colour.b) * 255);
    rgba[i * 4 + 3] = (unsigned char)roundHalfAway(clamp01(s) * 255);
  }
  images.put(vg, key, rgba.data(), pixelSize, pixelSize, false);
  return images.find(key);
}

// Returns the image stored under key, or has filler write it once into a zeroed RGBA buffer. The
// key alone decides a hit, so it must contain everything that changes the pixels, pixelSize
// included. A filler that returns false is not called again while the key is in failedImages.
const ImageStore::Entry* Ctx::cachedImage(const std::string& key, int pixelSize,
                                          const std::function<bool(unsigned char*, int)>& filler) {
  if (!vg || pixelSize < 1) return nullptr;
  if (const ImageStore::Entry* e = images.find(key)) return e;
  if (failedImages.count(key)) return nullptr;
  size_t bytes = 0;
  // Checks side * side * 4 for overflow, as a wrapped product would give filler a buffer smaller
  // than the size it is told.
  if (__builtin_mul_overflow(size_t(pixelSize), size_t(pixelSize), &bytes) ||
      __builtin_mul_overflow(bytes, size_t(4), &bytes)) {
    failedImages.insert(key);
    return nullptr;
  }
  std::vector<unsigned char> pixels(bytes, 0);
  if (!filler || !filler(pixels.data(), pixelSize)) {
    failedImages.insert(key);
    return nullptr;
  }
  images.put(vg, key, pixels.data(), pixelSize, pixelSize, false);
  return images.find(key);
}

// ---- Text -----------------------------------------------------------------------------------

void Ctx::selectFace(bool bold, bool italic, float size) {
  // Bold wins over italic; there is no bold italic face here. The caller must have checked vg.
  if (bold) {
    nvgFontFace(vg, "sans-bold");
    nvgFontSize(vg, size * boldScale);
  } else {
    nvgFontFace(vg, italic ? "sans-italic" : "sans");
    nvgFontSize(vg, size * sansScale);
  }
}

void Ctx::text(float x, float y, const std::string& s, NVGcolor c, float size, int align, bool bold,
               bool italic) {
  // An empty string must not reach NanoVG as a range to measure or draw, and without fonts there
  // is no face to select.
  if (!vg || !fontsLoaded || s.empty()) return;
  selectFace(bold, italic, size);
  nvgTextAlign(vg, align);
  nvgFillColor(vg, c);
  nvgText(vg, x, y, s.data(), s.data() + s.size());
}

float Ctx::textWidth(const std::string& s, float size, bool bold, bool italic) {
  if (!vg || !fontsLoaded || s.empty()) return 0;
  selectFace(bold, italic, size);
  nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
  // The returned advance is the width; the alignment is set first because it is context state left
  // by earlier text.
  return nvgTextBounds(vg, 0, 0, s.data(), s.data() + s.size(), nullptr);
}

std::string Ctx::fitText(const std::string& s, float maxWidth, float size, bool bold, bool italic) {
  // Without a context or fonts the measured width is 0, so the text comes back uncut for any
  // maxWidth of 0 or more.
  return fitWith(s, maxWidth, [&](const std::string& t) { return textWidth(t, size, bold, italic); });
}

// Picks the mono face, or the sans face when only that is loaded. sansScale applies to the
// fallback alone. On false no face was selected, and the callers must not draw or measure.
bool Ctx::selectMonoFace(float size) {
  if (monoLoaded) {
    nvgFontFace(vg, "mono");
    nvgFontSize(vg, size);
  } else if (fontsLoaded) {
    nvgFontFace(vg, "sans");
    nvgFontSize(vg, size * sansScale);
  } else {
    return false;
  }
  return true;
}

void Ctx::monoText(float x, float y, const std::string& s, NVGcolor c, float size, int align) {
  if (!vg || s.empty() || !selectMonoFace(size)) return;
  nvgTextAlign(vg, align);
  nvgFillColor(vg, c);
  nvgText(vg, x, y, s.data(), s.data() + s.size());
}

float Ctx::monoTextWidth(const std::string& s, float size) {
  if (!vg || s.empty() || !selectMonoFace(size)) return 0;
  nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
  return nvgTextBounds(vg, 0, 0, s.data(), s.data() + s.size(), nullptr);
}

std::string Ctx::fitMonoText(const std::string& s, float maxWidth, float size) {
  return fitWith(s, maxWidth, [&](const std::string& t) { return monoTextWidth(t, size); });
}

void Ctx::caption(float x, float y, const std::string& s) {
  caption(x, y, s, accentColor());
}

void Ctx::caption(float x, float y, const std::string& s, NVGcolor c) {
  if (!vg || !fontsLoaded) return;
  nvgFontFace(vg, "sans-bold");
  nvgFontSize(vg, 11 * boldScale);
  nvgTextLetterSpacing(vg, 1.2f);
  nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  nvgFillColor(vg, c);
  nvgText(vg, x, y, s.data(), s.data() + s.size());
  // Letter spacing belongs to the context, so it is set back to 0 or later text would be spread
  // too.
  nvgTextLetterSpacing(vg, 0);
}

float Ctx::captionWidth(const std::string& s) {
  if (!vg || !fontsLoaded || s.empty()) return 0;
  nvgFontFace(vg, "sans-bold");
  nvgFontSize(vg, 11 * boldScale);
  // Measured without spacing, which the return line adds itself: 10 ASCII characters add 12 units.
  // sectionHeader places its chevron by this width.
  nvgTextLetterSpacing(vg, 0);
  nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
  // The spacing is counted once per byte, as the caption has always measured it.
  return nvgTextBounds(vg, 0, 0, s.data(), s.data() + s.size(), nullptr) + 1.2f * float(s.size());
}

} // namespace nui
