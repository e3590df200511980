// SPDX-License-Identifier: GPL-3.0-or-later
// The editor context's layout and the panel steps the stage calls each frame and for each event:
// each step hands over to the editor panels (editor/panels/), which keep their own state in the
// context. The preset tools come with their own panel; until then their steps take nothing.
#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/crop_tools.h"
#include "editor/panels/frame.h"
#include "editor/panels/inspector.h"
#include "editor/panels/mask_tool.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_rows.h"
#include "editor/panels/spot_tool.h"
#include "editor/panels/viewer.h"

#include <algorithm>
#include <cmath>

namespace editor_panel_steps_detail {

// The panels' functions read their state through a mutable context; the stage's const queries
// change nothing but the lazily made panel state and the pan's clamp.
pme::EdCtx& mut(const pme::EdCtx& ctx) {
  // Casting const away is defined only while the context object itself was not created const, so
  // an EdCtx must never be declared const.
  return const_cast<pme::EdCtx&>(ctx);
}

// The stage's level flag follows the panels' tool.
void syncLevel(pme::EdCtx& ctx) {
  // levelTool is a copy, so each step that can switch the tool on or off has to call this
  // afterwards; otherwise the stage acts on the old state.
  ctx.levelTool = pme::panels(ctx).levelOn;
}

} // namespace editor_panel_steps_detail

namespace pme {

// Computes the frame once and stores it twice: in the panel state, which the panels read, and in
// the context's own frame, which the guards in this file test. Both must come from the same
// result, or a press could be accepted where nothing was drawn. Changes to the size,
// inspectorWidth or masksStripVisible show only after the next call.
void EdCtx::layout(float width, float height) {
  PanelState& state = panels(*this);
  state.frame = frameLayoutFor(width, height, inspectorWidth, masksStripVisible);
  state.viewer = state.frame.viewer;
  state.masks = state.frame.masks;
  state.inspector = state.frame.inspector;
  frame.titleBar = state.frame.titleBar;
  frame.footer = state.frame.bottomBar;
  frame.viewer = state.frame.viewer;
  frame.masksStrip = state.frame.masks;
  frame.inspector = state.frame.inspector;
  frame.grip = state.frame.grip;
}

void EdCtx::loadClosedSections() {
  // The qualifier is needed: inside the member the plain name finds the member itself and hides
  // the free function. The same holds for the other pme:: calls below.
  pme::loadClosedSections(closedSections);
}

double EdCtx::effectiveZoom() const {
  return double(viewerScale(editor_panel_steps_detail::mut(*this)));
}

void EdCtx::drawViewer() {
  // Nothing can be drawn without area, for instance when the side panels leave the viewer no room.
  if (frame.viewer.w <= 0 || frame.viewer.h <= 0) return;
  pme::drawViewer(*this);
}

void EdCtx::drawMasksStrip() {
  if (frame.masksStrip.w > 0) drawMasksPanel(*this);
}

void EdCtx::drawInspector() {
  if (frame.inspector.w > 0) pme::drawInspector(*this);
}

void EdCtx::drawTopBar() {
  drawTitleBar(*this);
}

// Hover and press marks are copied in before the buttons are laid out and drawn, so the bar shows
// this frame's state. The footer items are then rebuilt from the same buttons, which keeps the
// stage's list and the drawn bar in step.
void EdCtx::drawFooter() {
  PanelState& state = panels(*this);
  state.hoveredButton = hoveredFooterItem;
  state.pressedButton = pressedFooterItem;
  layoutBottomButtons(*this);
  footerItems.clear();
  for (const BottomButton& b : state.bottomButtons) footerItems.push_back({b.kind, b.rect});
  drawBottomBar(*this);
}

void EdCtx::addFooterNodes() {
  // The bottom bar adds its buttons' nodes as it draws them.
}

bool EdCtx::masksStripMouseDown(float x, float y, int64_t) {
  // False lets the press go on to another taker; a strip without width takes nothing.
  if (frame.masksStrip.w <= 0 || !frame.masksStrip.contains(x, y)) return false;
  return masksPanelMouseDown(*this, x, y);
}

EdDevelopPress EdCtx::developMouseDown(float x, float y, int64_t clicks, uint64_t modifiers) {
  EdDevelopPress press;
  if (frame.inspector.w <= 0) return press;
  const PanelRow* editRow = nullptr;
  // The count is limited before it is narrowed to 32 bits: 4294967297 would otherwise wrap to 1,
  // and here becomes 1000.
  press.taken =
      developPointerDown(*this, x, y, int32_t(std::clamp<int64_t>(clicks, 0, 1000)), modifiers, &editRow);
  press.editRow = editRow;
  // The row is matched by address rather than by id, since several rows share an id, such as the
  // three gradeLum rows. If the layout holds no such row, editRowRect keeps its initial value.
  if (editRow)
    for (const Placed& p : sectionLayout(*this))
      if (p.row == editRow) press.editRowRect = p.rect;
  return press;
}

bool EdCtx::inspectorMouseDown(float x, float y, int64_t clicks) {
  if (frame.inspector.w <= 0) return false;
  const bool taken = pme::inspectorMouseDown(*this, x, y, int(clicks));
  // The press may have switched tabs, so the context's copy is refreshed whether or not the press
  // was taken.
  inspectorTab = panels(*this).inspectorTab;
  return taken;
}

bool EdCtx::zoomScrubMouseDown(float x, float y, uint64_t) {
  PanelState& state = panels(*this);
  // Stored before the early returns, so the panels learn the key's state even when this press is
  // refused.
  state.zoomToolHeld = zoomKeyHeld;
  if (!spaceHeld && !zoomKeyHeld) return false;
  // Space takes precedence over the zoom key: with both held and nothing to pan, the press is
  // refused rather than treated as a zoom.
  if (spaceHeld && !canPanViewer(*this)) return false;
  const bool taken = viewerDragStart(*this, x, y, spaceHeld);
  // Set only when a pan really began, so a space press that moved nothing is not counted as one.
  if (taken && spaceHeld) spaceUsedForPan = true;
  return taken;
}

bool EdCtx::levelMouseDown(float x, float y) {
  const bool taken = levelToolMouseDown(*this, x, y);
  editor_panel_steps_detail::syncLevel(*this);
  return taken;
}

bool EdCtx::cropMouseDown(float x, float y, int64_t clicks) {
  return cropToolMouseDown(*this, x, y, int(std::clamp<int64_t>(clicks, 0, 1000)));
}

bool EdCtx::spotToolMouseDown(float x, float y, int64_t, uint64_t) {
  return pme::spotToolMouseDown(*this, x, y);
}
bool EdCtx::maskToolMouseDown(float x, float y, int64_t clicks, uint64_t modifiers) {
  return pme::maskToolMouseDown(*this, x, y, clicks, modifiers);
}

EdViewerPress EdCtx::viewerMouseDown(float x, float y, int64_t clicks) {
  EdViewerPress press;
  std::optional<nui::Rect> menuAt;
  press.taken = pme::viewerMouseDown(*this, x, y, int(std::clamp<int64_t>(clicks, 0, 1000)), &menuAt);
  // Only the presence of menuAt matters here; the anchor comes from zoomButtonRect, so the menu
  // hangs from the button as it is laid out.
  if (menuAt) {
    press.zoomButton = true;
    press.anchor = zoomButtonRect(*this);
  }
  return press;
}

void EdCtx::developDrag(float x, float y) {
  pme::developDrag(*this, x, y);
}
void EdCtx::developMouseUp(float, float) {
  developPointerUp(*this);
}

void EdCtx::viewerDrag(float x, float y) {
  panViewer(*this, x, y);
}

void EdCtx::viewerMouseUp(float, float) {
  endViewerPan(*this);
}

void EdCtx::cropDrag(float x, float y) {
  cropToolDragged(*this, x, y);
}
void EdCtx::cropMouseUp(float, float) {
  cropToolMouseUp(*this);
}
void EdCtx::levelDrag(float x, float y) {
  levelToolDragged(*this, x, y);
}
void EdCtx::levelMouseUp(float, float) {
  levelToolMouseUp(*this);
  // The release can end the tool, so the flag is synced here, while the drag step leaves it alone.
  editor_panel_steps_detail::syncLevel(*this);
}

void EdCtx::zoomScrubDrag(float x, float y) {
  zoomScrubDragged(*this, x, y);
}

void EdCtx::zoomScrubMouseUp(float x, float y, uint64_t modifiers) {
  zoomToolMouseUp(*this, x, y, modifiers);
}

void EdCtx::maskToolDrag(float x, float y, uint64_t modifiers) {
  pme::maskToolMouseDragged(*this, x, y, modifiers);
}
void EdCtx::maskToolMouseUp(float x, float y) {
  pme::maskToolMouseUp(*this, x, y);
}
void EdCtx::spotToolDrag(float x, float y) {
  pme::spotToolMouseDragged(*this, x, y);
}
void EdCtx::spotToolMouseUp(float, float) {
  pme::spotToolMouseUp(*this);
}
void EdCtx::masksStripDrag(float x, float y) {
  maskStripDrag(*this, x, y);
}
void EdCtx::masksStripMouseUp(float, float) {
  maskStripDrop(*this);
}
nui::Rect EdCtx::presetsRect() const {
  // A default rect goes with the preset steps below, which do nothing and take no press.
  return {};
}
void EdCtx::presetsDrag(float, float) {}
void EdCtx::presetsMouseUp(float, float) {}

int64_t EdCtx::footerItemAt(float x, float y) const {
  const std::optional<BottomButton> b = bottomButtonAt(editor_panel_steps_detail::mut(*this), x, y);
  // 0 means no button, so no button kind may have that value.
  return b ? b->kind : 0;
}

void EdCtx::inspectorHover(float x, float y) {
  if (frame.inspector.contains(x, y)) inspectorMouseMoved(*this, x, y);
}
void EdCtx::viewerHover(float x, float y) {
  if (frame.viewer.contains(x, y)) viewerMouseMoved(*this, x, y);
}
void EdCtx::masksStripHover(float x, float y) {
  // Unlike the inspector and viewer hovers, this also passes on points outside the strip, so the
  // panel sees the pointer leave.
  if (frame.masksStrip.w > 0) masksPanelMouseMoved(*this, x, y);
}
void EdCtx::maskToolHover(float x, float y) {
  pme::maskToolMouseMoved(*this, x, y);
}

bool EdCtx::masksStripRightMouseDown(float x, float y) {
  if (frame.masksStrip.w <= 0 || !frame.masksStrip.contains(x, y)) return false;
  return masksPanelRightMouseDown(*this, x, y);
}
bool EdCtx::presetsRightMouseDown(float, float) {
  return false;
}
bool EdCtx::spotToolRightMouseDown(float x, float y) {
  return pme::spotToolRightMouseDown(*this, x, y);
}
bool EdCtx::developRightMouseDown(float, float) {
  return false;
}

bool EdCtx::inspectorScroll(float x, float y, float amount) {
  // Only the width is checked; whether the point lies in the panel is left to the wheel function,
  // whose answer is returned.
  if (frame.inspector.w <= 0) return false;
  return inspectorScrollWheel(*this, x, y, amount);
}
bool EdCtx::masksStripScroll(float x, float y, float amount) {
  if (frame.masksStrip.w <= 0) return false;
  return masksPanelScrollWheel(*this, x, y, amount);
}

bool EdCtx::viewerScroll(float x, float y, float dy, bool precise) {
  return viewerScrollWheel(*this, x, y, double(dy), precise);
}

// A change of 0.1 becomes the factor 1.1, -0.25 becomes 0.75, and 0 gives 1, which leaves the
// scale alone.
bool EdCtx::magnifyViewer(float x, float y, float factor) {
  // The gesture gives the change; the viewer takes the factor it multiplies by.
  return viewerMagnify(*this, x, y, 1.0 + double(factor));
}

void EdCtx::zoomStep(bool in) {
  pme::zoomStep(*this, in);
}

void EdCtx::setZoomMode(int32_t mode) {
  setViewerZoomMode(*this, mode);
}

void EdCtx::setCropMode(bool on) {
  // Opening or closing the page can change both the tab and the level tool, so both copies are
  // refreshed after it, not before.
  setCropPageOpen(*this, on);
  inspectorTab = panels(*this).inspectorTab;
  editor_panel_steps_detail::syncLevel(*this);
}

void EdCtx::toggleLevelTool() {
  pme::toggleLevelTool(*this);
  editor_panel_steps_detail::syncLevel(*this);
}

bool EdCtx::endLevelTool() {
  // The answer is kept across the sync so that the caller still learns what cancelling reported.
  const bool was = cancelLevelTool(*this);
  editor_panel_steps_detail::syncLevel(*this);
  return was;
}

bool EdCtx::masksStripEscape() {
  return cancelMaskStripDrag(*this);
}
bool EdCtx::spotToolKeyDown(const std::string& characters, uint64_t modifiers) {
  return pme::spotToolKeyDown(*this, characters, modifiers);
}
bool EdCtx::maskToolKeyDown(const std::string& characters, uint64_t modifiers) {
  return pme::maskToolKeyDown(*this, characters, modifiers);
}
bool EdCtx::inspectorKeyDown(const std::string& characters) {
  return jumpToSection(*this, characters);
}

bool EdCtx::hitGrip(float x, float y) const {
  // A grip without area is ruled out first, so the panels are not asked before there is a layout.
  return frame.grip.w > 0 && frame.grip.h > 0 &&
         isOnInspectorGrip(editor_panel_steps_detail::mut(*this), x, y);
}

int EdCtx::zoomToolAt(float x, float y, uint64_t modifiers) const {
  EdCtx& c = editor_panel_steps_detail::mut(*this);
  // A query that writes: the cursor depends on the zoom key, which may have changed since the last
  // press, so the state is updated before zoomCursor reads it.
  panels(c).zoomToolHeld = zoomKeyHeld;
  return zoomCursor(c, x, y, modifiers);
}

bool EdCtx::canPan() const {
  return canPanViewer(editor_panel_steps_detail::mut(*this));
}

int EdCtx::cropHandleAt(float x, float y) const {
  const int cursor = cropCursor(editor_panel_steps_detail::mut(*this), x, y);
  // Negative results become 0, so callers test for nonzero: -1 gives 0 and 3 stays 3.
  return cursor < 0 ? 0 : cursor;
}
bool EdCtx::maskToolHandleAt(float x, float y) const {
  return pme::maskToolWantsCrosshair(editor_panel_steps_detail::mut(*this), x, y);
}
bool EdCtx::spotToolActive() const {
  return pme::spotToolActive(editor_panel_steps_detail::mut(*this));
}

int EdCtx::viewerCursorAt(float x, float y) const {
  return pme::viewerCursorAt(editor_panel_steps_detail::mut(*this), x, y);
}

} // namespace pme
