// SPDX-License-Identifier: GPL-3.0-or-later
// The right-hand panel's drawing and input. For now it draws nothing over the window frame's
// background and lets every event through.
#include "nui/window_stage.h"

namespace pm {

void PMCtx::layoutInspector() {}
void PMCtx::drawInspector() {}
bool PMCtx::inspectorMouseDown(float, float, int64_t) {
  return false;
}
bool PMCtx::inspectorMouseDragged(float, float) {
  return false;
}
bool PMCtx::inspectorMouseUp(float, float) {
  return false;
}
bool PMCtx::inspectorMouseMoved(float, float) {
  return false;
}
void PMCtx::inspectorMouseExited() {}
bool PMCtx::inspectorRightMouseDown(float, float) {
  return false;
}
bool PMCtx::inspectorScrollWheel(float, float, float) {
  return false;
}
std::string PMCtx::inspectorToolTipAt(float, float) {
  return {};
}
bool PMCtx::inspectorPressNode(const std::string&) {
  return false;
}

} // namespace pm
