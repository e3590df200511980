// SPDX-License-Identifier: GPL-3.0-or-later
// Pressing and setting the editor's controls by id (see the header).
#include "editor/panels/control_ids.h"

#include "editor/editor_host.h"
#include "editor/editor_panel_table.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/crop_tools.h"
#include "editor/panels/editor_texts.h"
#include "editor/panels/inspector.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/menu_rows.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/presets_tab.h"
#include "editor/panels/section_handover.h"
#include "editor/panels/section_rows.h"
#include "editor/panels/spot_tool.h"
#include "editor/panels/viewer.h"

#include "foundation/compat/ns_defaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pme {

namespace {

// A text shorter than the prefix compares unequal, since substr cuts the length down to what is
// there.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Clamps while still 64 bits wide, so a huge number lands on a limit instead of wrapping in the
// cast: 4294967297 with limits 0 and 7 gives 7, not 1.
int32_t clampNumber(int64_t n, int32_t lo, int32_t hi) {
  return int32_t(std::clamp<int64_t>(n, lo, hi));
}

struct Centre {
  float x, y;
};
Centre centre(const nui::Rect& r) {
  return {r.x + r.w * 0.5f, r.y + r.h * 0.5f};
}

} // namespace

// Cuts at the first '.' or '#' after the prefix, so later separators stay in the key:
// "editor.develop.a.band#3" gives section "a" and key "band#3". The key stays empty for a bare
// section.
std::optional<DevelopId> splitDevelopId(std::string_view id) {
  constexpr std::string_view kPrefix = "editor.develop.";
  if (!startsWith(id, kPrefix)) return std::nullopt;
  const std::string_view rest = id.substr(kPrefix.size());
  const size_t cut = rest.find_first_of(".#");
  DevelopId out;
  if (cut == std::string_view::npos) {
    out.section = std::string(rest);
  } else {
    out.section = std::string(rest.substr(0, cut));
    // A '.' is dropped but a '#' is kept, so "a#2" gives the key "#2" and can't be mistaken for
    // "a.2".
    out.key = std::string(rest[cut] == '.' ? rest.substr(cut + 1) : rest.substr(cut));
  }
  return out;
}

// Skips white space, takes one optional sign, then reads digits up to the first other character.
// Text without digits gives 0, and numbers out of range stop at the int64_t limits.
int64_t leadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\f' || text[i] == '\v'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number so that the lowest value fits too.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (saturated) continue;
    // Tests before multiplying, because signed overflow is undefined. The division rounds toward
    // zero, which makes the bound exact: at -922337203685477580 a digit 8 still fits and reaches
    // the minimum, while a 9 saturates.
    if (value < (kMin + digit) / 10) {
      saturated = true;
      value = kMin;
      continue;
    }
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so negating it would overflow.
  if (value == kMin) return std::numeric_limits<int64_t>::max();
  return -value;
}

// Exact ids are tested before the prefixes that contain them, so "editor.masks.add" must stay
// above "editor.masks.". True means the id was recognised, even where an absent target or host
// left nothing to do; some branches pass on their helper's answer instead.
bool pressControlById(EdCtx& ctx, const std::string& id, const PressTargets& targets) {
  const auto redraw = [&] {
    if (targets.redraw)
      targets.redraw();
    else
      ctx.askFrame();
  };
  if (id == "editor.bottom.save" || id == "editor.bottom.cancel") {
    if (ctx.host) ctx.host->editorFinish_action(id == "editor.bottom.save" ? 2 : 1);
    redraw();
    return true;
  }
  if (id == "editor.viewer.fit") {
    const nui::Rect b = zoomButtonRect(ctx);
    if (targets.popUpZoomMenu) targets.popUpZoomMenu({b.x, b.y + b.h + 2});
    redraw();
    return true;
  }
  if (id == "editor.masks.add") {
    // Adding a mask goes through an ordinary pointer press at the button's centre, so the
    // rectangle used here has to agree with the one the press is tested against.
    const Centre c = centre(targets.maskAddButtonRect ? targets.maskAddButtonRect() : maskAddButtonRect(ctx));
    if (targets.masksPanelPress)
      targets.masksPanelPress(c.x, c.y);
    else
      masksPanelMouseDown(ctx, c.x, c.y);
    redraw();
    return true;
  }
  if (startsWith(id, "editor.masks.")) {
    const bool handled = pressMasksControl(ctx, id.substr(std::string_view("editor.masks.").size()));
    redraw();
    return handled;
  }
  if (startsWith(id, "editor.viewer.")) {
    // An id the spot tool declines falls through; it lacks the develop prefix, so the split below
    // ends it with false and no redraw.
    if (pressSpotById(ctx, id.substr(std::string_view("editor.viewer.").size()))) {
      redraw();
      return true;
    }
  }
  if (id == "editor.inspector.masks-toggle") {
    if (targets.inspectorPress && targets.masksToggleRect) {
      const Centre c = centre(targets.masksToggleRect());
      targets.inspectorPress(c.x, c.y);
    }
    redraw();
    return true;
  }
  if (startsWith(id, "editor.presets.")) {
    const bool handled = pressPresetControl(ctx, id.substr(std::string_view("editor.presets.").size()));
    redraw();
    return handled;
  }
  constexpr std::string_view kTab = "editor.inspector.tab#";
  if (startsWith(id, kTab)) {
    const int64_t n = leadingNumber(std::string_view(id).substr(kTab.size()));
    if (targets.inspectorPress && targets.tabStripRect) {
      // Each tab takes a quarter of the strip and the press lands in its middle: tab 2 on a strip
      // at x 10, 400 wide, gives 2.5 * 400 * 0.25 + 10 = 260.
      const nui::Rect r = targets.tabStripRect();
      // Far numbers press far to the side, as the arithmetic gives; kept finite.
      const double x = (double(std::clamp<int64_t>(n, -1000000, 1000000)) + 0.5) * r.w * 0.25 + r.x;
      targets.inspectorPress(float(x), r.y + r.h * 0.5f);
    }
    redraw();
    return true;
  }

  const std::optional<DevelopId> split = splitDevelopId(id);
  if (!split) return false;
  const std::string& section = split->section;
  const std::string& key = split->key;
  if (key.empty()) {
    if (hasNativeSection(section)) {
      // erase returns 0 when the section was not in the closed set, meaning it was open, and only
      // then is it inserted; either way the state flips.
      if (targets.toggleSectionOpen)
        targets.toggleSectionOpen(section);
      else if (!ctx.closedSections.erase(section))
        ctx.closedSections.insert(section);
    } else {
      ctx.showMessage(editorText(ctx, pm::editor::editorSectionTitle(section) +
                                          ": not in Plovermark's NanoVG editor yet"));
    }
    redraw();
    return true;
  }
  bool handled = true;
  if (key == "enabled") {
    toggleSectionEnabled(ctx, section);
  } else if (key == "reset") {
    resetSection(ctx, section);
  } else if (key == "profile") {
    // The menu opens under the Profile row's button, where a press on it would open it.
    for (const Placed& p : sectionLayout(ctx))
      if (p.row->id == "profile" && p.row->section == section) {
        const nui::Rect b = menuButtonRect(p.rect);
        // Opens 2 points below the button's lower left corner. Without a matching row in the
        // current layout nothing opens, yet the id still counts as handled.
        if (canEdit(ctx) && ctx.host) ctx.host->editorProfileMenuAt({b.x, b.y + b.h + 2});
        break;
      }
  } else if (key == "split") {
    setCurveSplit(ctx, !curveSplit(ctx));
  } else if (startsWith(key, "reset.")) {
    // "reset." is 6 characters long; the rest is the slider's row id. An unknown slider changes
    // nothing and still answers true.
    if (const PanelRow* row = findSliderRow(ctx, section, key.substr(6))) resetSlider(ctx, *row);
  } else if (startsWith(key, "band#")) {
    // "band#12" stores 7, and "band#" without a number stores 0.
    setStoredChoice(ctx, "mixerColor", clampNumber(leadingNumber(std::string_view(key).substr(5)), 0, 7));
  } else if (startsWith(key, "gradeView#")) {
    setStoredChoice(ctx, "gradeView", clampNumber(leadingNumber(std::string_view(key).substr(10)), 0, 4));
  } else if (startsWith(key, "wb#")) {
    // Limited only to what an int32_t holds; the choice of valid modes is left to
    // setWhiteBalanceMode.
    setWhiteBalanceMode(ctx,
                        clampNumber(leadingNumber(std::string_view(key).substr(3)), INT32_MIN, INT32_MAX));
  } else if (startsWith(key, "chip#") || key == "constrain" || key == "swap" || key == "resetCrop" ||
             key == "level") {
    handled = pressCropControl(ctx, key);
  } else {
    // Every key not matched above is tried as a menu row, whose answer becomes the result.
    handled = pressMenuRow(ctx, key);
  }
  redraw();
  return handled;
}

// Unknown ids and non-finite values return without a redraw.
void setControlValueById(EdCtx& ctx, double value, const std::string& id,
                         const std::function<void()>& redraw) {
  // A value from outside that is not a number would reach the develop and the sidecar.
  if (!std::isfinite(value)) return;
  const std::optional<DevelopId> split = splitDevelopId(id);
  if (!split) return;
  const std::string& key = split->key;
  const auto ask = [&] {
    if (redraw)
      redraw();
    else
      ctx.askFrame();
  };
  if (startsWith(key, "wheel#")) {
    const std::string_view rest = std::string_view(key).substr(6);
    // For "wheel#2.1" the zone is 2, as reading stops at the dot, and the component is 1; without
    // a dot the component is 0. The section plays no part here.
    const int64_t zone = leadingNumber(rest);
    const size_t dot = rest.find('.');
    const int64_t component = dot == std::string_view::npos ? 0 : leadingNumber(rest.substr(dot + 1));
    setWheelValue(ctx, clampNumber(zone, INT32_MIN, INT32_MAX), clampNumber(component, INT32_MIN, INT32_MAX),
                  value);
    ask();
  } else if (startsWith(key, "slider.")) {
    // The row is looked up within the id's section; when none is found the value is dropped,
    // though a redraw is still requested.
    if (const PanelRow* row = findSliderRow(ctx, split->section, key.substr(7)))
      setSliderValue(ctx, *row, value);
    ask();
  }
}

} // namespace pme
