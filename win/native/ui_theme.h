// SPDX-License-Identifier: GPL-3.0-or-later
// What every drawing of the native toolkit shares: the dark palette and the theme colours that
// replace it in high contrast, colour mixing, and the font of each font kind. UI thread only; the
// caches are not locked.
#pragma once

#include "win/native/ui_types.h"

#include <pango/pango.h>

namespace pm::ui {

// The theme colours used in high contrast: named colours of the current GTK theme.
enum class SystemColor {
  window,        // "theme_base_color"
  windowText,    // "theme_text_color"
  buttonFace,    // "theme_bg_color"
  grayText,      // "insensitive_fg_color"
  highlight,     // "theme_selected_bg_color"
  highlightText, // "theme_selected_fg_color"
};

// The colour of the current theme, read once and again after forgetThemeAnswers.
COLORREF systemColor(SystemColor which);

// Whether the desktop runs a high-contrast theme (isHighContrastActive), asked once and again
// after forgetThemeAnswers.
bool highContrast();

// Forgets the cached high-contrast answer and theme colours (a window's style changed).
void forgetThemeAnswers();

// A palette colour: the dark theme's, or a theme colour while high contrast is on.
struct ThemeColor {
  COLORREF dark;
  SystemColor system;
  COLORREF resolve() const { return highContrast() ? systemColor(system) : dark; }
};

namespace palette {
inline constexpr ThemeColor window{rgb(30, 32, 37), SystemColor::window};
inline constexpr ThemeColor card{rgb(40, 43, 49), SystemColor::window};
inline constexpr ThemeColor line{rgb(58, 62, 70), SystemColor::windowText};
inline constexpr ThemeColor field{rgb(24, 26, 30), SystemColor::window};
inline constexpr ThemeColor face{rgb(62, 66, 75), SystemColor::buttonFace};
inline constexpr ThemeColor faceHovered{rgb(76, 81, 92), SystemColor::buttonFace};
inline constexpr ThemeColor text{rgb(232, 234, 238), SystemColor::windowText};
inline constexpr ThemeColor secondaryText{rgb(158, 164, 174), SystemColor::windowText};
inline constexpr ThemeColor disabledText{rgb(112, 118, 128), SystemColor::grayText};
inline constexpr ThemeColor accent{rgb(198, 102, 51), SystemColor::highlight};
inline constexpr ThemeColor warning{rgb(255, 179, 0), SystemColor::windowText};
inline constexpr ThemeColor onAccent{rgb(255, 255, 255), SystemColor::highlightText};
} // namespace palette

inline constexpr COLORREF kBlack = rgb(0, 0, 0);

// a at t = 1, b at t = 0: each channel round(b × (1 - t) + a × t), kept within 0..255.
COLORREF mix(COLORREF a, COLORREF b, double t);

// Font kinds: 0 (and any unlisted kind) body 13, 1 body semibold 13, 2 and 3 small 12, 4 small
// semibold 12, 5 caption 11, 6 monospace 11, 7 semibold 15, 8 semibold 17, 9 bold 34, 10 bold 11;
// heights in pixels at scale 1.
//
// The pixel height of a kind at a scale: int(scale × height + 0.5), at least 1.
int fontPixelHeight(int kind, float scale);
// The font of a kind at a scale, cached for the process (the caller does not free it). Its size is
// the pixel height in points at 96 pixels an inch, so text follows Pango's font resolution (the
// desktop's text scaling) like the rest of the desktop's text.
const PangoFontDescription* font(int kind, float scale);

} // namespace pm::ui
