// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing surface of the grid's placeholders and the document badge: an opaque square of
// 32-bit pixels drawn with cairo, text laid out with pango, handed out as an RGBA image.
//
// Each canvas is its own surface, so canvases on several threads do not meet; the text layout
// shares one font map and takes a lock while it draws.
#pragma once

#include "foundation/imageio/image.h"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace pm::browser {

// An 8-bit colour made from red, green and blue fractions (each clamped to 0..1, times 255,
// rounded to the nearest integer, halves away from zero).
struct ColorRef {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const ColorRef&) const = default;
};
ColorRef colorRefFromRGB(double r, double g, double b);

// Nearest integer, halves away from zero.
int64_t nearestInteger(double x);

class DibCanvas {
public:
  // An n × n canvas; ok() is false when the surface cannot be made.
  explicit DibCanvas(int32_t n);
  ~DibCanvas();
  DibCanvas(const DibCanvas&) = delete;
  DibCanvas& operator=(const DibCanvas&) = delete;

  bool ok() const { return cr_ != nullptr; }
  int32_t size() const { return n_; }

  void fill(ColorRef colour);
  // A square outline from (inset, inset) to (n − inset, n − inset) with a dashed pen of the
  // given width, mitred corners and flat ends.
  void dashedSquare(int32_t inset, int32_t penWidth, int32_t dash, int32_t gap, ColorRef colour);
  // One line of text centred horizontally and vertically in the rectangle (x0, y0)–(x1, y1),
  // never clipped. heightPx is the character (em) height in pixels. False when the text could
  // not be laid out (nothing is drawn then).
  bool centredText(const std::string& text, const std::string& family, bool bold, int32_t heightPx,
                   ColorRef colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // Direct pixel access (after flush); components 0..255.
  ColorRef pixel(int32_t x, int32_t y);
  void setPixel(int32_t x, int32_t y, ColorRef colour);

  // The pixels as an opaque RGBA image (alpha 255 everywhere, rows of 4·n bytes).
  std::shared_ptr<const vxlib::imageio::Image> image();

  // Tests: while set, every new canvas fails as if its surface could not be made.
  static void failNextCanvasesForTesting(bool fail);

private:
  int32_t n_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// The font family that stands for a face the drawing names: "Segoe UI Symbol" is Symbola; any
// other name is left to fontconfig ("Arial" matches Liberation Sans).
std::string placeholderFontFamily(const std::string& face);

} // namespace pm::browser
