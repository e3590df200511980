// SPDX-License-Identifier: GPL-3.0-or-later
// The editor context's layout and the panel steps the stage calls each frame and for each event.
// The layout, the footer, the viewer's zoom and pan and the masks-strip toggle are built here;
// the develop inspector, masks strip, crop, level, mask and spot tools and presets come with the
// editor panels, and until then their steps draw a plain background or take nothing.
#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "foundation/compat/ns_defaults.h"
#include "win/shell/keys.h"

#include <algorithm>
#include <cmath>

namespace editor_panel_steps_detail {

// Frame geometry (points).
constexpr float kTitleBarHeight = 34, kFooterHeight = 44;
constexpr float kMasksStripWidth = 120;
constexpr float kInspectorMin = 280, kInspectorMax = 600, kViewerMin = 320;
constexpr float kGripWidth = 10;
// Footer buttons: 80 wide from 12 points left of the right edge, Save right-most.
constexpr float kFooterButtonWidth = 80, kFooterButtonHeight = 28, kFooterRightInset = 12, kFooterGap = 8;
// The viewer's zoom button.
constexpr float kZoomButtonWidth = 64, kZoomButtonHeight = 22, kZoomButtonInset = 12, kZoomButtonTop = 8;
// The masks-strip toggle in the inspector's header.
constexpr float kStripToggleSide = 20, kStripToggleRight = 30, kStripToggleTop = 4;
// The scrub zoom starts once the pointer moved this far.
constexpr float kScrubThreshold = 3;

NVGcolor panelRgb(int r, int g, int b, int a = 255) {
  return nvgRGBA(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
}

nui::Rect zoomButtonRect(const nui::Rect& viewer) {
  return {viewer.x + viewer.w - kZoomButtonInset - kZoomButtonWidth, viewer.y + kZoomButtonTop,
          kZoomButtonWidth, kZoomButtonHeight};
}

} // namespace editor_panel_steps_detail

namespace pme {

void EdCtx::layout(float width, float height) {
  using namespace editor_panel_steps_detail;
  const float s = masksStripVisible ? kMasksStripWidth : 0;
  float i = std::clamp(inspectorWidth, kInspectorMin, kInspectorMax);
  if (width - s - i < kViewerMin) i = std::max(width - s - kViewerMin, kInspectorMin);
  const float body = std::max(height - kTitleBarHeight - kFooterHeight, 0.0f);
  frame.titleBar = {0, 0, width, kTitleBarHeight};
  frame.footer = {0, height - kFooterHeight, width, kFooterHeight};
  frame.inspector = {width - i, kTitleBarHeight, i, body};
  frame.masksStrip = {width - i - s, kTitleBarHeight, s, body};
  frame.viewer = {0, kTitleBarHeight, std::max(width - s - i, 0.0f), body};
  frame.grip = {width - i - kGripWidth / 2, kTitleBarHeight, kGripWidth, body};
}

void EdCtx::loadClosedSections() {
  closedSections.clear();
  const ns::Dict open = ns::defaults::dictionaryForKey(kEditorInspectorOpenKey);
  using Kind = ns::Any::Kind;
  for (const auto& [id, value] : open) {
    const bool boolean = value.kind == Kind::Bool || value.kind == Kind::Int || value.kind == Kind::UInt ||
                         value.kind == Kind::Double;
    if (boolean && value.doubleValue() == 0) closedSections.insert(id);
  }
}

double EdCtx::effectiveZoom() const {
  if (imageWidth <= 0 || imageHeight <= 0) return 1;
  const double fx = double(frame.viewer.w) / double(imageWidth),
               fy = double(frame.viewer.h) / double(imageHeight);
  switch (zoomMode) {
  case 0:
    return std::min(fx, fy);
  case 1:
    return std::max(fx, fy);
  case 2:
    return scale > 0 ? 1.0 / double(scale) : 1.0; // one image pixel per device pixel
  default:
    return zoomFactor;
  }
}

void EdCtx::drawViewer() {
  const nui::Rect& v = frame.viewer;
  if (v.w <= 0 || v.h <= 0) return;
  fillRect(v, editor_panel_steps_detail::panelRgb(18, 19, 22));
  const std::string& name = photoImageName.current.empty() ? photoImageName.previous : photoImageName.current;
  const nui::ImageStore::Entry* image = name.empty() ? nullptr : images.find(name);
  if (!image || !vg) return;
  const double z = effectiveZoom();
  const float w = float(double(imageWidth) * z), h = float(double(imageHeight) * z);
  const nui::Rect r{float(v.x + (v.w - w) / 2 + panX), float(v.y + (v.h - h) / 2 + panY), w, h};
  nvgSave(vg);
  nvgScissor(vg, v.x, v.y, v.w, v.h);
  drawImage(image, r, 1);
  nvgRestore(vg);
}

void EdCtx::drawMasksStrip() {
  if (frame.masksStrip.w > 0) fillRect(frame.masksStrip, editor_panel_steps_detail::panelRgb(30, 32, 36));
}

void EdCtx::drawInspector() {
  using namespace editor_panel_steps_detail;
  const nui::Rect& r = frame.inspector;
  if (r.w <= 0) return;
  fillRect(r, panelRgb(36, 38, 43));
  vline(r.x, r.y, r.y + r.h, gripDragging ? nui::accentColor() : panelRgb(255, 255, 255, 20));
}

void EdCtx::drawTopBar() {
  using namespace editor_panel_steps_detail;
  fillRect(frame.titleBar, panelRgb(40, 42, 47));
  hline(0, frame.titleBar.w, frame.titleBar.h - 0.5f, panelRgb(0, 0, 0, 120));
  if (!snapshot->fileName.empty())
    text(frame.titleBar.w / 2, frame.titleBar.h / 2, fitText(snapshot->fileName, frame.titleBar.w - 40, 13),
         panelRgb(218, 221, 226), 13, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
}

void EdCtx::drawFooter() {
  using namespace editor_panel_steps_detail;
  const nui::Rect& f = frame.footer;
  fillRect(f, panelRgb(40, 42, 47));
  footerItems.clear();
  const float y = f.y + (f.h - kFooterButtonHeight) / 2;
  const float saveX = f.x + f.w - kFooterRightInset - kFooterButtonWidth;
  footerItems.push_back({2, {saveX, y, kFooterButtonWidth, kFooterButtonHeight}});
  footerItems.push_back(
      {1, {saveX - kFooterGap - kFooterButtonWidth, y, kFooterButtonWidth, kFooterButtonHeight}});
  for (const EdFooterItem& item : footerItems) {
    const std::string& title = item.id == 2 ? snapshot->saveTitle : snapshot->cancelTitle;
    button(item.rect, title, item.id == hoveredFooterItem, item.id == pressedFooterItem);
  }
}

void EdCtx::addFooterNodes() {
  for (const EdFooterItem& item : footerItems) {
    const bool save = item.id == 2;
    addControlNode(save ? "editor.bottom.save" : "editor.bottom.cancel",
                   save ? snapshot->saveTitle : snapshot->cancelTitle, item.rect, nui::RoleButton, false,
                   true);
  }
}

bool EdCtx::masksStripMouseDown(float, float, int64_t) {
  return false;
}

EdDevelopPress EdCtx::developMouseDown(float, float, int64_t, uint64_t) {
  return {};
}

bool EdCtx::inspectorMouseDown(float x, float y, int64_t) {
  using namespace editor_panel_steps_detail;
  const nui::Rect& r = frame.inspector;
  const nui::Rect toggle{r.x + r.w - kStripToggleRight, r.y + kStripToggleTop, kStripToggleSide,
                         kStripToggleSide};
  if (r.w <= 0 || !toggle.contains(x, y)) return false;
  masksStripVisible = !masksStripVisible;
  ns::defaults::setBoolForKey(masksStripVisible, kEditorMasksStripVisibleKey);
  return true;
}

bool EdCtx::zoomScrubMouseDown(float x, float y, uint64_t) {
  using namespace editor_panel_steps_detail;
  if (!frame.viewer.contains(x, y)) return false;
  if (spaceHeld) {
    if (!canPan()) return false;
    spaceUsedForPan = true;
    panning = true;
    panAnchorX = x - panX;
    panAnchorY = y - panY;
    pressedId = "viewer";
    return true;
  }
  if (zoomKeyHeld && !zoomButtonRect(frame.viewer).contains(x, y)) {
    zoomScrubbing = true;
    zoomScrubMoved = false;
    zoomScrubStartX = x;
    zoomScrubStartZoom = effectiveZoom();
    pressedId = "zoomscrub";
    return true;
  }
  return false;
}

bool EdCtx::levelMouseDown(float, float) {
  return false;
}
bool EdCtx::cropMouseDown(float, float, int64_t) {
  return false;
}
bool EdCtx::spotToolMouseDown(float, float, int64_t, uint64_t) {
  return false;
}
bool EdCtx::maskToolMouseDown(float, float, int64_t, uint64_t) {
  return false;
}

EdViewerPress EdCtx::viewerMouseDown(float x, float y, int64_t clicks) {
  using namespace editor_panel_steps_detail;
  EdViewerPress press;
  const nui::Rect& v = frame.viewer;
  if (!v.contains(x, y)) return press;
  const nui::Rect zoomButton = zoomButtonRect(v);
  if (zoomButton.contains(x, y)) {
    press.taken = press.zoomButton = true;
    press.anchor = zoomButton;
    return press;
  }
  if (clicks >= 2) {
    setZoomMode(zoomMode == 0 ? 2 : 0);
    press.taken = true;
    return press;
  }
  if (canPan()) {
    panning = true;
    panAnchorX = x - panX;
    panAnchorY = y - panY;
    pressedId = "viewer";
    press.taken = true;
  }
  return press;
}

void EdCtx::developDrag(float, float) {}
void EdCtx::developMouseUp(float, float) {}

void EdCtx::viewerDrag(float x, float y) {
  if (!panning) return;
  panX = x - panAnchorX;
  panY = y - panAnchorY;
}

void EdCtx::viewerMouseUp(float, float) {
  panning = false;
}

void EdCtx::cropDrag(float, float) {}
void EdCtx::cropMouseUp(float, float) {}
void EdCtx::levelDrag(float, float) {}
void EdCtx::levelMouseUp(float, float) {}

void EdCtx::zoomScrubDrag(float x, float) {
  const float dx = x - zoomScrubStartX;
  if (!zoomScrubMoved && std::fabs(dx) <= editor_panel_steps_detail::kScrubThreshold) return;
  zoomScrubMoved = true;
  zoomFactor = zoomScrubStartZoom * std::exp(0.01 * double(dx));
  zoomMode = 3;
}

void EdCtx::zoomScrubMouseUp(float, float, uint64_t modifiers) {
  if (!zoomScrubMoved) {
    zoomFactor = effectiveZoom() * ((modifiers & pm::keys::kAltFlag) ? 0.5 : 2.0);
    zoomMode = 3;
  }
  zoomScrubbing = zoomScrubMoved = false;
}

void EdCtx::maskToolDrag(float, float, uint64_t) {}
void EdCtx::maskToolMouseUp(float, float) {}
void EdCtx::spotToolDrag(float, float) {}
void EdCtx::spotToolMouseUp(float, float) {}
void EdCtx::masksStripDrag(float, float) {}
void EdCtx::masksStripMouseUp(float, float) {}
nui::Rect EdCtx::presetsRect() const {
  return {};
}
void EdCtx::presetsDrag(float, float) {}
void EdCtx::presetsMouseUp(float, float) {}

int64_t EdCtx::footerItemAt(float x, float y) const {
  for (const EdFooterItem& item : footerItems)
    if (item.rect.contains(x, y)) return item.id;
  return 0;
}

void EdCtx::inspectorHover(float, float) {}
void EdCtx::viewerHover(float, float) {}
void EdCtx::masksStripHover(float, float) {}
void EdCtx::maskToolHover(float, float) {}

bool EdCtx::masksStripRightMouseDown(float, float) {
  return false;
}
bool EdCtx::presetsRightMouseDown(float, float) {
  return false;
}
bool EdCtx::spotToolRightMouseDown(float, float) {
  return false;
}
bool EdCtx::developRightMouseDown(float, float) {
  return false;
}

bool EdCtx::inspectorScroll(float, float, float) {
  return false;
}
bool EdCtx::masksStripScroll(float, float, float) {
  return false;
}

bool EdCtx::viewerScroll(float x, float y, float dy, bool precise) {
  const float amount = precise ? dy : dy * 10;
  if (!frame.viewer.contains(x, y) || imageWidth <= 0 || amount == 0) return false;
  zoomFactor = effectiveZoom() * std::exp(0.003 * double(amount));
  zoomMode = 3;
  return true;
}

bool EdCtx::magnifyViewer(float x, float y, float factor) {
  if (!frame.viewer.contains(x, y) || imageWidth <= 0 || factor == 0) return false;
  zoomFactor = effectiveZoom() * (1.0 + double(factor));
  zoomMode = 3;
  return true;
}

void EdCtx::zoomStep(bool in) {
  zoomFactor = effectiveZoom() * (in ? 2.0 : 0.5);
  zoomMode = 3;
}

void EdCtx::setZoomMode(int32_t mode) {
  zoomMode = mode;
  if (mode == 0) panX = panY = 0;
}

void EdCtx::setCropMode(bool on) {
  cropMode = on;
  if (on) inspectorTab = 0;
  if (host) host->editorSetCropMode(on);
}

void EdCtx::toggleLevelTool() {
  levelTool = !levelTool;
  if (levelTool && !cropMode) setCropMode(true);
}

bool EdCtx::endLevelTool() {
  const bool was = levelTool;
  levelTool = false;
  return was;
}

bool EdCtx::masksStripEscape() {
  return false;
}
bool EdCtx::spotToolKeyDown(const std::string&, uint64_t) {
  return false;
}
bool EdCtx::maskToolKeyDown(const std::string&, uint64_t) {
  return false;
}
bool EdCtx::inspectorKeyDown(const std::string&) {
  return false;
}

bool EdCtx::hitGrip(float x, float y) const {
  return frame.grip.w > 0 && frame.grip.h > 0 && frame.grip.contains(x, y);
}

int EdCtx::zoomToolAt(float x, float y, uint64_t modifiers) const {
  if (!zoomKeyHeld || !frame.viewer.contains(x, y)) return 0;
  if (editor_panel_steps_detail::zoomButtonRect(frame.viewer).contains(x, y)) return 0;
  return (modifiers & pm::keys::kAltFlag) ? 2 : 1;
}

bool EdCtx::canPan() const {
  if (imageWidth <= 0 || imageHeight <= 0) return false;
  const double z = effectiveZoom();
  return double(imageWidth) * z > double(frame.viewer.w) + 0.5 ||
         double(imageHeight) * z > double(frame.viewer.h) + 0.5;
}

int EdCtx::cropHandleAt(float, float) const {
  return 0;
}
bool EdCtx::maskToolHandleAt(float, float) const {
  return false;
}
bool EdCtx::spotToolActive() const {
  return false;
}

int EdCtx::viewerCursorAt(float x, float y) const {
  if (panning) return 3;
  return frame.viewer.contains(x, y) && canPan() ? 2 : 0;
}

} // namespace pme
