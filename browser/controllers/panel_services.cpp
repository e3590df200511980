// SPDX-License-Identifier: GPL-3.0-or-later
// The panel controllers' neighbours: the shell's functions by default, replaceable slot by slot.
#include "browser/controllers/panel_services.h"

#include "browser/controllers/browser_services.h"

#include "foundation/compat/ns_defaults.h"
#include "foundation/log.h"
#include "model/folder_manager.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace pm::browser {

namespace panel_services_detail {

// Builds a table whose slots look up the model and the settings only when called, so making it
// touches neither. One copy lives for the process, and panelServices hands out a reference to it.
// Installing and resetting both write into that copy, so a kept reference sees the change, while a
// function copied out of a slot earlier keeps its old target.
PanelServices defaults() {
  PanelServices s;
  s.isRunning = [] { return pm::browser::isRunning(); };
  s.folderModel = []() -> pm::model::FolderManager* {
    // Gives null both when there is no manager and when it is of another type, so callers must
    // test the result.
    return dynamic_cast<pm::model::FolderManager*>(pm::browser::browserModel().folderManager);
  };
  s.addPathObserver = [](PathObserver observer) { pm::browser::addPathObserver(std::move(observer)); };
  s.runOnUiThread = [](std::function<void()> work) { pm::runOnUiThread(std::move(work)); };
  s.runOnUiThreadAfter = [](double seconds, std::function<void()> work) {
    pm::runOnUiThreadAfter(seconds, std::move(work));
  };
  s.onLanguageChanged = [](std::function<void()> callback) {
    pm::l10n::onLanguageChanged(std::move(callback));
  };
  s.boolForKey = [](const std::string& key, bool fallback) { return pm::prefs::boolForKey(key, fallback); };
  // The store takes the value first and the key second, the reverse of the slot.
  s.setBool = [](const std::string& key, bool value) { ns::defaults::setBoolForKey(value, key); };
  s.integerForKey = [](const std::string& key, int64_t fallback) -> int64_t {
    const ns::Any value = ns::defaults::objectForKey(key);
    using K = ns::Any::Kind;
    if (value.kind == K::Int || value.kind == K::Bool) return value.integer;
    // A larger value, such as 9223372036854775808, does not fit and ends at the fallback.
    if (value.kind == K::UInt && value.unsignedInteger <= uint64_t(INT64_MAX))
      return int64_t(value.unsignedInteger);
    // Converting a double outside the target's range is undefined, so the limits stay just inside
    // that of int64_t, and NaN and infinity are refused. The fraction is cut off: 2.9 reads as 2,
    // -2.9 as -2.
    if (value.kind == K::Double && std::isfinite(value.real) && value.real >= -9e18 && value.real <= 9e18)
      return static_cast<int64_t>(value.real);
    return fallback;
  };
  s.setInteger = [](const std::string& key, int64_t value) {
    ns::defaults::setObjectForKey(ns::Any(value), key);
  };
  return s;
}

PanelServices& table() {
  static PanelServices services = defaults();
  return services;
}

} // namespace panel_services_detail

PanelServices& panelServices() {
  return panel_services_detail::table();
}

void installPanelServices(PanelServices services) {
  PanelServices& t = panel_services_detail::table();
  // Storing an empty function would make the next call of the slot throw. Each slot has its own
  // line here, so a slot added to the struct needs one too, or installing it has no effect.
  if (services.isRunning) t.isRunning = std::move(services.isRunning);
  if (services.folderModel) t.folderModel = std::move(services.folderModel);
  if (services.addPathObserver) t.addPathObserver = std::move(services.addPathObserver);
  if (services.runOnUiThread) t.runOnUiThread = std::move(services.runOnUiThread);
  if (services.runOnUiThreadAfter) t.runOnUiThreadAfter = std::move(services.runOnUiThreadAfter);
  if (services.onLanguageChanged) t.onLanguageChanged = std::move(services.onLanguageChanged);
  if (services.boolForKey) t.boolForKey = std::move(services.boolForKey);
  if (services.setBool) t.setBool = std::move(services.setBool);
  if (services.integerForKey) t.integerForKey = std::move(services.integerForKey);
  if (services.setInteger) t.setInteger = std::move(services.setInteger);
}

void resetPanelServices() {
  // Only the slots go back; observers already registered through them are not withdrawn.
  panel_services_detail::table() = panel_services_detail::defaults();
}

} // namespace pm::browser
