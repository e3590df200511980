// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing context's primitives with cairo and Pango, and the registration of regions,
// nodes and text fields on the painted surface.
#include "win/native/ui.h"

#include "win/native/surface.h"
#include "win/native/ui_text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace pm::ui {
namespace {

// Carries out the calls an onDraw makes: shapes, text, icons and pictures go to cairo, while
// regions, nodes, text fields and the content height are stored on the surface for input and
// scrolling. A measuring context skips both kinds of effect but still lays out text and looks up
// pictures, so its answers can match those of the real paint. Hover and press queries compare the
// rectangles of this paint with the surface's mouse state. Calls that set a clip or a transform
// restore the cairo state, so later drawing is unaffected.
void setColor(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, redOf(c) / 255.0, greenOf(c) / 255.0, blueOf(c) / 255.0);
}

} // namespace

Ui::Ui(cairo_t* context, float uiScale, Surface* painted, bool measure)
    : cr(context), scale(uiScale), surface(painted), measuring(measure) {}

Ui::~Ui() = default;

detail::TextEngine& Ui::text() {
  // Made on first use, so a context that handles no text never creates an engine.
  if (!text_) text_ = std::make_unique<detail::TextEngine>();
  return *text_;
}

RECT Ui::clientRect() const {
  return surface ? surface->clientRect() : RECT{};
}

void Ui::fillRect(const RECT& rect, COLORREF color) {
  if (measuring || !cr || rect.empty()) return;
  setColor(cr, color);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_fill(cr);
}

void Ui::fillHorizontalGradient(const RECT& rect, COLORREF left, COLORREF right) {
  if (measuring || !cr || rect.empty()) return;
  // Both ends share one y, so the colour changes only from left to right.
  cairo_pattern_t* gradient = cairo_pattern_create_linear(rect.left, rect.top, rect.right, rect.top);
  cairo_pattern_add_color_stop_rgb(gradient, 0, redOf(left) / 255.0, greenOf(left) / 255.0,
                                   blueOf(left) / 255.0);
  cairo_pattern_add_color_stop_rgb(gradient, 1, redOf(right) / 255.0, greenOf(right) / 255.0,
                                   blueOf(right) / 255.0);
  cairo_set_source(cr, gradient);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_fill(cr);
  // The cairo context holds its own reference to the pattern; this gives up only the one from its
  // creation.
  cairo_pattern_destroy(gradient);
}

void addRoundedRectPath(cairo_t* cr, double x, double y, double w, double h, double radius) {
  // The diameter is limited by the shorter side: for 100 by 20 and a radius of 16 it is min(32,
  // 100, 20) = 20, so the ends become half circles.
  const double d = std::min({2 * radius, w, h});
  if (!(d > 0.5)) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  const double r = d / 2;
  // Without a new sub-path, cairo would draw a line from an earlier current point to the first
  // arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void Ui::fillRoundedRect(const RECT& rect, double radius, COLORREF fill, bool outline,
                         COLORREF outlineColor) {
  if (measuring || !cr || rect.empty()) return;
  const double r = radius * scale;
  addRoundedRectPath(cr, rect.left, rect.top, rect.width(), rect.height(), r);
  setColor(cr, fill);
  cairo_fill(cr);
  if (!outline && !highContrast()) return;
  // A 1-pixel line centred on half coordinates covers whole pixels; on whole ones it would blur
  // across two.
  addRoundedRectPath(cr, rect.left + 0.5, rect.top + 0.5, rect.width() - 1, rect.height() - 1, r);
  setColor(cr, outline ? outlineColor : systemColor(SystemColor::windowText));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void Ui::fillCircle(int centerX, int centerY, int radius, COLORREF color) {
  if (measuring || !cr || radius <= 0) return;
  cairo_new_sub_path(cr);
  cairo_arc(cr, centerX, centerY, radius, 0, 2 * M_PI);
  setColor(cr, color);
  cairo_fill(cr);
  if (!highContrast()) return;
  cairo_new_sub_path(cr);
  // Half a pixel inside, so the outline does not widen the circle.
  cairo_arc(cr, centerX, centerY, radius - 0.5, 0, 2 * M_PI);
  setColor(cr, systemColor(SystemColor::windowText));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

int Ui::drawText(const RECT& rect, const std::string& str, int fontKind, COLORREF color, unsigned format) {
  if (str.empty()) return 0;
  const detail::TextEngine::Laid& laid = text().lay(str, fontKind, scale, rect.width(), format);
  // The layout comes before this test, so a measuring pass returns the same height as the paint.
  if (measuring || !cr || rect.empty()) return laid.height;
  int x = rect.left, y = rect.top;
  // The offset is worked out here only for a layout that is not sized: text 60 wide, centred in
  // 100, starts 20 from the left.
  if (!laid.sized) {
    if (format & dt::right)
      x = rect.right - laid.width;
    else if (format & dt::center)
      x = rect.left + (rect.width() - laid.width) / 2;
  }
  if (format & dt::singleLine) {
    if (format & dt::vCenter)
      y = rect.top + (rect.height() - laid.height) / 2;
    else if (format & dt::bottom)
      y = rect.bottom - laid.height;
  }
  // The clip lasts only until the restore; without the pair, everything drawn later would be cut
  // to this rectangle.
  cairo_save(cr);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_clip(cr);
  setColor(cr, color);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, laid.layout);
  cairo_restore(cr);
  return laid.height;
}

SIZE Ui::measureText(const std::string& str, int fontKind, int width, unsigned format) {
  if (str.empty()) return {};
  // Measuring never shortens a line: the ellipsis only applies where the text is drawn.
  const unsigned measured = format & ~(dt::endEllipsis | dt::pathEllipsis);
  const detail::TextEngine::Laid& laid = text().lay(str, fontKind, scale, std::max(width, 1), measured);
  return {laid.width, laid.height};
}

void Ui::icon(const char* name, const RECT& rect, COLORREF color) {
  if (measuring || !cr || !name) return;
  const int size = std::min(rect.width(), rect.height());
  if (size <= 0) return;
  cairo_surface_t* image = iconSurface(name, size, color);
  // The image belongs to the process-wide cache and must not be destroyed here.
  if (!image) return;
  // A rectangle of 40 by 24 gives a size of 24 and an x of left + 8. Whole coordinates keep the
  // icon's pixels on device pixels.
  const int x = rect.left + (rect.width() - size) / 2, y = rect.top + (rect.height() - size) / 2;
  cairo_set_source_surface(cr, image, x, y);
  cairo_rectangle(cr, x, y, size, size);
  cairo_fill(cr);
}

bool Ui::image(const std::string& path, const RECT& rect, double radius) {
  if (rect.empty()) return false;
  cairo_surface_t* picture = loadPicture(path);
  if (!picture) return false;
  // Tested after loading, so a picture that cannot be loaded answers false while measuring too,
  // and the caller can plan for its placeholder.
  if (measuring) return true;
  return paintPicture(picture, rect, radius);
}

bool Ui::image(const std::shared_ptr<const vxlib::imageio::Image>& picture, const RECT& rect, double radius) {
  if (rect.empty()) return false;
  cairo_surface_t* surface = pictureSurface(picture);
  if (!surface) return false;
  if (measuring) return true;
  return paintPicture(surface, rect, radius);
}

bool Ui::paintPicture(cairo_surface_t* picture, const RECT& rect, double radius) {
  const int pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
  if (pw <= 0 || ph <= 0 || !cr) return false;
  // The larger factor covers the rectangle: a 200 by 100 picture in 100 by 100 gets max(1, 0.5) =
  // 1, and 50 pixels are cut off on each side.
  const double k = std::max(double(rect.height()) / ph, double(rect.width()) / pw);
  cairo_save(cr);
  // The clip is set before the transform, so it is in client pixels and not scaled with the
  // picture.
  addRoundedRectPath(cr, rect.left, rect.top, rect.width(), rect.height(), radius * scale);
  cairo_clip(cr);
  // With the origin at the rectangle's centre, the offset of minus half the picture's size below
  // keeps the two middles together at any factor.
  cairo_translate(cr, rect.left + rect.width() / 2.0, rect.top + rect.height() / 2.0);
  cairo_scale(cr, k, k);
  cairo_set_source_surface(cr, picture, -pw / 2.0, -ph / 2.0);
  // The edges repeat outwards, so the border of the picture never fades into black.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  return true;
}

void Ui::nativeEdit(const std::string& key, const RECT& rect, const std::string& str, const std::string& cue,
                    std::function<void(const std::string&)> onChange, unsigned flags,
                    const std::string& name) {
  // Without a window handle on the surface, no field is requested.
  if (measuring || !surface || !surface->hwnd) return;
  surface->requestEdit(key, rect, str, cue, std::move(onChange), flags, name);
}

void Ui::addRegion(const RECT& rect, pm::uia::Node node, std::function<void()> press, const std::string& key,
                   std::function<void(POINT)> drag, std::function<void(POINT)> context) {
  if (measuring || !surface) return;
  // The order of registration matters: hitTest prefers later regions, so what lies on top must be
  // added last.
  surface->regions.push_back(
      HitRegion{rect, std::move(node), false, key, std::move(press), std::move(drag), std::move(context)});
}

void Ui::addPassiveNode(const RECT& rect, pm::uia::Node node) {
  if (measuring || !surface) return;
  surface->regions.push_back(HitRegion{rect, std::move(node), true, {}, {}, {}, {}});
}

void Ui::addNode(const RECT& rect, const std::string& name, int role) {
  if (name.empty()) return;
  addPassiveNode(rect, pm::uia::Node(role, name));
}

bool Ui::isHovered(const RECT& rect) const {
  return !measuring && surface && surface->mouseInside && surface->dragKey.empty() &&
         rect.contains(surface->mouse);
}

bool Ui::isPressed(const RECT& rect) const {
  // Moving off a pressed rectangle ends this state and moving back restores it, which agrees with
  // the click test in leftButtonUp.
  return !measuring && surface && surface->pressed && rect.contains(surface->pressPoint) &&
         rect.contains(surface->mouse);
}

int Ui::scrollOffset() const {
  return surface ? surface->scroll : 0;
}

void Ui::setContentHeight(int height) {
  // paint resets this to 0 before onDraw, so a surface that never sets it gets no scroll bar.
  if (!measuring && surface) surface->contentHeight = height;
}

} // namespace pm::ui
