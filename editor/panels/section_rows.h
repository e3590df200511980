// SPDX-License-Identifier: GPL-3.0-or-later
// The develop tab's rows: their heights and the rectangles of their parts, the slot, control id
// and value of a slider with its titles, a section's on/off state, defaults and slots, the
// white-balance mode and the tone curves' points; the drawing of every row, the panel's pointer
// input and develop actions, and the control nodes of every row. The curve body, the wheels, the
// ring and the crop page are handed to their own code (section_handover.h). UI thread only.
#pragma once

#include "editor/panels/editor_texts.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct PMEditorSnapshot;

namespace pme {

class EdCtx;

// A running slider drag; dragSlot -1 when none (1000 the straighten angle).
struct SliderDrag {
  int32_t dragSlot = -1;
  std::string dragControlId;
  double liveValue = 0, startValue = 0, fineValue = 0;
  float lastX = 0;
  bool liveSent = false;
};

// A slider row's control node ids and titles. They change only with the snapshot's texts and the
// choices that pick a row's slot, so they are kept from frame to frame.
struct SliderNodeNames {
  std::string sliderId, resetId, title, resetTitle;
};
struct SliderNodeNamesCache {
  // What the names were made for: the snapshot (held, so that no later one takes its place
  // unnoticed), the number of its texts, the grade view and the mixer band.
  std::shared_ptr<const PMEditorSnapshot> snapshot;
  size_t texts = 0;
  int32_t gradeView = -1, mixerBand = -1;
  std::unordered_map<const PanelRow*, SliderNodeNames> rows;
};

// The rows the last frame laid out, whose control nodes are made only when someone reads the
// nodes (completeRowNodes): a frame with no screen reader or automation asking makes none.
struct PendingRowNodes {
  std::vector<std::pair<Placed, nui::Rect>> rows; // each row with its visible part
  size_t at = 0;                                  // where in the context's nodes they belong
  bool pending = false;
};

// The develop rows' state in the context.
struct DevelopRowsState {
  SliderDrag drag;
  int32_t curveSplitCache = -1; // -1 unread
  SliderNodeNamesCache sliderNames;
  PendingRowNodes rowNodes;
};
DevelopRowsState& developRows(EdCtx& ctx);

// ---- Rectangles of a row's parts (from the row's rectangle).
nui::Rect menuButtonRect(const nui::Rect& r);
nui::Rect sectionSwitchRect(const nui::Rect& r);
nui::Rect sectionResetRect(const nui::Rect& r);
nui::Rect segmentedRect(const nui::Rect& r);
nui::Rect sliderResetRect(const nui::Rect& r);
nui::Rect sliderTrackRect(const nui::Rect& r, const PanelRow* row = nullptr);
nui::Rect levelButtonRect(const nui::Rect& r);

// ---- Values and labels.
// A loaded photo that can be edited.
bool photoReady(const EdCtx& ctx);
float rowHeight(EdCtx& ctx, const PanelRow& row);
std::string sliderControlId(EdCtx& ctx, const PanelRow& row);
int32_t sliderSlot(EdCtx& ctx, const PanelRow& row);
float sliderValue(EdCtx& ctx, const PanelRow& row);
std::string sliderGroupPrefix(EdCtx& ctx, const PanelRow& row);
std::string sliderTitle(EdCtx& ctx, const PanelRow& row);
std::string resetTitle(EdCtx& ctx, const PanelRow& row);
bool sectionHasSwitch(const std::string& section);
bool sectionEnabled(EdCtx& ctx, const std::string& section);
bool sectionIsDefault(EdCtx& ctx, const std::string& section);
bool sectionSlots(const std::string& section, std::vector<int32_t>& slots);
// Named choices of the panel ("gradeView", "wbCustom", "mixerColor"); absent names read 0.
int32_t storedChoice(EdCtx& ctx, const std::string& name);
void setStoredChoice(EdCtx& ctx, const std::string& name, int32_t value);
void removeStoredChoice(EdCtx& ctx, const std::string& name);
int32_t gradeView(EdCtx& ctx);
// 0 Auto, 1 As Shot, 2 Custom.
int32_t whiteBalanceMode(EdCtx& ctx);
std::vector<float> curvePoints(EdCtx& ctx, int32_t channel);
bool pointsAreIdentity(const std::vector<float>& points);
bool curvesAreIdentity(EdCtx& ctx);
// "NanoEditorCurveSplit", read once per context (default off).
bool curveSplit(EdCtx& ctx);
void setCurveSplit(EdCtx& ctx, bool split);

// ---- Drawing.
void drawSectionRow(EdCtx& ctx, const Placed& item);
void drawSectionHeader(EdCtx& ctx, const Placed& item);
void drawSliderRow(EdCtx& ctx, const Placed& item);
void drawChoiceRow(EdCtx& ctx, const Placed& item);
void drawLevelButton(EdCtx& ctx, const nui::Rect& row);
NVGcolor resetGlyphColor(EdCtx& ctx, const nui::Rect& r, bool enabled);

// ---- Pointer input. The press answers handled; a slider whose value field should open comes
// back through editRow.
bool developPointerDown(EdCtx& ctx, float x, float y, int32_t clicks, uint64_t modifiers,
                        const PanelRow** editRow);
void developDrag(EdCtx& ctx, float x, float y);
void developPointerUp(EdCtx& ctx);

// ---- Develop actions (each passes the edit gate).
void commitSlots(EdCtx& ctx, const std::map<int64_t, double>& slots, const std::string& undoName);
void resetSection(EdCtx& ctx, const std::string& section);
void resetSlider(EdCtx& ctx, const PanelRow& row);
void setSliderValue(EdCtx& ctx, const PanelRow& row, double value);
void setWhiteBalanceMode(EdCtx& ctx, int32_t mode);
void toggleSectionEnabled(EdCtx& ctx, const std::string& section);

// ---- Control nodes: every laid-out row, on screen or not (visible empty when scrolled out).
void addRowNodes(EdCtx& ctx, const Placed& item, const nui::Rect& visible);
// The frame's rows are to have their nodes at the end of the context's nodes so far; they are
// made by completeRowNodes, from the state then, with the rectangles of the frame.
void deferRowNodes(EdCtx& ctx, std::vector<std::pair<Placed, nui::Rect>> rows);
// Makes the nodes of the rows deferred since the frame began, in their place among the others.
// Whoever reads the context's nodes calls it first; a second call does nothing.
void completeRowNodes(EdCtx& ctx);
// A new frame: the last frame's deferred rows are dropped with its nodes.
void forgetRowNodes(EdCtx& ctx);

} // namespace pme
