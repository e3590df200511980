// SPDX-License-Identifier: GPL-3.0-or-later
// The filters' drawing and input. For now they take no room and let every event through.
#include "nui/window_stage.h"

namespace pm {

void PMCtx::layoutFilterPanel() {}
void PMCtx::drawFilterPanel() {}
int PMCtx::filterPanelCursorAt(float, float) {
  return -1;
}

} // namespace pm
