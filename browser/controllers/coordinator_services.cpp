// SPDX-License-Identifier: GPL-3.0-or-later
// The grid coordinator's and centre column's neighbours: defaults, replaceable slot by slot.
#include "browser/controllers/coordinator_services.h"

#include "browser/controllers/window_controller.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/slot_fill.h"
#include "foundation/stand_ins.h"
#include "nui/pmg_runtime.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"

#include <utility>

namespace pm::browser {

namespace coordinator_services_detail {

CoordinatorServices defaults() {
  CoordinatorServices s;
  s.doubleForKey = [](const std::string& key, double fallback) {
    return pm::prefs::doubleForKey(key, fallback);
  };
  s.setDouble = [](const std::string& key, double value) {
    // The number is boxed as ns::Any, and the value goes before the key, the reverse of this
    // slot's own order.
    ns::defaults::setObjectForKey(ns::Any(value), key);
  };
  // The stand-ins test their name's flag alone on later calls: some come once per cell of a
  // relist, from several threads.
  using pm::standin::fill;
  fill(s.noteScrollOffset, "app", "pm::browser::noteScrollOffset");
  fill(s.takePendingScrollOffset, "app", "pm::browser::takePendingScrollOffset");
  fill(s.isShadowedPath, "app", "pm::browser::isShadowedPath");
  s.fileExists = [](const std::string& path) { return pm::path::exists(path); };
  fill(s.beep, "app", "pm::browser::beep");
  fill(s.noteInteraction, "app", "pm::cache::ThumbnailScheduler::noteInteraction");
  fill(s.noteVisible, "app", "pm::cache::ThumbnailScheduler::noteVisible");
  fill(s.noteVisibleWindow, "app", "pm::cache::TexturePreloader::noteVisibleWindow");
  s.showNote = [](const std::string& text, bool warning) {
    // The flag becomes the notice's level: 1 for a warning, 0 for information.
    pm::browser::showNotice(text, {}, warning ? 1 : 0, {});
    pm::log::write("app", "note: " + text);
  };
  fill(s.aliasOriginReader, "app", "pm::browser::fileops::aliasOrigin");
  fill(s.mediaDuration, "app", "pm::decode::mediaInfoFor");
  fill(s.revealInFileManager, "app", "pm::app::revealInExplorer");
  s.copyText = [](const std::string& text) { pmg::copyText(text); };
  // No value means that there is no indexer, which differs from a progress whose total is 0.
  s.searchIndexProgress = []() -> std::optional<SearchIndexProgress> { return std::nullopt; };
  s.findSimilar = [](const std::string& path) { pm::browser::findSimilar(path); };
  return s;
}

CoordinatorServices& table() {
  // A function-local static is built at the first call, so code that runs during static
  // initialisation also finds a filled table.
  static CoordinatorServices services = defaults();
  return services;
}

// Reads the table when asked, so slots installed by then are judged by their new content. A slot
// left out of this call would not be reported.
void listEmptyCoordinatorSlots(pm::standin::Names& out) {
  const CoordinatorServices& t = table();
  pm::standin::addStandingIn(out, t.doubleForKey, t.setDouble, t.noteScrollOffset, t.takePendingScrollOffset,
                             t.isShadowedPath, t.fileExists, t.beep, t.noteInteraction, t.noteVisible,
                             t.noteVisibleWindow, t.showNote, t.aliasOriginReader, t.mediaDuration,
                             t.revealInFileManager, t.copyText, t.searchIndexProgress, t.findSimilar);
}

// The call to registerTable is what matters here. The bool only gives it a place to run during
// static initialisation.
[[maybe_unused]] const bool coordinatorServicesCensus =
    pm::standin::registerTable("coordinator services", listEmptyCoordinatorSlots);

} // namespace coordinator_services_detail

CoordinatorServices& coordinatorServices() {
  return coordinator_services_detail::table();
}

void installCoordinatorServices(CoordinatorServices s) {
  CoordinatorServices& t = coordinator_services_detail::table();
  // Assigning the whole struct would put empty functions over the defaults. With only beep set in
  // s, the other slots stay as they are.
  pm::takeSlotIfSet(t.doubleForKey, s.doubleForKey);
  pm::takeSlotIfSet(t.setDouble, s.setDouble);
  pm::takeSlotIfSet(t.noteScrollOffset, s.noteScrollOffset);
  pm::takeSlotIfSet(t.takePendingScrollOffset, s.takePendingScrollOffset);
  pm::takeSlotIfSet(t.isShadowedPath, s.isShadowedPath);
  pm::takeSlotIfSet(t.fileExists, s.fileExists);
  pm::takeSlotIfSet(t.beep, s.beep);
  pm::takeSlotIfSet(t.noteInteraction, s.noteInteraction);
  pm::takeSlotIfSet(t.noteVisible, s.noteVisible);
  pm::takeSlotIfSet(t.noteVisibleWindow, s.noteVisibleWindow);
  pm::takeSlotIfSet(t.showNote, s.showNote);
  pm::takeSlotIfSet(t.aliasOriginReader, s.aliasOriginReader);
  pm::takeSlotIfSet(t.mediaDuration, s.mediaDuration);
  pm::takeSlotIfSet(t.revealInFileManager, s.revealInFileManager);
  pm::takeSlotIfSet(t.copyText, s.copyText);
  pm::takeSlotIfSet(t.searchIndexProgress, s.searchIndexProgress);
  pm::takeSlotIfSet(t.findSimilar, s.findSimilar);
}

void resetCoordinatorServices() {
  // Assigns into the same object, so references obtained earlier from coordinatorServices() stay
  // valid and see the defaults.
  coordinator_services_detail::table() = coordinator_services_detail::defaults();
}

} // namespace pm::browser
