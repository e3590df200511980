// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's host overlay: the tool strip and the slider panel, their geometry, drawing and
// input, and the hand-over of every other event to the next overlay.
#include "editor/host_overlay.h"

#include "editor/editor_window_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pm::editor::detail {

// Draws a tool strip and a slider panel over the editor's stage and shares out input between them
// and the next overlay. Each draw stores the content and viewer rectangles, from which the
// geometry methods compute everything, so hit tests agree with what was last drawn. A primary
// press goes to an open panel first, then to the next overlay, then to the strip; activeRow,
// nextCaptured or pressedTool remembers who took it, and drags and release follow that. Callbacks
// may replace the panel, so it is often held by a shared pointer while they run. Indexes 0 to 2 of
// this table are also the button indexes.
const OverlayTool kOverlayTools[3] = {
    {"zoom", "magnifyingglass", "Zoom", "Z"},
    {"crop", "crop", "Crop", "C"},
    {"straighten", "ruler", "Straighten", "L"},
};

namespace host_overlay_detail {

// Tool strip geometry (points).
constexpr float kStripWidth = 148, kStripHeight = 56, kStripTop = 12;
// The numbers depend on each other: 8 + 2 * 46 + 40 + 8 gives the strip's width of 148, and 8 + 40
// + 8 its height of 56. Change them together.
constexpr float kButtonSide = 40, kButtonInset = 8, kButtonPitch = 46;
// The viewer must be at least this large to carry the strip.
constexpr float kStripMinViewerWidth = 172, kStripMinViewerHeight = 116;
// Slider panel geometry (points).
constexpr float kPanelWidth = 264, kRowHeight = 26, kPanelPadding = 10, kSegmentsHeight = 30;
constexpr float kPanelGap = 8, kPanelMargin = 4;
// With a panel 264 wide, the track is 264 - 138 = 126 wide and runs from 94 to 220, leaving the
// rest on the right for the value.
constexpr float kLabelWidth = 84, kSliderLeft = 94, kSliderInsetTotal = 138, kSliderHeight = 18;
constexpr float kSliderGrab = 8; // a press this close outside the track still grabs it
constexpr int kEscapeKey = 53;

NVGcolor rgba(int r, int g, int b, int a = 255) {
  return nvgRGBA(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
}

} // namespace host_overlay_detail

// For one decimal, 1.25 becomes 12.5, then 13, then 1.3; -1.25 becomes -1.3. A negative count of
// decimals is treated as 0.
double quantizeToDecimals(double x, int decimals) {
  const double p = std::pow(10.0, std::clamp(decimals, 0, 4));
  return std::round(x * p) / p; // std::round takes halves away from zero
}

nui::Rect editorContentRect(const pme::EdCtx& ctx) {
  const float top = ctx.frame.titleBar.y + ctx.frame.titleBar.h;
  // A footer above the title bar's lower edge gives height 0, not a negative one.
  return {0, top, ctx.viewWidth, std::max(0.0f, ctx.frame.footer.y - top)};
}

std::string Overlay::translated(const std::string& english) const {
  return translate ? translate(english) : english;
}

// True also means that a panel is open, so callers may use it straight afterwards.
bool Overlay::rowValid(int row) const {
  return panel && row >= 0 && row < int(panel->rows.size());
}

nui::Rect Overlay::toolStripRect() const {
  using namespace host_overlay_detail;
  // An empty rectangle stands for "no strip"; drawing, buttons and hit tests all check its width.
  if (!showTools || viewer.w < kStripMinViewerWidth || viewer.h < kStripMinViewerHeight) return {};
  return {viewer.x + viewer.w / 2 - kStripWidth / 2, viewer.y + kStripTop, kStripWidth, kStripHeight};
}

nui::Rect Overlay::toolButtonRect(int index) const {
  using namespace host_overlay_detail;
  const nui::Rect strip = toolStripRect();
  if (strip.w <= 0 || index < 0 || index > 2) return {};
  return {strip.x + kButtonInset + kButtonPitch * float(index), strip.y + kButtonInset, kButtonSide,
          kButtonSide};
}

int Overlay::toolAt(float x, float y) const {
  const nui::Rect strip = toolStripRect();
  if (strip.w <= 0 || !strip.contains(x, y)) return -1;
  for (int i = 0; i < 3; ++i)
    if (toolButtonRect(i).contains(x, y)) return i;
  // Between the buttons the strip still counts as hit, so a press there is taken and does not
  // reach the photo.
  return 3;
}

nui::Rect Overlay::panelRect() const {
  using namespace host_overlay_detail;
  if (!panel) return {};
  // Three rows and a segmented control give 78 + 20 + 30 = 128.
  float height = kRowHeight * float(panel->rows.size()) + 2 * kPanelPadding;
  if (!panel->segments.empty()) height += kSegmentsHeight;
  float x = anchor.x + anchor.w / 2 - kPanelWidth / 2;
  float y = anchor.y + anchor.h + kPanelGap;
  // The panel goes below its anchor, and above it when it would cross the bottom margin.
  if (y + height > content.y + content.h - kPanelMargin) y = anchor.y - kPanelGap - height;
  const float minX = content.x + kPanelMargin;
  // std::clamp needs its lower bound not to exceed the upper one. In an area narrower than the
  // panel the max makes both equal, and the panel stays at the left margin; the same holds for the
  // height below.
  x = std::clamp(x, minX, std::max(minX, content.x + content.w - kPanelWidth - kPanelMargin));
  const float minY = content.y + kPanelMargin;
  y = std::clamp(y, minY, std::max(minY, content.y + content.h - height - kPanelMargin));
  return {x, y, kPanelWidth, height};
}

nui::Rect Overlay::rowSliderRect(int row) const {
  using namespace host_overlay_detail;
  const nui::Rect p = panelRect();
  // The 4 centres a track 18 high in a row of 26.
  return {p.x + kSliderLeft, p.y + kPanelPadding + kRowHeight * float(row) + 4, p.w - kSliderInsetTotal,
          kSliderHeight};
}

nui::Rect Overlay::segmentsRect() const {
  using namespace host_overlay_detail;
  if (!panel || panel->segments.empty()) return {};
  const nui::Rect p = panelRect();
  const float label = panel->segmentLabel.empty() ? 0 : kLabelWidth;
  // 6 above plus 24 of height fill the 30 points that panelRect adds for the segments.
  return {p.x + kPanelPadding + label, p.y + kPanelPadding + kRowHeight * float(panel->rows.size()) + 6,
          p.w - 2 * kPanelPadding - label, 24};
}

// Needs an open panel; callers first check that segmentsRect is not empty. With four segments
// across 244 points each is 61 wide, so an offset of 130 gives 2, and 244 gives 4, clamped to 3.
int Overlay::segmentAt(float x) const {
  const nui::Rect r = segmentsRect();
  const int n = int(panel->segments.size());
  if (n <= 0 || r.w <= 0) return -1;
  const int index = int((x - r.x) / (r.w / float(n))); // truncated toward zero
  return std::clamp(index, 0, n - 1);
}

void Overlay::openPanel(std::shared_ptr<SliderPanel> p, nui::Rect a) {
  // The old panel commits and closes before the new one is in place. The parameter holds its own
  // reference, so reopening the same panel works too.
  dismissPanel();
  if (!p) return;
  panel = std::move(p);
  anchor = a;
  hoverRow = hoverSegment = activeRow = -1;
  if (panel->onOpen) panel->onOpen();
}

void Overlay::dismissPanel() {
  if (!panel) return;
  const std::shared_ptr<SliderPanel> held = panel; // its functions may replace the panel
  if (rowValid(activeRow) && held->onCommit) {
    // A copy, so the key stays valid if the callback changes the rows.
    const std::string key = held->rows[size_t(activeRow)].key;
    held->onCommit(key, held->values[key]);
  }
  // Another panel put in place during onCommit is left alone.
  if (panel == held) panel.reset();
  hoverRow = hoverSegment = activeRow = -1;
  // Runs last, with all state already reset, so it may open a new panel without that one being
  // cleared again.
  if (held->onClose) held->onClose();
}

void Overlay::setPanelValue(double value, const std::string& key) {
  if (!panel) return;
  for (const SliderPanel::Row& row : panel->rows) {
    if (row.key != key) continue;
    // A row may give its limits in reverse; std::clamp needs them in order. An unknown key never
    // gets here, so it adds no value.
    const double lo = std::min(row.min, row.max), hi = std::max(row.min, row.max);
    panel->values[key] = quantizeToDecimals(std::clamp(value, lo, hi), row.decimals);
  }
}

void Overlay::setRowValueFromX(float x) {
  // Drags arrive here without a check, so one that began off a slider ends at this line.
  if (!rowValid(activeRow)) return;
  const SliderPanel::Row& row = panel->rows[size_t(activeRow)];
  const float raw = nui::Ctx::sliderValueAt(rowSliderRect(activeRow), x, float(row.min), float(row.max));
  const double v = quantizeToDecimals(double(raw), row.decimals);
  double& stored = panel->values[row.key];
  // onChange fires only when the rounded value moves: with no decimals, 41.6 and 42.3 are both 42,
  // and the second is ignored.
  if (v == stored) return;
  stored = v;
  if (panel->onChange) {
    // Keeps the panel, and with it the running function, alive if the callback closes or replaces
    // it.
    const std::shared_ptr<SliderPanel> held = panel;
    held->onChange(held->values);
  }
}

bool Overlay::draw(pme::EdCtx& ctx) {
  using namespace host_overlay_detail;
  // Must come before any geometry call below, as those read these two rectangles.
  content = editorContentRect(ctx);
  viewer = ctx.frame.viewer;
  const nui::Rect strip = toolStripRect();
  if (strip.w > 0) {
    ctx.fillRoundedRect(strip, 16, rgba(58, 58, 60, 245));
    const std::string current = currentTool ? currentTool() : std::string();
    for (int i = 0; i < 3; ++i) {
      const nui::Rect b = toolButtonRect(i);
      const bool isCurrent = current == kOverlayTools[i].id;
      if (isCurrent)
        ctx.fillRoundedRect(b, 9, rgba(255, 255, 255, 56));
      else if (i == hoverTool)
        ctx.fillRoundedRect(b, 9, rgba(255, 255, 255, 22));
      const NVGcolor tint = isCurrent ? rgba(255, 255, 255) : rgba(255, 255, 255, 190);
      if (const nui::ImageStore::Entry* symbol = ctx.symbolImage(kOverlayTools[i].symbol, tint, 34))
        ctx.drawImage(symbol, {b.x + 11.5f, b.y + 11.5f, 17, 17}, 1);
    }
    if (hoverTool >= 0 && hoverTool <= 2) {
      const OverlayTool& tool = kOverlayTools[hoverTool];
      const std::string label = translated(tool.title) + " (" + tool.shortcut + ")";
      const float w = ctx.textWidth(label, 11) + 14;
      const nui::Rect pill{strip.x + kStripWidth / 2 - w / 2, strip.y + kStripHeight + 6, w, 20};
      ctx.fillRoundedRect(pill, 5, rgba(20, 22, 26, 235));
      ctx.text(pill.x + pill.w / 2, pill.y + pill.h / 2, label, rgba(218, 221, 226), 11,
               NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    }
  }
  // Drawn between the strip and the panel, which puts the panel on top, in line with its being
  // first to get presses. Only the next overlay can ask for another frame.
  const bool another = next ? next->draw(ctx) : false;
  if (panel) {
    const nui::Rect p = panelRect();
    ctx.fillRoundedRect({p.x - 1, p.y + 2, p.w + 2, p.h + 2}, 9, rgba(0, 0, 0, 90));
    ctx.fillRoundedRect(p, 8, rgba(30, 33, 38));
    ctx.strokeRoundedRect(p, 8, rgba(58, 63, 72), 1);
    const NVGcolor labelColour = rgba(146, 151, 160), valueColour = rgba(218, 221, 226);
    for (int i = 0; i < int(panel->rows.size()); ++i) {
      const SliderPanel::Row& row = panel->rows[size_t(i)];
      const float mid = p.y + kPanelPadding + kRowHeight * float(i) + kRowHeight / 2;
      ctx.text(p.x + kPanelPadding, mid, ctx.fitText(row.label, 78, 12), labelColour, 12,
               NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
      const double value = panel->values[row.key];
      ctx.slider(rowSliderRect(i), float(value), float(row.min), float(row.max), i == activeRow,
                 i == hoverRow);
      char buffer[64];
      // Clamps the decimals as quantizeToDecimals does, so the text shows as many places as the
      // value was rounded to.
      std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(row.decimals, 0, 4), value);
      ctx.text(p.x + p.w - kPanelPadding, mid, buffer, valueColour, 12, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
    }
    if (!panel->segments.empty()) {
      const nui::Rect s = segmentsRect();
      if (!panel->segmentLabel.empty())
        ctx.text(p.x + kPanelPadding, s.y + s.h / 2, ctx.fitText(panel->segmentLabel, 78, 12), labelColour,
                 12, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
      ctx.segmented(s, panel->segments, panel->segment, hoverSegment);
    }
  }
  return another;
}

bool Overlay::mouseDown(float x, float y, int64_t clicks) {
  using namespace host_overlay_detail;
  if (panel) {
    if (!panelRect().contains(x, y)) {
      dismissPanel();
      return true; // the press that closes the panel reaches nothing else
    }
    for (int i = 0; i < int(panel->rows.size()); ++i) {
      const nui::Rect s = rowSliderRect(i);
      const float bandTop = panelRect().y + kPanelPadding + kRowHeight * float(i);
      // The whole row height of 26 takes the press, not just the track's 18, so a near miss above
      // or below still grabs the slider.
      if (x >= s.x - kSliderGrab && x < s.x + s.w + kSliderGrab && y >= bandTop && y < bandTop + kRowHeight) {
        // Has to be set first, since setRowValueFromX works on the active row. The value jumps to
        // the press at once, without waiting for a drag.
        activeRow = i;
        setRowValueFromX(x);
        return true;
      }
    }
    const nui::Rect segs = segmentsRect();
    if (segs.w > 0 && segs.contains(x, y)) {
      const int item = segmentAt(x);
      // Pressing the chosen segment again calls nothing.
      if (item != panel->segment) {
        panel->segment = item;
        if (panel->onSegment) {
          const std::shared_ptr<SliderPanel> held = panel;
          held->onSegment(item);
        }
      }
    }
    // Presses on labels or padding stop here, so nothing under the panel reacts.
    return true;
  }
  if (next && next->mouseDown(x, y, clicks)) {
    nextCaptured = true;
    return true;
  }
  const int tool = toolAt(x, y);
  if (tool < 0) return false;
  // May be 3 for the background: the press is taken, but the release chooses no tool.
  pressedTool = tool;
  return true;
}

void Overlay::mouseDragged(float x, float y) {
  if (nextCaptured) {
    if (next) next->mouseDragged(x, y);
    return;
  }
  setRowValueFromX(x);
}

void Overlay::mouseUp(float x, float y) {
  if (nextCaptured) {
    // Cleared before the call, so the capture is over even if that overlay calls back into this
    // one.
    nextCaptured = false;
    if (next) next->mouseUp(x, y);
    return;
  }
  if (rowValid(activeRow)) {
    const std::shared_ptr<SliderPanel> held = panel;
    const std::string key = held->rows[size_t(activeRow)].key;
    // Cleared before onCommit: if the callback closes the panel, dismissPanel finds no active row
    // and does not commit a second time.
    activeRow = -1;
    if (held->onCommit) held->onCommit(key, held->values[key]);
    return;
  }
  activeRow = -1;
  const int pressed = pressedTool;
  pressedTool = -1;
  // The tool is chosen on release, and only over the button that was pressed; sliding off cancels.
  if (pressed >= 0 && pressed <= 2 && toolAt(x, y) == pressed && chooseTool)
    chooseTool(kOverlayTools[pressed].id);
}

bool Overlay::mouseMoved(float x, float y) {
  using namespace host_overlay_detail;
  hoverRow = hoverSegment = -1;
  const int tool = toolAt(x, y);
  hoverTool = tool == 3 ? -1 : tool;
  if (!panel) {
    if (next && next->mouseMoved(x, y)) {
      // The next overlay gets presses before the strip does, so a button beneath it must not light
      // up.
      hoverTool = -1;
      return true;
    }
    return tool >= 0;
  }
  const nui::Rect p = panelRect();
  if (!p.contains(x, y)) return false;
  for (int i = 0; i < int(panel->rows.size()); ++i) {
    const float bandTop = p.y + kPanelPadding + kRowHeight * float(i);
    // Hovering covers the full row, label and value included, which is wider than the area that
    // grabs the slider.
    if (x >= p.x + kPanelPadding && x < p.x + p.w - kPanelPadding && y >= bandTop && y < bandTop + kRowHeight)
      hoverRow = i;
  }
  const nui::Rect segs = segmentsRect();
  if (segs.w > 0 && segs.contains(x, y)) hoverSegment = segmentAt(x);
  return true;
}

bool Overlay::rightMouseDown(float x, float y) {
  if (panel) {
    if (panelRect().contains(x, y)) return true;
    // Unlike a primary press, a right press outside closes the panel and is still reported as not
    // taken.
    dismissPanel();
    return false;
  }
  if (next && next->rightMouseDown(x, y)) return true;
  return toolAt(x, y) >= 0;
}

bool Overlay::keyDown(const NUIKeyEvent& event) {
  // Escape is taken only while a panel is open; otherwise it goes on like other keys.
  if (panel && event.keyCode == host_overlay_detail::kEscapeKey) {
    dismissPanel();
    return true;
  }
  return next && next->keyDown(event);
}

bool Overlay::scrollWheel(float x, float y, float dy) {
  // The wheel over the panel is swallowed; elsewhere it goes on even while the panel is open.
  if (panel && panelRect().contains(x, y)) return true;
  return next && next->scrollWheel(x, y, dy);
}

} // namespace pm::editor::detail
