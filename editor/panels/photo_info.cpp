// SPDX-License-Identifier: GPL-3.0-or-later
// The Metadata tab's lines and their control nodes (see the header).
#include "editor/panels/photo_info.h"

#include "editor/editor_window_stage.h"
#include "editor/panels/editor_texts.h"
#include "editor/panels/panel_draw.h"

namespace pme {

namespace {

constexpr float kLineHeight = 22;
constexpr float kLabelWidth = 86; // labels are cut to this; values start at x + 104
constexpr float kValueInset = 104;

} // namespace

float drawMetadata(EdCtx& ctx, const nui::Rect& content, float top) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  const float x = content.x, w = content.w;
  if (!s.hasPhoto || s.metadataFacts.empty()) {
    ctx.text(x + w / 2, top + 30, editorText(ctx, "No photo selected"), panelColour(92, 97, 106), 12,
             NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    return 60;
  }
  ctx.caption(x + 10, top + 14, editorText(ctx, "PHOTO"));
  float y = top + 28;
  for (const PMEditorMetadataFact& fact : s.metadataFacts) {
    // A line without its value is a bare label: it takes no room.
    if (fact.value.empty()) continue;
    const std::string label = editorText(ctx, fact.label);
    const int align = NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE;
    ctx.text(x + 10, y + 11, ctx.fitText(label, kLabelWidth, 11), panelColour(146, 151, 160), 11, align);
    ctx.text(x + kValueInset, y + 11, ctx.fitText(fact.value, w - 114, 11), panelColour(218, 221, 226), 11,
             align);
    nui::Node node;
    node.role = nui::RoleText;
    node.id = "editor.metadata." + fact.label;
    node.name = label;
    node.valueText = fact.value;
    node.rect = {x + 10, y, w - 20, kLineHeight};
    ctx.addNode(std::move(node));
    y += kLineHeight;
  }
  return y - top + 10;
}

} // namespace pme
