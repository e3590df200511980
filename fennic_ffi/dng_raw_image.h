// SPDX-License-Identifier: GPL-3.0-or-later
// The raw-image record the DNG writer reads: samples, layout, levels, colour facts.
#pragma once

#include "fennic_ffi/internal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fennic {

enum class DngPhotometric { Cfa, LinearRgb, Monochrome };

// How the default-crop tags are formed.
enum class DngCropMode { best, active_area, none };

struct DngRawImage {
  uint32_t width = 0, height = 0; // the whole stored image, in pixels
  uint32_t cpp = 1;               // components per pixel
  uint32_t bits = 16;             // bits per sample
  bool isFloat = false;           // samples in `floats` instead of `samples`
  std::vector<uint16_t> samples;  // row-major, interleaved
  std::vector<float> floats;      // used when isFloat; 1.0 is white

  DngPhotometric photometric = DngPhotometric::Cfa;
  uint32_t cfaRows = 0, cfaCols = 0;
  std::vector<uint8_t> cfaPattern;   // rows x cols colour indexes, in stored-image coordinates
  std::vector<uint8_t> planeColours; // the colour code of each index (0 red, 1 green, 2 blue, ...)

  std::vector<uint32_t> whiteLevels; // one per component
  uint32_t blackRows = 1, blackCols = 1;
  std::vector<URational> blackLevels; // blackRows x blackCols x cpp, row-major

  std::optional<Rect> activeArea;
  std::optional<Rect> cropArea;
  std::vector<Rect> maskedAreas;
  URational defaultScale[2] = {{1, 1}, {1, 1}};
  URational bestQualityScale = {1, 1};

  float wb[4] = {1, 1, 1, 1};
  // Camera-from-XYZ matrices (row by row, 3 columns) keyed by EXIF LightSource code, in
  // ascending illuminant order.
  std::vector<std::pair<uint16_t, std::vector<float>>> colourMatrices;

  std::string make, model;
  uint16_t orientation = 0; // EXIF code 1-8, 0 when the image gives none
};

} // namespace fennic
