// SPDX-License-Identifier: GPL-3.0-or-later
// Mipmap levels made on the CPU. A software rasteriser makes mipmaps by drawing each level with a
// shader it compiles on first use, which stalls the UI thread for a third of a second the first
// few times a picture arrives; the same levels cost a fraction of a millisecond here.
#pragma once

#include <cstdint>
#include <vector>

namespace vg::mip {

// The side of the level below one of side n, as GL sizes levels: n / 2, at least 1.
inline int nextSide(int n) {
  return n > 1 ? n / 2 : 1;
}

// How many levels below the first a w × h picture has (down to 1 × 1).
int levelsBelow(int w, int h);

// The level below a w × h picture of `channels` bytes a pixel (rows packed): each pixel the
// area-weighted mean of the pixels it covers (a 2 × 2 box for even sides, three columns or rows
// with weights for odd ones), rounded to nearest.
void halveBytes(const uint8_t* src, int w, int h, int channels, std::vector<uint8_t>& out);

// Every level below a w × h picture of `channels` bytes a pixel, largest first, each halved from
// the one above as halveBytes does (what a mipmapped texture of the picture is given).
std::vector<std::vector<uint8_t>> byteLevelsBelow(const uint8_t* src, int w, int h, int channels);

// The same for RGBA half floats.
void halveHalves(const uint16_t* src, int w, int h, std::vector<uint16_t>& out);

} // namespace vg::mip
