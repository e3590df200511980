// SPDX-License-Identifier: GPL-3.0-or-later
// Small GTK pieces the native windows share: plain-text labels and buttons, the secondary text
// style, tinted symbols and theme colours. UI thread only.
#pragma once

#include "win/native/dialog.h"

#include <gtk/gtk.h>

#include <string>

namespace pm::ui {

// The narrowest push button, in logical pixels.
constexpr int kMinButtonWidth = 76;

// A label showing the text as it is (no markup, no mnemonic), left-aligned.
GtkWidget* plainLabel(const std::string& text);
// A push button and a check button whose titles are plain text.
GtkWidget* plainButton(const std::string& title);
GtkWidget* plainCheckButton(const std::string& title);
void setLabelWeight(GtkWidget* label, PangoWeight weight);
// Smaller text in the theme's secondary colour.
void makeSecondary(GtkWidget* label);
// A symbol of Resources/icons, size × size logical pixels drawn at the given integer scale in the
// colour; null when the symbol cannot be drawn.
GtkWidget* symbolImage(const char* name, int size, Color color, int scale);
// A named colour of the current theme ("theme_selected_bg_color", ...), else the fallback.
Color themeColor(const char* name, Color fallback);

} // namespace pm::ui
