// SPDX-License-Identifier: GPL-3.0-or-later
// The editor panels' text services (see the header).
#include "editor/panels/editor_texts.h"

#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_rows.h"
#include "win/stage/api/stage_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <memory>
#include <string_view>

namespace pme {

// Finds the text to show for a key, looks up slider rows in the panel table, and carries a typed
// number from the value field to its slider. Opening the field hands the overlay the slider's
// formatted value; the commit parses what was typed and, when a number comes out, sets the slider
// and asks for a frame. The message line works by polling: it expires only when a caller passes it
// a later frame time.
std::string editorText(const EdCtx& ctx, const std::string& key) {
  if (ctx.snapshot) {
    auto it = ctx.snapshot->strings.find(key);
    if (it != ctx.snapshot->strings.end() && !it->second.empty()) return it->second;
  }
  return key;
}

bool hasNativeSection(const std::string& section) {
  // Asked for every row of every frame: views, whose sizes are compared first.
  static constexpr std::string_view kNative[] = {"whiteBalance", "basic",    "toneCurve", "colorMixer",
                                                 "colorGrading", "decoding", "color",     "detail",
                                                 "lens",         "effects",  "grain",     "calibration"};
  return std::find(std::begin(kNative), std::end(kNative), std::string_view(section)) != std::end(kNative);
}

std::string rowTitle(const PanelRow& row) {
  return row.title;
}

pm::editor::EditorPanelOptions editorPanelOptions() {
  pm::editor::EditorPanelOptions options;
  options.labSaturation = true;
  options.openFX = true;
  return options;
}

const PanelRow* findSliderRow(EdCtx& ctx, const std::string& section, const std::string& name) {
  // Kind and section are tested first, so the control id is worked out only for that section's
  // sliders. The result points into the table itself, not at a copy.
  for (const PanelRow& row : pm::editor::editorPanelSections(editorPanelOptions())) {
    if (row.kind != PanelRow::kSlider || row.section != section) continue;
    if (sliderControlId(ctx, row) == name) return &row;
  }
  return nullptr;
}

std::optional<double> parseTypedNumber(const std::string& text) {
  std::string t = text;
  // A comma is a decimal sign, never a thousands separator: "1,5" reads as 1.5, and "1,234" as
  // 1.234.
  for (char& c : t)
    if (c == ',') c = '.';
  size_t b = 0, e = t.size();
  while (b < e && (t[b] == ' ' || t[b] == '\t')) ++b;
  while (e > b && (t[e - 1] == ' ' || t[e - 1] == '\t')) --e;
  const char* first = t.data() + b;
  const char* last = t.data() + e;
  // from_chars takes a leading minus but no plus, so the plus is skipped here. Without the check
  // below, "+-5" would then read as -5.
  if (first < last && *first == '+') {
    ++first;
    if (first < last && (*first == '-' || *first == '+')) return std::nullopt; // one sign only
  }
  double out = 0;
  const auto [end, error] = std::from_chars(first, last, out, std::chars_format::general);
  // Text after the number is ignored, so "12 px" gives 12. A value too large for a double, such as
  // "1e999", comes back as an error; "inf" and "nan" do parse and are stopped by the finite test.
  if (error != std::errc() || end == first || !std::isfinite(out)) return std::nullopt;
  return out;
}

nui::Rect valueFieldRect(const nui::Rect& row) {
  // The field ends 24 short of the row's right edge: in a row at x 0 and 300 wide it covers 226 to
  // 276.
  return {row.x + row.w - 74, row.y + 2, 50, row.h - 4};
}

void commitValueFieldText(EdCtx& ctx, const PanelRow& row, const std::string& text) {
  const std::optional<double> value = parseTypedNumber(text);
  if (!value) return;
  setSliderValue(ctx, row, *value);
  ctx.askFrame();
}

void openValueField(EdCtx& ctx, NUIOverlayHost* overlay, const Placed& placed) {
  if (!overlay || !placed.row || !ctx.stageView) return;
  const PanelRow row = *placed.row; // the table lives for the process; a copy keeps the field safe
  const std::string text = pm::editor::formatControlValue(row, sliderValue(ctx, row));
  // The commit may come after the stage is gone: it reaches the context through a weak token.
  panels(ctx);
  std::weak_ptr<PanelState> alive = ctx.panelState;
  EdCtx* context = &ctx;
  overlay->beginTextEdit(
      text, "", valueFieldRect(placed.rect),
      [alive, context, row](const std::string& typed) {
        if (alive.expired()) return;
        commitValueFieldText(*context, row, typed);
      },
      [] {});
}

std::string currentMessage(EdCtx& ctx, double frameTime) {
  if (ctx.message.empty()) return {};
  // A message exactly 4 seconds old is still shown.
  if (frameTime - ctx.messageTime > 4) {
    ctx.message.clear();
    return {};
  }
  return ctx.message;
}

} // namespace pme
