// SPDX-License-Identifier: GPL-3.0-or-later
// The filter panel in the browser context. Until it is drawn, it takes no room and no input.
#include "nui/window_stage.h"

namespace pm {

void PMCtx::layoutFilterPanel() {}
void PMCtx::drawFilterPanel() {}
int PMCtx::filterPanelCursorAt(float, float) {
  return -1;
}

} // namespace pm
