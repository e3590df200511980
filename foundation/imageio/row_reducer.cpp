// SPDX-License-Identifier: GPL-3.0-or-later
// Streams decoded rows into a frame, averaging whole blocks of source pixels on the way when the
// picture asked for is much smaller than the source.
#include "foundation/imageio/row_reducer.h"

#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vxlib::imageio::backend {
namespace {

// The largest block side: sums of 16-bit colour × alpha over a block this large still fit in 64
// bits. Only a picture some 65536 times the size asked for is reduced by less than it could be.
constexpr int kMaxFactor = 65535;

// Adds one row of integer samples into the sums, block by block: per delivered pixel colour ×
// alpha (or colour alone), then alpha. Exact in 64 bits for blocks of up to kMaxFactor².
template <typename Sample>
void addRowSums(const uint8_t* row, int width, int factor, bool alpha, uint64_t* sums) {
  Sample px[4];
  for (int start = 0; start < width; start += factor) {
    const int end = std::min(start + factor, width);
    uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int x = start; x < end; ++x) {
      std::memcpy(px, row + static_cast<size_t>(x) * sizeof px, sizeof px);
      if (alpha) {
        const uint64_t a = px[3];
        s0 += px[0] * a;
        s1 += px[1] * a;
        s2 += px[2] * a;
        s3 += a;
      } else {
        s0 += px[0];
        s1 += px[1];
        s2 += px[2];
      }
    }
    uint64_t* s = sums + static_cast<size_t>(start / factor) * 4;
    s[0] += s0;
    s[1] += s1;
    s[2] += s2;
    s[3] += alpha ? s3 : static_cast<uint64_t>(end - start);
  }
}

// The largest block side whose sums of bytes fit in 32 bits: 255 × side² < 2^32.
constexpr int kMaxOpaqueFactor = 4096;

// addRowSums for bytes without alpha (a JPEG's small levels): each block's four channels summed in
// 32 bits; the pixel counts come from the block's size when the band is emitted.
void addOpaqueByteRowSums(const uint8_t* row, int width, int factor, uint32_t* sums) {
  int start = 0;
  if (factor == 2) { // the usual factor, in a loop the compiler vectorises
    for (; start + 2 <= width; start += 2, row += 8, sums += 4)
      for (int c = 0; c < 4; ++c) sums[c] += static_cast<uint32_t>(row[c]) + row[4 + c];
  }
  for (; start < width; start += factor, sums += 4) {
    const int end = std::min(start + factor, width);
    uint32_t s[4] = {0, 0, 0, 0};
    for (int x = start; x < end; ++x, row += 4)
      for (int c = 0; c < 4; ++c) s[c] += row[c];
    for (int c = 0; c < 4; ++c) sums[c] += s[c];
  }
}

// emit for bytes without alpha: each colour the block's mean rounded half up, as
// floor((2 × sum + count) / (2 × count)). Multiplying by the reciprocal is off by far less than
// the 1e-9 added, which is itself less than any fraction a mean below 2^8 with a divisor below
// 2^26 can have short of a whole number: the same bytes as dividing exactly.
void emitOpaqueBytes(uint32_t* sums, int outWidth, int width, int factor, int rows, uint8_t* out) {
  const double fullCount = static_cast<double>(factor) * rows;
  const double fullReciprocal = 1.0 / (2.0 * fullCount);
  for (int x = 0; x < outWidth; ++x, sums += 4, out += 4) {
    const int columns = std::min(factor, width - x * factor);
    const double count = columns == factor ? fullCount : static_cast<double>(columns) * rows;
    const double reciprocal = columns == factor ? fullReciprocal : 1.0 / (2.0 * count);
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((2.0 * sums[c] + count) * reciprocal + 1e-9);
    out[3] = 255;
    sums[0] = sums[1] = sums[2] = sums[3] = 0;
  }
}

void addFloatRowSums(const uint8_t* row, int width, int factor, bool alpha, PixelFormat format,
                     double* sums) {
  const size_t bpp = bytesPerPixel(format);
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = row + static_cast<size_t>(x) * bpp;
    double* s = sums + static_cast<size_t>(x / factor) * 4;
    const double a = alpha ? pixel::readChannel(p, format, 3) : 1.0;
    for (int c = 0; c < 3; ++c) s[c] += pixel::readChannel(p, format, c) * a;
    s[3] += a;
  }
}

template <typename Sample> void storeAverage(uint8_t* out, int c, double value, double top) {
  const Sample v = static_cast<Sample>(std::clamp(value + 0.5, 0.0, top));
  std::memcpy(out + c * sizeof(Sample), &v, sizeof(Sample));
}

} // namespace

int reductionFactor(int width, int height, int maxPixelSize) {
  const int longer = std::max(width, height);
  if (maxPixelSize <= 0 || longer / 2 < maxPixelSize) return 1;
  return std::min(longer / maxPixelSize, kMaxFactor);
}

bool fullSizeWithinCeiling(int width, int height, PixelFormat format, std::string& error) {
  const auto bytes = checkedBufferBytes(width, height, bytesPerPixel(format));
  if (bytes && *bytes <= pixelBufferLimit()) return true;
  error = notEnoughMemoryText(width, height);
  return false;
}

bool RowReducer::begin(Frame& frame, int width, int height, PixelFormat format, bool hasAlpha,
                       int maxPixelSize, std::string& error) {
  frame_ = &frame;
  width_ = width;
  height_ = height;
  format_ = format;
  alpha_ = hasAlpha;
  factor_ = width > 0 && height > 0 ? reductionFactor(width, height, maxPixelSize) : 1;
  if (factor_ > 1 && !fullSizeWithinCeiling(width, height, format, error)) return false;
  outWidth_ = (width + factor_ - 1) / std::max(factor_, 1);
  const int outHeight = (height + factor_ - 1) / std::max(factor_, 1);
  if (!allocatePixels(frame, outWidth_, outHeight, format, error)) return false;
  frame.logicalWidth = width;
  frame.logicalHeight = height;
  y_ = inBand_ = outY_ = 0;
  if (factor_ > 1) {
    try {
      scratch_.assign(static_cast<size_t>(width) * bytesPerPixel(format), 0);
      opaqueSums_.clear();
      integerSums_.clear();
      floatSums_.clear();
      if (format == PixelFormat::rgba8 && !hasAlpha && factor_ <= kMaxOpaqueFactor)
        opaqueSums_.assign(static_cast<size_t>(outWidth_) * 4, 0);
      else if (format == PixelFormat::rgba8 || format == PixelFormat::rgba16)
        integerSums_.assign(static_cast<size_t>(outWidth_) * 4, 0);
      else
        floatSums_.assign(static_cast<size_t>(outWidth_) * 4, 0.0);
    } catch (const std::bad_alloc&) {
      frame.pixels.clear();
      error = "not enough memory to decode the image";
      return false;
    }
  }
  return true;
}

uint8_t* RowReducer::row() {
  if (factor_ == 1) {
    const size_t y = static_cast<size_t>(std::min(y_, height_ - 1));
    return frame_->pixels.data() + y * static_cast<size_t>(width_) * bytesPerPixel(format_);
  }
  return scratch_.data();
}

void RowReducer::commit() {
  if (y_ >= height_) return;
  ++y_;
  if (factor_ == 1) return;
  switch (format_) {
  case PixelFormat::rgba8:
    if (!opaqueSums_.empty())
      addOpaqueByteRowSums(scratch_.data(), width_, factor_, opaqueSums_.data());
    else
      addRowSums<uint8_t>(scratch_.data(), width_, factor_, alpha_, integerSums_.data());
    break;
  case PixelFormat::rgba16:
    addRowSums<uint16_t>(scratch_.data(), width_, factor_, alpha_, integerSums_.data());
    break;
  default:
    addFloatRowSums(scratch_.data(), width_, factor_, alpha_, format_, floatSums_.data());
    break;
  }
  ++inBand_;
  if (inBand_ == factor_ || y_ == height_) emit();
}

void RowReducer::emit() {
  const size_t bpp = bytesPerPixel(format_);
  uint8_t* out = frame_->pixels.data() + static_cast<size_t>(outY_) * outWidth_ * bpp;
  if (!opaqueSums_.empty()) {
    emitOpaqueBytes(opaqueSums_.data(), outWidth_, width_, factor_, inBand_, out);
    inBand_ = 0;
    ++outY_;
    return;
  }
  for (int x = 0; x < outWidth_; ++x) {
    double s[4];
    const size_t at = static_cast<size_t>(x) * 4;
    for (int c = 0; c < 4; ++c)
      s[c] = integerSums_.empty() ? std::exchange(floatSums_[at + c], 0.0)
                                  : static_cast<double>(std::exchange(integerSums_[at + c], 0));
    const int columns = std::min(factor_, width_ - x * factor_);
    const double count = static_cast<double>(columns) * inBand_;
    // Without alpha every weight is 1 and s[3] is the count.
    const double colourWeight = s[3] > 0 ? s[3] : 1.0;
    double v[4] = {s[0] / colourWeight, s[1] / colourWeight, s[2] / colourWeight, s[3] / count};
    uint8_t* p = out + static_cast<size_t>(x) * bpp;
    switch (format_) {
    case PixelFormat::rgba8:
      if (!alpha_) v[3] = 255;
      for (int c = 0; c < 4; ++c) storeAverage<uint8_t>(p, c, v[c], 255.0);
      break;
    case PixelFormat::rgba16:
      if (!alpha_) v[3] = 65535;
      for (int c = 0; c < 4; ++c) storeAverage<uint16_t>(p, c, v[c], 65535.0);
      break;
    default:
      if (!alpha_) v[3] = 1.0;
      for (int c = 0; c < 4; ++c) setChannel(p, format_, c, static_cast<float>(v[c]));
      break;
    }
  }
  inBand_ = 0;
  ++outY_;
}

} // namespace vxlib::imageio::backend
