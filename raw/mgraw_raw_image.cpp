// SPDX-License-Identifier: GPL-3.0-or-later
// Area develop of a raw mosaic and the generic colour matrix.
#include "raw/mgraw_raw_image.h"

#include <atomic>
#include <vector>

namespace mgraw {

// Averages a mosaic's active area straight down to a camera RGB picture, and supplies the generic
// colour matrix. The reader is chosen by which sample pointer is set: prepared floats win, then
// 16-bit samples with a single black level, then the general form with a black level per position.
// The area develop combines that reader with one plan per axis and the pattern phases in a context
// shared by all output rows. Readers and contexts only borrow the samples, which must outlive
// them.
SourceReader RawImage::sourceReader() const {
  SourceReader r;
  r.x0 = activeX;
  r.y0 = activeY;
  r.columns = activeWidth;
  r.stride = width;
  if (prepared) {
    r.kind = SourceReader::Kind::preparedFloat;
    r.floats = prepared;
  } else if (samples16 && !blackAt) {
    r.kind = SourceReader::Kind::samples16;
    r.samples = samples16;
    r.black = black;
    r.scale = scale;
  } else {
    r.kind = SourceReader::Kind::generic;
    r.floats = floatSamples;
    r.samples = samples16;
    r.scale = scale;
    // Copied into the lambda by value, so the reader does not refer back to this image for its
    // black level.
    const float level = black;
    r.blackAt = blackAt ? blackAt : [level](uint32_t, uint32_t) { return level; };
  }
  return r;
}

Rgb32f RawImage::developResampled(uint32_t outWidth, uint32_t outHeight, double minimumWidth, float clip,
                                  uint64_t* incomplete) const {
  Rgb32f out(outWidth, outHeight);
  // An empty source or target returns before any plan is made.
  if (outWidth == 0 || outHeight == 0 || activeWidth == 0 || activeHeight == 0) return out;
  const AreaPlan vertical = makeAreaPlan(activeHeight, outHeight, minimumWidth);
  const AreaPlan horizontal = makeAreaPlan(activeWidth, outWidth, minimumWidth);
  const SourceReader reader = sourceReader();
  // Phases count from the mosaic's origin, so the area's offset shifts them.
  std::vector<uint8_t> rowPhase(activeHeight), colPhase(activeWidth);
  for (uint32_t y = 0; y < activeHeight; ++y) rowPhase[y] = uint8_t((activeY + y) % 2);
  for (uint32_t x = 0; x < activeWidth; ++x) colPhase[x] = uint8_t((activeX + x) % 2);
  // Atomic because all rows add to this one counter.
  std::atomic<uint64_t> lacking{0};
  // Holds pointers to locals of this function, so it must not be kept after the rows are done.
  DevelopContext context;
  context.vertical = &vertical;
  context.scratchLength = activeWidth;
  context.reader = &reader;
  context.outputWidth = outWidth;
  context.horizontal = &horizontal;
  context.colours = cfa.data();
  context.patternWidth = 2;
  context.rowPhase = rowPhase.data();
  context.colPhase = colPhase.data();
  context.clip = clip;
  context.incomplete = &lacking;
  parRows(out, [&context](uint32_t y, float* row) { developRow(context, y, row); });
  if (incomplete) *incomplete = lacking.load();
  return out;
}

Matrix3 genericColorMatrix() {
  // The inverse serves only as a test. XYZ to linear sRGB already has the direction of a colour
  // matrix, XYZ to camera, so that matrix is returned unchanged.
  const InvertedMatrix toXyz = invertMatrix(xyzToRgbMatrix(kSrgbSpace));
  return toXyz.valid ? xyzToRgbMatrix(kSrgbSpace) : kIdentity3;
}

} // namespace mgraw
