// SPDX-License-Identifier: GPL-3.0-or-later
// The editor host interface: every operation through which the panels, the stage, the controller
// and the assistant reach the photo being edited, in selector style. Every develop change is one
// call with an undo name; every read goes through the snapshot. UI thread only.
#pragma once

#include "editor/develop_map.h"
#include "editor/editor_snapshot.h"
#include "foundation/compat/cg_image.h"
#include "foundation/compat/ns_any.h"
#include "foundation/compat/ns_error.h"
#include "win/stage/api/stage_interfaces.h"
#include "win/stage/api/stage_view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PMEditorWindowStage;

// The change of a committed edit: edits a copy of the committed develop.
using PMEditorChange = std::function<void(ns::Dict&)>;
// Told the full-size image (either may be null; the image is released after the call returns).
using PMEditorImageCompletion = std::function<void(CGImageRef image, const ns::Error* error)>;

// Pure interface, so callers compile without the class behind it. Each part of a method name after
// an underscore labels a further argument: editorLiveSlot_value_first takes the slot, the value
// and first. Live calls carry no undo name, while the calls that commit a slot, curve, crop or
// mask edit carry one, so a new committing operation needs an undoName argument too.
class PMEditorHost {
public:
  using SlotMap = pm::editor::SlotMap;
  using PointList = pm::editor::PointList;

  // Virtual so that an implementation can be destroyed through a pointer to this base.
  virtual ~PMEditorHost() = default;
  virtual void editorFinish_action(int64_t action) = 0;
  // The first flag marks the opening call of a run of live values; later calls of the same run
  // pass false.
  virtual void editorLiveSlot_value_first(int64_t slot, double value, bool first) = 0;
  virtual void editorLiveSlots_first(const SlotMap& slots, bool first) = 0;
  virtual void editorLiveEnd() = 0;
  // Takes the whole map at once, so a gesture that moves several slots stays one edit under one
  // undo name instead of one per slot.
  virtual void editorSetSlots_undoName(const SlotMap& slots, const std::string& undoName) = 0;
  // One integer covers several sections: the section table gives Basic 1 and Grain 8, so both
  // together are 9.
  virtual void editorSetSectionsBypassed_undoName(int64_t bits, const std::string& undoName) = 0;
  virtual void editorLiveCurve_points_first(int64_t channel, const PointList& points, bool first) = 0;
  virtual void editorSetCurve_points_undoName(int64_t channel, const PointList& points,
                                              const std::string& undoName) = 0;
  // The curves travel together with the link and mirror choices, so all of it falls under a single
  // undo name.
  virtual void editorSetLabCurves_link_mirror_undoName(const std::vector<PointList>& curves, bool link,
                                                       bool mirror, const std::string& undoName) = 0;
  virtual void editorResetSection_slots_undoName(const std::string& section, const SlotMap& slots,
                                                 const std::string& undoName) = 0;
  virtual void editorMenuNamed_at(const std::string& menu, NUIPoint point) = 0;
  virtual void editorSetSwitch_on_undoName(const std::string& name, bool on, const std::string& undoName) = 0;
  virtual void editorSetStandardOutput(int64_t choice) = 0;
  virtual void editorSetCropMode(bool on) = 0;
  // Has no first flag, unlike the live slot and curve calls, so the angle alone describes the
  // state of the gesture.
  virtual void editorLiveStraighten(double angle) = 0;
  // The four numbers are edges in the order left, top, right, bottom, not an origin with a width
  // and height; the objects box below uses the same order.
  virtual void editorSetCropLeft_top_right_bottom_undoName(double left, double top, double right,
                                                           double bottom, const std::string& undoName) = 0;
  virtual void editorSetStraighten_undoName(double angle, const std::string& undoName) = 0;
  virtual void editorStepPhoto(int64_t delta) = 0;
  virtual void editorStageReady() = 0;
  virtual void editorAutoWhiteBalance() = 0;
  virtual void editorProfileMenuAt(NUIPoint point) = 0;
  virtual void editorPanelAction(const std::string& action) = 0;
  virtual bool editorDropFiles(const std::vector<std::string>& paths) = 0;
  virtual void editorZoomTier_size(bool wanted, int64_t longSide) = 0;
  virtual void editorMaskAddMenu_at(NUIPoint point) = 0;
  virtual void editorMaskMenu_at(const std::string& layer, NUIPoint point) = 0;
  virtual void editorMaskSelect(const std::string& layer) = 0;
  virtual void editorMaskToggleVisible(const std::string& layer) = 0;
  virtual void editorMaskInvert(const std::string& layer) = 0;
  // Masks and spots are passed as text, with the layer they belong to as a separate argument.
  virtual void editorMaskSetMasks_layer_undoName(const std::string& masks, const std::string& layer,
                                                 const std::string& undoName) = 0;
  virtual void editorMaskSetSpots_layer_undoName(const std::string& spots, const std::string& layer,
                                                 const std::string& undoName) = 0;
  virtual void editorMaskMove_to(const std::string& layer, int64_t position) = 0;
  virtual void editorMaskPanel_rect(const std::string& layer, nui::Rect rect) = 0;
  virtual void editorMaskColorPick_u_v_adding(const std::string& layer, float u, float v, bool adding) = 0;
  virtual void editorMaskColorRemove_sample(const std::string& layer, int64_t sample) = 0;
  virtual void editorMaskObjectsBox_l_t_r_b(const std::string& layer, float left, float top, float right,
                                            float bottom) = 0;
  virtual void editorMaskObjectsClear(const std::string& layer) = 0;
  virtual void editorSpotPanel_spot_rect(const std::string& layer, int64_t spot, nui::Rect rect) = 0;
  virtual void editorSpotVisualize_threshold_region_aspect(const std::string& key, int64_t threshold,
                                                           CGRect region, double aspect) = 0;
  virtual void editorSpotVisualizeChanged_on(bool on) = 0;
  // Presets are named by their id until the preset records exist.
  virtual void editorApplyPreset(const std::string& preset) = 0;
  // Has no undo name; the commit flag alone tells a passing amount from one that is to be kept.
  virtual void editorSetPresetAmount_commit(double amount, bool commit) = 0;
  virtual void editorTogglePresetSection(const std::string& section) = 0;
  // An empty optional means that no preset is hovered, which is distinct from a preset with an
  // empty id.
  virtual void editorHoverPreset(const std::optional<std::string>& preset) = 0;
  virtual void editorTogglePresetFavorite(const std::string& preset) = 0;
  virtual void editorPresetMenu_at(const std::string& preset, NUIPoint point) = 0;
  virtual void editorPresetActions_at(NUIPoint point) = 0;
  virtual void editorWantsPresetPreview(const std::string& preset) = 0;
  virtual void editorSaveSnapshot() = 0;
  virtual void editorCopySettings() = 0;
  virtual void editorPasteSettings() = 0;
  // A plain pointer: the signature hands over no ownership, so the stage's lifetime has to be
  // managed by its owner.
  virtual void setStage(PMEditorWindowStage* stage) = 0;
  // The last argument is the sidecar's text, whatever the method name suggests. Both optionals let
  // the caller say that there is none, which differs from an empty develop or an empty text.
  virtual void openPath_develop_title(const std::string& path, const std::optional<ns::Dict>& develop,
                                      const std::optional<std::string>& sidecarText) = 0;
  virtual void refreshStage() = 0;
  // The shared pointer keeps the snapshot alive for as long as the caller holds it, and its const
  // target means that edits must go through the other calls.
  virtual std::shared_ptr<const PMEditorSnapshot> snapshot() = 0;
  virtual void renderAtSize(int64_t longSide) = 0;
  // Taken by value so that an implementation can move the completion away and call it after this
  // method has returned. Whatever the completion captures must therefore live that long.
  virtual void developFullImageWithCompletion(PMEditorImageCompletion completion) = 0;
  // The change comes by const reference: an implementation that needs it after the call must copy
  // it. It should touch nothing but the dictionary it is given.
  virtual void writeUndoName_change(const std::string& undoName, const PMEditorChange& change) = 0;
  virtual void restoreDevelop_undoName(const ns::Dict& develop, const std::string& undoName) = 0;
  virtual void editorNotAvailable(const std::string& feature) = 0;
  virtual void requestRender() = 0;
  virtual ns::Dict developForRender() = 0;
  virtual void popUpMenuNamed_at(const std::string& menu, NUIPoint point) = 0;
  virtual void chooseSource(const std::string& sourceId) = 0;
  virtual void chooseColorSpace(const std::string& spaceId) = 0;
  virtual std::vector<PMMenuItem> sourceMenuItems() = 0;
  virtual std::vector<PMMenuItem> colorSpaceMenuItems() = 0;
  // Hands the outcome back as its return value, whereas popUpMenuNamed_at returns nothing and
  // leaves the caller without a choice to act on.
  virtual std::string runMenu_at(const std::vector<PMMenuItem>& items, NUIPoint point) = 0;
};
