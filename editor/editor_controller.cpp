// SPDX-License-Identifier: GPL-3.0-or-later
// The editor controller's construction, opening, sidecar writing, finishing and closing.
#include "editor/editor_controller.h"

#include "editor/auto_white_balance.h"
#include "editor/controller_masks.h"
#include "editor/controller_masks_queue.h"
#include "editor/controller_services.h"
#include "editor/develop_function.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_window_stage.h"
#include "editor/photo_facts.h"
#include "editor/preset_previews.h"
#include "editor/settings_clipboard.h"
#include "editor/stage_hooks.h"
#include "foundation/build_info.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "win/shell/l10n.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace pm::editor {

namespace {

std::atomic<detail::Controller*> sharedController{nullptr};

std::string fileNameOf(const std::string& path) {
  return pm::path::lastComponent(path);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size(); // the search goes on behind the inserted text
  }
}

} // namespace

std::string editorText(const std::string& english) {
  std::string text = pm::l10n::tr(english);
  replaceAll(text, "⌘", "Ctrl");
  replaceAll(text, "⌥", "Alt");
  replaceAll(text, "⇧", "Shift");
  replaceAll(text, "Option-click", "Alt-click");
  return text;
}

void open(const std::string& path) {
  std::string message;
  if (canOpen(path, &message)) {
    detail::Controller::shared().openPhoto(path);
    return;
  }
  detail::controllerServices().showNotice(message, std::string(), 1);
}

void shutdown() {
  if (detail::Controller* controller = detail::Controller::existing(); controller && controller->open)
    controller->close(false);
  // Queued computations are dropped; the running one is awaited (its completion is not delivered
  // once the UI thread has stopped).
  detail::aiMasksQueue().stop();
  detail::stopMasksQueue();
  stopAutoWhiteBalanceQueue();
  stopFactsQueue();
  stopPresetPreviewQueue();
}

namespace detail {

Controller::Controller(const StageFactory& makeStage) {
  hostName = std::string("Plovermark ") + pm::shortVersion();
  titleHook = [](const std::string& english) { return editorText(english); };
  // Save and Cancel arrive while the stage handles an event: the close runs after it.
  std::weak_ptr<Controller*> token = alive_;
  onSave = [token](const ns::Dict&, const std::string&) {
    controllerServices().runOnUiThread([token] {
      if (const auto alive = token.lock(); alive && *alive) (*alive)->close(false);
    });
  };
  onCancel = [token] {
    controllerServices().runOnUiThread([token] {
      if (const auto alive = token.lock(); alive && *alive) (*alive)->close(true);
    });
  };
  ownedStage = makeStage ? makeStage(this) : nullptr;
  if (!ownedStage) ownedStage = std::make_unique<PMEditorWindowStage>(this);
  setStage(ownedStage.get());
  // Every render of the editor understands the layer chain and OpenFX step, and folds HDR for an
  // SDR display.
  renderFunction = pm::editor::developImageForDisplay;
  // The mask, dust and spot pictures are SDR whatever the display shows.
  pictureDevelop = pm::editor::developSdrImage;
  overlay.showTools = true;
  overlay.currentTool = [this] { return stage ? stage->viewerTool() : std::string("zoom"); };
  overlay.chooseTool = [this](const std::string& tool) {
    if (stage) stage->setViewerTool(tool);
  };
  overlay.translate = [](const std::string& english) { return pm::l10n::tr(english); };
  ownedStage->hostOverlay = &overlay;
  installPalettes();
  takeNegativePaletteRequest = [] { return pm::editor::takeNegativePaletteRequest(); };
}

void Controller::installPalettes() {
  installPaletteFunctions(
      palettes, *this, [this] { return canEdit(); }, [this] { return canEditQuietly(); });
  palettes.negative = [this] { return negativeSnapshot(); };
  palettes.setNegativeEnabled = [this](bool on) { negativeSetEnabled(on); };
  palettes.setNegativePositive = [this](bool positive) { negativeSetPositive(positive); };
  palettes.setNegativeBrightness = [this](double value, bool final) { negativeBrightness(value, final); };
  ofxOverlay.redraw = [this] { redrawEditorStage(stage); };
  ofxOverlay.overlayHost = [this]() -> NUIOverlayHost* {
    NUIStageView* view = stage ? stage->stageView() : nullptr;
    return view ? view->overlayHost() : nullptr;
  };
  ofxOverlay.runMenu = [this](const std::vector<PMMenuItem>& items, NUIPoint point) {
    return runMenu_at(items, point);
  };
  ofxOverlay.focusStage = [] { stageHooks().focusStageWindow(); };
  ofxOverlay.translate = [](const std::string& english) { return pm::l10n::tr(english); };
  ofxOverlay.next = &palettes;
  overlay.next = &ofxOverlay;
}

Controller::~Controller() {
  *alive_ = nullptr;
  setStage(nullptr);
}

Controller& Controller::shared() {
  static Controller* const made = [] {
    auto* controller = new Controller();
    sharedController.store(controller);
    return controller;
  }();
  return *made;
}

Controller* Controller::existing() {
  return sharedController.load();
}

void Controller::showMessage(const std::string& text) {
  if (stage) stage->showMessage(text);
}

void Controller::openPhoto(const std::string& newPath) {
  if (open && !path.empty() && pm::path::key(path) == pm::path::key(newPath)) return;
  if (open && !path.empty()) {
    palettes.flushAll();
    finishPhoto();
  }
  StageHooks& hooks = stageHooks();
  hdrOutput = hooks.hdrOutputState() != 0;
  loadPhoto(newPath);
  if (open) return;
  open = true;
  ownedStage->setStageView(hooks.stageView());
  hooks.setActiveStage(ownedStage.get());
  hooks.focusStageWindow();
  if (takeNegativePaletteRequest && takeNegativePaletteRequest()) palettes.show(2);
}

void Controller::loadPhoto(const std::string& newPath) {
  ControllerServices& s = controllerServices();
  readOnlyMessage = s.isReadOnlyPath(newPath)
                        ? pm::l10n::tr(std::string("This photo is read-only: its develop cannot be changed."))
                        : std::string();
  photoMissing = false;
  selectedLayerId.clear();
  autoWhiteBalance.clear();
  overlay.dismissPanel();
  clearPresetState();
  foundSidecar.reset();
  sidecarOnlyOurs = true;
  const std::optional<std::string> text = s.readSidecarText(newPath);
  const ns::Dict fromSidecar = s.developFromSidecar(text, newPath);
  openedDevelop = fromSidecar;
  writtenDevelop = fromSidecar;
  sidecarDevelop = fromSidecar;
  writtenSinceOpen = false;
  openPath_develop_title(newPath, fromSidecar, text);
  // The host may have rewritten old keys: what it holds now is what was opened.
  openedDevelop = develop;
  writtenDevelop = develop;
  negativeReset();
  if (!readOnlyMessage.empty()) showMessage(readOnlyMessage);
  pm::log::write("app", "EDITOR: " + fileNameOf(newPath) + (text ? " (sidecar)" : " (no sidecar)"));
}

void Controller::writeSidecarIfChanged() {
  if (path.empty() || !readOnlyMessage.empty() || writesHeld) return;
  if (pm::editor::developsEqual(develop, writtenDevelop)) return;
  checkPhotoOnDisk();
  if (photoMissing) return;
  ControllerServices& s = controllerServices();
  // Only this editor's edits since its last write go onto the develop the sidecar holds now: an
  // edit another window or pmtool made meanwhile stays. The file as found is kept for Cancel, and
  // a change of it by another writer since this editor last saw it is one Cancel keeps: both
  // read under the sidecar's lock with the write, so no other write slips in between.
  std::optional<SidecarFileState> written;
  const std::string error = s.updateDevelopInSidecar(
      path,
      [&s, this, base = sidecarDevelop, edited = develop](const ns::Dict& current) {
        const SidecarFileState now = s.sidecarFile(path);
        if (!foundSidecar)
          foundSidecar = seenSidecar = now;
        else if (!(now == seenSidecar))
          sidecarOnlyOurs = false;
        return pm::editor::developWithEdits(current, base, edited);
      },
      &written);
  if (!error.empty()) {
    pm::log::write("app", "EDITOR: sidecar NOT written for " + fileNameOf(path) + ": " + error);
    showMessage(pm::l10n::format("Not saved: %s", error.c_str()));
    return;
  }
  seenSidecar = written ? *std::move(written) : s.sidecarFile(path);
  writtenDevelop = develop;
  sidecarDevelop = develop;
  writtenSinceOpen = true;
}

void Controller::finishPhoto() {
  if (path.empty()) return;
  // A measure still running for this photo is dropped when it returns.
  ++photoGeneration;
  negativeBusy = false;
  writeSidecarIfChanged();
  undoStack.removeAllActions();
  ControllerServices& s = controllerServices();
  if (writtenSinceOpen && !writesHeld && !pm::editor::developsEqual(develop, openedDevelop))
    s.recordHistoryVersion(path, develop);
  if (writtenSinceOpen) s.developChanged(path);
  writtenSinceOpen = false;
}

void Controller::close(bool revert) {
  if (!open) return;
  overlay.dismissPanel();
  pm::editor::ofxpalette::closePalette();
  palettes.closeAll();
  if (revert && writtenSinceOpen && restoreOpenedSidecar()) {
    develop = openedDevelop;
    writtenDevelop = develop;
  } else if (revert && !pm::editor::developsEqual(develop, openedDevelop)) {
    develop = openedDevelop;
    writeSidecarIfChanged();
  }
  finishPhoto();
  open = false;
  const std::string taken = std::move(path);
  path.clear();
  live.reset();
  // A render still running for the closed photo is dropped when it returns.
  ++generation;
  StageHooks& hooks = stageHooks();
  if (NUIStageDelegate* browserStage = hooks.mainStage()) hooks.setActiveStage(browserStage);
  hooks.focusStageWindow();
  ControllerServices& s = controllerServices();
  if (s.browserRunning() && !taken.empty()) s.selectImage(taken);
}

bool Controller::restoreOpenedSidecar() {
  if (!foundSidecar || !sidecarOnlyOurs || seenSidecar == *foundSidecar) return false;
  const std::string refusal = controllerServices().restoreSidecarFile(path, *foundSidecar, seenSidecar);
  if (!refusal.empty()) {
    pm::log::write("app", "EDITOR: Cancel: the sidecar of " + fileNameOf(path) +
                              " is not put back as it was (" + refusal + "): it takes the opened develop");
    return false;
  }
  pm::log::write("app", "EDITOR: Cancel: " + fileNameOf(path) +
                            (foundSidecar->exists ? ": its sidecar is put back as it was"
                                                  : ": the sidecar its edits made is removed"));
  return true;
}

void Controller::closeWritingNothing() {
  if (!open) return;
  writesHeld = true;
  close(false);
  writesHeld = false;
}

void Controller::checkPhotoOnDisk() {
  if (path.empty()) return;
  const bool missing = !controllerServices().photoOnDisk(path);
  if (missing == photoMissing) return;
  pm::log::write("app",
                 "EDITOR: " + fileNameOf(path) + (missing ? " is no longer on disk" : " is on disk again"));
  photoMissing = missing;
  if (missing) showMessage(pm::l10n::tr(std::string("The photo is no longer on disk")));
}

bool Controller::canEdit() {
  checkPhotoOnDisk();
  if (photoMissing) {
    showMessage(pm::l10n::tr(std::string("The photo is no longer on disk")));
    return false;
  }
  if (!readOnlyMessage.empty()) {
    showMessage(readOnlyMessage);
    return false;
  }
  return true;
}

bool Controller::canEditQuietly() const {
  return !path.empty() && !photoMissing && readOnlyMessage.empty();
}

bool Controller::canWrite(std::string* reason) {
  checkPhotoOnDisk();
  std::string why;
  if (photoMissing)
    why = "the photo is no longer on disk";
  else if (!readOnlyMessage.empty())
    why = readOnlyMessage;
  if (reason) *reason = why;
  return why.empty();
}

void Controller::writeWhole(const std::string& undoName, const ns::Dict& whole) {
  dropPresetPreviews();
  writeUndoName_change(undoName, [whole](ns::Dict& d) { d = whole; });
}

void Controller::dropPresetPreviews() {
  presetHoverDevelop.reset();
  presetAmountDevelop.reset();
}

void Controller::editorLiveEnd() {
  dropPresetPreviews();
  PMEditorFileHost::editorLiveEnd();
}

void Controller::writeUndoName_change(const std::string& undoName, const PMEditorChange& change) {
  dropPresetPreviews();
  PMEditorFileHost::writeUndoName_change(undoName, withNegativeGuard(change));
}

void Controller::undoIfPossible() {
  if (undoStack.canUndo()) undoStack.undo();
}

void Controller::redoIfPossible() {
  if (undoStack.canRedo()) undoStack.redo();
}

bool isOpen() {
  const Controller* controller = Controller::existing();
  return controller && controller->open;
}

std::string openPath() {
  return isOpen() ? Controller::existing()->path : std::string();
}

bool commandState(const std::string& id, pm::app::CommandState& state) {
  return isOpen() && Controller::existing()->commandState(id, state);
}

bool performCommand(const std::string& id) {
  return isOpen() && Controller::existing()->performCommand(id);
}

} // namespace detail
} // namespace pm::editor
