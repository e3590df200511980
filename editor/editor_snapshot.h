// SPDX-License-Identifier: GPL-3.0-or-later
// The editor snapshot: the immutable read model of the open photo that the editor's panels draw
// from, built by the host and replaced whole on every change.
#pragma once

#include "foundation/compat/ns_any.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// Records of the lists the controller fills; their fields belong to the controller's parts and
// the panels that draw them.
struct PMEditorMetadataFact {
  std::string label;
  std::string value;
};
struct PMEditorMaskRow {
  std::string id;
  std::string name;
  std::string masks;   // the layer's mask-list text
  std::string spots;   // its spot-list text, empty when none
  bool noMasks = true; // the mask-list text is empty
  bool hasSpots = false;
  bool hidden = false;   // the layer is not enabled
  bool inverted = false; // the first component of the first mask is inverted
  bool pending = false;  // an AI mask still being computed
};
// One row of the presets list: the Reset row, a section header or a preset.
struct PMEditorPresetRow {
  bool isReset = false;
  bool enabled = true;
  bool isHeader = false;
  bool expanded = true;   // a header's section is open; true for every other row
  std::string title;      // "Reset", the section's title or the preset's name (untranslated)
  std::string id;         // "reset", "favorites", "recent", "user" or the preset's path
  std::string previewKey; // empty for the Reset row and headers
  bool current = false;   // the preset is the one applied and still current
  bool favorite = false;  // the preset's file name is among the favourites
};
namespace pm::editor {
using PresetRow = PMEditorPresetRow;
}

struct PMEditorSnapshot {
  std::string fileName;
  std::string subtitle;   // "%@ · %@": kind, colour-space short title
  std::string statusText; // the bottom bar's status text
  std::string hostName;
  std::string cancelTitle = "Cancel";
  std::string saveTitle = "Save";
  bool hasPhoto = false;
  bool photoOk = true;
  bool editable = true;    // false when the photo is gone or read-only
  std::string editMessage; // why the develop cannot be edited
  std::string errorText;
  std::vector<double> slotValues; // 101 values once a photo is open
  std::vector<double> autoWhiteBalance;
  int64_t bypassBits = 0;
  std::string profileName;
  bool profileIsDefault = false;
  double imageLongSide = 0;
  std::vector<double> masterCurve;
  std::array<std::vector<double>, 6> channelCurves; // R, G, B, L, La, Lb
  bool abLink = false;
  bool abMirror = true;
  bool lensUntouched = false;
  bool lensOn = false;
  bool wheelsOn = true;
  std::string ofxName = "None";
  bool ofxSet = false;
  std::string sourceName = "Apple";
  bool sourceIsDefault = true;
  bool isRaw = true;
  std::string colorSpaceTitle = "Standard (Rec.709 linear)";
  bool colorSpaceIsDefault = true;
  std::string workingSpaceName = "Working";
  bool workingSpaceIsDefault = true;
  int64_t standardOutput = 2;
  bool standardOutputOffered = false;
  bool isP3 = false;
  double cropLeft = 0, cropTop = 0, cropRight = 1, cropBottom = 1;
  double straighten = 0;
  std::vector<PMEditorMetadataFact> metadataFacts;
  std::vector<std::string> photoPaths;
  int64_t photoIndex = -1;
  std::vector<PMEditorMaskRow> maskRows;
  std::string selectedMaskId;
  bool masksAvailable = false;
  std::string masksMessage;
  std::vector<PMEditorPresetRow> presetRows;
  std::string appliedPreset;
  // English text → text to show, looked up for every row of every frame.
  std::unordered_map<std::string, std::string> strings;
};
