// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector tabs' stand-ins: they log what the controller asks of them and show nothing.
#include "browser/controllers/inspector_tabs.h"

#include "foundation/log.h"

#include <utility>

namespace pm::browser::inspector {

namespace inspector_tabs_detail {
// Each method in this group writes one log line naming itself and changes no state. The changed
// callbacks given to start are dropped at once, so these tabs never report new content. Two calls
// still owe their caller an answer: menu returns an empty one, and thumbnail runs its callback.
void logStandIn(const std::string& name) {
  pm::log::write("app", "stand-in: " + name);
}
} // namespace inspector_tabs_detail

void StandInInspectorTab::start(std::function<void()>) {
  inspector_tabs_detail::logStandIn(className_ + "::start");
}
void StandInInspectorTab::stop() {
  inspector_tabs_detail::logStandIn(className_ + "::stop");
}

void SpaceMapTab::start(std::function<void()>) {
  inspector_tabs_detail::logStandIn("SpaceMapTab::start");
}
void SpaceMapTab::stop() {
  inspector_tabs_detail::logStandIn("SpaceMapTab::stop");
}
void SpaceMapTab::select(const std::string&) {
  inspector_tabs_detail::logStandIn("SpaceMapTab::select");
}
void SpaceMapTab::open(const std::string&) {
  inspector_tabs_detail::logStandIn("SpaceMapTab::open");
}
NanoInspectorDoc::Menu SpaceMapTab::menu(const std::string&, bool) {
  inspector_tabs_detail::logStandIn("SpaceMapTab::menu");
  // Has no items and an empty choose, which would throw if called.
  return {};
}
void SpaceMapTab::thumbnail(const std::string&, ThumbnailDone done) {
  inspector_tabs_detail::logStandIn("SpaceMapTab::thumbnail");
  // Runs before thumbnail returns, with the empty pixels that mean no picture.
  if (done) done({}, 0, 0);
}

void xmpOperationsInstall() {
  inspector_tabs_detail::logStandIn("pm::browser::inspector::xmpOperationsInstall");
}

} // namespace pm::browser::inspector
