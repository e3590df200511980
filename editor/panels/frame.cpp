// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's frame layout, title bar and bottom bar (see the header).
#include "editor/panels/frame.h"

#include "editor/editor_window_stage.h"
#include "editor/panels/editor_texts.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"

#include <algorithm>

namespace pme {

namespace {} // namespace

// Divides the window into a title bar 34 high, a bottom bar 44 high and, between them, the viewer,
// the masks strip and the inspector, then draws the two bars. The regions are computed once into
// the panel state, and drawing and hit tests read them from there, so editorFrameLayout must run
// before the rest. The bottom buttons follow the same pattern: layoutBottomButtons fills a list
// from the bottom bar's rectangle, and both drawBottomBar and bottomButtonAt use that list, so
// what is drawn and what is hit agree.
FrameLayout frameLayoutFor(float W, float H, float stored, bool stripShown) {
  FrameLayout f;
  // The bars keep their height; in a window lower than 78 the middle regions get height 0 instead
  // of a negative one.
  const float B = std::max(H - 34 - 44, 0.0f);
  const float S = stripShown ? 120 : 0;
  float I = std::clamp(stored, 280.0f, 600.0f);
  // The inspector gives way to keep the viewer 320 wide, but not below 280. With W 1000, the strip
  // shown and 600 stored, 280 would be left for the viewer, so the inspector shrinks to 560. With
  // W 500 and no strip it stops at 280 and the viewer gets 220.
  if (W - S - I < 320) I = std::max(W - S - 320, 280.0f);
  f.inspectorWidth = I;
  f.titleBar = {0, 0, W, 34};
  f.bottomBar = {0, H - 44, W, 44};
  f.viewer = {0, 34, std::max(W - S - I, 0.0f), B};
  f.masks = {W - I - S, 34, S, B};
  f.inspector = {W - I, 34, I, B};
  // The grip is centred on the inspector's left edge, so it overlaps 5 units of the inspector and
  // 5 of the region beside it.
  f.grip = {W - I - 5, 34, 10, B};
  return f;
}

void editorFrameLayout(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  // The stored inspector width is only read here. A narrow window reduces the laid-out width
  // alone, and the stored one takes effect again when the window grows.
  state.frame = frameLayoutFor(ctx.viewWidth, ctx.viewHeight, ctx.inspectorWidth, ctx.masksStripVisible);
  state.viewer = state.frame.viewer;
  state.masks = state.frame.masks;
  state.inspector = state.frame.inspector;
}

const FrameLayout& frameLayout(EdCtx& ctx) {
  return panels(ctx).frame;
}

bool isOnInspectorGrip(EdCtx& ctx, float x, float y) {
  const nui::Rect& g = panels(ctx).frame.grip;
  // The left and top edges count as inside, the right and bottom ones do not. The 10 must match
  // the grip's width in frameLayoutFor.
  return x >= g.x && x < g.x + 10 && y >= g.y && y < g.y + g.h;
}

nui::Rect insetRect(const nui::Rect& r, float dx, float dy) {
  // The inset is taken from both sides, hence twice from the size. An inset larger than half the
  // rectangle gives size 0, though the origin still moves by the full amount.
  return {r.x + dx, r.y + dy, std::max(r.w - 2 * dx, 0.0f), std::max(r.h - 2 * dy, 0.0f)};
}

void drawTitleBar(EdCtx& ctx) {
  const nui::Rect r = panels(ctx).frame.titleBar;
  const float cx = r.x + r.w / 2;
  ctx.fillRect(r, panelColour(30, 33, 38));
  ctx.hline(r.x, r.x + r.w, r.y + r.h - 1, panelColour(44, 48, 55));
  const float inset = panels(ctx).titleBarInset;
  // The title is centred on the whole window, so its room is twice the shorter distance from the
  // centre to a side's limit, less 24. With a width of 1000 and an inset of 70, the left side has
  // 418 and the right 490, which gives 812.
  const float available = std::max(2 * std::min(cx - (inset + 12), r.x + r.w - 10 - cx) - 24, 0.0f);
  const std::string& title = snapshotOf(ctx).fileName;
  const std::string shown = ctx.fitText(title, available, 13, true);
  ctx.text(cx, r.y + r.h / 2 + 0.5f, shown, panelColour(218, 221, 226), 13,
           NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, true);
  const float T = ctx.textWidth(shown, 13, true);
  // The node carries the full file name even when the drawn text is shortened; its rectangle
  // covers only the text as drawn.
  ctx.addControlNode("editor.top.title", title, {cx - T / 2, r.y, T, r.h}, nui::RoleText, false, true);
}

void layoutBottomButtons(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  state.bottomButtons.clear();
  const nui::Rect r = state.frame.bottomBar;
  float right = r.x + r.w - 12;
  const float top = r.y + r.h / 2 - 14;
  const PMEditorSnapshot& s = snapshotOf(ctx);
  // Buttons are placed from the right edge inwards, so Save comes first and Cancel ends up to its
  // left. In a bar 1000 wide with two 80-wide buttons, Save covers 908 to 988 and Cancel 820 to
  // 900.
  for (const int64_t kind : {int64_t(2), int64_t(1)}) {
    const std::string& title = kind == 2 ? s.saveTitle : s.cancelTitle;
    // Text can't be measured without a drawing context, so the minimum width of 80 stands in for
    // it.
    const float width = ctx.vg ? std::max(ctx.textWidth(title, 12, true) + 24, 80.0f) : 80.0f;
    right -= width;
    state.bottomButtons.push_back({kind, {right, top, width, 28}});
    right -= 8;
  }
}

const std::vector<BottomButton>& bottomButtons(EdCtx& ctx) {
  return panels(ctx).bottomButtons;
}

void drawBottomBar(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  const nui::Rect r = state.frame.bottomBar;
  const float my = r.y + r.h / 2 + 0.5f;
  const PMEditorSnapshot& s = snapshotOf(ctx);
  ctx.fillRect(r, panelColour(30, 33, 38));
  ctx.hline(r.x, r.x + r.w, r.y, panelColour(44, 48, 55));

  float L = r.x + r.w - 12;
  for (const BottomButton& b : state.bottomButtons) {
    const std::string label = b.kind == 2 ? s.saveTitle : b.kind == 1 ? s.cancelTitle : std::string();
    const bool hovered = state.hoveredButton == b.kind;
    // The save and restore around each button keep the pressed button's alpha from reaching the
    // next button and the texts after it.
    if (ctx.vg) {
      nvgSave(ctx.vg);
      if (state.pressedButton == b.kind) nvgGlobalAlpha(ctx.vg, 0.8f);
    }
    if (b.kind == 2) {
      const nui::Rect f{b.rect.x + 0.5f, b.rect.y + 0.5f, std::max(b.rect.w - 1, 0.0f),
                        std::max(b.rect.h - 1, 0.0f)};
      NVGcolor accent = nui::accentColor();
      if (hovered) accent.a *= 0.85f;
      ctx.fillRoundedRect(f, 4, accent);
      ctx.text(b.rect.x + b.rect.w / 2, b.rect.y + b.rect.h / 2 + 0.5f, label, nui::onAccentColor(), 12,
               NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, true);
    } else {
      ctx.button(b.rect, label, hovered, false);
    }
    if (ctx.vg) nvgRestore(ctx.vg);
    const char* id = b.kind == 2   ? "editor.bottom.save"
                     : b.kind == 1 ? "editor.bottom.cancel"
                                   : "editor.bottom.button";
    ctx.addControlNode(id, label, b.rect, nui::RoleButton, false, true);
    // L ends up as the left edge of the leftmost button; the status text is right-aligned 14
    // before it.
    L = std::min(L, b.rect.x);
  }
  if (state.bottomButtons.empty()) L = r.x + r.w - 12;

  ctx.text(L - 14, my, s.statusText, panelColour(92, 97, 106), 11, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
  // R is the left edge of the status text, the limit for the message and the caption.
  const float R = L - 14 - ctx.textWidth(s.statusText, 11);
  float left = r.x + 10;

  const std::string message = currentMessage(ctx, ctx.time);
  if (!message.empty()) {
    ctx.animating = true; // the expiry is drawn without other activity
    const std::string shown = ctx.fitText(message, std::max(R - 30 - left, 0.0f), 11);
    ctx.text(left, my, shown, nui::accentColor(), 11, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    const float M = ctx.textWidth(shown, 11);
    ctx.addControlNode("editor.status.note", message, {left, r.y, M, r.h}, nui::RoleText, false, true);
    // The caption is centred in what the message leaves free. With left at 200 and R at 700 it is
    // fitted to 476 and centred at 450, so at least 12 stays free on each side.
    left += M;
  }
  if (s.hasPhoto) {
    const std::string shown = ctx.fitText(s.subtitle, std::max(R - left - 24, 0.0f), 13);
    ctx.text((left + R) / 2, my, shown, panelColour(146, 151, 160), 13, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    const float C = ctx.textWidth(shown, 13);
    ctx.addControlNode("editor.status.caption", s.subtitle, {(left + R) / 2 - C / 2, r.y, C, r.h},
                       nui::RoleText, false, true);
  }
}

std::optional<BottomButton> bottomButtonAt(EdCtx& ctx, float x, float y) {
  const PanelState& state = panels(ctx);
  if (!state.frame.bottomBar.contains(x, y)) return std::nullopt;
  for (const BottomButton& b : state.bottomButtons)
    if (b.rect.contains(x, y)) return b;
  return std::nullopt;
}

} // namespace pme
