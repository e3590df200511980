// SPDX-License-Identifier: GPL-3.0-or-later
// Small drawing helpers the editor panels share: colours from RGB bytes and the context's
// snapshot (an empty one before the first).
#pragma once

#include "editor/editor_window_stage.h"

namespace pme {

inline NVGcolor panelColour(int r, int g, int b, float alpha = 1) {
  return nvgRGBAf(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, alpha);
}

inline const PMEditorSnapshot& snapshotOf(const EdCtx& ctx) {
  static const PMEditorSnapshot empty;
  return ctx.snapshot ? *ctx.snapshot : empty;
}

} // namespace pme
