// SPDX-License-Identifier: GPL-3.0-or-later
// The float develop in tiles: each tile of the output picture is taken from the raw samples
// through level scaling, demosaic, colour conversion and (for half size) averaging, and written
// straight to its upright place, so the picture exists once and only small per-thread buffers
// sit between the stages. Tiles run on the call's worker pool.
#pragma once

#include "fennic_ffi/develop_kernels.h"
#include "fennic_ffi/internal.h"

#include <cstddef>
#include <cstdint>

namespace fennic {

class WorkerPool;

// Where the raw samples lie: 16-bit or float values, `pitch` values per sensor row,
// `components` values per photosite.
struct SampleSource {
  const uint16_t* u16 = nullptr;
  const float* f32 = nullptr;
  size_t pitch = 0;
  uint32_t components = 1;
};

enum class DevelopKind {
  Bayer,      // 2x2 R/G/B pattern at full size: gradient-corrected bilinear demosaic
  Superpixel, // 2x2 R/G/B pattern at half size: one pixel per 2x2 block
  Pattern,    // any other pattern: each missing colour from its nearest photosites
  Linear,     // three values per photosite
};

struct DevelopJob {
  DevelopKind kind = DevelopKind::Bayer;
  const RawImage* raw = nullptr; // pattern and black levels
  SampleSource samples;
  float white = 65535.0f;
  Rect active; // the demosaiced area, in photosites of the whole sensor
  // The developed part, relative to the active area; for Superpixel in 2x2 blocks.
  Rect region;
  bool average_half = false;  // the developed region is halved afterwards, 2x2 pixels averaged
  float gains[3] = {1, 1, 1}; // white balance applied around the Bayer interpolation
  ColourStep colour;
};

// Whether the pattern is a 2x2 arrangement of R, G, B with the greens on one diagonal.
bool isBayer2x2(const CfaPattern& cfa);

// The size of the picture a job develops, before it is turned upright.
void developedSize(const DevelopJob& job, uint32_t& width, uint32_t& height);

// Tile size in output pixels; zero takes the default for the orientation.
struct TileShape {
  uint32_t rows = 0;
  uint32_t cols = 0;
};

// Develops the job into dest (width * height * 3 floats of developedSize) turned upright for the
// EXIF orientation code (other codes leave it as it is). False when a tile failed; dest is then
// incomplete.
bool developPicture(const DevelopJob& job, int orientation, float* dest, WorkerPool& pool,
                    TileShape shape = {});

// Copies a width x height RGB picture into dest (not overlapping it) turned for the orientation.
bool placeOriented(const float* in, uint32_t width, uint32_t height, int orientation, float* dest,
                   WorkerPool& pool);

} // namespace fennic
