// SPDX-License-Identifier: GPL-3.0-or-later
// C entry points that hand out the normalised 2x2 Bayer sensor mosaic of a RAW file.
#include "fennic_ffi/helper_client.h"
#include "fennic_ffi/internal.h"
#include "fennic_ffi/local_calls.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// Opens a RAW file as a mosaic handle holding one float per sensor sample, black at 0 and white at
// 1. openMosaic loads the file, passes it through a chain of checks and scales it; mosaicOpen
// turns an exception into an error code and fills the caller's record. The caller owns the handle
// until fennic_mosaic_free, and the pixel pointer is valid only that long. The local and the
// exported open differ only in whether the load goes through the helper.
enum MosaicError : int32_t { kOpened = 0, kUnreadable = 1, kNotBayer = 2, kUnusableSamples = 3 };

FennicMosaic* openMosaic(const char* path, int32_t& error, bool inHelper) {
  // Set first, so the returns for a bad path or a failed load need no code of their own; kOpened
  // is written only at the very end.
  error = kUnreadable;
  if (!fennic::validPath(path)) return nullptr;
  auto loaded = inHelper ? fennic::loadRawInHelper(path, fennic::LoadDepth::Samples)
                         : fennic::loadRaw(path, fennic::LoadDepth::Samples);
  if (!loaded) return nullptr;
  auto m = std::make_unique<FennicMosaic>();
  m->path = path;
  m->raw = std::move(loaded->raw);
  const fennic::RawImage& raw = m->raw;
  FennicMosaicInfo& info = m->info;
  if (loaded->facts) {
    fennic::copyText64(info.make, loaded->facts->make);
    fennic::copyText64(info.model, loaded->facts->model);
    info.iso = loaded->facts->iso();
  }
  // A NaN in the first multiplier replaces the whole white balance with 1.
  if (std::isnan(raw.wb[0])) {
    for (float& w : info.wb) w = 1.0f;
  } else {
    std::memcpy(info.wb, raw.wb, sizeof info.wb);
  }
  info.orientation = raw.orientation;
  info.width = int32_t(raw.width);
  info.height = int32_t(raw.height);

  if (!raw.cfa || raw.cfa->width != 2 || raw.cfa->height != 2 || raw.components != 1) {
    error = kNotBayer;
    return nullptr;
  }
  if (raw.cfa->planes != 3 || raw.rotated_storage) {
    error = kNotBayer;
    return nullptr;
  }
  if (raw.is_float) {
    error = kUnusableSamples;
    return nullptr;
  }
  // Positions run row by row, p = 2 * row + column, so p = 2 is the left sample of the second row.
  // Black, white and the scaling below use the same order.
  for (int p = 0; p < 4; ++p) {
    const uint8_t c = raw.cfa->colour[size_t(p)];
    if (c > 2) {
      error = kNotBayer;
      return nullptr;
    }
    info.cfa[p] = c;
  }
  // An empty list would be indexed and a zero width would divide by zero below. mosaicOpen reports
  // the exception as kUnreadable.
  if (raw.white_levels.empty() || raw.width == 0) throw std::runtime_error("raw image without levels");
  for (uint32_t p = 0; p < 4; ++p) {
    m->black[p] = fennic::blackAt(raw, p / 2, p % 2);
    // Four levels are matched to the four positions; with any other number the first serves them
    // all.
    m->white[p] = float(raw.white_levels.size() == 4 ? raw.white_levels[p] : raw.white_levels[0]);
    // Equal levels would make the scale below divide by zero.
    if (m->black[p] >= m->white[p]) {
      error = kUnusableSamples;
      return nullptr;
    }
  }
  std::memcpy(info.black, m->black, sizeof info.black);
  std::memcpy(info.white, m->white, sizeof info.white);
  const fennic::Rect a = raw.active_area.value_or(fennic::Rect{0, 0, raw.width, raw.height});
  info.active_x = int32_t(a.x);
  info.active_y = int32_t(a.y);
  info.active_width = int32_t(a.width);
  info.active_height = int32_t(a.height);

  const size_t w = raw.width, n = raw.samples.size();
  float inv[4];
  for (int p = 0; p < 4; ++p) inv[p] = 1.0f / (m->white[p] - m->black[p]);
  m->samples.assign(n, 0.0f);
  // Only whole rows are scaled; samples after the last full row stay 0. With black 1000 and white
  // 5000 a sample of 3000 becomes 0.5, and one of 800 becomes -0.05, since nothing is clamped.
  for (size_t y = 0; y < n / w; ++y)
    for (size_t x = 0; x < w; ++x) {
      const size_t p = 2 * (y % 2) + (x % 2);
      m->samples[y * w + x] = (float(raw.samples[y * w + x]) - m->black[p]) * inv[p];
    }
  error = kOpened;
  return m.release();
}

FennicMosaic* mosaicOpen(const char* path, FennicMosaicInfo* info, int32_t* error, bool inHelper) {
  int32_t code = kUnreadable;
  FennicMosaic* m = nullptr;
  try {
    m = openMosaic(path, code, inHelper);
  } catch (...) {
    m = nullptr;
    code = kUnreadable;
  }
  // A failed open gives a default record, even when openMosaic had filled part of its own before a
  // check refused the file.
  if (info != nullptr) *info = m != nullptr ? m->info : FennicMosaicInfo{};
  if (error != nullptr) *error = m != nullptr ? kOpened : code;
  return m;
}

} // namespace

FennicMosaic* fennic::local::mosaicOpen(const char* path, FennicMosaicInfo* info, int32_t* error) {
  return ::mosaicOpen(path, info, error, false);
}

extern "C" FENNIC_API FennicMosaic* fennic_mosaic_open(const char* path, FennicMosaicInfo* info,
                                                       int32_t* error) {
  return mosaicOpen(path, info, error, true);
}

extern "C" FENNIC_API const float* fennic_mosaic_pixels(const FennicMosaic* mosaic) {
  return mosaic != nullptr ? mosaic->samples.data() : nullptr;
}

extern "C" FENNIC_API void fennic_mosaic_free(FennicMosaic* mosaic) {
  try {
    delete mosaic;
  } catch (...) {
  }
}
