// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap contexts: pixel memory in an accepted layout that images are drawn into with a current
// transformation, sampling quality and blend mode. One context is drawn into by one thread at a time.
#pragma once

#include "foundation/compat/cg_image.h"

#include <cstdint>
#include <vector>

// Sampling asked through interpolationQuality: 1 nearest neighbour, 2 plain bilinear, any other
// value the best (bilinear blended between halved copies when an image is drawn smaller).
inline constexpr int32_t kInterpolationNearest = 1;
inline constexpr int32_t kInterpolationBilinear = 2;
// blendMode 17 replaces the destination pixels, alpha included; any other value blends over them.
inline constexpr int32_t kBlendModeCopy = 17;

// An affine transformation as a 3×3 row-major matrix (last row 0, 0, 1) mapping x, y, 1.
struct CGTransform {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct __CGContext : __CFObject {
  uint8_t* pixels = nullptr;    // the memory drawn into
  std::vector<uint8_t> storage; // pixels the context allocated itself; empty over caller memory
  uint64_t width = 0, height = 0, bitsPerComponent = 0, bitsPerPixel = 0, bytesPerRow = 0;
  uint32_t bitmapInfo = 0;
  CGColorSpaceRef colorSpace = nullptr; // counted
  int32_t interpolationQuality = 0;
  int32_t blendMode = 0;
  CGTransform transform; // user space (origin bottom-left, y up) to context space
  __CGContext() : __CFObject(&CFKindOperations<__CGContext>::table) {}
  ~__CGContext();
};
using CGContextRef = __CGContext*;

// A context of width × height pixels. Components per pixel are 4 for RGB (or no space) and for a
// gray space 2 with alpha, else 1; the layout must be accepted (rasterInfoFor). A bytesPerRow of 0
// means packed rows. Without caller memory the context allocates zeroed rows itself; caller memory
// must hold height × bytesPerRow bytes and outlive the context. Null when a size or the depth is
// 0, the layout is refused, bytesPerRow is shorter than a row, or the size passes the memory limit.
CGContextRef CGBitmapContextCreate(void* pixels, uint64_t width, uint64_t height, uint64_t bitsPerComponent,
                                   uint64_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo);

// An image holding a copy of the context's pixels now; null for null.
CGImageRef imageFromContext(CGContextRef context);

// Draws the image to fill rect (user space) upright in the context's y-up coordinates, after the
// current transformation. Nothing for null arguments, an empty rectangle or an unreadable image.
void CGContextDrawImage(CGContextRef context, const CGRect& rect, CGImageRef image);

// Pre-multiply the current transformation (the new step applies first to user coordinates).
void rotateContext(CGContextRef context, double radians);
void scaleContext(CGContextRef context, double sx, double sy);
void translateContext(CGContextRef context, double tx, double ty);
