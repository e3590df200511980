// SPDX-License-Identifier: GPL-3.0-or-later
// The thread's choice of the long edge a develop is asked for, and the written picture's size.
#include "foundation/picture_edge.h"

#include <algorithm>
#include <cmath>

namespace pm {

namespace {
thread_local bool pictureEdge = false;
thread_local int32_t pictureWidth = 0;
} // namespace

ScopedPictureEdge::ScopedPictureEdge(bool wanted, int32_t width)
    : before_(pictureEdge), widthBefore_(pictureWidth) {
  pictureEdge = wanted;
  pictureWidth = wanted ? std::max(width, 0) : 0;
}

ScopedPictureEdge::~ScopedPictureEdge() {
  pictureEdge = before_;
  pictureWidth = widthBefore_;
}

bool pictureEdgeWanted() {
  return pictureEdge;
}

int32_t pictureWidthWanted() {
  return pictureWidth;
}

PictureSize croppedPictureSize(int32_t cropWidth, int32_t cropHeight, int32_t edge, int32_t width) {
  const int32_t w = std::max(cropWidth, 1), h = std::max(cropHeight, 1);
  // The long side a width asks for, when it is below the crop's own width.
  if (width > 0 && width < w) {
    const double longSide = double(std::max(width, int32_t(std::lround(double(h) * width / w))));
    edge = int32_t(std::min<double>(std::max(edge, 1), longSide));
  }
  const int32_t longer = std::max(w, h);
  if (edge < 1 || edge >= longer) return {w, h};
  const double scale = double(edge) / double(longer);
  auto scaled = [&](int32_t side) {
    return side == longer ? edge : std::clamp(int32_t(std::lround(side * scale)), 1, edge);
  };
  return {scaled(w), scaled(h)};
}

int32_t sideCoveringCrop(int32_t full, PictureSize wanted, int32_t guess,
                         const std::function<PictureSize(int32_t side)>& cropAt) {
  full = std::max(full, 1);
  auto covers = [&](int32_t side) {
    const PictureSize crop = cropAt(side);
    return crop.width >= wanted.width && crop.height >= wanted.height;
  };
  if (wanted.width < 1 || wanted.height < 1) return full;
  if (!covers(full)) return full;
  // Below the guess until the crop falls short, then up one side at a time.
  int32_t side = std::clamp(guess - 2, 1, full);
  while (side > 1 && covers(side)) side = std::max(1, side - 4);
  while (side < full && !covers(side)) ++side;
  return side;
}

} // namespace pm
