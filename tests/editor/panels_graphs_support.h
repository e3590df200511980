// SPDX-License-Identifier: GPL-3.0-or-later
// What the tone-curve, wheel, ring and crop-page tests share: a host that also records the live
// values, curve commits, Lab-curve commits and section resets the panels send.
#pragma once

#include "editor/panels/editor_texts.h"
#include "panels_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace graphs_test {

struct GraphHost : panels_test::RecordingHost {
  struct Live {
    SlotMap slots;
    bool first;
  };
  struct Curve {
    int64_t channel;
    PointList points;
    std::string name; // empty for a live preview
    bool first = false;
  };
  struct Lab {
    std::vector<PointList> curves;
    bool link, mirror;
    std::string name;
  };
  struct Reset {
    std::string section;
    SlotMap slots;
    std::string name;
  };
  std::vector<Live> lives;
  std::vector<Curve> curveLives, curveCommits;
  std::vector<Lab> labCommits;
  std::vector<Reset> resets;

  void editorLiveSlots_first(const SlotMap& slots, bool first) override { lives.push_back({slots, first}); }
  void editorLiveCurve_points_first(int64_t channel, const PointList& points, bool first) override {
    curveLives.push_back({channel, points, "", first});
  }
  void editorSetCurve_points_undoName(int64_t channel, const PointList& points,
                                      const std::string& name) override {
    curveCommits.push_back({channel, points, name});
  }
  void editorSetLabCurves_link_mirror_undoName(const std::vector<PointList>& curves, bool link, bool mirror,
                                               const std::string& name) override {
    labCommits.push_back({curves, link, mirror, name});
  }
  void editorResetSection_slots_undoName(const std::string& section, const SlotMap& slots,
                                         const std::string& name) override {
    resets.push_back({section, slots, name});
  }
};

// The panel table's row of that id (and kind, when given).
inline const pme::PanelRow& tableRow(const std::string& id, int32_t kind = -1) {
  for (const pme::PanelRow& r : pm::editor::editorPanelSections(pme::editorPanelOptions()))
    if (r.id == id && (kind < 0 || r.kind == kind)) return r;
  ADD_FAILURE() << "no row " << id;
  static const pme::PanelRow none;
  return none;
}

} // namespace graphs_test
