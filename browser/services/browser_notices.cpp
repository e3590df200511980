// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/services/browser_services.h"

namespace pm::browser {

void notifyObservers(Change kind, const std::string& path) {
  Services& s = services();
  if (s.stopping.load()) return;
  std::shared_ptr<const std::vector<Listener>> list = s.listeners;
  for (const Listener& l : *list)
    if ((kind < 18 || kind > 22 || l.allKinds) && l.alive && l.alive->load()) l.callback(kind, path);
}

bool isStopping() {
  return services().stopping.load();
}

} // namespace pm::browser

// Placeholders until the notices land.
#include "browser/services/browser_notices.h"
namespace pm::browser {
void queueCacheActivity() {}
void probeVolumes() {}
void noteVolumes(const std::set<std::string>&) {}
void deviceChanged() {}
void appActivationChanged(bool) {}
void openDroppedPath(const std::string&) {}
bool isKnownLook(const std::string&) { return false; }
void postUtility(std::function<void()>) {}
int exifOrientationOf(const pm::xmp::XMPOrientation&) { return 1; }
void logModel(const std::string&) {}
bool writeSidecarOrientation(const std::string&, std::optional<int>, std::string*) { return false; }
void flushScrollOffset() {}
namespace detail {
int addObserver(std::function<void(Change)>) { return 0; }
int addPathObserver(std::function<void(Change, const std::string&)>) { return 0; }
void openPath(const std::string&) {}
void noteScrollOffset(double) {}
void setBackingScale(double) {}
bool isShadowedPath(const std::string&) { return false; }
void setEditedProbe(std::function<bool(const pm::model::ImageFile&)>) {}
} // namespace detail
} // namespace pm::browser
