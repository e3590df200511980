// SPDX-License-Identifier: GPL-3.0-or-later
// Quick export's stored choices: the ten "com.jadewick.quickExport." preferences, read into the
// text form the settings pane and the MCP tool show and edit, and into the number form a run takes.
//
// The readers run the preferences' typed getters and may be called from any thread; the saver
// writes each key through at once (the settings file is rewritten for each of the ten).
#pragma once

#include <cstdint>
#include <string>

namespace pm::exportsvc {

// Where quick export writes.
enum class DestinationMode : int32_t {
  originals = 0, // next to each source photo
  subfolder = 1, // in a subfolder next to each source photo
  folder = 2,    // into one fixed folder
};

// The choices as texts: what the settings pane and the MCP tool read and write.
struct QuickExportSettings {
  std::string format = "jpg"; // a format's extension key
  double quality = 0.85;
  int32_t longEdge = 2048; // pixels; 0: full size
  std::string colorSpace = "srgb";
  bool keepMetadata = true;
  std::string saveInto = "originals"; // "originals", "subfolder" or "folder"
  std::string subfolder;
  std::string suffix;
  bool overwrite = false;
  std::string folder; // absolute; empty when none
};

// The choices as numbers: what a run takes.
struct Values {
  std::string format; // a format's extension key
  double quality = 0.85;
  int32_t longEdge = 2048;
  int32_t colorSpace = 1; // a ColorSpace value
  bool keepMetadata = true;
  int32_t destination = 0; // a DestinationMode value
  std::string subfolder;
  std::string suffix;
  bool overwrite = false;
  std::string folder;
};

// The preferences as numbers: a colour key that is no key gives sRGB; a saveInto other than
// exactly "subfolder" or "folder" gives originals; the folder is a stored string, or the string
// member "path" of a stored object, else empty.
Values readQuickExportValues();

// The preferences as texts, through readQuickExportValues: so the record always holds a valid
// colour key and destination word.
QuickExportSettings loadQuickExportSettings();

// Writes the ten keys in the record's order, unchecked; an empty folder removes its key.
void saveQuickExportSettings(const QuickExportSettings& settings);

// The text form as numbers, by the rules of readQuickExportValues.
Values quickExportValuesOf(const QuickExportSettings& settings);

} // namespace pm::exportsvc
