// SPDX-License-Identifier: GPL-3.0-or-later
// A small mosaic with its develop context, for the area kernels' tests.
#pragma once

#include "raw/mgraw_area.h"

#include <vector>

namespace pm::test::area {

// An RGGB mosaic of w x h floats read through a prepared float reader.
struct MosaicCase {
  uint32_t width, height;
  std::vector<float> samples;
  mgraw::SourceReader reader;
  std::vector<uint8_t> rowPhase, colPhase;
  uint8_t colours[4] = {0, 1, 1, 2};
  std::atomic<uint64_t> incomplete{0};

  MosaicCase(uint32_t w, uint32_t h, float fill) : width(w), height(h), samples(size_t(w) * h, fill) {
    reader.kind = mgraw::SourceReader::Kind::preparedFloat;
    reader.columns = w;
    reader.stride = w;
    reader.floats = samples.data();
    for (uint32_t y = 0; y < h; ++y) rowPhase.push_back(uint8_t(y % 2));
    for (uint32_t x = 0; x < w; ++x) colPhase.push_back(uint8_t(x % 2));
  }
  float& at(uint32_t x, uint32_t y) { return samples[size_t(y) * width + x]; }
  mgraw::DevelopContext context(const mgraw::AreaPlan& v, const mgraw::AreaPlan& h, uint32_t outW) {
    mgraw::DevelopContext c;
    c.vertical = &v;
    c.scratchLength = width;
    c.reader = &reader;
    c.outputWidth = outW;
    c.horizontal = &h;
    c.colours = colours;
    c.patternWidth = 2;
    c.rowPhase = rowPhase.data();
    c.colPhase = colPhase.data();
    c.clip = 1.0f;
    c.incomplete = &incomplete;
    return c;
  }
};

} // namespace pm::test::area
