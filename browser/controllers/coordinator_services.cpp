// SPDX-License-Identifier: GPL-3.0-or-later
// The grid coordinator's and centre column's neighbours: defaults, replaceable slot by slot.
#include "browser/controllers/coordinator_services.h"

#include "browser/controllers/window_controller.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "nui/pmg_runtime.h"
#include "win/shell/services.h"

#include <utility>

namespace pm::browser {

namespace coordinator_services_detail {

// Logs "stand-in: <name>" for a slot called without its owner. Each stand-in keeps the result
// in a static of its own, so the line is written on its first call only, and later calls (some
// come once per cell of a relist, from several threads) only test that static.
bool standInLogged(const char* name) {
  pm::log::write("app", std::string("stand-in: ") + name);
  return true;
}

CoordinatorServices defaults() {
  CoordinatorServices s;
  s.doubleForKey = [](const std::string& key, double fallback) {
    return pm::prefs::doubleForKey(key, fallback);
  };
  s.setDouble = [](const std::string& key, double value) {
    ns::defaults::setObjectForKey(ns::Any(value), key);
  };
  s.noteScrollOffset = [](double) {
    [[maybe_unused]] static const bool logged = standInLogged("pm::browser::noteScrollOffset");
  };
  s.takePendingScrollOffset = []() -> std::optional<double> {
    [[maybe_unused]] static const bool logged = standInLogged("pm::browser::takePendingScrollOffset");
    return std::nullopt;
  };
  s.isShadowedPath = [](const std::string&) {
    [[maybe_unused]] static const bool logged = standInLogged("pm::browser::isShadowedPath");
    return false;
  };
  s.fileExists = [](const std::string& path) { return pm::path::exists(path); };
  s.beep = [] { [[maybe_unused]] static const bool logged = standInLogged("pm::browser::beep"); };
  s.noteInteraction = [] {
    [[maybe_unused]] static const bool logged =
        standInLogged("pm::cache::ThumbnailScheduler::noteInteraction");
  };
  s.noteVisible = [](const std::string&) {
    [[maybe_unused]] static const bool logged = standInLogged("pm::cache::ThumbnailScheduler::noteVisible");
  };
  s.noteVisibleWindow = [](int64_t, int64_t) {
    [[maybe_unused]] static const bool logged =
        standInLogged("pm::cache::TexturePreloader::noteVisibleWindow");
  };
  s.showNote = [](const std::string& text, bool warning) {
    pm::browser::showNotice(text, {}, warning ? 1 : 0, {});
    pm::log::write("app", "note: " + text);
  };
  s.aliasOriginReader = [](const std::string&) -> std::optional<std::string> {
    [[maybe_unused]] static const bool logged = standInLogged("pm::browser::fileops::aliasOrigin");
    return std::nullopt;
  };
  s.mediaDuration = [](const std::string&) -> std::optional<double> { return std::nullopt; };
  s.revealInFileManager = [](const std::string&) {
    [[maybe_unused]] static const bool logged = standInLogged("pm::app::revealInExplorer");
  };
  s.copyText = [](const std::string& text) { pmg::copyText(text); };
  s.searchIndexProgress = []() -> std::optional<SearchIndexProgress> { return std::nullopt; };
  s.findSimilar = [](const std::string& path) { pm::browser::findSimilar(path); };
  return s;
}

CoordinatorServices& table() {
  static CoordinatorServices services = defaults();
  return services;
}

template <class F> void takeIfSet(F& slot, F& from) {
  if (from) slot = std::move(from);
}

} // namespace coordinator_services_detail

CoordinatorServices& coordinatorServices() {
  return coordinator_services_detail::table();
}

void installCoordinatorServices(CoordinatorServices s) {
  using coordinator_services_detail::takeIfSet;
  CoordinatorServices& t = coordinator_services_detail::table();
  takeIfSet(t.doubleForKey, s.doubleForKey);
  takeIfSet(t.setDouble, s.setDouble);
  takeIfSet(t.noteScrollOffset, s.noteScrollOffset);
  takeIfSet(t.takePendingScrollOffset, s.takePendingScrollOffset);
  takeIfSet(t.isShadowedPath, s.isShadowedPath);
  takeIfSet(t.fileExists, s.fileExists);
  takeIfSet(t.beep, s.beep);
  takeIfSet(t.noteInteraction, s.noteInteraction);
  takeIfSet(t.noteVisible, s.noteVisible);
  takeIfSet(t.noteVisibleWindow, s.noteVisibleWindow);
  takeIfSet(t.showNote, s.showNote);
  takeIfSet(t.aliasOriginReader, s.aliasOriginReader);
  takeIfSet(t.mediaDuration, s.mediaDuration);
  takeIfSet(t.revealInFileManager, s.revealInFileManager);
  takeIfSet(t.copyText, s.copyText);
  takeIfSet(t.searchIndexProgress, s.searchIndexProgress);
  takeIfSet(t.findSimilar, s.findSimilar);
}

void resetCoordinatorServices() {
  coordinator_services_detail::table() = coordinator_services_detail::defaults();
}

} // namespace pm::browser
