// SPDX-License-Identifier: GPL-3.0-or-later
// The file host's committed edits (each one named undoable step) and live edits (overrides of
// the committed develop while a control is dragged).
#include "decode/develop_slots.h"
#include "editor/editor_window_stage.h"
#include "editor/file_host.h"
#include "foundation/compat/ns_format.h"
#include "foundation/log.h"
#include "nui/pmg_runtime.h"

using pm::editor::curvePrefix;
using pm::editor::curvePrefixes;
using pm::editor::isIdentityCurve;
using pm::editor::kBypassColorGrading;
using pm::editor::kDevelopSlotCount;
using pm::editor::slotValues;
using pm::editor::writeNumberArray;

namespace {

// Slot numbers come from the caller's map and are used as vector indexes, so a negative one or one
// equal to kDevelopSlotCount must be refused here. The callers skip such entries and still apply
// the rest of the map.
bool inSlotRange(int64_t slot) {
  return slot >= 0 && slot < kDevelopSlotCount;
}

// Whether the overrides hold a whole slot array, as the live slots write it.
bool holdsEverySlot(const ns::Dict& overrides) {
  // A missing or non-integer count gives false, which sends the live edit down the path that
  // rebuilds the whole array.
  const ns::Any* count = overrides.find("cr.adj.n");
  return count && pm::editor::integerOfNumber(*count) == kDevelopSlotCount;
}

// The slot values with the map's in-range entries set.
std::vector<double> withSlots(const ns::Dict& develop, const PMEditorHost::SlotMap& slots) {
  // Starts from the develop's own values, so a slot the map does not name keeps what it had.
  std::vector<double> values = slotValues(develop);
  for (const auto& [slot, value] : slots)
    if (inSlotRange(slot)) values[size_t(slot)] = value;
  return values;
}

} // namespace

// Common road of the committed edits. The change runs on a copy, so the result can be compared
// with the develop, and an edit that alters nothing leaves no undo step.
void PMEditorFileHost::writeUndoName_change(const std::string& undoName, const PMEditorChange& change) {
  ns::Dict copy = develop;
  if (change) change(copy);
  // The overrides go before the comparison because both outcomes need them gone: developForRender
  // lays them over the develop, so a drag that ends on its starting value would otherwise keep
  // showing its last live picture.
  live.reset();
  if (pm::editor::developsEqual(copy, develop)) {
    requestRender();
    return;
  }
  restoreDevelop_undoName(copy, undoName);
}

// Installs a develop and registers the way back. The registered step calls this same method, so it
// registers its own reverse: going from A to B registers "restore A", and running that registers
// "restore B". The old develop must be copied before it is replaced below.
void PMEditorFileHost::restoreDevelop_undoName(const ns::Dict& newDevelop, const std::string& undoName) {
  ns::Dict previous = develop;
  ns::Dict next = newDevelop;
  const std::weak_ptr<PMEditorFileHost*> token = alive_;
  // The step holds a weak token, not the host, so a step run after the host is gone does nothing.
  undoStack.registerUndo([token, previous, undoName] {
    if (const std::shared_ptr<PMEditorFileHost*> alive = token.lock(); alive && *alive)
      (*alive)->restoreDevelop_undoName(previous, undoName);
  });
  undoStack.setActionName(undoName);
  develop = std::move(next);
  live.reset();
  edited = true;
  refreshStage();
  if (onUndoChanged) {
    // The undo name is read when the posted task runs, so it reports the stack as it stands then.
    // Host and callback are checked again because either may have gone in between.
    pmg::postMain([token] {
      const std::shared_ptr<PMEditorFileHost*> alive = token.lock();
      if (!alive || !*alive) return;
      PMEditorFileHost* host = *alive;
      if (host->onUndoChanged) host->onUndoChanged(host->undoStack.lastUndoName());
    });
  }
}

void PMEditorFileHost::editorSetSlots_undoName(const SlotMap& slots, const std::string& undoName) {
  writeUndoName_change(undoName, [slots](ns::Dict& d) {
    // The whole array is written even for one moved slot, with the others filled in from the copy
    // being edited.
    const std::vector<double> values = withSlots(d, slots);
    writeNumberArray(values, d, "cr.adj.");
  });
}

void PMEditorFileHost::editorSetSectionsBypassed_undoName(int64_t bits, const std::string& undoName) {
  writeUndoName_change(undoName, [bits](ns::Dict& d) {
    // No bypass is stored as an absent key, not as 0.
    if (bits != 0)
      d.set("cr.bypass", ns::Any(bits));
    else
      d.erase("cr.bypass");
  });
}

void PMEditorFileHost::editorSetCurve_points_undoName(int64_t channel, const PointList& points,
                                                      const std::string& undoName) {
  const std::optional<std::string_view> prefix = curvePrefix(channel);
  // An unknown channel leaves everything as it was, live overrides included.
  if (!prefix) return;
  const int64_t link = labLink ? 1 : 0;
  const std::string p(*prefix);
  writeUndoName_change(undoName, [channel, points, link, p](ns::Dict& d) {
    writeNumberArray(points, d, p);
    // Only channels from 4 up carry the link flag. It is stored with the first curve that is not
    // the identity, and a flag already present is kept: with labLink on, a bent curve on channel 5
    // stores 1, while one on channel 2 stores none.
    if (channel >= 4 && !d.contains("cr.tcABLink") && !isIdentityCurve(points))
      d.set("cr.tcABLink", ns::Any(link));
  });
}

void PMEditorFileHost::editorSetLabCurves_link_mirror_undoName(const std::vector<PointList>& curves,
                                                               bool link, bool mirror,
                                                               const std::string& undoName) {
  // Both flags are host state outside the develop and are set even when the curves turn out
  // unchanged.
  labLink = link;
  labMirror = mirror;
  writeUndoName_change(undoName, [curves, link](ns::Dict& d) {
    bool anyCurve = false;
    // The curves go to prefixes 4, 5 and 6 in order. A fourth is ignored, and with two given
    // prefix 6 keeps its curve.
    for (size_t i = 0; i < std::min<size_t>(curves.size(), 3); ++i) {
      writeNumberArray(curves[i], d, curvePrefixes()[4 + i]);
      if (!isIdentityCurve(curves[i])) anyCurve = true;
    }
    // Three identity curves on a develop without the flag add no flag, but one already stored
    // follows the new link value.
    if (anyCurve || d.contains("cr.tcABLink")) d.set("cr.tcABLink", ns::Any(int64_t(link ? 1 : 0)));
  });
  // When no curve changed, the edit above only asks for a render, so a toggled link or mirror
  // reaches the stage through this snapshot.
  if (stage) stage->setSnapshot(snapshot());
}

void PMEditorFileHost::editorResetSection_slots_undoName(const std::string& section, const SlotMap& slots,
                                                         const std::string& undoName) {
  writeUndoName_change(undoName, [section, slots](ns::Dict& d) {
    // Slots are written whatever the section is called, so a section made only of sliders needs no
    // branch below. Slots and keys together form one undo step.
    if (!slots.empty()) writeNumberArray(withSlots(d, slots), d, "cr.adj.");
    if (section == "toneCurve") {
      for (std::string_view prefix : curvePrefixes()) writeNumberArray(nullptr, d, prefix);
      // With the flag erased, the next bent curve on channel 4 or above stores the host's labLink
      // afresh.
      d.erase("cr.tcABLink");
    } else if (section == "lens") {
      for (const char* key : {"cr.lensOn", "cr.lensName", "cr.lensAuto"}) d.erase(key);
    } else if (section == "decoding") {
      for (const char* key : {"cr.source", "cr.colorSpace"}) d.erase(key);
    } else if (section == "color") {
      for (const char* key : {"cr.nodeColorSpace", "cr.nodeGamma"}) d.erase(key);
    } else if (section == "basic") {
      for (const char* key : {"cr.profile", "cr.profileLook"}) d.erase(key);
    } else if (section == "crop") {
      for (const char* key : {"cr.cropL", "cr.cropT", "cr.cropR", "cr.cropB"}) d.erase(key);
    } else if (section == "straighten") {
      d.erase("cr.straighten");
    }
  });
}

void PMEditorFileHost::editorMenuNamed_at(const std::string& menu, NUIPoint point) {
  popUpMenuNamed_at(menu, point);
}

void PMEditorFileHost::editorSetSwitch_on_undoName(const std::string& name, bool on,
                                                   const std::string& undoName) {
  if (name == "lensEnable") {
    // Off is stored as 0 rather than by erasing the key; only the reset of the "lens" section
    // removes it.
    writeUndoName_change(undoName, [on](ns::Dict& d) { d.set("cr.lensOn", ns::Any(int64_t(on ? 1 : 0))); });
  } else if (name == "colorGradingEye") {
    writeUndoName_change(undoName, [on](ns::Dict& d) {
      // A bit set that is no integer (NaN, beyond 64 bits) counts as none.
      const ns::Any* stored = d.find("cr.bypass");
      // The stored bits are read first so that the bypass of other sections survives this switch.
      int64_t bits = stored ? pm::editor::integerOfNumber(*stored).value_or(0) : 0;
      if (on) {
        // Switching on also sets the wheels key; switching off leaves it alone and only adds the
        // bypass bit.
        d.set("cr.wheels", ns::Any(int64_t(1)));
        bits &= ~kBypassColorGrading;
      } else {
        bits |= kBypassColorGrading;
      }
      if (bits == 0)
        d.erase("cr.bypass");
      else
        d.set("cr.bypass", ns::Any(bits));
    });
  }
}

void PMEditorFileHost::editorSetStandardOutput(int64_t choice) {
  // This is no edit of the develop: it makes no undo step and asks for no render.
  standardOutput = choice;
  if (stage) stage->setSnapshot(snapshot());
}

void PMEditorFileHost::editorSetCropLeft_top_right_bottom_undoName(double left, double top, double right,
                                                                   double bottom,
                                                                   const std::string& undoName) {
  // All four edges change in one step, so one undo takes back the whole crop. In crop mode
  // developForRender replaces them with 0, 0, 1, 1, and the picture stays uncropped.
  writeUndoName_change(undoName, [=](ns::Dict& d) {
    d.set("cr.cropL", ns::Any(left));
    d.set("cr.cropT", ns::Any(top));
    d.set("cr.cropR", ns::Any(right));
    d.set("cr.cropB", ns::Any(bottom));
  });
}

void PMEditorFileHost::editorSetStraighten_undoName(double angle, const std::string& undoName) {
  writeUndoName_change(undoName, [angle](ns::Dict& d) { d.set("cr.straighten", ns::Any(angle)); });
}

void PMEditorFileHost::editorNotAvailable(const std::string& feature) {
  // The log line is written once per feature, while the message on the stage appears at every
  // call.
  if (notAvailableShown.insert(feature).second)
    pm::log::writef(
        "stage", "🎞 FILE HOST: «%s» is not in this host yet (PMEditorFileHost stage 1) — nothing done",
        feature.c_str());
  if (stage) stage->showMessage(ns::formatWithString("%@: not available in this host yet", feature));
}

void PMEditorFileHost::editorLiveSlot_value_first(int64_t slot, double value, bool first) {
  editorLiveSlots_first(SlotMap{{slot, value}}, first);
}

void PMEditorFileHost::editorLiveSlots_first(const SlotMap& slots, bool first) {
  if (!first && live && holdsEverySlot(*live)) {
    // A later step of a drag: the overrides hold every slot since its first step, so only the
    // moved slots are written.
    std::string key = "cr.adj.";
    const size_t prefix = key.size();
    for (const auto& [slot, value] : slots) {
      if (!inSlotRange(slot)) continue;
      key.resize(prefix);
      key += std::to_string(slot);
      live->set(key, ns::Any(value));
    }
    requestRender();
    return;
  }
  // The first step of a drag drops overrides left from an earlier one. A later step that finds no
  // full slot array, such as after a live curve, keeps what is there and adds the slots.
  ns::Dict base = (first || !live) ? ns::Dict() : *live;
  std::vector<double> values = slotValues(develop);
  const std::vector<double> earlier = pm::editor::readNumberArray(base, "cr.adj.");
  // Earlier live values win over the committed ones; where the earlier array is empty or shorter,
  // the committed values stand.
  for (size_t i = 0; i < std::min(earlier.size(), values.size()); ++i) values[i] = earlier[i];
  for (const auto& [slot, value] : slots)
    if (inSlotRange(slot)) values[size_t(slot)] = value;
  writeNumberArray(values, base, "cr.adj.");
  live = std::move(base);
  requestRender();
}

void PMEditorFileHost::editorLiveEnd() {
  // Ends a drag without committing, so the picture returns to the develop.
  live.reset();
  requestRender();
}

void PMEditorFileHost::editorLiveCurve_points_first(int64_t channel, const PointList& points, bool first) {
  const std::optional<std::string_view> prefix = curvePrefix(channel);
  if (!prefix) return;
  // Unless this is the first step, live slots and other live curves stay beside this curve.
  ns::Dict base = (first || !live) ? ns::Dict() : *live;
  writeNumberArray(points, base, *prefix);
  live = std::move(base);
  requestRender();
}

void PMEditorFileHost::editorLiveStraighten(double angle) {
  // Starts empty each time, so a live angle replaces all other overrides.
  ns::Dict base;
  base.set("cr.straighten", ns::Any(angle));
  live = std::move(base);
  requestRender();
}
