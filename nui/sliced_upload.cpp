// SPDX-License-Identifier: GPL-3.0-or-later
// A picture's texture filled over several frames (see the header).
#include "nui/sliced_upload.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nui {

void SlicedUpload::start(const std::string& name, const void* pixels, int width, int height, bool hdr,
                         std::shared_ptr<const uint8_t> owner) {
  if (!pixels || width <= 0 || height <= 0 || name.empty()) return;
  const size_t bytes = size_t(width) * size_t(height) * (hdr ? 8 : 4);
  name_ = name;
  const auto* bytesIn = static_cast<const uint8_t*>(pixels);
  if (owner && owner.get() == bytesIn) {
    copy_.clear();
    owner_ = std::move(owner);
    pixels_ = bytesIn;
  } else {
    owner_.reset();
    copy_.assign(bytesIn, bytesIn + bytes);
    pixels_ = copy_.data();
  }
  width_ = width, height_ = height, hdr_ = hdr;
  nextRow_ = 0;
}

void SlicedUpload::reset() {
  name_.clear();
  copy_.clear();
  copy_.shrink_to_fit();
  owner_.reset();
  pixels_ = nullptr;
  nextRow_ = 0;
}

void SlicedUpload::cancel(Target& target) {
  if (image_) target.destroy(image_);
  image_ = 0;
  reset();
}

std::optional<SlicedUpload::Done> SlicedUpload::step(Target& target, double budgetMs) {
  if (!active()) return std::nullopt;
  const double start = target.nowMs();
  if (image_ && (imageWidth_ != width_ || imageHeight_ != height_ || imageHdr_ != hdr_)) {
    target.destroy(image_);
    image_ = 0;
  }
  if (!image_) {
    image_ = target.create(width_, height_, hdr_);
    if (!image_) {
      reset();
      return std::nullopt;
    }
    imageWidth_ = width_, imageHeight_ = height_, imageHdr_ = hdr_;
  }
  int slices = 0;
  while (nextRow_ < height_) {
    const double elapsed = target.nowMs() - start;
    if (slices > 0 && elapsed >= budgetMs) break;
    int count;
    if (msPerRow_ > 0) {
      // As many rows as the rest of the budget holds at the rate measured; one slice at least.
      count = int(std::floor((budgetMs - elapsed) / msPerRow_));
      if (count < 1) {
        if (slices > 0) break; // the next frame goes on
        count = 1;
      }
    } else {
      count = 1; // the first row measures the rate
    }
    count = std::min(count, height_ - nextRow_);
    const double t0 = target.nowMs();
    if (!target.rows(image_, nextRow_, count, pixels_)) {
      cancel(target);
      return std::nullopt;
    }
    const double rate = (target.nowMs() - t0) / double(count);
    msPerRow_ = msPerRow_ > 0 ? 0.5 * (msPerRow_ + rate) : rate;
    nextRow_ += count;
    ++slices;
  }
  if (nextRow_ < height_) return std::nullopt;
  // The smaller levels cost about a third of the rows: after rows in this frame they wait for
  // the next unless the budget still holds them.
  const double left = budgetMs - (target.nowMs() - start);
  if (slices > 0 && left < msPerRow_ * double(height_) / 3.0) return std::nullopt;
  if (!target.levels(image_, pixels_)) {
    cancel(target);
    return std::nullopt;
  }
  Done done{name_, image_, width_, height_, hdr_};
  image_ = 0; // the caller owns the texture now
  reset();
  return done;
}

} // namespace nui
