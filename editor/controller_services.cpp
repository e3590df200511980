// SPDX-License-Identifier: GPL-3.0-or-later
// The editor controller's table of neighbours: its defaults and their census.
#include "editor/controller_services.h"

#include "editor/develop_sidecar.h"
#include "editor/history_versions.h"
#include "foundation/slot_fill.h"

#include "browser/controllers/browser_services.h"
#include "browser/controllers/panel_services.h"
#include "browser/inspector/exif_metadata.h"
#include "model/folder_manager.h"
#include "win/shell/services.h"
#include "win/shell/shell.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_manager.h"

#include <filesystem>
#include <utility>

namespace pm::editor::detail {

namespace {

// Builds the editor controller's table of function slots and lets tests swap parts of it. The one
// table is made from these defaults on first use; controllerServices hands out a reference to it,
// installControllerServices overlays the slots it is given and resetControllerServices assigns
// fresh defaults. The defaults capture nothing and look up the browser model or shell when called,
// so the table can be built before those exist. A new slot needs a default here and a line in
// installControllerServices, or a replacement for it is ignored.
ControllerServices makeDefaults() {
  ControllerServices s;
  s.readSidecarText = [](const std::string& photo) { return pm::editor::readDevelopText(photo); };
  s.developFromSidecar = [](const std::optional<std::string>& text, const std::string& photo) {
    return pm::editor::developFromSidecar(text, photo);
  };
  s.updateDevelopInSidecar = [](const std::string& photo, const pm::editor::DevelopChange& change,
                                std::optional<pm::editor::SidecarFileState>* written) {
    return pm::editor::updateDevelopInSidecar(photo, change, written);
  };
  s.sidecarFile = [](const std::string& photo) { return pm::editor::sidecarFileState(photo); };
  s.restoreSidecarFile = [](const std::string& photo, const pm::editor::SidecarFileState& was,
                            const pm::editor::SidecarFileState& expected) {
    return pm::editor::restoreSidecarFile(photo, was, expected);
  };
  s.recordHistoryVersion = [](const std::string& photo, const ns::Dict& develop) {
    pm::editor::recordHistoryVersion(photo, develop);
  };
  s.developChanged = [](const std::string& photo) { pm::editor::developChanged(photo); };
  s.mergeTransferable = [](const ns::Dict& photo, const ns::Dict& clipboard) {
    return pm::editor::mergeTransferable(photo, clipboard);
  };
  s.isReadOnlyPath = [](const std::string& photo) { return pm::xmp::isInReadOnlySharedFolder(photo); };
  s.photoOnDisk = [](const std::string& photo) {
    // The error_code overload keeps a failed file system query from throwing; such a failure reads
    // as "not on disk".
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(photo), error);
  };

  s.browserRunning = [] { return pm::browser::isRunning(); };
  s.isShadowedPath = [](const std::string& path) { return pm::browser::isShadowedPath(path); };
  s.browserItems = [] {
    std::vector<BrowserEntry> entries;
    // The folderModel slot may itself be empty, and when set it may still return null. Both end as
    // an empty list here, and as no selection in selectImage below.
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
    // Without a shell there are no menus to bring up to date, so the call does nothing.
    if (pm::app::Shell* shell = pm::app::shell()) shell->syncMenus();
  };
  s.runOnUiThread = [](std::function<void()> work) { pm::runOnUiThread(std::move(work)); };
  // The inspector's summary of the photo's image properties (read on the controller's facts queue).
  s.photoFactRows = [](const std::string& photo) {
    // Unlike the table itself, this slot's work leaves the UI thread: Controller::fillMetadata
    // copies the function and runs the copy on the facts queue. A replacement must therefore be
    // callable there too.
    std::vector<PMEditorMetadataFact> facts;
    for (pm::browser::inspector::MetadataRow& row : pm::browser::inspector::metadataSummaryRows(photo))
      facts.push_back({std::move(row.key), std::move(row.value)});
    return facts;
  };

  return s;
}

ControllerServices& table() {
  // A function-local static is built at the first call, whichever function makes it, so no other
  // file's static initialisation order matters.
  static ControllerServices services = makeDefaults();
  return services;
}

} // namespace

// The reference stays valid for the life of the process, but install and reset change the slots
// behind it. Code that calls a slot on another thread copies that slot first, as fillMetadata
// does.
ControllerServices& controllerServices() {
  return table();
}

// Given a table with only showNotice set, this replaces that one slot and leaves the others as
// they were, so successive installs add up until a reset.
void installControllerServices(ControllerServices given) {
  ControllerServices& s = table();
  pm::takeSlotIfSet(s.readSidecarText, given.readSidecarText);
  pm::takeSlotIfSet(s.developFromSidecar, given.developFromSidecar);
  pm::takeSlotIfSet(s.updateDevelopInSidecar, given.updateDevelopInSidecar);
  pm::takeSlotIfSet(s.sidecarFile, given.sidecarFile);
  pm::takeSlotIfSet(s.restoreSidecarFile, given.restoreSidecarFile);
  pm::takeSlotIfSet(s.recordHistoryVersion, given.recordHistoryVersion);
  pm::takeSlotIfSet(s.developChanged, given.developChanged);
  pm::takeSlotIfSet(s.mergeTransferable, given.mergeTransferable);
  pm::takeSlotIfSet(s.isReadOnlyPath, given.isReadOnlyPath);
  pm::takeSlotIfSet(s.photoOnDisk, given.photoOnDisk);
  pm::takeSlotIfSet(s.browserRunning, given.browserRunning);
  pm::takeSlotIfSet(s.isShadowedPath, given.isShadowedPath);
  pm::takeSlotIfSet(s.browserItems, given.browserItems);
  pm::takeSlotIfSet(s.selectImage, given.selectImage);
  pm::takeSlotIfSet(s.showNotice, given.showNotice);
  pm::takeSlotIfSet(s.refreshMenus, given.refreshMenus);
  pm::takeSlotIfSet(s.runOnUiThread, given.runOnUiThread);
  pm::takeSlotIfSet(s.photoFactRows, given.photoFactRows);
}

void resetControllerServices() {
  // Assigns into the existing object, so references handed out earlier see the defaults again. A
  // slot copied before this keeps its old function.
  table() = makeDefaults();
}

} // namespace pm::editor::detail
