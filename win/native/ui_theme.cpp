// SPDX-License-Identifier: GPL-3.0-or-later
// The palette's theme colours, the high-contrast answer, colour mixing and the font kinds.
#include "win/native/ui_theme.h"

#include "win/native/native_widgets.h"
#include "win/native/window_theme.h"

#include <gtk/gtk.h>

#include <array>
#include <cmath>
#include <map>

namespace pm::ui {
namespace {

// The family must be a string that lives as long as the process, such as a literal: font() gives
// Pango the pointer without a copy.
struct FontKind {
  const char* family;
  PangoWeight weight;
  int height; // pixels at scale 1
};

FontKind fontKind(int kind) {
  switch (kind) {
  case 1:
    return {"sans-serif", PANGO_WEIGHT_SEMIBOLD, 13};
  case 2:
  case 3:
    return {"sans-serif", PANGO_WEIGHT_NORMAL, 12};
  case 4:
    return {"sans-serif", PANGO_WEIGHT_SEMIBOLD, 12};
  case 5:
    return {"sans-serif", PANGO_WEIGHT_NORMAL, 11};
  case 6:
    return {"monospace", PANGO_WEIGHT_NORMAL, 11};
  case 7:
    return {"sans-serif", PANGO_WEIGHT_SEMIBOLD, 15};
  case 8:
    return {"sans-serif", PANGO_WEIGHT_SEMIBOLD, 17};
  case 9:
    return {"sans-serif", PANGO_WEIGHT_BOLD, 34};
  case 10:
    return {"sans-serif", PANGO_WEIGHT_BOLD, 11};
  default:
    return {"sans-serif", PANGO_WEIGHT_NORMAL, 13};
  }
}

// The toolkit's process-wide theme state; never freed.
struct ThemeState {
  int highContrast = -1; // -1 not asked yet
  // Both arrays are indexed by the SystemColor value, so a new enumerator needs them enlarged. An
  // entry of colors counts only while its colorKnown flag is set.
  std::array<COLORREF, 6> colors{};
  std::array<bool, 6> colorKnown{};
  std::map<int, PangoFontDescription*> fonts; // pixel height + kind × 4096
};

ThemeState& themeState() {
  static ThemeState* s = new ThemeState;
  return *s;
}

struct SystemColorName {
  const char* name;
  COLORREF fallback; // without a display or a theme that names it
};

SystemColorName systemColorName(SystemColor which) {
  switch (which) {
  case SystemColor::window:
    return {"theme_base_color", rgb(255, 255, 255)};
  case SystemColor::windowText:
    return {"theme_text_color", rgb(0, 0, 0)};
  case SystemColor::buttonFace:
    return {"theme_bg_color", rgb(240, 240, 240)};
  case SystemColor::grayText:
    return {"insensitive_fg_color", rgb(109, 109, 109)};
  case SystemColor::highlight:
    return {"theme_selected_bg_color", rgb(0, 120, 215)};
  case SystemColor::highlightText:
    return {"theme_selected_fg_color", rgb(255, 255, 255)};
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return {"theme_text_color", rgb(0, 0, 0)};
}

} // namespace

COLORREF systemColor(SystemColor which) {
  ThemeState& s = themeState();
  const size_t i = static_cast<size_t>(which);
  if (s.colorKnown[i]) return s.colors[i];
  const SystemColorName n = systemColorName(which);
  if (!gdk_display_get_default()) return n.fallback; // asked again once GTK runs
  // themeColor works with separate 8-bit channels, so the packed fallback is taken apart here and
  // the answer packed again below.
  const Color fallback{uint8_t(redOf(n.fallback)), uint8_t(greenOf(n.fallback)), uint8_t(blueOf(n.fallback))};
  const Color c = themeColor(n.name, fallback);
  s.colors[i] = rgb(c.red, c.green, c.blue);
  s.colorKnown[i] = true;
  return s.colors[i];
}

bool highContrast() {
  ThemeState& s = themeState();
  if (s.highContrast >= 0) return s.highContrast == 1;
  if (!gdk_display_get_default()) return false; // asked again once GTK runs
  s.highContrast = isHighContrastActive() ? 1 : 0;
  return s.highContrast == 1;
}

void forgetThemeAnswers() {
  ThemeState& s = themeState();
  // Fonts stay cached: they depend on kind and pixel height, not on the theme, and callers may
  // still hold their pointers.
  s.highContrast = -1;
  s.colorKnown.fill(false);
}

COLORREF mix(COLORREF a, COLORREF b, double t) {
  auto channel = [t](int ca, int cb) {
    // Adding 0.5 before floor rounds halves up: ca 255, cb 0 and t 0.25 give 63.75, so 64. A t
    // outside 0..1 overshoots, and the clamp below brings the channel back into range.
    const double v = std::floor(cb * (1 - t) + ca * t + 0.5);
    return int(std::clamp(v, 0.0, 255.0));
  };
  return rgb(channel(redOf(a), redOf(b)), channel(greenOf(a), greenOf(b)), channel(blueOf(a), blueOf(b)));
}

int fontPixelHeight(int kind, float scale) {
  // Kind 0 at scale 1.5 is 19.5 pixels and becomes 20; a scale of 0 would give 0 and is raised to
  // 1 below.
  const int pixels = int(scale * float(fontKind(kind).height) + 0.5f);
  return pixels < 1 ? 1 : pixels;
}

const PangoFontDescription* font(int kind, float scale) {
  const int pixels = fontPixelHeight(kind, scale);
  // Unlisted kinds share kind 0's cache entry. A kind added to fontKind above 10 needs this bound
  // raised too, or it is drawn as body text.
  const int table = kind >= 0 && kind <= 10 ? kind : 0;
  // Kind 3 at scale 1 gets 12 + 3 × 4096 = 12300. Keys of different kinds stay apart as long as
  // the pixel height is below 4096.
  const int key = pixels + table * 4096;
  ThemeState& s = themeState();
  auto it = s.fonts.find(key);
  if (it != s.fonts.end()) return it->second;
  const FontKind f = fontKind(table);
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family_static(d, f.family);
  // The size set next is three quarters of the pixel height: 13 pixels are 9.75 points, or 9984
  // Pango units.
  pango_font_description_set_weight(d, f.weight);
  // Points at 96 pixels an inch: Pango's resolution then gives the pixel height at the desktop's
  // usual setting and larger text where the desktop enlarges text.
  pango_font_description_set_size(d, int(std::lround(pixels * 72.0 / 96.0 * PANGO_SCALE)));
  // The map keeps the description and no entry is ever removed, so the returned pointer stays
  // valid for later callers.
  s.fonts.emplace(key, d);
  return d;
}

} // namespace pm::ui
