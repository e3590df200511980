// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing of the develop rows: headers, group labels, sliders, the Profile pop-up and the
// segmented rows; the special rows are handed on (see section_rows.h).
#include "editor/editor_window_stage.h"
#include "editor/panels/inspector.h"
#include "editor/panels/menu_rows.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_handover.h"
#include "editor/panels/section_rows.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace pme {

namespace {

NVGcolor bright(float a = 1) {
  return panelColour(218, 221, 226, a);
}
NVGcolor normal(float a = 1) {
  return panelColour(146, 151, 160, a);
}
NVGcolor faint(float a = 1) {
  return panelColour(92, 97, 106, a);
}

// Sets the alpha rather than multiplying it, so the last call before the restore decides. Callers
// therefore choose one value and do not stack them.
void rowAlpha(EdCtx& ctx, float alpha) {
  if (ctx.vg) nvgGlobalAlpha(ctx.vg, alpha);
}
void saveDrawing(EdCtx& ctx) {
  if (ctx.vg) nvgSave(ctx.vg);
}
void restoreDrawing(EdCtx& ctx) {
  if (ctx.vg) nvgRestore(ctx.vg);
}

// The segment named in the hover key "<prefix><n>", -1 when the key is another.
int hoveredSegment(const EdCtx& ctx, const std::string& prefix) {
  // Finding the prefix at position 0 means the key starts with it. With the prefix "wb#", the key
  // "wb#2" gives 2 and "profile#0" gives -1.
  if (ctx.hoveredControlId.rfind(prefix, 0) != 0) return -1;
  return std::atoi(ctx.hoveredControlId.c_str() + prefix.size());
}

// Keeps the order and count, so a segment's index means the same before and after translation.
std::vector<std::string> translated(EdCtx& ctx, const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const std::string& s : items) out.push_back(editorText(ctx, s));
  return out;
}

} // namespace

// A disabled arrow stays faint wherever the pointer is. The right and bottom edges lie outside r,
// so rectangles that touch never light up together.
NVGcolor resetGlyphColor(EdCtx& ctx, const nui::Rect& r, bool enabled) {
  if (!enabled) return faint(0.6f);
  const bool inside =
      ctx.mouseX >= r.x && ctx.mouseX < r.x + r.w && ctx.mouseY >= r.y && ctx.mouseY < r.y + r.h;
  return inside ? bright() : normal();
}

// item.row must be set. A kind without a case here draws nothing.
void drawSectionRow(EdCtx& ctx, const Placed& item) {
  const PanelRow& row = *item.row;
  const nui::Rect& r = item.rect;
  switch (row.kind) {
  case PanelRow::kHeader:
    drawSectionHeader(ctx, item);
    return;
  case PanelRow::kLabel:
    ctx.text(r.x + 10, r.y + r.h / 2 + 1, editorText(ctx, row.title), faint(), 11,
             NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    return;
  case PanelRow::kSlider:
    drawSliderRow(ctx, item);
    return;
  case PanelRow::kMenu:
    drawChoiceRow(ctx, item);
    return;
  case PanelRow::kToneCurve:
    saveDrawing(ctx);
    // The fade is set before drawCurveBody so that the whole curve inherits it.
    if (!sectionEnabled(ctx, row.section)) rowAlpha(ctx, 0.55f);
    drawCurveBody(ctx, r);
    restoreDrawing(ctx);
    return;
  case PanelRow::kWheel:
    if (row.id == "mixerWheel")
      drawMixerRing(ctx, item);
    else
      drawGradeWheels(ctx, item);
    return;
  default:
    return;
  }
}

void drawSectionHeader(EdCtx& ctx, const Placed& item) {
  const PanelRow& row = *item.row;
  const nui::Rect& r = item.rect;
  const std::string& section = row.id;
  // This row has no switch, chevron or reset arrow here, so it leaves before any of them is worked
  // out.
  if (section == "straighten") {
    drawCropRow(ctx, item); // the crop page's own label
    return;
  }
  const bool hasSwitch = sectionHasSwitch(section);
  const bool on = sectionEnabled(ctx, section);
  // A section without a native body never shows as open, even when it is missing from
  // closedSections.
  const bool expanded = hasNativeSection(section) && !ctx.closedSections.count(section);
  // With a switch the title starts at 32, clear of the eye symbol that fills 10 to 24.
  const float indent = hasSwitch ? 32.0f : 10.0f;
  const std::string title = editorText(ctx, row.title);
  ctx.sectionHeader(r, title, expanded, !on, indent);
  if (section == "toneCurve" && expanded) drawToneCurveHeader(ctx, item);

  if (hasSwitch) {
    const nui::Rect s = sectionSwitchRect(r);
    const bool hovered = s.contains(ctx.mouseX, ctx.mouseY);
    const NVGcolor tint = on ? nui::accentColor() : hovered ? bright() : normal();
    // Requested at 28 pixels and drawn in 14 points. The header is still complete without it if no
    // picture is returned.
    if (const nui::ImageStore::Entry* eye = ctx.symbolImage(on ? "eye" : "eye.slash", tint, 28))
      ctx.drawImage(eye, {r.x + 10, r.y + 10, 14, 14}, 1);
  }

  const bool resetEnabled = photoReady(ctx) && !sectionIsDefault(ctx, section);
  // The arrow brightens within a 20-point square centred on it, twice its drawn size.
  ctx.resetArrow(r.x + r.w - 14, r.y + 19, 10,
                 resetGlyphColor(ctx, {r.x + r.w - 24, r.y + 9, 20, 20}, resetEnabled));

  std::string letter = sectionShortcut(section);
  if (letter.empty()) return;
  // The cast matters: toupper is undefined for a negative char other than EOF.
  for (char& c : letter) c = char(std::toupper(static_cast<unsigned char>(c)));
  // The letter is left out rather than drawn over the title. With r.x 0, an indent of 32 and an
  // 80-point title, end is 136; in a 300-point header an 8-point letter starts at 262, so it is
  // drawn.
  float end = r.x + indent + ctx.captionWidth(title) + 24;
  // An open tone curve section has controls of its own in the header, so the letter must clear
  // those as well.
  if (section == "toneCurve" && expanded) end = std::max(end, toneCurveHeaderRightEnd(ctx, item) + 6);
  if (end > r.x + r.w - 30 - ctx.textWidth(letter, 11)) return;
  ctx.text(r.x + r.w - 30, r.y + 19, letter, normal(0.8f), 11, NVG_ALIGN_RIGHT | NVG_ALIGN_BASELINE);
}

void drawSliderRow(EdCtx& ctx, const Placed& item) {
  const PanelRow& row = *item.row;
  const nui::Rect& r = item.rect;
  const int32_t slot = sliderSlot(ctx, row);
  // A row without a slot, or without a ready photo, is still drawn, but at 0.4 and with a dash for
  // its number. A switched-off section only fades the row; its number stays.
  const bool editable = slot >= 0 && photoReady(ctx);
  saveDrawing(ctx);
  if (editable) {
    if (!sectionEnabled(ctx, row.section)) rowAlpha(ctx, 0.55f);
  } else {
    rowAlpha(ctx, 0.4f);
  }
  const float value = sliderValue(ctx, row);
  const std::string id = sliderControlId(ctx, row);
  const SliderDrag& drag = developRows(ctx).drag;
  // The slot alone does not mark the row as dragged; the control id recorded with the drag must
  // match too.
  const bool active = drag.dragSlot >= 0 && drag.dragControlId == id;
  const bool hovered = ctx.hoveredControlId == id;
  // The angle row also holds the Level button, and its label gets 38 points instead of 90.
  const std::string label = ctx.fitText(editorText(ctx, row.title), row.id == "angle" ? 38.0f : 90.0f, 11);
  ctx.text(r.x + 10, r.y + r.h / 2 + 0.5f, label, hovered || active ? bright() : normal(), 11,
           NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  ctx.slider(sliderTrackRect(r, &row), value, row.min, row.max, active, hovered);
  const std::string text = editable ? pm::editor::formatControlValue(row, value) : "—";
  ctx.text(r.x + r.w - 26, r.y + r.h / 2 + 0.5f, text, value != row.value ? bright() : normal(), 11,
           NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
  // The tolerance keeps a tiny rounding difference from enabling the reset arrow; a value
  // 0.0000001 off still counts as the default.
  const bool changed = editable && std::fabs(double(value) - double(row.value)) > 0.000001;
  ctx.resetArrow(r.x + r.w - 14, r.y + r.h / 2, 10, resetGlyphColor(ctx, sliderResetRect(r), changed));
  restoreDrawing(ctx);
  // Comes after the restore because the button sets its own fade, which depends on the photo and
  // not on the section's switch.
  if (row.id == "angle") drawLevelButton(ctx, r);
}

// Hover is tested against the pointer's position, not the hover key, so the slider and the button
// light up separately.
void drawLevelButton(EdCtx& ctx, const nui::Rect& row) {
  const nui::Rect b = levelButtonRect(row);
  saveDrawing(ctx);
  if (!photoReady(ctx)) rowAlpha(ctx, 0.4f);
  ctx.button(b, editorText(ctx, "Level"), b.contains(ctx.mouseX, ctx.mouseY), panels(ctx).levelOn);
  restoreDrawing(ctx);
}

// The menu and crop tests come first and take their rows away; of the rest, only the three ids
// below draw anything.
void drawChoiceRow(EdCtx& ctx, const Placed& item) {
  const PanelRow& row = *item.row;
  const nui::Rect& r = item.rect;
  if (isMenuRow(row)) {
    drawMenuRow(ctx, item);
    return;
  }
  if (isCropRow(row)) {
    drawCropRow(ctx, item);
    return;
  }
  const bool ready = photoReady(ctx);
  if (row.id == "profile") {
    const bool hovered = ready && ctx.hoveredControlId.rfind("profile#", 0) == 0;
    saveDrawing(ctx);
    // A missing photo takes precedence over a switched-off section, so the row gets 0.4 and not
    // 0.55 when both hold.
    if (!ready)
      rowAlpha(ctx, 0.4f);
    else if (!sectionEnabled(ctx, row.section))
      rowAlpha(ctx, 0.55f);
    ctx.text(r.x + 10, r.y + r.h / 2 + 0.5f, editorText(ctx, "Profile"), hovered ? bright() : normal(), 11,
             NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    const std::string& name = snapshotOf(ctx).profileName;
    // An empty name shows as "Default". The name is cut to the row's width less 110 points: 190 in
    // a 300-point row.
    const std::string shown = ctx.fitText(name.empty() ? std::string("Default") : name, r.w - 110, 11);
    ctx.popupButton(menuButtonRect(r), shown, hovered);
    restoreDrawing(ctx);
    return;
  }
  if (row.id == "gradeView") {
    const int hovered = hoveredSegment(ctx, "gradeView#");
    saveDrawing(ctx);
    // This row fades with its section alone and keeps its selection and hover without a photo.
    if (!sectionEnabled(ctx, row.section)) rowAlpha(ctx, 0.55f);
    ctx.segmented(segmentedRect(r), translated(ctx, row.items), storedChoice(ctx, "gradeView"), hovered);
    restoreDrawing(ctx);
    return;
  }
  if (row.id == "wb") {
    saveDrawing(ctx);
    // -1 marks no segment. Without a photo both stay at -1, so no mode appears chosen and the
    // pointer lights none.
    int selected = -1, hovered = -1;
    if (!ready) {
      rowAlpha(ctx, 0.4f);
    } else {
      hovered = hoveredSegment(ctx, "wb#");
      selected = whiteBalanceMode(ctx);
    }
    ctx.segmented(segmentedRect(r), translated(ctx, row.items), selected, hovered);
    restoreDrawing(ctx);
  }
}

} // namespace pme
