// SPDX-License-Identifier: GPL-3.0-or-later
// The editor panels' state, kept by the editor context.
#include "editor/panels/panel_state.h"

#include "editor/editor_window_stage.h"

namespace pme {

PanelState& panels(EdCtx& ctx) {
  if (!ctx.panelState) ctx.panelState = std::make_shared<PanelState>();
  return *ctx.panelState;
}

} // namespace pme
