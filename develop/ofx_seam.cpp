// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX host seam of the develop and its stand-ins.
#include "develop/ofx_seam.h"

#include "foundation/stand_ins.h"

#include <mutex>

namespace jwofx {

namespace ofx_seam_detail {

std::string notFound(const std::string& identifier, float*, int32_t, int32_t, const ns::Dict&) {
  return "'" + identifier + "' not found";
}

OpenFXHostServices withStandIns(OpenFXHostServices services) {
  if (!services.listPlugins) pm::standin::fill(services.listPlugins, "cameraraw", "jwofx::listPlugins");
  if (!services.renderPlugin)
    pm::standin::fill(services.renderPlugin, "cameraraw", "jwofx::renderPlugin", notFound);
  return services;
}

std::mutex& servicesMutex() {
  static std::mutex m;
  return m;
}
OpenFXHostServices& installed() {
  static OpenFXHostServices services = withStandIns({});
  return services;
}
OpenFXHostServices current() {
  std::lock_guard lock(servicesMutex());
  // The copy is made before the guard unlocks, so a caller keeps its own functions even when
  // another thread swaps the pair right after.
  return installed();
}

[[maybe_unused]] const bool hostCensus =
    pm::standin::registerTable("OpenFX host services", [](pm::standin::Names& out) {
      const OpenFXHostServices s = current();
      pm::standin::addStandingIn(out, s.listPlugins, s.renderPlugin);
    });

} // namespace ofx_seam_detail

void setOpenFXHostServices(OpenFXHostServices services) {
  namespace d = ofx_seam_detail;
  OpenFXHostServices next = d::withStandIns(std::move(services));
  std::lock_guard lock(d::servicesMutex());
  std::swap(d::installed(), next);
  // The old functions are destroyed after the lock is released (their captures may call back).
}

std::vector<ns::Dict> listPlugins() {
  return ofx_seam_detail::current().listPlugins();
}

std::string renderPlugin(const std::string& identifier, float* rgba, int32_t width, int32_t height,
                         const ns::Dict& parameters) {
  return ofx_seam_detail::current().renderPlugin(identifier, rgba, width, height, parameters);
}

} // namespace jwofx
