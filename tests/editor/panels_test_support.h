// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor panel tests share: a host that records the slots the panels call, and an editor
// context with a snapshot the test makes.
#pragma once

#include "editor/editor_window_stage.h"
#include "editor/file_host.h"
#include "editor/panels/panel_state.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace panels_test {

// Stands in for the editor's host in panel tests: each override stores what it was called with, or
// counts the call, and does no editing. A test builds a Context over a RecordingHost, drives the
// panel functions with the context, then compares the recorded vectors with the requests it
// expected. Calls of different kinds go to separate vectors, so order is kept within a vector but
// not between, say, a crop and a straighten. A test that changes the snapshot's fields calls
// commit() before the panels read them.
struct RecordingHost : PMEditorFileHost {
  std::vector<int64_t> finishes;
  std::vector<std::pair<SlotMap, std::string>> slotWrites;
  std::vector<std::pair<bool, int64_t>> tiers;
  std::vector<std::vector<double>> crops; // left, top, right, bottom
  std::vector<std::string> cropNames;
  std::vector<double> straightens, liveAngles;
  std::vector<bool> cropModes;
  int liveEnds = 0;
  std::vector<NUIPoint> profileMenus;

  void editorFinish_action(int64_t action) override { finishes.push_back(action); }
  void editorSetSlots_undoName(const SlotMap& slots, const std::string& name) override {
    slotWrites.emplace_back(slots, name);
  }
  void editorZoomTier_size(bool wanted, int64_t size) override { tiers.emplace_back(wanted, size); }
  void editorSetCropLeft_top_right_bottom_undoName(double l, double t, double r, double b,
                                                   const std::string& name) override {
    // Pushed together with the name, so crops[i] and cropNames[i] come from the same call.
    crops.push_back({l, t, r, b});
    cropNames.push_back(name);
  }
  // The undo name is dropped; a test can check only the angle.
  void editorSetStraighten_undoName(double angle, const std::string&) override {
    straightens.push_back(angle);
  }
  void editorLiveStraighten(double angle) override { liveAngles.push_back(angle); }
  void editorLiveEnd() override { ++liveEnds; }
  void editorSetCropMode(bool on) override { cropModes.push_back(on); }
  void editorProfileMenuAt(NUIPoint p) override { profileMenus.push_back(p); }
  std::vector<std::string> maskCalls; // "select:<id>", "eye:<id>", "invert:<id>", "menu:<id>", "add"
  std::vector<NUIPoint> maskPoints;
  void editorMaskSelect(const std::string& id) override { maskCalls.push_back("select:" + id); }
  void editorMaskToggleVisible(const std::string& id) override { maskCalls.push_back("eye:" + id); }
  void editorMaskInvert(const std::string& id) override { maskCalls.push_back("invert:" + id); }
  void editorMaskMenu_at(const std::string& id, NUIPoint p) override {
    maskCalls.push_back("menu:" + id);
    // Only the two menu calls add a point, so the indexes differ from maskCalls: after a select
    // and then a menu, maskCalls[1] belongs to maskPoints[0].
    maskPoints.push_back(p);
  }
  void editorMaskAddMenu_at(NUIPoint p) override {
    maskCalls.push_back("add");
    maskPoints.push_back(p);
  }
  // The mask tools' requests: (masks text, layer, undo name) and "pick u v adding", "remove n",
  // "box l t r b", "clear".
  std::vector<std::vector<std::string>> maskSets;
  // One vector for all four kinds, so their order relative to each other can be checked; the mask
  // they were sent for is not kept.
  std::vector<std::string> maskRequests;
  void editorMaskSetMasks_layer_undoName(const std::string& masks, const std::string& layer,
                                         const std::string& name) override {
    maskSets.push_back({masks, layer, name});
  }
  void editorMaskColorPick_u_v_adding(const std::string&, float u, float v, bool adding) override {
    char line[96];
    // Three decimals give text that compares exactly: 0.5, 0.25 and true become "pick 0.500 0.250
    // 1".
    std::snprintf(line, sizeof line, "pick %.3f %.3f %d", u, v, adding ? 1 : 0);
    maskRequests.push_back(line);
  }
  void editorMaskColorRemove_sample(const std::string&, int64_t sample) override {
    maskRequests.push_back("remove " + std::to_string(sample));
  }
  void editorMaskObjectsBox_l_t_r_b(const std::string&, float l, float t, float r, float b) override {
    char line[96];
    std::snprintf(line, sizeof line, "box %.3f %.3f %.3f %.3f", l, t, r, b);
    maskRequests.push_back(line);
  }
  void editorMaskObjectsClear(const std::string&) override { maskRequests.push_back("clear"); }
  std::vector<std::pair<std::string, int64_t>> maskMoves;
  void editorMaskMove_to(const std::string& layer, int64_t to) override { maskMoves.emplace_back(layer, to); }
  // Counts slot, crop and straighten writes only; live angles, live ends and mask requests leave
  // it false.
  bool anyEdit() const { return !slotWrites.empty() || !crops.empty() || !straightens.empty(); }
};

// A context over the host (may be null) with a snapshot of a photo (or none).
struct Context {
  std::unique_ptr<pme::EdCtx> ctx = std::make_unique<pme::EdCtx>();
  std::shared_ptr<PMEditorSnapshot> snapshot = std::make_shared<PMEditorSnapshot>();

  explicit Context(PMEditorHost* host, bool photo = true) {
    ctx->host = host;
    snapshot->hasPhoto = photo;
    // Valid slot indexes are 0 to 100, so tests can write a slot directly without resizing.
    snapshot->slotValues.assign(101, 0.0);
    commit();
  }
  void commit() { ctx->snapshot = snapshot; }
  pme::EdCtx& operator*() { return *ctx; }
  // The pme:: is required: inside this struct a plain panels would find this member, which takes
  // no argument.
  pme::PanelState& panels() { return pme::panels(*ctx); }
};

} // namespace panels_test
