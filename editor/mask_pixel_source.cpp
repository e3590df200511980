// SPDX-License-Identifier: GPL-3.0-or-later
// The mask colour sampler's slot and its stand-in (see the header).
#include "editor/mask_pixel_source.h"

#include "foundation/stand_ins.h"

#include <mutex>

namespace pme {

namespace mask_pixel_source_detail {

constexpr const char* kStandIn = "pme::sampleMaskColor";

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

void listEmptySampler(pm::standin::Names& out) {
  pm::standin::addWhenEmpty(out, !current(), {kStandIn});
}

[[maybe_unused]] const bool samplerCensus = pm::standin::registerTable("mask pixel source", listEmptySampler);

} // namespace mask_pixel_source_detail

void setMaskColorSampler(MaskColorSampler sampler) {
  std::lock_guard<std::mutex> guard(mask_pixel_source_detail::samplerLock());
  mask_pixel_source_detail::installed() = std::move(sampler);
}

bool sampleMaskColor(float x, float y, float out[3]) {
  const MaskColorSampler sampler = mask_pixel_source_detail::current();
  if (!sampler) {
    pm::standin::announce("app", mask_pixel_source_detail::kStandIn);
    return false;
  }
  return sampler(x, y, out);
}

} // namespace pme
