// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar's drawing and input. For now it draws nothing over the window frame's background
// and lets every event through.
#include "nui/window_stage.h"

namespace pm {

void PMCtx::layoutSidebar() {}
void PMCtx::drawSidebar() {}
bool PMCtx::sidebarMouseDown(float, float, int64_t) {
  return false;
}
bool PMCtx::sidebarMouseDragged(float, float) {
  return false;
}
bool PMCtx::sidebarMouseUp(float, float) {
  return false;
}
bool PMCtx::sidebarMouseMoved(float, float) {
  return false;
}
void PMCtx::sidebarMouseExited() {}
bool PMCtx::sidebarRightMouseDown(float, float) {
  return false;
}
bool PMCtx::sidebarScrollWheel(float, float, float) {
  return false;
}
bool PMCtx::sidebarWantsResizeCursor(float, float) {
  return false;
}
std::string PMCtx::sidebarToolTipAt(float, float) {
  return {};
}
bool PMCtx::sidebarPressNode(const std::string&) {
  return false;
}
bool PMCtx::sidebarDropZoneContains(float, float) {
  return false;
}
int64_t PMCtx::sidebarDropIndexAt(float) {
  return -1;
}

} // namespace pm
