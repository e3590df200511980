// SPDX-License-Identifier: GPL-3.0-or-later
// The stage's fonts (loaded into a renderer context when graphics start) and its SVG symbols
// (rasterised to alpha masks on request). UI thread only.
#pragma once

#include <string>
#include <vector>

struct NVGcontext;

namespace pm::stage {

struct FontSetupResult {
  bool fontsLoaded = false;         // "sf" and the sans family are registered
  bool monoLoaded = false;          // "mono" is registered
  bool directWriteFallback = false; // the system glyph fallback (fontconfig) is on
  float sansScale = 1.0f;           // makes "sans" text as wide as "sf" text
  float boldScale = 1.0f;           // the same for "sans-bold"
};

// Where the fonts are looked for; tests point these elsewhere. Empty fields mean the defaults:
// the program's font folder, and fontconfig's matches for the system fonts.
struct FontPaths {
  std::string interFile;      // "sf"
  std::string sansRegular;    // "sans" and "sans-italic"
  std::string sansExtraBold;  // "sans-bold"
  std::string systemSansFile; // "sf" when Inter is missing
  std::string systemMonoFile; // "mono"
};
FontPaths defaultFontPaths();

// Registers "sf", "sans", "sans-bold", "sans-italic" and "mono" with their fallbacks.
FontSetupResult loadStageFonts(NVGcontext* vg);
FontSetupResult loadStageFonts(NVGcontext* vg, const FontPaths& paths);

// The prepared SVG text of a symbol ("currentColor" made white); empty when there is none.
const std::string& iconSvgSource(const std::string& name);

// Renders a symbol into a size × size alpha mask, drawn on a 24-unit grid inside a padding of
// a tenth of the size. False (out untouched) for a size outside 1..1024 or a missing symbol.
bool rasterizeIcon(const std::string& name, int size, std::vector<unsigned char>& out);

// A file's bytes; empty when it cannot be read.
std::string readWholeFile(const std::string& path);

// Where symbols are read from (default: the program's Resources/icons); tests replace it.
void setIconFolderForTesting(const std::string& folder);

} // namespace pm::stage
