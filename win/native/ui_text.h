// SPDX-License-Identifier: GPL-3.0-or-later
// Internal to the drawing context: text laid out with Pango for one paint. Each text, font and
// format is laid out once per paint, so the measuring pass of a form and its drawing pass share
// the work. UI thread only.
#pragma once

#include "win/native/ui_types.h"

#include <pango/pangocairo.h>

#include <string>
#include <unordered_map>

namespace pm::ui::detail {

class TextEngine {
public:
  TextEngine();
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  struct Laid {
    PangoLayout* layout = nullptr;
    int width = 0, height = 0; // logical extents in pixels
    bool sized = false;        // the layout was given the width (alignment and ellipsis apply in it)
  };
  // The text laid out for the font kind at the scale within a width (-1: no limit) and format.
  const Laid& lay(const std::string& text, int fontKind, float scale, int width, unsigned format);

private:
  PangoContext* context_ = nullptr;
  std::unordered_map<std::string, Laid> laid_;
  std::string key_; // reused for lookups
};

// The Pango resolution the toolkit's text uses: the screen's (the desktop's text scaling
// included), 96 without a display.
double textResolution();

} // namespace pm::ui::detail
