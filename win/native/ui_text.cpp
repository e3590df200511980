// SPDX-License-Identifier: GPL-3.0-or-later
// Text layout with Pango for the drawing context: one layout per text, font and format a paint.
#include "win/native/ui_text.h"

#include "win/native/ui_theme.h"

#include <gdk/gdk.h>

namespace pm::ui::detail {
namespace {

// A paint lays out a few hundred texts; a runaway builder must not hold its memory forever.
constexpr size_t kMaxLayoutsPerPaint = 4096;

} // namespace

double textResolution() {
  GdkScreen* screen = gdk_screen_get_default();
  const double resolution = screen ? gdk_screen_get_resolution(screen) : -1;
  return resolution > 0 ? resolution : 96.0;
}

TextEngine::TextEngine() {
  context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_context_set_resolution(context_, textResolution());
  if (GdkScreen* screen = gdk_screen_get_default())
    if (const cairo_font_options_t* options = gdk_screen_get_font_options(screen))
      pango_cairo_context_set_font_options(context_, options);
}

TextEngine::~TextEngine() {
  for (auto& [key, laid] : laid_) g_object_unref(laid.layout);
  g_object_unref(context_);
}

const TextEngine::Laid& TextEngine::lay(const std::string& text, int fontKind, float scale, int width,
                                        unsigned format) {
  const bool single = format & dt::singleLine;
  const bool ellipsis = format & (dt::endEllipsis | dt::pathEllipsis);
  const bool wraps = !single && (format & dt::wordBreak);
  // Only ellipsised and wrapped text is laid out in the width; any other is as wide as it is.
  const bool sized = width > 0 && (ellipsis || wraps);
  const unsigned layoutBits = format & (dt::singleLine | dt::wordBreak | dt::editControl | dt::endEllipsis |
                                        dt::pathEllipsis | (sized ? dt::center | dt::right : 0u));
  key_.clear();
  key_ += std::to_string(fontPixelHeight(fontKind, scale));
  key_ += ':';
  key_ += std::to_string(fontKind);
  key_ += ':';
  key_ += std::to_string(sized ? width : -1);
  key_ += ':';
  key_ += std::to_string(layoutBits);
  key_ += ':';
  key_ += text;
  auto it = laid_.find(key_);
  if (it != laid_.end()) return it->second;
  if (laid_.size() >= kMaxLayoutsPerPaint) {
    for (auto& [key, laid] : laid_) g_object_unref(laid.layout);
    laid_.clear();
  }

  PangoLayout* layout = pango_layout_new(context_);
  pango_layout_set_font_description(layout, font(fontKind, scale));
  pango_layout_set_text(layout, text.data(), int(text.size()));
  if (single) pango_layout_set_single_paragraph_mode(layout, TRUE);
  if (sized) {
    // Half a pixel more than the width: a text measured at a width (rounded to whole pixels)
    // then fits that width again.
    pango_layout_set_width(layout, width * PANGO_SCALE + PANGO_SCALE / 2);
    if (ellipsis) {
      pango_layout_set_ellipsize(layout,
                                 format & dt::pathEllipsis ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
    } else {
      pango_layout_set_wrap(layout, format & dt::editControl ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_WORD);
    }
    pango_layout_set_alignment(layout, format & dt::right    ? PANGO_ALIGN_RIGHT
                                       : format & dt::center ? PANGO_ALIGN_CENTER
                                                             : PANGO_ALIGN_LEFT);
  }
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  Laid laid;
  laid.layout = layout;
  laid.width = logical.width;
  laid.height = logical.height;
  laid.sized = sized;
  return laid_.emplace(key_, laid).first->second;
}

} // namespace pm::ui::detail
