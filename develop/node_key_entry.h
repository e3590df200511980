// SPDX-License-Identifier: GPL-3.0-or-later
// The raster a develop's masks are evaluated on, and one cached mask entry (the union coverage of
// a mask list at one size) as the develop core reads it on the CPU.
#pragma once

#include "develop/raster.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pm::develop {

struct JWMaskGeometry {
  float left = 0, top = 0, right = 1, bottom = 1; // crop frame in 0..1 of the picture
  float aspect = 1;                               // the picture's width over height
  int32_t width = 0, height = 0;                  // raster size in pixels
};

struct JWNodeKeyEntry {
  std::string key;
  RasterRef image;                                  // red channel (or grey value) is the coverage
  std::shared_ptr<const std::vector<float>> values; // width × height, row-major; small entries only
  const uint8_t* bytes = nullptr;                   // width × height 8-bit coverage owned by bytesOwner
  std::shared_ptr<const void> bytesOwner;           // keeps `bytes` alive in every copy
  int32_t width = 0, height = 0;
  int64_t byteCount = 0; // what the cache charges for the entry

  // Whether the entry offers coverage to a CPU reader.
  bool hasCpuData() const { return values != nullptr || bytes != nullptr || image != nullptr; }
  // Coverage 0..1 at pixel (x, y); 0 outside or without data.
  float valueAt(int32_t x, int32_t y) const;
};

// The neutral entry: key "K|zero", a 1×1 (0, 0, 0, 1) half raster, one 0 value, 12 bytes.
JWNodeKeyEntry JWZeroMaskEntry();

} // namespace pm::develop
