// SPDX-License-Identifier: GPL-3.0-or-later
// The mask services' slots and their stand-ins (see mask_records.h).
#include "develop/mask_records.h"

#include "foundation/stand_ins.h"

#include <mutex>

namespace pm::develop {

namespace mask_services_detail {

// Made on first call, so it is ready even for code that runs during static initialisation.
std::mutex& servicesLock() {
  static std::mutex m;
  return m;
}

// Hands out the shared slots by reference; hold servicesLock while using it.
MaskServices& installed() {
  static MaskServices services;
  return services;
}

// A copy, so no slot runs under the lock.
MaskServices current() {
  // The returned copy is complete before the guard lets go of the lock.
  std::lock_guard<std::mutex> lock(servicesLock());
  return installed();
}

void logMaskStandIn(const char* function) {
  pm::standin::announce("app", function);
}

void listEmptyMaskSlots(pm::standin::Names& out) {
  const MaskServices s = current();
  pm::standin::addEmpty(out,
                        {{"readMaskList", bool(s.readMaskList)}, {"readSpotList", bool(s.readSpotList)}});
}

// The variable exists for its initialiser, which registers the table during static initialisation.
[[maybe_unused]] const bool maskServicesCensus =
    pm::standin::registerTable("mask services", listEmptyMaskSlots);

} // namespace mask_services_detail

// Replaces the whole set: a slot left empty in the argument becomes empty here too, with no
// merging.
void JWInstallMaskServices(MaskServices services) {
  std::lock_guard<std::mutex> lock(mask_services_detail::servicesLock());
  mask_services_detail::installed() = std::move(services);
}

MaskServices JWInstalledMaskServices() {
  return mask_services_detail::current();
}

// The list is emptied first, so a missing reader returns false with no layers left over from an
// earlier call.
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

// Only an exact "background" is mapped; every other text, the empty one included, comes back
// unchanged.
std::string JWNormalizeMaskKind(const std::string& kind) {
  return kind == "background" ? std::string("subject") : kind;
}

} // namespace pm::develop
