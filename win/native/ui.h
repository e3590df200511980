// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing context of the native toolkit: what a surface's onDraw receives for one paint.
// Its operations draw (rectangles, rounded rectangles, circles, gradients, text, named icons,
// pictures) and register the paint's hit regions, accessible nodes and text fields on the
// surface. UI thread only.
//
// Coordinates are client pixels (device pixels). Callers scale their own lengths by `scale`
// (round(n × scale) with round(x) = int(x + 0.5)); corner radii given to the primitives are at
// scale 1 and multiplied by the scale inside. While `measuring` is set nothing is drawn or
// registered: drawText measures, isHovered and isPressed are false, setContentHeight is ignored
// and image answers true.
#pragma once

#include "win/native/ui_theme.h"
#include "win/native/ui_types.h"
#include "win/stage/api/uia_node.h"

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>

namespace vxlib::imageio {
struct Image;
}

namespace pm::ui {

class Surface;

namespace detail {
class TextEngine;
}

// Native text field flags (Ui::nativeEdit).
namespace edit {
constexpr unsigned multiLine = 0x1; // several lines with a scroll bar; Shift+Enter breaks a line
constexpr unsigned readOnly = 0x2;
} // namespace edit

class Ui {
public:
  // A context drawing into cr (null only for a context that measures) at scale, painting surface
  // (null: nothing can be registered).
  Ui(cairo_t* cr, float scale, Surface* surface = nullptr, bool measuring = false);
  ~Ui();
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  cairo_t* cr = nullptr;
  float scale = 1;
  Surface* surface = nullptr;
  bool measuring = false;

  // The surface's client rectangle; empty without a surface that has a client area.
  RECT clientRect() const;

  void fillRect(const RECT& rect, COLORREF color);
  void fillHorizontalGradient(const RECT& rect, COLORREF left, COLORREF right);
  // A rounded rectangle, anti-aliased; the radius (× scale) is limited to half the width and
  // height, and one of at most 0.25 gives a plain rectangle. With outline, a 1-pixel outline
  // half a pixel inside; in high contrast a window-text outline is drawn even without it.
  void fillRoundedRect(const RECT& rect, double radius, COLORREF fill, bool outline = false,
                       COLORREF outlineColor = 0);
  // In high contrast with a window-text outline.
  void fillCircle(int centerX, int centerY, int radius, COLORREF color);

  // Draws UTF-8 text in the rectangle (clipped to it) with a font kind and dt:: format; the
  // text's height, the same while measuring (0 for an empty text).
  int drawText(const RECT& rect, const std::string& text, int fontKind, COLORREF color, unsigned format);
  // The size the text takes within a width limit (at least 1); (0, 0) for an empty text. A single
  // line measures its whole width whatever the limit.
  SIZE measureText(const std::string& text, int fontKind, int width, unsigned format);

  // A named icon of the icon set as a square of the rectangle's smaller side, centred in it.
  void icon(const char* name, const RECT& rect, COLORREF color);
  // A picture file drawn to cover the rectangle (centred, cropped), clipped to a rounded
  // rectangle; false when it cannot be drawn (missing, a folder, empty, over 64 MiB, undecodable),
  // so the caller can draw a placeholder.
  bool image(const std::string& path, const RECT& rect, double radius);
  // The same for a picture held in memory (8-bit RGBA, as the caches hand them out); false for
  // none, an empty one or another pixel format.
  bool image(const std::shared_ptr<const vxlib::imageio::Image>& picture, const RECT& rect, double radius);

  // A native text field of the surface, kept under key across paints and placed at rect; text
  // is what the program holds (never written over what the user is typing); onChange receives
  // every change the user makes; flags from edit::; name is the accessible name (else the cue).
  void nativeEdit(const std::string& key, const RECT& rect, const std::string& text, const std::string& cue,
                  std::function<void(const std::string&)> onChange, unsigned flags, const std::string& name);

  // A hit region of this paint: press runs on a click released inside it, on Enter or Space while
  // it holds the focus and on an accessibility press; drag on button-down and every move of a
  // drag (a region with a key and a drag never gets press from the mouse); context on a
  // right-button release, with the screen point. key names the region across paints (drags and
  // commits are matched by it; also its automation id when not empty).
  void addRegion(const RECT& rect, pm::uia::Node node, std::function<void()> press,
                 const std::string& key = {}, std::function<void(POINT)> drag = {},
                 std::function<void(POINT)> context = {});
  // A region that only carries an accessible node.
  void addPassiveNode(const RECT& rect, pm::uia::Node node);
  // A passive node of a role and name; nothing for an empty name.
  void addNode(const RECT& rect, const std::string& name, int role);

  // The mouse is inside the surface, no drag runs and the last mouse point lies in rect.
  bool isHovered(const RECT& rect) const;
  // The left button went down in the surface and both that point and the mouse lie in rect.
  bool isPressed(const RECT& rect) const;

  int scrollOffset() const;
  void setContentHeight(int height);

private:
  bool paintPicture(cairo_surface_t* picture, const RECT& rect, double radius);
  detail::TextEngine& text();
  std::unique_ptr<detail::TextEngine> text_;
};

// Adds a rounded rectangle to cr's path: corners of radius min(2 × radius, w, h) / 2, a plain
// rectangle when that diameter is at most 0.5.
void addRoundedRectPath(cairo_t* cr, double x, double y, double w, double h, double radius);

// The icon as a size × size image (premultiplied ARGB32) in the colour, cached for the process
// with failures; null for an unknown icon, a bad drawing or a size outside 1..1024.
cairo_surface_t* iconSurface(const char* name, int size, COLORREF color);

// The picture file as an image (premultiplied ARGB32), cached by path and modification time and
// decoded again when the file changes; null when it cannot be loaded (missing files and folders
// are not cached).
cairo_surface_t* loadPicture(const std::string& path);

// The picture held in memory as an image (premultiplied ARGB32), cached while the picture lives
// (by its address, checked against a weak reference); null when it is empty or not 8-bit RGBA.
cairo_surface_t* pictureSurface(const std::shared_ptr<const vxlib::imageio::Image>& picture);

} // namespace pm::ui
