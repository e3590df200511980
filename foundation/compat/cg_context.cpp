// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap context objects: making them, taking images of their pixels, and their transformation.
#include "foundation/compat/cg_context.h"
#include "foundation/imageio/memory_limit.h"

#include <cmath>
#include <new>

__CGContext::~__CGContext() {
  CFRelease(colorSpace);
}

namespace {

// Rows of 2^31 bytes or more are refused, as the pixel records count rows in 32-bit sizes.
constexpr uint64_t kMaxRowBytes = uint64_t{1} << 31;

} // namespace

CGContextRef CGBitmapContextCreate(void* pixels, uint64_t width, uint64_t height, uint64_t bitsPerComponent,
                                   uint64_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo) {
  if (width == 0 || height == 0 || bitsPerComponent == 0) return nullptr;
  const bool gray = space != nullptr && space->model == kColorSpaceModelGray;
  const uint64_t components = !gray ? 4 : ((bitmapInfo & kBitmapAlphaMask) != kBitmapAlphaNone ? 2 : 1);
  uint64_t bitsPerPixel = 0;
  if (__builtin_mul_overflow(bitsPerComponent, components, &bitsPerPixel)) return nullptr;
  const std::optional<RasterInfo> info =
      rasterInfoFor(width, height, bitsPerComponent, bitsPerPixel, bitmapInfo, space);
  if (!info) return nullptr;
  const uint64_t packedRow = width * info->bytesPerPixel(); // width <= kMaxRasterSide: no overflow
  if (bytesPerRow == 0) bytesPerRow = packedRow;
  // A row shorter than its pixels would make drawing write into the next row or past the end.
  if (bytesPerRow < packedRow || bytesPerRow >= kMaxRowBytes) return nullptr;
  uint64_t total = 0;
  if (__builtin_mul_overflow(height, bytesPerRow, &total)) return nullptr;
  CGColorSpaceRef ownSpace = nullptr;
  if (space != nullptr) {
    CFRetain(space);
    ownSpace = space;
  } else {
    ownSpace = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
  }
  CFRef<__CGContext> context(new __CGContext);
  context->colorSpace = ownSpace;
  if (pixels == nullptr) {
    if (total > vxlib::imageio::pixelBufferLimit()) return nullptr;
    try {
      context->storage.assign(static_cast<size_t>(total), 0);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    context->pixels = context->storage.data();
  } else {
    context->pixels = static_cast<uint8_t*>(pixels);
  }
  context->width = width;
  context->height = height;
  context->bitsPerComponent = bitsPerComponent;
  context->bitsPerPixel = bitsPerPixel;
  context->bytesPerRow = bytesPerRow;
  context->bitmapInfo = bitmapInfo;
  return context.release();
}

CGImageRef imageFromContext(CGContextRef context) {
  if (context == nullptr) return nullptr;
  CFRef<const __CFData> data(
      CFDataCreate(nullptr, context->pixels, static_cast<int64_t>(context->height * context->bytesPerRow)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  return CGImageCreate(context->width, context->height, context->bitsPerComponent, context->bitsPerPixel,
                       context->bytesPerRow, context->colorSpace, context->bitmapInfo, provider.get());
}

namespace {

// m = m × step: the step applies to user coordinates before the existing transformation.
void preConcat(CGTransform& transform, const float step[9]) {
  const float* a = transform.m;
  float r[9];
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      r[row * 3 + col] =
          a[row * 3] * step[col] + a[row * 3 + 1] * step[3 + col] + a[row * 3 + 2] * step[6 + col];
    }
  }
  std::copy(r, r + 9, transform.m);
}

// Sines and cosines this close to 0 are 0, so quarter turns map pixels exactly.
constexpr float kNearlyZero = 1.0f / 4096.0f;

float snapToZero(float value) {
  return std::fabs(value) <= kNearlyZero ? 0.0f : value;
}

} // namespace

void rotateContext(CGContextRef context, double radians) {
  if (context == nullptr) return;
  const float degrees = static_cast<float>(radians * 180.0 / M_PI);
  const float angle = degrees * static_cast<float>(M_PI / 180.0);
  const float s = snapToZero(std::sin(angle));
  const float c = snapToZero(std::cos(angle));
  const float step[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  preConcat(context->transform, step);
}

void scaleContext(CGContextRef context, double sx, double sy) {
  if (context == nullptr) return;
  const float step[9] = {static_cast<float>(sx), 0, 0, 0, static_cast<float>(sy), 0, 0, 0, 1};
  preConcat(context->transform, step);
}

void translateContext(CGContextRef context, double tx, double ty) {
  if (context == nullptr) return;
  const float step[9] = {1, 0, static_cast<float>(tx), 0, 1, static_cast<float>(ty), 0, 0, 1};
  preConcat(context->transform, step);
}
