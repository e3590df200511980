// SPDX-License-Identifier: GPL-3.0-or-later
// The mask colour sampler's slot (see the header): an installed sampler, else the mask range
// picture the editor's mask tools install.
#include "editor/mask_pixel_source.h"

#include "editor/panels/mask_range_picture.h"

#include <mutex>

namespace pme {

namespace mask_pixel_source_detail {

std::mutex& samplerLock() {
  static auto* m = new std::mutex(); // lives until the process exits
  return *m;
}

MaskColorSampler& installed() {
  static auto* sampler = new MaskColorSampler();
  return *sampler;
}

MaskColorSampler current() {
  std::lock_guard<std::mutex> guard(samplerLock());
  return installed();
}

} // namespace mask_pixel_source_detail

void setMaskColorSampler(MaskColorSampler sampler) {
  std::lock_guard<std::mutex> guard(mask_pixel_source_detail::samplerLock());
  mask_pixel_source_detail::installed() = std::move(sampler);
}

bool sampleMaskColor(float x, float y, float out[3]) {
  const MaskColorSampler sampler = mask_pixel_source_detail::current();
  if (sampler) return sampler(x, y, out);
  return sampleRangePicture(x, y, out);
}

} // namespace pme
