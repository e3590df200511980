// SPDX-License-Identifier: GPL-3.0-or-later
// The browser services' stand-in and the forwarding to the installed object.
#include "browser/controllers/browser_services.h"

#include "foundation/stand_ins.h"

#include <atomic>

namespace pm::browser {

namespace browser_services_detail {

// Forwards the controllers' free functions to one services object, which browserServices() looks
// up anew on each call, so an installation takes effect from the next call on. While none is
// installed, the base object answers: it announces the call's name, drops the arguments and
// returns an empty result. The atomic pointer is the state shared by the installer, the lookup and
// the census that lists the stood-in names.
void standInLine(const char* name) {
  pm::standin::announce("app", name);
}

// A function-local static is built on first use, so static initialisers such as the census below
// can reach it in any order.
std::atomic<BrowserServicesBase*>& installedServices() {
  static std::atomic<BrowserServicesBase*> installed{nullptr};
  return installed;
}

// The constant exists for its initialiser, which registers the table during static initialisation;
// nothing reads its value.
[[maybe_unused]] const bool browserServicesCensus =
    pm::standin::registerTable("controllers' browser services", [](pm::standin::Names& out) {
      pm::standin::addWhenEmpty(out, !installedServices().load(),
                                {"pm::browser::addObserver", "pm::browser::addPathObserver",
                                 "pm::browser::noteScrollOffset", "pm::browser::takeRestoredScrollOffset",
                                 "pm::browser::recordCreation", "pm::browser::setEditedProbe",
                                 "pm::browser::inspector::spacemap::scheduleRescan", "pm::browser::undo",
                                 "pm::browser::redo", "pm::browser::noteCreatedFiles",
                                 "pm::browser::noteTrashed", "pm::browser::noteFolderEdited"});
    });

} // namespace browser_services_detail

void BrowserServicesBase::addObserver(ChangeObserver) {
  browser_services_detail::standInLine("pm::browser::addObserver");
}
uint64_t BrowserServicesBase::addPathObserver(ChangePathObserver) {
  browser_services_detail::standInLine("pm::browser::addPathObserver");
  // The observer is discarded, so the 0 identifies no registration.
  return 0;
}
void BrowserServicesBase::noteScrollOffset(double) {
  browser_services_detail::standInLine("pm::browser::noteScrollOffset");
}
std::optional<double> BrowserServicesBase::takeRestoredScrollOffset() {
  browser_services_detail::standInLine("pm::browser::takeRestoredScrollOffset");
  // Empty means that no offset is held, which differs from a held offset of 0 (the top of the
  // grid).
  return std::nullopt;
}
// Answers silently, unlike its neighbours: without installed services no path counts as shadowed.
bool BrowserServicesBase::isShadowedPath(const std::string&) {
  return false;
}
void BrowserServicesBase::recordCreation(const std::vector<std::string>&, const std::string&) {
  browser_services_detail::standInLine("pm::browser::recordCreation");
}
void BrowserServicesBase::setEditedProbe(std::function<bool(const pm::model::ImageFile&)>) {
  browser_services_detail::standInLine("pm::browser::setEditedProbe");
}
void BrowserServicesBase::scheduleSpaceMapRescan(const std::string&) {
  // Announces the free function's name, which differs from this method's, so that the log matches
  // the census entry.
  browser_services_detail::standInLine("pm::browser::inspector::spacemap::scheduleRescan");
}

bool BrowserServicesBase::undo() {
  browser_services_detail::standInLine("pm::browser::undo");
  return false;
}
bool BrowserServicesBase::redo() {
  browser_services_detail::standInLine("pm::browser::redo");
  return false;
}
void BrowserServicesBase::noteCreatedFiles(const std::vector<std::string>&, const std::string&) {
  browser_services_detail::standInLine("pm::browser::noteCreatedFiles");
}
void BrowserServicesBase::noteTrashed(const std::string&) {
  browser_services_detail::standInLine("pm::browser::noteTrashed");
}
void BrowserServicesBase::noteFolderEdited(const std::string&) {
  browser_services_detail::standInLine("pm::browser::noteFolderEdited");
}

BrowserServicesBase& browserServices() {
  static BrowserServicesBase* standIn = new BrowserServicesBase; // lives for the process
  // Loaded once into a local, so the test and the dereference see the same pointer even if another
  // one is stored in between.
  BrowserServicesBase* installed = browser_services_detail::installedServices().load();
  return installed ? *installed : *standIn;
}

void installBrowserServices(BrowserServicesBase* services) {
  browser_services_detail::installedServices().store(services);
}

void addObserver(ChangeObserver observer) {
  browserServices().addObserver(std::move(observer));
}
uint64_t addPathObserver(ChangePathObserver observer) {
  return browserServices().addPathObserver(std::move(observer));
}
void noteScrollOffset(double offset) {
  browserServices().noteScrollOffset(offset);
}
std::optional<double> takeRestoredScrollOffset() {
  return browserServices().takeRestoredScrollOffset();
}
bool isShadowedPath(const std::string& path) {
  return browserServices().isShadowedPath(path);
}
void recordCreation(const std::vector<std::string>& paths, const std::string& title) {
  browserServices().recordCreation(paths, title);
}
void setEditedProbe(std::function<bool(const pm::model::ImageFile&)> probe) {
  browserServices().setEditedProbe(std::move(probe));
}

bool undo() {
  return browserServices().undo();
}
bool redo() {
  return browserServices().redo();
}
void noteCreatedFiles(const std::vector<std::string>& paths, const std::string& title) {
  browserServices().noteCreatedFiles(paths, title);
}
void noteTrashed(const std::string& path) {
  browserServices().noteTrashed(path);
}
void noteFolderEdited(const std::string& folder) {
  browserServices().noteFolderEdited(folder);
}

} // namespace pm::browser

namespace pm::browser::inspector::spacemap {
void scheduleRescan(const std::string& folder) {
  // The one forwarder whose method has another name, because the free function lives in the space
  // map's namespace.
  pm::browser::browserServices().scheduleSpaceMapRescan(folder);
}
} // namespace pm::browser::inspector::spacemap
