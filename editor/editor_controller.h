// SPDX-License-Identifier: GPL-3.0-or-later
// The editor controller: the one host of the RAW editor. It opens photos from the browser, the
// viewer, the menus and the assistant, keeps the photo's sidecar in step with every committed edit,
// switches between the browser's stage and its own, and finishes a photo on Save, Cancel, closing
// and exit. It also answers the application's menu commands while the editor is open, copies and
// pastes develop settings and steps through the browser's photos. UI thread only.
#pragma once

#include "editor/controller_negative.h"
#include "editor/develop_sidecar.h"
#include "editor/file_host.h"
#include "editor/host_overlay.h"
#include "editor/maskengine.h"
#include "editor/ofx_palette.h"
#include "editor/palettes.h"
#include "editor/preset_library.h"
#include "win/shell/command_state.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::editor {

// The host's text function: the translation with the Mac key names replaced, every occurrence,
// left to right: "⌘" Ctrl, "⌥" Alt, "⇧" Shift, "Option-click" Alt-click.
std::string editorText(const std::string& english);

// Opens the photo in the editor (the process-wide controller), or shows why not as a notice.
void open(const std::string& path);
// At program exit: closes an open photo, keeping its develop.
void shutdown();

namespace detail {

class Controller : public PMEditorFileHost {
public:
  // A controller of its own, with the window stage that makeStage gives (a plain stage without
  // one). Only shared() makes the process-wide one.
  using StageFactory = std::function<std::unique_ptr<PMEditorWindowStage>(PMEditorHost* host)>;
  explicit Controller(const StageFactory& makeStage = {});
  ~Controller() override;

  // The process-wide controller, made on first use; never destroyed.
  static Controller& shared();
  // The process-wide controller when it has been made, else null; never makes it.
  static Controller* existing();

  // Members, in the order the rest of the editor reads them.
  std::unique_ptr<PMEditorWindowStage> ownedStage; // made once, never replaced
  bool open = false;                               // a photo is open and the editor's stage is the active one
  ns::Dict openedDevelop;                          // as right after opening; Cancel goes back to it
  ns::Dict writtenDevelop;                         // last read from or written into the sidecar
  // The sidecar's own develop when it was last read or written (before the host rewrote old
  // keys): a write makes the edits from it to the develop on what the sidecar holds then.
  ns::Dict sidecarDevelop;
  bool writtenSinceOpen = false;
  // The sidecar file as this editor's first write of the photo found it (none before that write)
  // and as its last write left it: Cancel puts the first back while the file is still the second
  // and no other writer changed it in between (sidecarOnlyOurs), so that it leaves the file as it
  // was, or no file where there was none.
  std::optional<SidecarFileState> foundSidecar;
  SidecarFileState seenSidecar;
  bool sidecarOnlyOurs = true;
  bool writesHeld = false;     // set while closeWritingNothing closes
  std::string readOnlyMessage; // empty: the photo may be edited
  bool photoMissing = false;
  std::string selectedLayerId; // the masks panel's layer; empty: edits go to the base develop
  // The develops shown instead of the develop while a preset is hovered or its amount dragged.
  std::optional<ns::Dict> presetHoverDevelop;
  std::optional<ns::Dict> presetAmountDevelop;
  Overlay overlay; // over the stage: the tool strip and the slider panel
  // The OpenFX parameter palette, between the overlay and the colour palettes.
  pm::editor::ofxpalette::PaletteOverlay ofxOverlay;
  Palettes palettes; // the floating colour palettes, behind the overlay
  // The one-shot request to show the Negative Development palette, cleared by taking it (empty
  // until Negative Development is built).
  std::function<bool()> takeNegativePaletteRequest;

  void openPhoto(const std::string& path);
  void loadPhoto(const std::string& path);
  void close(bool revert);
  // Closes without writing the sidecar or a history version (the session's earlier writes stay):
  // for a photo the caller may no longer write, such as a link now leading out of the library.
  void closeWritingNothing();
  void finishPhoto();
  void writeSidecarIfChanged();
  // Cancel's road back: the sidecar file put back as it was opened; false when it is not (no
  // write of this editor is on disk, another writer changed the file, or the restore failed).
  bool restoreOpenedSidecar();
  void showMessage(const std::string& text);

  // Compares the photo's presence on disk with photoMissing; logs and tells the user on a change.
  void checkPhotoOnDisk();
  // False (with the reason shown on the stage) when the photo is off the disk or read-only.
  bool canEdit();
  // The same answer without a disk check or a message.
  bool canEditQuietly() const;
  // Whether the open photo may be written, after the disk check; otherwise false with the reason
  // ("the photo is no longer on disk", or the read-only message). Shows nothing.
  bool canWrite(std::string* reason);
  // Fills the palettes' functions and puts them behind the overlay.
  void installPalettes();
  // Replaces the whole develop as one undoable step (none when nothing changes).
  void writeWhole(const std::string& undoName, const ns::Dict& develop);
  // A committed edit or the end of a live one ends any preset preview.
  void dropPresetPreviews();
  void editorLiveEnd() override;
  void writeUndoName_change(const std::string& undoName, const PMEditorChange& change) override;
  // The editor's paste of chosen sections of the clipboard.
  void pasteSpecial();
  void undoIfPossible();
  void redoIfPossible();

  // Host operations the controller owns.
  void editorCopySettings() override;
  void editorPasteSettings() override;
  void editorStepPhoto(int64_t delta) override;
  void restoreDevelop_undoName(const ns::Dict& develop, const std::string& undoName) override;
  void editorNotAvailable(const std::string& feature) override;
  std::shared_ptr<const PMEditorSnapshot> snapshot() override;
  // The camera profile and look menu (camera_profile_menu.cpp): the menu of the profile button,
  // the import of a DCP file, the button's title and default flag, and the develop rendered with
  // the photo's effective camera profile.
  void editorProfileMenuAt(NUIPoint point) override;
  void importCameraProfile();
  void fillProfileSnapshot(PMEditorSnapshot& snapshot);
  ns::Dict developForRender() override;
  // The develop files' host operations (editor/controller_develop_files.cpp).
  void editorSaveSnapshot() override;
  void editorSetStandardOutput(int64_t choice) override;
  void editorPanelAction(const std::string& name) override;

  // The layer chain (editor/controller_layers.cpp). The chain text of the committed develop;
  // empty when the photo has none.
  std::string chainText() const;
  // The committed crop as (x, y, width, height), normalised, unclamped.
  std::array<double, 4> cropRect() const;
  // The selected layer as the chain lists it; nothing when none is selected or it is gone.
  std::optional<maskengine::LayerEntry> selectedLayer() const;
  // The committed develop without its chain, with the photo's effective camera profile: the
  // picture the mask and spot tools work on.
  ns::Dict developWithoutChain() const;
  // Edits of the chain: the new text, or nothing for no change.
  using ChainEdit = std::function<std::optional<std::string>(const std::string& chain)>;
  using LiveLayerEdit =
      std::function<std::optional<std::string>(const std::string& chain, const std::string& id)>;
  // The one writer of the chain: one undo step, the preset previews dropped, one log line.
  void writeChain(const std::string& undoName, const ChainEdit& edit,
                  const std::optional<std::string>& selectLayer = std::nullopt);
  void writeMasks(const std::string& layerId, const std::string& undoName, const maskengine::ListEdit& edit);
  void writeSpots(const std::string& layerId, const std::string& undoName, const maskengine::ListEdit& edit);
  // The masks of the base develop ("cr.masks"), each listed as a row of its own before "Global"
  // (editor/controller_base_masks.cpp). Their ids begin "cr.masks#" and end in the mask's
  // index; no chain node id has that form.
  static bool isBaseMaskId(const std::string& id);
  // A layer of the chain is selected (a base mask's row leaves the edits on the Global develop).
  bool layerSelected() const { return !selectedLayerId.empty() && !isBaseMaskId(selectedLayerId); }
  std::vector<maskengine::LayerEntry> baseMaskLayers() const;
  // A chain layer or a base mask by its row id; nothing when neither holds it.
  std::optional<maskengine::LayerEntry> findMaskLayer(const std::string& id) const;
  // The base develop's mask list with the mask of the id replaced by what edit makes of its own
  // one-mask list (an empty list removes it), as one undo step; false when the id is not a base
  // mask's or nothing changed.
  bool writeBaseMask(const std::string& id, const std::string& undoName, const maskengine::ListEdit& edit);
  // The base develop's whole mask list made anew from its text and the id's index (none: no
  // change), as one undo step; false when the id is not a base mask's or nothing changed.
  using BaseMasksEdit = std::function<std::optional<std::string>(const std::string& masks, size_t index)>;
  bool writeBaseMasks(const std::string& id, const std::string& undoName, const BaseMasksEdit& edit);
  // A live edit of the selected layer (the live overrides become the new chain alone); false when
  // no layer is selected.
  bool editSelectedLayerLive(const LiveLayerEdit& edit);

  // Adding layers and masks, the mask menu and the mask panel (editor/controller_masks.cpp,
  // controller_mask_menu.cpp, controller_mask_panel.cpp).
  void editorMaskAddMenu_at(NUIPoint point) override;
  void editorMaskMenu_at(const std::string& layer, NUIPoint point) override;
  void editorMaskPanel_rect(const std::string& layer, nui::Rect rect) override;
  // One new layer of the kind (an add menu's kind) as one undo step named undoName (translated).
  void addMask(const std::string& kind, const std::string& undoName);
  // A new layer carrying the mask list, or a plain adjustment layer without one; it becomes the
  // selected layer.
  void insertLayer(const std::optional<std::string>& masks, const std::string& undoName);

  // AI masks (editor/controller_ai_masks.cpp): each computation runs on the AI masks queue while
  // a pending row shows it, and is written only while the same photo is open.
  struct PendingAIMask {
    std::string id, label;
  };
  std::vector<PendingAIMask> pendingAIMasks; // in the order started
  // (error to fill) → the computed mask-list text, or nothing. Runs on the AI masks queue.
  using AIMaskFunction = std::function<std::optional<std::string>(std::string* error)>;
  // The computations the AI functions run (the AI mask lists by default; tests replace them).
  std::function<std::optional<std::string>(const std::string& kind, const std::string& photo,
                                           double straighten, std::string* error)>
      evaluateMaskKind;
  std::function<std::optional<std::string>(double x, double y, double width, double height,
                                           const std::string& photo, double straighten, std::string* error)>
      computeObjectsMask;
  void editorMaskObjectsBox_l_t_r_b(const std::string& layer, float left, float top, float right,
                                    float bottom) override;
  void editorMaskObjectsClear(const std::string& layer) override;
  void addAIMask(const std::string& kind, const std::string& undoName);
  void regenerateMask(const std::string& layer);
  void computeAI(const std::string& label, AIMaskFunction mask,
                 std::function<void(const std::string&)> completion);
  std::vector<PMEditorMaskRow> pendingAIMaskRows() const;
  // The masks panel's rows from the chain (and the AI masks being computed), the selected layer
  // (cleared when the chain no longer holds it) with its develop values in place of the base
  // develop's, and whether the chain's masks can be edited here (editor/controller_mask_rows.cpp).
  void fillMaskRows(PMEditorSnapshot& snapshot);
  // Mask pixels (editor/controller_mask_pixels.cpp). The key of the picture the open photo's
  // range masks read: the path, a digest of the develop outside the chain, the crop; empty
  // without a photo.
  std::string maskPixelKey() const;
  // Makes the range picture for the current key on the masks queue unless it is installed or
  // already under way.
  void prepareMaskPixels();
  void editorMaskColorPick_u_v_adding(const std::string& layer, float u, float v, bool adding) override;
  void editorMaskColorRemove_sample(const std::string& layer, int64_t sample) override;
  // How the mask, dust and spot pictures are developed, on the masks queue (SDR, never the
  // display's HDR). Empty: the renderer itself.
  PMEditorRenderFunction pictureDevelop;
  std::string pendingMaskPixelKey; // the range picture being made; empty when none

  // Retouch spots (editor/controller_spots.cpp) and dust (editor/controller_dust.cpp).
  void editorMaskSetSpots_layer_undoName(const std::string& spots, const std::string& layer,
                                         const std::string& undoName) override;
  void editorSpotPanel_spot_rect(const std::string& layer, int64_t spot, nui::Rect rect) override;
  void editorSpotVisualize_threshold_region_aspect(const std::string& key, int64_t threshold, CGRect region,
                                                   double aspect) override;
  void editorSpotVisualizeChanged_on(bool on) override;
  // The spot entries of a spot layer's mask menu, appended to items; nothing for another layer.
  void addSpotMenuItems(const maskengine::LayerEntry& layer, std::vector<PMMenuItem>& items);
  // A chosen "spot." entry of the mask menu; false when it is none (the menu tries its others).
  bool runSpotAction(const maskengine::LayerEntry& layer, const std::string& action);
  // Adds a healing spot to the layer for every dust spot found in the photo.
  void findDust(const std::string& layerId);
  // The dust detector over a picture and a sensitivity: [x, y, radius] each. Empty: the model's.
  std::function<std::vector<std::vector<double>>(CGImageRef picture, double sensitivity)> dustDetector;
  // Per spot layer, how many spot lists were handed over or written for it: a source search
  // writes only while this is what it was when the search was posted.
  std::map<std::string, uint64_t> spotListChanges;
  // writeSpots that counts a written change in spotListChanges.
  void writeSpotsChange(const std::string& layerId, const std::string& undoName,
                        const maskengine::ListEdit& edit);

  // The panels' develop edits, routed to the selected layer or the base develop, and the layer
  // list's operations (editor/controller_layer_edits.cpp).
  void editorLiveSlot_value_first(int64_t slot, double value, bool first) override;
  void editorLiveSlots_first(const SlotMap& slots, bool first) override;
  void editorSetSlots_undoName(const SlotMap& slots, const std::string& undoName) override;
  void editorSetSectionsBypassed_undoName(int64_t bits, const std::string& undoName) override;
  void editorLiveCurve_points_first(int64_t channel, const PointList& points, bool first) override;
  void editorSetCurve_points_undoName(int64_t channel, const PointList& points,
                                      const std::string& undoName) override;
  void editorSetLabCurves_link_mirror_undoName(const std::vector<PointList>& curves, bool link, bool mirror,
                                               const std::string& undoName) override;
  void editorResetSection_slots_undoName(const std::string& section, const SlotMap& slots,
                                         const std::string& undoName) override;
  void editorMaskSelect(const std::string& layer) override;
  void editorMaskToggleVisible(const std::string& layer) override;
  void editorMaskInvert(const std::string& layer) override;
  void editorMaskSetMasks_layer_undoName(const std::string& masks, const std::string& layer,
                                         const std::string& undoName) override;
  void editorMaskMove_to(const std::string& layer, int64_t position) override;

  // Auto white balance (editor/auto_white_balance.cpp): (Temperature, Tint) of the last
  // measurement of the open photo, empty otherwise.
  std::vector<double> autoWhiteBalance;
  // The last White Balance ▸ Auto ended without values (nothing measurable, or the photo closed).
  bool autoWhiteBalanceFailed = false;
  void editorAutoWhiteBalance() override;

  // The colour-space menus (editor/colour_space_menus.cpp).
  void chooseColorSpace(const std::string& id) override;
  std::vector<PMMenuItem> colorSpaceMenuItems() override;
  // Empty when the space can be chosen for the open photo, else why not.
  std::string colorSpaceUnavailableReason(const std::string& id);
  void popUpWorkingMenu(NUIPoint point) override;

  // Menu commands while the editor is open.
  bool commandState(const std::string& id, pm::app::CommandState& state);
  bool performCommand(const std::string& id);

  void popUpMenuNamed_at(const std::string& menu, NUIPoint point) override;
  void redrawEditor();

  // Negative Development (editor/controller_negative.cpp, controller_negative_measure.cpp).
  bool negativeBusy = false;
  std::string negativeStatusText;
  bool negativeFilmChosen = false;
  std::map<std::string, pm::negative::Analysis> negativeAnalyses; // by measure key, this photo's
  uint64_t photoGeneration = 0; // raised at every open and finish; a measure of another is dropped
  using NegativeMeasureDone =
      std::function<void(const pm::negative::Analysis* analysis, const std::string& error)>;
  using NegativeLoopDone =
      std::function<void(const pm::negative::Analysis* analysis, double ev, const std::string& error)>;
  void negativeReset();
  void negativeSetEnabled(bool on);
  void negativeSetPositive(bool positive);
  void negativeBrightness(double value, bool commit);
  NegativeSnapshot negativeSnapshot() const;
  NegativeStatus negativeStatus() const;
  std::string negativeAction(const std::string& action, bool flag, double value);
  void negativeFailed(const std::string& message);
  void negativeMeasure(const ns::Dict& develop, double border, uint64_t generation, NegativeMeasureDone done);
  void negativeMeasureLoop(const ns::Dict& develop, const std::vector<double>& slots, double border,
                           double ev, unsigned index, uint64_t generation, NegativeLoopDone done);
  void negativeConvert();
  void negativeLog(const std::string& text) const;
  // The change of every committed edit, followed by the end of a conversion whose channel curves
  // came back linear.
  PMEditorChange withNegativeGuard(const PMEditorChange& change);

  // The OpenFX step (editor/controller_openfx.cpp).
  void popUpOFXMenu(NUIPoint point);
  void showOFXPanel();
  void fillOpenFX(PMEditorSnapshot& snapshot);
  // Says once per photo when the frame came without its plug-in step, which did not answer.
  void frameShown() override;
  std::string ofxNotAnsweringTold;

  // Presets (editor/controller_presets.cpp, controller_preset_actions.cpp). The preset last
  // applied, saved, updated or renamed here: its file, name and develop as read, the committed
  // develop it was applied onto and the develop that applying it gave. Never written to disk.
  std::string appliedPresetPath;
  std::string appliedPresetName;
  std::optional<ns::Dict> appliedPresetDevelop;
  std::optional<ns::Dict> appliedPresetBase;
  std::optional<ns::Dict> appliedPresetResult;
  // The applied preset is current while the committed develop equals what applying it gave.
  bool appliedPresetCurrent() const;
  // The applied preset's name while it is current, else "".
  std::string activePresetName() const;
  // The develop the current preset was applied onto, else the committed develop.
  ns::Dict presetBase() const;
  // Forgets the applied preset, both previews and the preview renders in flight.
  void clearPresetState();
  // What the Reset row applies: the defaults of a photo without sidecar for every transferable
  // key, without lens switches, negative development or channel curves; chain, masks, spots,
  // decoding choices and bypassed sections stay.
  ns::Dict resetDevelop() const;
  // Writes the committed develop as a preset of that name and makes it the applied preset; true
  // when the file was written.
  bool presetSaveAs(const std::string& name);
  void editorApplyPreset(const std::string& preset) override;
  void editorSetPresetAmount_commit(double amount, bool commit) override;
  void editorTogglePresetSection(const std::string& section) override;
  void editorHoverPreset(const std::optional<std::string>& preset) override;
  void editorTogglePresetFavorite(const std::string& preset) override;
  void editorPresetMenu_at(const std::string& preset, NUIPoint point) override;
  void editorPresetActions_at(NUIPoint point) override;
  // The action menu's items (editor/controller_preset_actions.cpp): false when a dialog was
  // cancelled or declined.
  bool savePresetAction();
  bool renamePresetAction(const PresetInfo& current);
  bool deletePresetAction(const PresetInfo& current);
  bool importPresetsAction();
  bool exportPresetAction(const PresetInfo& current);
  // The preset rows' side (editor/controller_preset_rows.cpp): queues the picture of a saved
  // preset (the photo under a copy of the develop) to be written at thumbnailPath, and forgets
  // the preview renders in flight.
  void queuePresetThumbnail(const std::string& photoPath, const ns::Dict& develop,
                            const std::string& thumbnailPath);
  void forgetPresetPreviewsInFlight();

  // The presets list (editor/controller_preset_rows.cpp): its rows in the snapshot and the
  // pictures the panel asks for by key (made on the preset-previews queue, answered through the
  // stage's named images).
  void fillPresetRows(PMEditorSnapshot& snapshot);
  void editorWantsPresetPreview(const std::string& key) override;
  // The metadata panel's facts (editor/controller_snapshot.cpp): the photo they were asked for
  // and, once the facts queue answered for it, the rows.
  std::string factsPath;
  std::vector<PMEditorMetadataFact> factsRows;
  void fillMetadata(PMEditorSnapshot& snapshot);

private:
  // Posted closes of a controller that is gone find the token empty.
  std::shared_ptr<Controller*> alive_ = std::make_shared<Controller*>(this);
};

// True when the process-wide controller has been made and a photo is open; never makes it.
bool isOpen();
// The open photo's path, empty when none.
std::string openPath();
// False when the editor is not open (the shell decides); otherwise fills the state.
bool commandState(const std::string& id, pm::app::CommandState& state);
// False when the editor is not open or the command is left to the shell; otherwise carries it out.
bool performCommand(const std::string& id);

} // namespace detail
} // namespace pm::editor
