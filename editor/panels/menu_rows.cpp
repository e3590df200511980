// SPDX-License-Identifier: GPL-3.0-or-later
// The develop tab's menu rows (see menu_rows.h).
#include "editor/panels/menu_rows.h"

#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/crop_tools.h"
#include "editor/panels/inspector.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/section_rows.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pme {

namespace {

// Draws, hit-tests and describes the develop tab's menu-like rows, with one set of rectangle
// helpers behind all three so that what is shown is what reacts. A mouse click reaches
// clickMenuRow directly, while a press by control name is turned by pressMenuRow into a click at
// the centre of the matching button, so both pass the same checks. Current values are read from
// the snapshot, and changes go to the host as menus, switches or panel actions. Rows are told
// apart by their id strings, which the functions here must agree on.
bool inPart(const nui::Rect& r, float x, float y) {
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// Leaves 84 points for the label and 10 at the right edge: a row 300 wide gets a button from 84 to
// 290.
nui::Rect labelledButton(const nui::Rect& r) {
  return {r.x + 84, r.y + 4, r.w - 94, 22};
}
// Ends 6 points before the parameters button: in a row 300 wide it runs from 74 to 262 and the
// gear button starts at 268. The minimum width of 40 makes the two overlap in rows narrower than
// 146.
nui::Rect pluginButton(const nui::Rect& r) {
  return {r.x + 74, r.y + 4, std::max(40.0f, r.w - 32 - 6 - 74), 22};
}
nui::Rect parametersButton(const nui::Rect& r) {
  return {r.x + r.w - 32, r.y + 4, 22, 22};
}

// Never less than 1, because choiceRect and choiceAt divide the width by it.
int32_t choiceCount(const PanelRow& row) {
  return row.items.size() >= 2 ? int32_t(row.items.size()) : 1;
}
nui::Rect choiceRect(const nui::Rect& s, int32_t i, int32_t m) {
  return {s.x + float(i) * s.w / float(m), s.y, s.w / float(m), s.h};
}
int32_t choiceAt(const PanelRow& row, const nui::Rect& s, float px) {
  const int32_t n = int32_t(row.items.size());
  const int32_t m = choiceCount(row);
  // With two choices over 200 points, a press 150 in gives 1.5 and so choice 1. The clamp keeps a
  // press on or past an edge within the items, and gives 0 when there are none.
  return std::clamp(int32_t(std::trunc((px - s.x) / (s.w / float(m)))), 0, std::max(n - 1, 0));
}

// The number after "<row id>#" in the hover key, -1 when the key names another part.
int hoveredPart(const EdCtx& ctx, const PanelRow& row) {
  const std::string prefix = row.id + "#";
  if (ctx.hoveredControlId.rfind(prefix, 0) != 0) return -1;
  return std::atoi(ctx.hoveredControlId.c_str() + prefix.size());
}

NVGcolor labelColour(bool hovered) {
  return hovered ? panelColour(218, 221, 226) : panelColour(146, 151, 160);
}

void drawLabel(EdCtx& ctx, const nui::Rect& r, const std::string& text, bool hovered) {
  ctx.text(r.x + 10, r.y + r.h / 2 + 0.5f, text, labelColour(hovered), 11, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
}

// Changes the current NanoVG state, so it belongs between the save and restore of drawMenuRow;
// elsewhere the fading would carry over to whatever is drawn next.
void menuAlpha(EdCtx& ctx, float a) {
  if (ctx.vg) nvgGlobalAlpha(ctx.vg, a);
}

void openMenu(EdCtx& ctx, const std::string& name, float x, float y) {
  if (ctx.host) ctx.host->editorMenuNamed_at(name, {x, y});
}

} // namespace

bool isMenuRow(const PanelRow& row) {
  // Both the kind and the id must match; a menu row with another id has no branch in the functions
  // below.
  if (row.kind != PanelRow::kMenu) return false;
  return row.id == "openfx" || row.id == "source" || row.id == "decodingSpace" || row.id == "working" ||
         row.id == "output" || row.id == "lens";
}

int32_t outputIndex(EdCtx& ctx) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  const int32_t mode = int32_t(std::clamp<int64_t>(s.standardOutput, 0, 2));
  // For a P3 photo the third choice is shown as the second: a stored 2 gives 1, the same choice
  // that chooseOutput refuses to go beyond.
  return mode == 2 && s.isP3 ? 1 : mode;
}

void chooseOutput(EdCtx& ctx, const PanelRow& row, int32_t index) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  if (!s.standardOutputOffered) return;
  // Refused with a reason, whereas an output that is not offered at all is ignored silently above.
  if (index == 2 && s.isP3) {
    ctx.showMessage(editorText(ctx, "Rec.2020: a P3 photo has no colours outside Display P3"));
    return;
  }
  // Compares with the index as shown, so choosing the segment that is already lit neither calls
  // the host nor shows a message.
  if (index == outputIndex(ctx)) return;
  if (ctx.host) ctx.host->editorSetStandardOutput(index);
  const std::string option = index >= 0 && size_t(index) < row.items.size() ? row.items[size_t(index)] : "";
  ctx.showMessage(editorText(ctx, "Output: ") + editorText(ctx, option));
}

bool isPartHovered(EdCtx& ctx, const PanelRow& row, const std::string& part) {
  return ctx.hoveredControlId == row.id + "#" + part;
}

void dimRow(EdCtx& ctx, const PanelRow& row, bool ready) {
  // A row that is not ready gets the stronger dimming and its section is then not consulted, so
  // the two alphas never combine.
  if (!ready)
    menuAlpha(ctx, 0.4f);
  else if (!sectionEnabled(ctx, row.section))
    menuAlpha(ctx, 0.55f);
}

// Returns true wherever the row is clicked, so a click on its label is consumed without effect.
// The rectangle is tested before canEdit, which is therefore asked only for a click on a control.
bool clickMenuRow(EdCtx& ctx, const Placed& item, float px, float py) {
  const PanelRow& row = *item.row;
  const nui::Rect& r = item.rect;
  const PMEditorSnapshot& s = snapshotOf(ctx);
  if (row.id == "source") {
    if (inPart(labelledButton(r), px, py)) {
      // Tested before canEdit, so a photo that is not raw gets this explanation whether or not it
      // can be edited.
      if (!s.isRaw)
        ctx.showMessage(editorText(ctx, "Source: only a raw photo has a decoder to choose"));
      else if (canEdit(ctx))
        openMenu(ctx, "source", r.x + 84, r.y + 28);
    }
  } else if (row.id == "decodingSpace") {
    if (inPart(labelledButton(r), px, py) && canEdit(ctx)) openMenu(ctx, "decodingSpace", r.x + 84, r.y + 28);
  } else if (row.id == "working") {
    const nui::Rect sr = segmentedRect(r);
    if (inPart(sr, px, py) && canEdit(ctx)) openMenu(ctx, "working", sr.x, sr.y + sr.h + 2);
  } else if (row.id == "lens") {
    const nui::Rect sr = segmentedRect(r);
    if (inPart(sr, px, py) && canEdit(ctx)) {
      const bool on = choiceAt(row, sr, px) == 1;
      // Clicking the state that is already set sends nothing, so the host is not asked to record
      // an undo step for no change.
      if (on != s.lensOn && ctx.host)
        ctx.host->editorSetSwitch_on_undoName(
            "lensEnable", on,
            editorText(ctx, on ? "Enable Profile Corrections" : "Disable Profile Corrections"));
    }
  } else if (row.id == "output") {
    const nui::Rect sr = segmentedRect(r);
    if (inPart(sr, px, py)) chooseOutput(ctx, row, choiceAt(row, sr, px));
  } else if (row.id == "openfx") {
    // Tested before the plug-in button, so the gear wins where the two overlap in a narrow row.
    // Without a plug-in set the click ends here and does not open the plug-in menu.
    if (inPart(parametersButton(r), px, py)) {
      if (s.ofxSet && canEdit(ctx) && ctx.host) ctx.host->editorPanelAction("openfx");
    } else if (inPart(pluginButton(r), px, py) && canEdit(ctx)) {
      openMenu(ctx, "openfx", r.x + 74, r.y + 28);
    }
  }
  return true;
}

// The tested areas must stay those of clickMenuRow, or a control would light up where a click does
// nothing. Rows with a single button use part 0, segmented rows the index under the pointer, and
// an empty key means no hover.
std::string menuRowHoverKey(const Placed& item, float px, float py) {
  const PanelRow& row = *item.row;
  const nui::Rect& r = item.rect;
  if (row.id == "working" || row.id == "lens" || row.id == "output") {
    const nui::Rect sr = segmentedRect(r);
    if (!inPart(sr, px, py)) return {};
    return row.id + "#" + std::to_string(row.id == "working" ? 0 : choiceAt(row, sr, px));
  }
  // The parameters button has no key of its own; drawMenuRow tests the mouse position for it.
  if (row.id == "openfx") return inPart(pluginButton(r), px, py) ? "openfx#0" : "";
  if (row.id == "source" || row.id == "decodingSpace")
    return inPart(labelledButton(r), px, py) ? row.id + "#0" : "";
  return {};
}

// Takes a name such as "lens#1" or "openfx.parameters" and returns false when no laid-out row
// matches, so a row missing from the current layout cannot be pressed.
bool pressMenuRow(EdCtx& ctx, const std::string& rest) {
  for (const Placed& item : sectionLayout(ctx)) {
    const PanelRow& row = *item.row;
    if (!isMenuRow(row) || rest.compare(0, row.id.size(), row.id) != 0) continue;
    const std::string remainder = rest.substr(row.id.size());
    // The id must be followed by nothing, "#" or "."; otherwise a longer name that merely begins
    // with this row's id would press the wrong row.
    if (!remainder.empty() && remainder[0] != '#' && remainder[0] != '.') continue;
    const nui::Rect& r = item.rect;
    nui::Rect target;
    if (!remainder.empty() && remainder[0] == '#') {
      const int32_t n = int32_t(row.items.size());
      const int64_t asked = std::strtoll(remainder.c_str() + 1, nullptr, 10);
      // An index out of range is moved to the nearest item: "lens#9" with two items presses item
      // 1, and text without digits presses item 0.
      const int32_t i = int32_t(std::clamp<int64_t>(asked, 0, std::max(n - 1, 0)));
      target = choiceRect(segmentedRect(r), i, choiceCount(row));
    } else if (remainder == ".parameters") {
      target = parametersButton(r);
    } else if (row.id == "openfx") {
      target = pluginButton(r);
    } else if (row.id == "working") {
      target = segmentedRect(r);
    } else {
      target = labelledButton(r);
    }
    // The centre of the target maps back to the same choice: item 1 of 2 over 200 points is
    // pressed at 150, where choiceAt gives 1 again.
    clickMenuRow(ctx, item, target.x + target.w / 2, target.y + target.h / 2);
    return true;
  }
  return false;
}

void drawMenuRow(EdCtx& ctx, const Placed& item) {
  const PanelRow& row = *item.row;
  const nui::Rect& r = item.rect;
  const PMEditorSnapshot& s = snapshotOf(ctx);
  const bool ready = photoReady(ctx);
  if (ctx.vg) nvgSave(ctx.vg);
  const bool part0 = isPartHovered(ctx, row, "0");
  if (row.id == "source" || row.id == "decodingSpace") {
    const bool source = row.id == "source";
    // The source row is also dimmed for a photo that is not raw, as it then has no decoder to
    // choose.
    dimRow(ctx, row, ready && (!source || s.isRaw));
    drawLabel(ctx, r, editorText(ctx, source ? "Source" : "Color space"), part0);
    const nui::Rect b = labelledButton(r);
    const std::string name = editorText(ctx, source ? s.sourceName : s.colorSpaceTitle);
    ctx.popupButton(b, ctx.fitText(name, b.w - 26, 11), part0);
  } else if (row.id == "working") {
    dimRow(ctx, row, ready);
    ctx.popupButton(segmentedRect(r), editorText(ctx, s.workingSpaceName), ready && part0);
  } else if (row.id == "output") {
    dimRow(ctx, row, s.standardOutputOffered);
    std::vector<std::string> items;
    for (const std::string& t : row.items) items.push_back(editorText(ctx, t));
    // -1 matches no segment, so none is lit while the output is not offered; the lens row does the
    // same until the photo is ready.
    ctx.segmented(segmentedRect(r), items, s.standardOutputOffered ? outputIndex(ctx) : -1,
                  hoveredPart(ctx, row));
  } else if (row.id == "lens") {
    dimRow(ctx, row, ready);
    std::vector<std::string> items;
    for (const std::string& t : row.items) items.push_back(editorText(ctx, t));
    ctx.segmented(segmentedRect(r), items, ready ? (s.lensOn ? 1 : 0) : -1, hoveredPart(ctx, row));
  } else if (row.id == "openfx") {
    // Only readiness dims this row; unlike the others, it does not follow its section's enabled
    // state.
    if (!ready) menuAlpha(ctx, 0.4f);
    const nui::Rect params = parametersButton(r);
    const bool overParams = inPart(params, ctx.mouseX, ctx.mouseY);
    drawLabel(ctx, r, "OpenFX", part0 && !overParams);
    const nui::Rect b = pluginButton(r);
    const std::string name = editorText(ctx, s.ofxName.empty() ? std::string("None") : s.ofxName);
    ctx.popupButton(b, ctx.fitText(name, b.w - 26, 11), part0);
    const NVGcolor glyph = !s.ofxSet    ? panelColour(92, 97, 106, 0.6f)
                           : overParams ? panelColour(218, 221, 226)
                                        : panelColour(146, 151, 160);
    ctx.icon(nui::IconGear, params.x + params.w / 2, params.y + params.h / 2, 14, glyph);
  }
  if (ctx.vg) nvgRestore(ctx.vg);
}

void addMenuRowNodes(EdCtx& ctx, const Placed& item, const nui::Rect& visible) {
  const PanelRow& row = *item.row;
  const nui::Rect& r = item.rect;
  const PMEditorSnapshot& s = snapshotOf(ctx);
  const bool ready = photoReady(ctx);
  // A row that is partly scrolled out still reports the full rectangles of its controls as
  // visible; only one wholly outside the view reports empty ones. The nodes themselves are added
  // in both cases.
  const bool shown = visible.w > 0 && visible.h > 0;
  // The part after the section name is what pressMenuRow understands, so the "#index" and
  // ".parameters" endings added below must keep to its syntax.
  const std::string id = "editor.develop." + row.section + "." + row.id;
  const auto add = [&](int32_t role, const std::string& nodeId, const std::string& label, const nui::Rect& b,
                       bool enabled, const std::string& value = {}, bool on = false) {
    nui::Node n;
    n.role = role;
    n.id = nodeId;
    n.name = label;
    n.valueText = value;
    n.rect = b;
    n.visibleRect = shown ? b : nui::Rect{};
    n.enabled = enabled;
    n.on = on;
    ctx.addNode(std::move(n));
  };
  if (row.id == "source") {
    add(nui::RolePopup, id, editorText(ctx, "Source"), labelledButton(r), ready && s.isRaw, s.sourceName);
  } else if (row.id == "decodingSpace") {
    add(nui::RolePopup, id, editorText(ctx, "Color space"), labelledButton(r), ready, s.colorSpaceTitle);
  } else if (row.id == "working") {
    add(nui::RolePopup, id, editorText(ctx, "Working"), segmentedRect(r), ready, s.workingSpaceName);
  } else if (row.id == "openfx") {
    add(nui::RolePopup, id, editorText(ctx, "OpenFX"), pluginButton(r), ready, s.ofxName);
    add(nui::RoleButton, id + ".parameters", editorText(ctx, "OpenFX Parameters"), parametersButton(r),
        ready && s.ofxSet);
  } else if (row.id == "output" || row.id == "lens") {
    const bool output = row.id == "output";
    const nui::Rect sr = segmentedRect(r);
    const int32_t m = choiceCount(row);
    for (size_t i = 0; i < row.items.size(); ++i) {
      // Goes through outputIndex, so a P3 photo with a stored value of 2 reports the second item
      // as chosen, as the drawn segments do.
      const bool on = output ? int32_t(i) == outputIndex(ctx) : int32_t(i) == (s.lensOn ? 1 : 0);
      add(nui::RoleRadio, id + "#" + std::to_string(i),
          editorText(ctx, output ? "Output: " : "Lens Corrections: ") + editorText(ctx, row.items[i]),
          choiceRect(sr, int32_t(i), m), output ? s.standardOutputOffered : ready, {}, on);
    }
  }
}

} // namespace pme
