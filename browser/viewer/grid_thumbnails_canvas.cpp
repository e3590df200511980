// SPDX-License-Identifier: GPL-3.0-or-later
// The placeholder canvas: cairo image surfaces and pango text with one shared font map.
#include "browser/viewer/grid_thumbnails_canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace pm::browser {

namespace grid_canvas_detail {

// Each DibCanvas constructor reads this flag, possibly on a pool thread while a test sets it from
// another, hence the atomic.
std::atomic<bool>& failCanvases() {
  static std::atomic<bool> fail{false};
  return fail;
}

// Pango's font maps are not safe across threads: one map for the process, used under the lock.
std::mutex& textLock() {
  // Allocated and not freed, so the mutex outlives static destructors and a thread still drawing
  // at exit finds it valid.
  static std::mutex* lock = new std::mutex; // lives for the process
  return *lock;
}

// Call it with textLock held. centredText does so, and keeps the lock until its context and
// layout, which draw on this map, are released.
PangoFontMap* sharedFontMap() {
  static PangoFontMap* map = pango_cairo_font_map_new(); // lives for the process
  return map;
}

} // namespace grid_canvas_detail

int64_t nearestInteger(double x) {
  return int64_t(std::llround(x));
}

ColorRef colorRefFromRGB(double r, double g, double b) {
  // Clamping before the scaling keeps the cast inside 0..255 so it cannot wrap: 0.12 gives 30.6
  // and becomes 31, 1.5 becomes 255.
  auto one = [](double v) { return uint8_t(nearestInteger(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return {one(r), one(g), one(b)};
}

std::string placeholderFontFamily(const std::string& face) {
  if (face == "Segoe UI Symbol") return "Symbola";
  return face;
}

void DibCanvas::failNextCanvasesForTesting(bool fail) {
  grid_canvas_detail::failCanvases() = fail;
}

// On failure cr_ stays null, ok() answers false, and the drawing calls return without effect.
DibCanvas::DibCanvas(int32_t n) : n_(n) {
  if (n <= 0 || grid_canvas_detail::failCanvases()) return;
  // RGB24 stores 32 bits per pixel and leaves the top byte unused, which is why image() writes its
  // own alpha.
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, n, n);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    // Cairo reports failure through a non-null error surface, so the status has to be asked;
    // clearing the pointer keeps the destructor from destroying it twice.
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    return;
  }
  cr_ = cairo_create(surface_);
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cr_ = nullptr;
  }
}

DibCanvas::~DibCanvas() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

namespace {
void setSourceColour(cairo_t* cr, ColorRef c) {
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}
} // namespace

void DibCanvas::fill(ColorRef colour) {
  if (!cr_) return;
  cairo_save(cr_);
  setSourceColour(cr_, colour);
  // SOURCE replaces what is there instead of blending; the save and restore around it keep the
  // operator from leaking into later drawing.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void DibCanvas::dashedSquare(int32_t inset, int32_t penWidth, int32_t dash, int32_t gap, ColorRef colour) {
  if (!cr_) return;
  cairo_save(cr_);
  setSourceColour(cr_, colour);
  cairo_set_line_width(cr_, penWidth);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  const double pattern[2] = {double(dash), double(gap)};
  cairo_set_dash(cr_, pattern, 2, 0);
  // A pen of odd width centred on a pixel column covers whole pixels when it lies on the middle.
  const double o = (penWidth % 2) ? 0.5 : 0.0;
  // With n_ 100, inset 10 and a pen of 3, a is 10.5 and b is 89.5: the strokes cover 9 to 12 and
  // 88 to 91, nine pixels from either side. With a pen of 2, a is 10 and b is 90, again symmetric.
  const double a = inset + o, b = n_ - inset - (penWidth % 2 ? 1 : 0) + o;
  cairo_rectangle(cr_, a, a, b - a, b - a);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

bool DibCanvas::centredText(const std::string& text, const std::string& family, bool bold, int32_t heightPx,
                            ColorRef colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!cr_ || text.empty()) return false;
  std::lock_guard<std::mutex> guard(grid_canvas_detail::textLock());
  PangoContext* context = pango_font_map_create_context(grid_canvas_detail::sharedFontMap());
  if (!context) return false;
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  // Brings the context in line with the target's transformation and resolution; done before the
  // layout is made from it.
  pango_cairo_update_context(cr_, context);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, placeholderFontFamily(family).c_str());
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // An absolute size is in device units times PANGO_SCALE, so the screen's dpi does not change it.
  // The floor of 1 keeps a tiny canvas from asking for a zero size.
  pango_font_description_set_absolute_size(font, double(std::max(heightPx, 1)) * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  // Line breaks inside the text do not start a new line, which keeps the single-line centring
  // true.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  // Pango wants the length in UTF-8 bytes, not characters: the one-character note U+266A counts as
  // 3.
  pango_layout_set_text(layout, text.c_str(), int(text.size()));
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // Centres the logical box, not the ink. In a box from 0 to 100, a width of 30 starts at 35, and
  // a width of 120 starts at -10, so long text overhangs both sides equally.
  const double x = x0 + (double(x1 - x0) - logical.width) / 2.0 - logical.x;
  const double y = y0 + (double(y1 - y0) - logical.height) / 2.0 - logical.y;
  cairo_save(cr_);
  setSourceColour(cr_, colour);
  cairo_move_to(cr_, std::round(x), std::round(y));
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
  return true;
}

ColorRef DibCanvas::pixel(int32_t x, int32_t y) {
  if (!surface_ || x < 0 || y < 0 || x >= n_ || y >= n_) return {};
  // Cairo may still hold pending drawing; the flush must come before the pixel memory is touched
  // directly.
  cairo_surface_flush(surface_);
  const unsigned char* row =
      cairo_image_surface_get_data(surface_) + size_t(y) * size_t(cairo_image_surface_get_stride(surface_));
  // The pixel is one native-endian word with red in bits 16 to 23, so reading it whole and
  // shifting works on either byte order.
  uint32_t v;
  std::memcpy(&v, row + size_t(x) * 4, 4);
  return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

void DibCanvas::setPixel(int32_t x, int32_t y, ColorRef c) {
  if (!surface_ || x < 0 || y < 0 || x >= n_ || y >= n_) return;
  cairo_surface_flush(surface_);
  unsigned char* row =
      cairo_image_surface_get_data(surface_) + size_t(y) * size_t(cairo_image_surface_get_stride(surface_));
  const uint32_t v = 0xFF000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b);
  std::memcpy(row + size_t(x) * 4, &v, 4);
  // Tells cairo the memory changed behind its back, so later drawing does not rely on a stale
  // copy.
  cairo_surface_mark_dirty_rectangle(surface_, x, y, 1, 1);
}

// Makes a fresh copy on each call, so later drawing on the canvas or its destruction leaves the
// returned image as it was.
std::shared_ptr<const vxlib::imageio::Image> DibCanvas::image() {
  if (!surface_) return nullptr;
  cairo_surface_flush(surface_);
  auto out = std::make_shared<vxlib::imageio::Image>();
  out->width = out->height = n_;
  out->format = vxlib::imageio::PixelFormat::rgba8;
  out->rowBytes = uint64_t(n_) * 4;
  out->pixels.resize(size_t(n_) * size_t(n_) * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  // Cairo chooses the stride, which may exceed 4·n, so rows are found by stride here and packed
  // tightly in the output.
  const size_t stride = size_t(cairo_image_surface_get_stride(surface_));
  for (int32_t y = 0; y < n_; ++y) {
    const unsigned char* row = data + size_t(y) * stride;
    uint8_t* dst = out->pixels.data() + size_t(y) * size_t(n_) * 4;
    for (int32_t x = 0; x < n_; ++x) {
      uint32_t v;
      std::memcpy(&v, row + size_t(x) * 4, 4);
      dst[0] = uint8_t(v >> 16);
      dst[1] = uint8_t(v >> 8);
      dst[2] = uint8_t(v);
      dst[3] = 255;
      dst += 4;
    }
  }
  return out;
}

} // namespace pm::browser
