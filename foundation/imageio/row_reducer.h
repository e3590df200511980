// SPDX-License-Identifier: GPL-3.0-or-later
// Streams decoded rows into a frame, averaging whole blocks of source pixels when the caller wants a
// picture much smaller than the source, so a back end that reads by rows never holds the full size.
#pragma once

#include "foundation/imageio/decode_backend.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vxlib::imageio::backend {

// The whole-pixel block side a source of this size is averaged by before the final resample, for a
// picture whose longer side is to be maxPixelSize: the largest factor that keeps the reduced long
// side at least maxPixelSize (so the resample still only shrinks), 1 when no reduction is asked or
// the source is less than twice the size.
int reductionFactor(int width, int height, int maxPixelSize);

// Whether the full-size picture would fit the ceiling on one buffer. A picture read by rows never
// holds that buffer, but the same size limit bounds the work of reading it: a header may claim
// any size. False with "not enough memory for W x H pixels".
bool fullSizeWithinCeiling(int width, int height, PixelFormat format, std::string& error);

// One per decode, on one thread. With factor 1 rows land directly in the frame's pixels; with a
// larger factor each row is added into one row of sums and every `factor` rows make one delivered
// row, so the memory is the reduced frame plus a row of sums. Colour is averaged weighted by alpha
// when the frame has alpha (a transparent pixel's colour does not bleed into its neighbours).
class RowReducer {
public:
  // Allocates the frame (its pixels, size and logical size, which stays the source's) for rows of
  // `format`. False with the allocation's error text.
  bool begin(Frame& frame, int width, int height, PixelFormat format, bool hasAlpha, int maxPixelSize,
             std::string& error);
  int factor() const { return factor_; }
  // Where the next source row is written: `width` tightly packed pixels of the format.
  uint8_t* row();
  // Takes the row written at row(); rows come top to bottom, exactly `height` of them.
  void commit();
  // The frame's rows written so far (final: a resample may read them).
  int rowsDelivered() const { return factor_ == 1 ? y_ : outY_; }

private:
  void emit();

  Frame* frame_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int factor_ = 1;
  int outWidth_ = 0;
  PixelFormat format_ = PixelFormat::rgba8;
  bool alpha_ = false;
  int y_ = 0;      // source rows taken
  int inBand_ = 0; // of those, rows in the current band of `factor_`
  int outY_ = 0;   // delivered rows written
  std::vector<uint8_t> scratch_;
  // Per delivered pixel of the band: colour × alpha (colour alone without alpha), then alpha (the
  // pixel count without alpha); whole numbers for integer samples, else floating point.
  std::vector<uint64_t> integerSums_;
  std::vector<uint32_t> opaqueSums_; // rgba8 without alpha: the four channels' sums only

  std::vector<double> floatSums_;
};

} // namespace vxlib::imageio::backend
