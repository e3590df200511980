// SPDX-License-Identifier: GPL-3.0-or-later
// The stage's accessibility host: node records to element records, client actions to the stage.
#include "win/window/accessibility_host.h"

#include "win/native/accessibility_layer.h"
#include "win/stage/api/stage_view.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/window/stage_window.h"

#include <gtk/gtk.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace pm::stage {
namespace {

// Node kinds whose control has no action of its own: group, text, image, tab group, slider,
// value indicator and list.
bool kindIsInvokable(int32_t kind) {
  switch (kind) {
  case 0:
  case 1:
  case 2:
  case 7:
  case 8:
  case 16:
  case 17:
    return false;
  default:
    return true;
  }
}

constexpr int32_t kSliderKind = 8;
constexpr int32_t kCellKind = 14;
constexpr int32_t kValueIndicatorKind = 16;

// A bound in window pixels; rectangles far outside the int32 range (or not numbers) are pinned
// rather than converted with undefined results.
int32_t pixelBound(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  if (v <= lo) return std::numeric_limits<int32_t>::min();
  if (v >= hi) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

bool realStageHasFocus() {
  auto* area = static_cast<GtkWidget*>(stageWindowHandle());
  return area && gtk_widget_has_focus(area);
}

} // namespace

int32_t roleOfNodeKind(int32_t kind) {
  using namespace pm::uia;
  switch (kind) {
  case 0:
    return kRoleGroup;
  case 1:
    return kRoleText;
  case 2:
    return kRoleImage;
  case 3:
    return kRoleButton;
  case 4:
    return kRoleCheckBox;
  case 5:
    return kRoleRadioButton;
  case 6:
    return kRoleTabItem;
  case 7:
    return kRoleTab;
  case 8:
    return kRoleSlider;
  case 9:
    return kRoleComboBox;
  case 10:
    return kRoleExpandButton;
  case 11:
  case 12:
    return kRoleEdit;
  case 13:
    return kRoleListItem;
  case 14:
    return kRoleDataItem;
  case 15:
    return kRoleHyperlink;
  case 16:
    return kRoleProgressBar;
  case 17:
    return kRoleList;
  default:
    return kRoleButton;
  }
}

void appendElements(const std::vector<nui::Node>& nodes, double scale, bool stageHasFocus,
                    std::vector<pm::uia::ElementInfo>& out, std::string& focusedId) {
  std::unordered_set<std::string> seen;
  for (const nui::Node& n : nodes) {
    if (n.id.empty() || !seen.insert(n.id).second) continue;
    pm::uia::ElementInfo e;
    e.id = n.id;
    e.parentId = n.parentId;
    e.role = roleOfNodeKind(n.role);
    e.name = n.name;
    e.valueText = n.valueText;
    e.helpText = n.help;
    const double x = n.rect.x, y = n.rect.y, w = n.rect.w, h = n.rect.h;
    e.left = pixelBound(std::floor(x * scale));
    e.top = pixelBound(std::floor(y * scale));
    e.right = pixelBound(std::ceil((x + w) * scale));
    e.bottom = pixelBound(std::ceil((y + h) * scale));
    e.offscreen = !(n.visibleRect.w > 0) || !(n.visibleRect.h > 0);
    e.enabled = n.enabled;
    e.selected = n.on;
    e.invokable = kindIsInvokable(n.role);
    e.focusable = n.role == kCellKind;
    e.focused = n.role == kCellKind && n.focused && stageHasFocus;
    if (n.role == kSliderKind || n.role == kValueIndicatorKind) {
      e.hasRange = n.maximum > n.minimum;
      e.rangeEditable = n.role == kSliderKind;
      e.value = n.value;
      e.minimum = n.minimum;
      e.maximum = n.maximum;
      e.step = n.step;
    }
    e.positionInSet = n.positionInSet;
    e.sizeOfSet = n.sizeOfSet;
    if (e.focused && focusedId.empty()) focusedId = e.id;
    out.push_back(std::move(e));
  }
}

StageHost::StageHost() = default;

StageHost& StageHost::instance() {
  static StageHost* host = new StageHost; // lives for the process
  return *host;
}

void StageHost::setEnvironmentForTesting(Environment environment) {
  env_ = std::move(environment);
}

void StageHost::nodes(std::vector<pm::uia::ElementInfo>& out) {
  focusedId_.clear();
  NUIStageDelegate* stage = currentStage();
  if (!stage) return;
  const std::vector<nui::Node>* list = stage->accessibleNodes(&stageView());
  if (!list) return;
  const double scale = backingScale();
  const bool hasFocus = env_.stageHasFocus ? env_.stageHasFocus() : realStageHasFocus();
  appendElements(*list, scale, hasFocus, out, focusedId_);
}

void StageHost::press(const std::string& id) {
  NUIStageDelegate* stage = currentStage();
  if (!stage) return;
  stage->pressNode(&stageView(), id);
  redraw();
}

void StageHost::focusNode(const std::string& id) {
  NUIStageDelegate* stage = currentStage();
  if (!stage) return;
  stage->focusNode(&stageView(), id);
  redraw();
}

void StageHost::setValue(const std::string& id, double value) {
  NUIStageDelegate* stage = currentStage();
  if (!stage) return;
  stage->setNodeValue(&stageView(), value, id);
  redraw();
}

void StageHost::focusStage() {
  if (currentStage()) focusStageWindow();
}

void StageHost::scrollIntoView(const std::string& id) {
  NUIStageDelegate* stage = currentStage();
  if (!stage) return;
  stage->scrollNodeIntoView(&stageView(), id);
}

void* StageHost::createStageArea() {
  setAfterFrameHook([] { StageHost::instance().afterFrame(); });
  return pm::uia::createHostedGLArea(this,
                                     [](void* window) { StageHost::instance().stageWindowGone(window); });
}

void StageHost::stageWindowGone(void* window) {
  pm::uia::windowGone(window);
}

void StageHost::afterFrame() {
  const bool active = env_.layerActive ? env_.layerActive() : pm::uia::isActive();
  void* window = env_.window ? env_.window() : stageWindowHandle();
  if (!active || !window) return;
  if (env_.frameDrawn)
    env_.frameDrawn(window);
  else
    pm::uia::frameDrawn(window);
  if (focusedId_ == announcedFocusId_) return;
  announcedFocusId_ = focusedId_;
  if (announcedFocusId_.empty()) return;
  if (env_.focusChanged)
    env_.focusChanged(window);
  else
    pm::uia::focusChanged(window);
}

} // namespace pm::stage
