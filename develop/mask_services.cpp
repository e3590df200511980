// SPDX-License-Identifier: GPL-3.0-or-later
// The mask services' slots and their stand-ins (see mask_records.h).
#include "develop/mask_records.h"

#include "foundation/stand_ins.h"

#include <algorithm>
#include <mutex>

namespace pm::develop {

namespace mask_services_detail {

std::mutex& servicesLock() {
  static std::mutex m;
  return m;
}

MaskServices& installed() {
  static MaskServices services;
  return services;
}

// A copy, so no slot runs under the lock.
MaskServices current() {
  std::lock_guard<std::mutex> lock(servicesLock());
  return installed();
}

void logMaskStandIn(const char* function) {
  pm::standin::announce("app", function);
}

void listEmptyMaskSlots(pm::standin::Names& out) {
  const MaskServices s = current();
  pm::standin::addEmpty(out, {{"readMaskList", bool(s.readMaskList)},
                              {"readSpotList", bool(s.readSpotList)},
                              {"evaluateBrushStrokes", bool(s.brushRows)},
                              {"evaluateLuminanceRange", bool(s.luminanceRows)},
                              {"evaluatePolygon", bool(s.polygonRows)}});
}

[[maybe_unused]] const bool maskServicesCensus =
    pm::standin::registerTable("mask services", listEmptyMaskSlots);

void zeroBand(float* band, int32_t width, int32_t row0, int32_t row1) {
  if (!band || width <= 0 || row1 <= row0) return;
  std::fill(band, band + size_t(row1 - row0) * size_t(width), 0.0f);
}

} // namespace mask_services_detail

void JWInstallMaskServices(MaskServices services) {
  std::lock_guard<std::mutex> lock(mask_services_detail::servicesLock());
  mask_services_detail::installed() = std::move(services);
}

MaskServices JWInstalledMaskServices() {
  return mask_services_detail::current();
}

bool JWReadMaskList(const std::string& text, std::vector<JWMaskLayer>& layers) {
  layers.clear();
  const MaskServices s = mask_services_detail::current();
  if (!s.readMaskList) {
    mask_services_detail::logMaskStandIn("readMaskList");
    return false;
  }
  return s.readMaskList(text, layers);
}

bool JWReadSpotList(const std::string& text, std::vector<JWSpot>& spots) {
  spots.clear();
  const MaskServices s = mask_services_detail::current();
  if (!s.readSpotList) {
    mask_services_detail::logMaskStandIn("readSpotList");
    return false;
  }
  return s.readSpotList(text, spots);
}

void JWMaskBrushRows(const JWMaskComponent& component, const JWMaskGeometry& geometry, int32_t row0,
                     int32_t row1, float* band, std::vector<float>& scratch) {
  mask_services_detail::zeroBand(band, geometry.width, row0, row1);
  const MaskServices s = mask_services_detail::current();
  if (!s.brushRows) {
    mask_services_detail::logMaskStandIn("evaluateBrushStrokes");
    return;
  }
  s.brushRows(component, geometry, row0, row1, band, scratch);
}

bool JWMaskLuminanceRows(float lo, float hi, float feather, const JWMaskPixelSource* source, int32_t width,
                         int32_t height, int32_t row0, int32_t row1, float* band) {
  const MaskServices s = mask_services_detail::current();
  if (!s.luminanceRows) {
    mask_services_detail::logMaskStandIn("evaluateLuminanceRange");
    return false;
  }
  return s.luminanceRows(lo, hi, feather, source, width, height, row0, row1, band);
}

void JWMaskPolygonRows(const std::vector<float>& points, float feather, float offset, float x0, float y0,
                       float x1, float y1, float hScale, float vScale, int32_t width, int32_t height,
                       int32_t row0, int32_t row1, float* band) {
  mask_services_detail::zeroBand(band, width, row0, row1);
  const MaskServices s = mask_services_detail::current();
  if (!s.polygonRows) {
    mask_services_detail::logMaskStandIn("evaluatePolygon");
    return;
  }
  s.polygonRows(points, feather, offset, x0, y0, x1, y1, hScale, vScale, width, height, row0, row1, band);
}

std::string JWNormalizeMaskKind(const std::string& kind) {
  return kind == "background" ? std::string("subject") : kind;
}

} // namespace pm::develop
