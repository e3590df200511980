// SPDX-License-Identifier: GPL-3.0-or-later
// The editor controller's table of neighbours: its defaults and their census.
#include "editor/controller_services.h"

#include "browser/controllers/browser_services.h"
#include "browser/controllers/panel_services.h"
#include "foundation/stand_ins.h"
#include "model/folder_manager.h"
#include "win/shell/services.h"
#include "win/shell/shell.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_manager.h"

#include <filesystem>
#include <utility>

namespace pm::editor::detail {

namespace {

constexpr std::string_view kCategory = "app";

// A stand-in's answer for a sidecar write: a failure, never a made-up success.
std::string sidecarWriteNotBuilt(const std::string&, const ns::Dict&) {
  return "writing develop settings into sidecars is not built yet";
}
// A stand-in's merge keeps the photo's develop as it is: nothing is taken from the clipboard.
ns::Dict keepPhotoDevelop(const ns::Dict& photo, const ns::Dict&) {
  return photo;
}

ControllerServices makeDefaults() {
  using pm::standin::fill;
  ControllerServices s;
  fill(s.readSidecarText, kCategory, "pm::editor::readSidecarText");
  fill(s.developFromSidecar, kCategory, "pm::editor::developFromSidecar");
  fill(s.writeDevelopToSidecar, kCategory, "pm::editor::writeDevelopToSidecar", sidecarWriteNotBuilt);
  fill(s.recordHistoryVersion, kCategory, "pm::editor::recordHistoryVersion");
  fill(s.developChanged, kCategory, "pm::editor::developChanged");
  fill(s.mergeTransferable, kCategory, "pm::editor::mergeTransferable", keepPhotoDevelop);
  s.isReadOnlyPath = [](const std::string& photo) { return pm::xmp::isInReadOnlySharedFolder(photo); };
  s.photoOnDisk = [](const std::string& photo) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(photo), error);
  };

  s.browserRunning = [] { return pm::browser::isRunning(); };
  s.isShadowedPath = [](const std::string& path) { return pm::browser::isShadowedPath(path); };
  s.browserItems = [] {
    std::vector<BrowserEntry> entries;
    pm::model::FolderManager* model =
        pm::browser::panelServices().folderModel ? pm::browser::panelServices().folderModel() : nullptr;
    if (!model) return entries;
    entries.reserve(model->items().size());
    for (const pm::model::BrowserItem& item : model->items())
      entries.push_back(BrowserEntry{item.path(), item.isFolder()});
    return entries;
  };
  s.selectImage = [](const std::string& photo) {
    pm::model::FolderManager* model =
        pm::browser::panelServices().folderModel ? pm::browser::panelServices().folderModel() : nullptr;
    if (model) model->selection().selectImage(photo);
  };
  s.showNotice = [](const std::string& text, const std::string& detail, int kind) {
    pm::browser::showNotice(text, detail, kind, {});
  };
  s.refreshMenus = [] {
    if (pm::app::Shell* shell = pm::app::shell()) shell->syncMenus();
  };
  s.runOnUiThread = [](std::function<void()> work) { pm::runOnUiThread(std::move(work)); };

  return s;
}

ControllerServices& table() {
  static ControllerServices services = makeDefaults();
  return services;
}

template <class F> void replaceWhenSet(F& slot, F& given) {
  if (given) slot = std::move(given);
}

[[maybe_unused]] const bool registered =
    pm::standin::registerTable("editor controller", [](pm::standin::Names& out) {
      const ControllerServices& s = table();
      pm::standin::addStandingIn(out, s.readSidecarText, s.developFromSidecar, s.writeDevelopToSidecar,
                                 s.recordHistoryVersion, s.developChanged, s.mergeTransferable);
    });

} // namespace

ControllerServices& controllerServices() {
  return table();
}

void installControllerServices(ControllerServices given) {
  ControllerServices& s = table();
  replaceWhenSet(s.readSidecarText, given.readSidecarText);
  replaceWhenSet(s.developFromSidecar, given.developFromSidecar);
  replaceWhenSet(s.writeDevelopToSidecar, given.writeDevelopToSidecar);
  replaceWhenSet(s.recordHistoryVersion, given.recordHistoryVersion);
  replaceWhenSet(s.developChanged, given.developChanged);
  replaceWhenSet(s.mergeTransferable, given.mergeTransferable);
  replaceWhenSet(s.isReadOnlyPath, given.isReadOnlyPath);
  replaceWhenSet(s.photoOnDisk, given.photoOnDisk);
  replaceWhenSet(s.browserRunning, given.browserRunning);
  replaceWhenSet(s.isShadowedPath, given.isShadowedPath);
  replaceWhenSet(s.browserItems, given.browserItems);
  replaceWhenSet(s.selectImage, given.selectImage);
  replaceWhenSet(s.showNotice, given.showNotice);
  replaceWhenSet(s.refreshMenus, given.refreshMenus);
  replaceWhenSet(s.runOnUiThread, given.runOnUiThread);
}

void resetControllerServices() {
  table() = makeDefaults();
}

} // namespace pm::editor::detail
