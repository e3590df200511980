// SPDX-License-Identifier: GPL-3.0-or-later
// The Classic engine's raw image: a colour-filter mosaic with its active area and pattern, the
// file's format code, its DNG colour record and the decode's white balance; and the engine's
// generic colour matrix. A RawImage does not own the mosaic's samples.
#pragma once

#include "raw/mgraw_area.h"
#include "raw/mgraw_colour.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace mgraw {

enum RawFormat : int32_t {
  kFormatDng = 0,
  kFormatCr2 = 1,
  kFormatCr3 = 2,
  kFormatNef = 3,
  kFormatNrw = 4,
  kFormatArw = 5,
  kFormatRaf = 6,
  kFormatOrf = 7,
  kFormatRw2 = 8,
  kFormatPef = 9,
  kFormatSrw = 10,
  kFormatTiffRaw = 11,
  kFormatBridgeMosaic = 12, // a mosaic read through the bridge library
};

struct RawImage {
  int32_t format = kFormatBridgeMosaic;
  DngColorRecord colour;
  std::optional<std::array<float, 3>> whiteBalance; // red, green, blue multipliers of the decode

  // The mosaic: width x height samples, row after row.
  uint32_t width = 0, height = 0;
  uint32_t activeX = 0, activeY = 0, activeWidth = 0, activeHeight = 0;
  std::array<uint8_t, 4> cfa = {0, 1, 1, 2}; // colour at (row % 2) * 2 + column % 2 of the mosaic
  // One of: normalised float samples (black 0, white 1); or 16-bit samples with one black level
  // and scale; or float/16-bit samples whose black level varies (blackAt).
  const float* prepared = nullptr;
  const uint16_t* samples16 = nullptr;
  const float* floatSamples = nullptr;
  float black = 0;
  float scale = 1;
  std::function<float(uint32_t x, uint32_t y)> blackAt;

  // The active area developed straight into an outWidth x outHeight picture in camera RGB, by
  // area averaging without demosaicing. incomplete (may be null) receives the pixels that lacked
  // a colour.
  Rgb32f developResampled(uint32_t outWidth, uint32_t outHeight, double minimumWidth, float clip,
                          uint64_t* incomplete = nullptr) const;
  // The reader over the active area that the develop uses.
  SourceReader sourceReader() const;
};

// XYZ to camera of the engine's generic model (the camera taken as linear sRGB with a D65 white),
// or the identity when it cannot be built.
Matrix3 genericColorMatrix();

} // namespace mgraw
