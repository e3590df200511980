// SPDX-License-Identifier: GPL-3.0-or-later
// The side panel's pages still to come: each says so once in the log and shows nothing.
#include "browser/controllers/inspector_pages.h"

#include "foundation/stand_ins.h"

#include <utility>

namespace pm::browser::inspector {

namespace inspector_pages_detail {
void logStandIn(const std::string& name) {
  pm::standin::announce("app", name);
}

// The names the start-up report lists for these pages.
void listStandInTabs(pm::standin::Names& out) {
  for (const char* tab : {"NanoInspectorCacheTab", "NanoInspectorThumbnailsTab", "NanoInspectorEXIFTab",
                          "NanoInspectorICloudTab", "NanoInspectorPublishTab", "NanoInspectorXMPOpsTab",
                          "NanoInspectorXMPDataTab", "NanoInspectorSearchIndexTab"})
    for (const char* operation : {"::start", "::stop"}) out.push_back(std::string(tab) + operation);
  for (const char* operation : {"start", "stop", "select", "open", "menu", "thumbnail"})
    out.push_back(std::string("SpaceMapTab::") + operation);
  out.emplace_back("pm::browser::inspector::xmpOperationsInstall");
}

[[maybe_unused]] const bool inspectorTabsCensus =
    pm::standin::registerTable("side-panel pages to come", listStandInTabs);
} // namespace inspector_pages_detail

void StandInInspectorTab::start(std::function<void()>) {
  inspector_pages_detail::logStandIn(className_ + "::start");
}
void StandInInspectorTab::stop() {
  inspector_pages_detail::logStandIn(className_ + "::stop");
}

void SpaceMapTab::start(std::function<void()>) {
  inspector_pages_detail::logStandIn("SpaceMapTab::start");
}
void SpaceMapTab::stop() {
  inspector_pages_detail::logStandIn("SpaceMapTab::stop");
}
void SpaceMapTab::select(const std::string&) {
  inspector_pages_detail::logStandIn("SpaceMapTab::select");
}
void SpaceMapTab::open(const std::string&) {
  inspector_pages_detail::logStandIn("SpaceMapTab::open");
}
NanoInspectorDoc::Menu SpaceMapTab::menu(const std::string&, bool) {
  inspector_pages_detail::logStandIn("SpaceMapTab::menu");
  return {};
}
void SpaceMapTab::thumbnail(const std::string&, ThumbnailDone done) {
  inspector_pages_detail::logStandIn("SpaceMapTab::thumbnail");
  if (done) done({}, 0, 0);
}

void xmpOperationsInstall() {
  inspector_pages_detail::logStandIn("pm::browser::inspector::xmpOperationsInstall");
}

} // namespace pm::browser::inspector
