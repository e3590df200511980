// SPDX-License-Identifier: GPL-3.0-or-later
// The program's windows are dark (GTK's dark theme variant, dark window frames) unless the desktop
// runs a high-contrast theme, where they keep the system's look. UI thread only.
#pragma once

namespace pm::ui {

// Asks GTK for its dark theme variant, or not in high contrast; the first call after GTK started
// decides, later calls do nothing.
void applyAppTheme();

// Gives one top-level window (a GtkWindow) a dark frame: on X11 the window's theme-variant
// property that window managers read ("dark"); removed in high contrast. A window not yet
// realised gets it when it is. A null window does nothing.
void applyWindowFrameTheme(void* window);

// The desktop runs a high-contrast theme: GTK's theme (GTK_THEME when set, else the theme
// setting) is one of the HighContrast themes, or the desktop's accessibility setting
// "high-contrast" is on.
bool isHighContrastActive();

// Lets applyAppTheme decide again (tests).
void resetAppThemeForTesting();

} // namespace pm::ui
