// SPDX-License-Identifier: GPL-3.0-or-later
// Form layout (two passes, sections and rows) and the form controls.
#include "win/native/form.h"

#include "win/native/surface.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pm::ui {
namespace {

using pm::uia::Node;

// For text that must stay on one line in a box that may be too narrow: it is centred vertically
// and cut with an ellipsis instead of wrapping. Text that may wrap uses dt::wordBreak instead, and
// its row height has to be measured first.
constexpr unsigned kOneLine = dt::singleLine | dt::vCenter | dt::endEllipsis;

// Resolved anew at each use and kept nowhere, so every paint takes the colours in force at that
// moment.
COLORREF themed(const ThemeColor& color) {
  return color.resolve();
}

} // namespace

// Each length is rounded by itself, so scaled parts need not add up to the scaled whole: at scale
// 1.25, S(13) is 16 and S(26) is 33. Code that depends on two edges meeting should therefore reuse
// the same S() terms.
int Form::S(double n) const {
  return int(n * ui->scale + 0.5);
}

// Writing the test as !(maximum > minimum) also catches a bound that is not a number, as well as
// an empty or reversed range, so the division never sees a zero or negative span. A value of 5 in
// 0 to 20 gives 0.25; values outside the range stop at 0 or 1.
double sliderFraction(double value, double minimum, double maximum) {
  if (!std::isfinite(value) || !(maximum > minimum)) return 0;
  return std::clamp((value - minimum) / (maximum - minimum), 0.0, 1.0);
}

double sliderValueAt(int x, int x0, int x1, double minimum, double maximum) {
  // A track narrower than 2 pixels, or one turned inside out in a very narrow window, counts as 1
  // pixel wide, which keeps the divisor positive.
  const int d = x1 - x0 >= 2 ? x1 - x0 : 1;
  const double t = std::clamp(double(x - x0) / d, 0.0, 1.0);
  // The ends return the bounds themselves, because minimum + 1 * (maximum - minimum) can miss
  // maximum by a rounding error. Between them, x = 150 on a track from 100 to 300 with range 0 to
  // 2 gives t = 0.25 and the value 0.5.
  if (t <= 0) return minimum;
  if (t >= 1) return maximum;
  return minimum + t * (maximum - minimum);
}

std::string sliderText(double value, int decimals) {
  char text[64];
  // A very large value can need over 300 digits; snprintf then cuts the text to the 63 characters
  // that fit and still ends it with a null.
  std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 6), value);
  return text;
}

// The passes use two Form objects that share only the bottoms list. The first fills it with one
// entry per section, and the second looks its card heights up by section index. Both forms live
// only for this call, so callbacks registered by the controls must capture what they need by value
// and never the form.
void runForm(Ui& ui, const std::function<void(Form&)>& builder) {
  std::vector<int> bottoms;
  const bool wasMeasuring = ui.measuring;
  Form first;
  first.ui = &ui;
  first.sectionBottoms = &bottoms;
  first.left = first.S(20);
  first.right = ui.clientRect().width() - first.S(20);
  // y is in client coordinates and starts above the window's top edge once the page is scrolled.
  first.y = first.S(16) - ui.scrollOffset();
  // Copied before the builder runs, so that the drawing pass starts from the same y and with
  // zeroed counters.
  Form second = first;

  ui.measuring = true;
  first.measuring = true;
  builder(first);
  // Nothing after the builder closes its last section, so that bottom is recorded here; without it
  // the last card would have no measured height.
  if (first.sectionOpen) bottoms.push_back(first.y);

  ui.measuring = wasMeasuring;
  builder(second);
  if (second.sectionOpen) second.closeSection();
  second.y += second.S(20);
  // Adding the scroll offset back turns the client position into a page height that does not
  // depend on scrolling: at scale 1, rows ending at y = 500 with an offset of 200 give 500 + 20 +
  // 200 = 720.
  ui.setContentHeight(ui.scrollOffset() + second.y);
}

// The index advances in both passes while only the measuring pass appends, which keeps entry n of
// the list belonging to section n. Calling it with no section open does nothing, so section() can
// call it every time.
void Form::closeSection() {
  if (!sectionOpen) return;
  if (measuring) sectionBottoms->push_back(y);
  ++sectionIndex;
  sectionOpen = false;
}

void Form::section(const std::string& title) {
  // Must come before the gap is added, since the current y is recorded as the bottom of the
  // previous card.
  closeSection();
  // The gap separates cards, so the first section goes without it.
  if (sectionCount > 0) y += S(18);
  if (!title.empty()) {
    const RECT r{left + S(12), y, right, y + S(20)};
    ui->drawText(r, title, 4, themed(palette::secondaryText), kOneLine);
    ui->addNode(r, title, pm::uia::kRoleText);
    y += S(24);
  }
  sectionOpen = true;
  rowsInSection = 0;
  ++sectionCount;
  // The card has to be painted before its rows, which are drawn over it, yet its height depends on
  // them; that is why the bottom comes from the measuring pass. If the list has no entry for this
  // index, the card gets no height.
  if (!measuring) {
    const int bottom = sectionIndex < sectionBottoms->size() ? (*sectionBottoms)[sectionIndex] : y;
    ui->fillRoundedRect({left, y, right, bottom}, 8, themed(palette::card), true, themed(palette::line));
  }
}

// This is what moves y, so every control must call it with the same height in both passes, before
// any early return for measuring. Otherwise the cards would not fit the rows drawn on them.
RECT Form::row(int height) {
  if (!sectionOpen) section({});
  // The line lies on the top pixel of each row but the first in its section. It runs on to the
  // card's right edge, less one pixel for the outline, while the row's content stops S(12) short.
  if (rowsInSection > 0) ui->fillRect({left + S(12), y, right - 1, y + 1}, themed(palette::line));
  const RECT r{left + S(12), y, right - S(12), y + height};
  y += height;
  ++rowsInSection;
  return r;
}

Form::LabelHeights Form::measureLabel(const std::string& label, const std::string& detail, int width) {
  LabelHeights h;
  h.label = ui->measureText(label, 0, width, dt::wordBreak).cy;
  h.detail = ui->measureText(detail, 5, width, dt::wordBreak).cy;
  // The gap above the detail is counted only when there is detail text, so that a label alone
  // stays centred. h.detail includes the gap from here on, and labelBlock() relies on that when it
  // places the detail.
  if (h.detail >= 1) h.detail += S(2);
  h.total = h.label + h.detail;
  return h;
}

RECT Form::labelledRow(const std::string& label, const std::string& detail, int width, bool enabled,
                       int contentHeight) {
  const LabelHeights lh = measureLabel(label, detail, width);
  // At scale 1, a label 16 high and a detail 13 high make a total of 16 + 13 + 2 = 31 and a row of
  // 47; a label alone gives 32, which is raised to 36.
  const RECT r = row(std::max(S(36), std::max(lh.total, contentHeight) + S(16)));
  labelBlock(r, width, lh.label, lh.detail, lh.total, label, detail, enabled);
  return r;
}

void Form::labelBlock(const RECT& row, int width, int labelHeight, int detailHeight, int totalHeight,
                      const std::string& label, const std::string& detail, bool enabled) {
  const int top = row.top + (row.height() - totalHeight) / 2;
  ui->drawText({row.left, top, row.left + width, top + labelHeight}, label, 0,
               enabled ? themed(palette::text) : themed(palette::disabledText), dt::wordBreak);
  if (detailHeight > 0)
    ui->drawText({row.left, top + labelHeight + S(2), row.left + width, top + totalHeight}, detail, 5,
                 themed(palette::secondaryText), dt::wordBreak);
}

// Only paints. The caller registers the clickable region and the accessibility node, as buttons()
// does. The order of the tests matters: a disabled button shows no pressed or hovered look even
// with the pointer on it.
bool Form::button(const RECT& rect, const std::string& label, bool enabled, bool primary) {
  if (measuring) return false;
  const COLORREF face = primary ? themed(palette::accent) : themed(palette::face);
  COLORREF fill = face;
  if (!enabled)
    fill = mix(face, themed(palette::card), 0.45);
  else if (ui->isPressed(rect))
    fill = mix(face, kBlack, 0.8);
  else if (ui->isHovered(rect))
    fill = primary ? mix(themed(palette::onAccent), themed(palette::accent), 0.12)
                   : themed(palette::faceHovered);
  ui->fillRoundedRect(rect, 6, fill);
  ui->drawText(rect, label, 0, enabled ? themed(palette::text) : themed(palette::disabledText),
               dt::center | dt::vCenter | dt::singleLine);
  return enabled;
}

void Form::buttons(const std::vector<FormButton>& list, const std::string& noteText) {
  const RECT r = row(S(42));
  if (measuring) return;
  int x = r.left;
  const int m = r.top + S(42) / 2;
  for (const FormButton& b : list) {
    // The button is sized to its label plus S(26) of padding. Buttons run left to right without
    // wrapping, so a long list goes past the row's right edge.
    const int width = S(26) + ui->measureText(b.label, 0, 1, dt::singleLine).cx;
    const RECT rect{x, m - S(13), x + width, m + S(13)};
    // Worked out once, so that the look, the node and the clickable region agree for a button that
    // has no action.
    const bool enabled = b.enabled && b.action;
    button(rect, b.label, enabled, b.primary);
    Node node(pm::uia::kRoleButton, b.label);
    if (enabled) {
      ui->addRegion(rect, std::move(node), b.action);
    } else {
      node.enabled = false;
      ui->addPassiveNode(rect, std::move(node));
    }
    x += width + S(8);
  }
  if (!noteText.empty()) {
    const RECT nr{x + S(4), r.top, r.right, r.bottom};
    ui->drawText(nr, noteText, 5, themed(palette::secondaryText), kOneLine);
    ui->addNode(nr, noteText, pm::uia::kRoleText);
  }
}

void Form::slider(const std::string& label, double value, double minimum, double maximum,
                  std::function<void(double)> onChange, bool showReset, double defaultValue, int decimals,
                  const std::string& key, bool enabled) {
  const RECT r = row(S(36));
  const COLORREF labelColor = enabled ? themed(palette::text) : themed(palette::disabledText);
  ui->drawText({r.left, r.top, r.left + S(118), r.bottom}, label, 0, labelColor, kOneLine);
  // A range that is empty or not finite has no track to draw or drag.
  if (measuring || !(maximum > minimum) || !std::isfinite(minimum) || !std::isfinite(maximum)) return;
  const int g = S(8), resetWidth = showReset ? S(26) : 0;
  // Columns from left to right are label, track, value text and, if asked for, reset. At scale 1,
  // a row from 32 to 500 has its track from 158 to 448, or to 422 with a reset button.
  const int x0 = r.left + S(118) + g, e = r.right - resetWidth - g, x1 = e - S(44);
  const int m = r.top + S(36) / 2;
  // sliderFraction() gives 0 for such a value, so the text and the node's value match the knob at
  // the left end.
  const double shown = std::isfinite(value) ? value : minimum;
  const int k = x0 + int(sliderFraction(value, minimum, maximum) * (x1 - x0) + 0.5);

  ui->fillRoundedRect({x0, m - S(2), x1, m + S(2)}, 2, themed(palette::face));
  ui->fillRoundedRect({x0, m - S(2), k, m + S(2)}, 2,
                      enabled ? themed(palette::accent)
                              : mix(themed(palette::accent), themed(palette::card), 0.45));
  ui->fillCircle(k, m, S(7), enabled ? themed(palette::onAccent) : themed(palette::secondaryText));
  const std::string text = sliderText(shown, decimals);
  ui->drawText({x1 + S(8), r.top, e + S(8), r.bottom}, text, 0, labelColor,
               dt::right | dt::singleLine | dt::vCenter);

  Node node(pm::uia::kRoleSlider, label);
  node.valueText = text;
  node.hasRange = true;
  node.value = shown;
  node.minimum = minimum;
  node.maximum = maximum;
  node.step = 0;
  node.enabled = enabled;
  // Wider than the track by S(8) on each side, so that the knob, of radius S(7), can be grabbed at
  // either end. Positions outside the track are clamped by sliderValueAt().
  const RECT nodeRect{x0 - S(8), r.top, x1 + S(8), r.bottom};
  if (!enabled || !onChange) {
    node.enabled = false;
    ui->addPassiveNode(nodeRect, std::move(node));
    return;
  }
  node.setValue = onChange;
  // The track's ends and range are captured as they were at this paint, since the form no longer
  // exists when the drag arrives.
  auto drag = [onChange, x0, x1, minimum, maximum](POINT p) {
    const double v = sliderValueAt(p.x, x0, x1, minimum, maximum);
    // With a huge range, such as -1e308 to 1e308, maximum - minimum overflows to infinity; such a
    // result is dropped before it reaches the model.
    if (std::isfinite(v)) onChange(v);
  };
  // Sliders with equal labels and no key would share one drag name, so give each its own key.
  ui->addRegion(nodeRect, std::move(node), {}, "slider:" + (key.empty() ? label : key), drag);
  // A disabled slider has already returned above: it keeps the space for the reset button but
  // shows none.
  if (!showReset) return;
  const RECT rb{r.right - S(22), m - S(11), r.right, m + S(11)};
  // A value that is not a number counts as changed, so that the reset can mend it.
  const bool changed = !std::isfinite(value) || std::fabs(value - defaultValue) > 0.004;
  const COLORREF iconColor = changed && ui->isHovered(rb) ? themed(palette::text)
                             : changed                    ? themed(palette::secondaryText)
                                                          : themed(palette::disabledText);
  ui->icon("arrow.counterclockwise", rb, iconColor);
  Node reset(pm::uia::kRoleButton, pm::l10n::tr(std::string("Reset")) + ": " + label);
  // The button stays in place when there is nothing to reset, as a dimmed passive node, so the row
  // does not shift while the value changes. With a default of 0, a value of 0.003 counts as
  // unchanged and 0.01 as changed.
  reset.enabled = changed;
  if (changed)
    ui->addRegion(rb, std::move(reset), [onChange, defaultValue] { onChange(defaultValue); });
  else
    ui->addPassiveNode(rb, std::move(reset));
}

void Form::toggle(const std::string& label, const std::string& detail, bool value, bool enabled,
                  std::function<void(bool)> onChange) {
  const int w = S(36);
  // The label gets the row's width less the switch and a gap of S(16). At scale 1, with card edges
  // at 20 and 520, it is 424 wide and ends at 456, and the switch starts at 472.
  const RECT r = labelledRow(label, detail, right - 2 * S(12) - S(16) - left - w, enabled);
  const int h = r.height();
  if (measuring) return;
  const int top = r.top + (h - S(20)) / 2;
  const RECT sw{r.right - w, top, r.right, top + S(20)};
  COLORREF fill = value ? themed(palette::accent) : themed(palette::face);
  if (!enabled) fill = mix(fill, themed(palette::card), 0.45);
  ui->fillRoundedRect(sw, 10, fill);
  const int half = S(20) / 2;
  ui->fillCircle(value ? sw.right - half : sw.left + half, top + half, half - S(2),
                 enabled ? themed(palette::onAccent) : themed(palette::secondaryText));
  Node node(pm::uia::kRoleCheckBox, label);
  node.helpText = detail;
  node.checked = value;
  node.enabled = enabled;
  if (enabled && onChange) {
    // The clickable area takes the full row height and S(6) on each side of the switch, but not
    // the label. The callback gets the opposite of the value painted, so the caller must store it
    // for the switch to move.
    ui->addRegion({sw.left - S(6), r.top, sw.right + S(6), r.bottom}, std::move(node),
                  [onChange, value] { onChange(!value); });
  } else {
    node.enabled = false;
    ui->addPassiveNode(sw, std::move(node));
  }
}

void Form::choice(const std::string& label, const std::string& detail, const std::string& valueText,
                  std::vector<MenuEntry> entries, bool enabled, std::function<void(int)> onChange,
                  bool warn) {
  // The button grows with its text up to S(230), after which the text is cut with an ellipsis: at
  // scale 1, a text 100 wide gives 138, and one 300 wide gives 230.
  const int bw = std::min(S(38) + ui->measureText(valueText, 0, 1, dt::singleLine).cx, S(230));
  const RECT r = labelledRow(label, detail, right - 3 * S(12) - left - bw, enabled);
  const int h = r.height();
  if (measuring) return;
  const int top = r.top + (h - S(24)) / 2;
  const RECT b{r.right - bw, top, r.right, top + S(24)};
  const COLORREF face = !enabled           ? mix(themed(palette::face), themed(palette::card), 0.45)
                        : ui->isHovered(b) ? themed(palette::faceHovered)
                                           : themed(palette::face);
  ui->fillRoundedRect(b, 6, face);
  ui->drawText({b.left + S(10), top, b.right - S(24), b.bottom}, valueText, 0,
               warn       ? themed(palette::warning)
               : !enabled ? themed(palette::disabledText)
                          : themed(palette::text),
               kOneLine);
  ui->icon("chevron.up.chevron.down", {b.right - S(22), top + S(3), b.right - S(4), b.bottom - S(3)},
           enabled ? themed(palette::secondaryText) : themed(palette::disabledText));
  Node node(pm::uia::kRoleComboBox, label);
  node.valueText = valueText;
  node.helpText = detail;
  node.enabled = enabled;
  if (enabled && onChange && ui->surface) {
    Surface* s = ui->surface;
    // The menu opens long after the builder has returned, so the entries are moved into the
    // callback. The surface is held as a plain pointer and must outlive the region.
    ui->addRegion(b, std::move(node), [s, b, entries = std::move(entries), onChange] {
      // The button's rectangle is in client coordinates while the menu is placed on the screen,
      // just below the button's lower left corner.
      const POINT at = s->clientToScreen({b.left, b.bottom});
      const int chosen = popupMenu(s->hwnd, entries, at.x, at.y + 2);
      // -1 means that nothing was chosen, and the model is left alone.
      if (chosen != -1) onChange(chosen);
    });
  } else {
    node.enabled = false;
    ui->addPassiveNode(b, std::move(node));
  }
}

void Form::radio(const std::vector<std::string>& options, int selected, std::function<void(int)> onChange) {
  const int ih = S(26);
  // The S(12) is S(6) above the first option and S(6) below the last: three options at scale 1
  // make a row of 90.
  const RECT r = row(ih * int(options.size()) + S(12));
  if (measuring) return;
  for (size_t i = 0; i < options.size(); ++i) {
    const int top = r.top + int(i) * ih + S(6);
    const RECT option{r.left, top, r.right, top + ih};
    const int cy = top + ih / 2, cx = r.left + S(9);
    // An index that matches no option, such as -1, leaves them all unselected.
    if (int(i) == selected) {
      ui->fillCircle(cx, cy, S(8), themed(palette::accent));
      ui->fillCircle(cx, cy, S(3), themed(palette::onAccent));
    } else {
      ui->fillCircle(cx, cy, S(8),
                     ui->isHovered(option) ? themed(palette::faceHovered) : themed(palette::face));
    }
    ui->drawText({r.left + S(26), top, r.right, top + ih}, options[i], 0, themed(palette::text), kOneLine);
    // Without a callback the options are drawn but get neither a region nor a node.
    if (!onChange) continue;
    Node node(pm::uia::kRoleRadioButton, options[i]);
    node.checked = int(i) == selected;
    // The whole width of the option can be clicked. Clicking the selected one calls back too, so
    // onChange must accept an unchanged index.
    ui->addRegion(option, std::move(node), [onChange, i] { onChange(int(i)); });
  }
}

void Form::textField(const std::string& key, const std::string& label, const std::string& text,
                     const std::string& cue, std::function<void(const std::string&)> onChange) {
  const RECT r = row(S(42));
  const int m = r.top + S(42) / 2;
  int fieldLeft = r.left;
  if (!label.empty()) {
    ui->drawText({r.left, r.top, r.left + S(150) - S(8), r.bottom}, label, 0, themed(palette::text),
                 kOneLine);
    // A label takes a fixed column of S(150), so that labelled fields line up from row to row.
    fieldLeft = r.left + S(150);
  }
  // The native edit is requested in the drawing pass only, once per paint, at its final place.
  if (measuring) return;
  const RECT box{fieldLeft, m - S(13), r.right, m + S(13)};
  ui->fillRoundedRect(box, 5, themed(palette::field), true, themed(palette::line));
  // The edit is inset within the painted box, which serves as its frame.
  ui->nativeEdit(key, {box.left + S(8), box.top + S(4), box.right - S(8), box.bottom - S(4)}, text, cue,
                 std::move(onChange), 0, label);
}

// Draws only the header. The builder itself must leave out the rows beneath when expanded is
// false, and do so alike in both passes.
void Form::disclosure(const std::string& title, bool expanded, int level, std::function<void()> onToggle) {
  const RECT r = row(S(30));
  if (measuring) return;
  // Levels below 1 are top headers without indent, in font 1; deeper ones move right by S(12) a
  // level and use font 4. At scale 1, level 2 puts the arrow at 24 and the title at 40.
  const int indent = level >= 1 ? level * S(12) : 0;
  const bool top = level < 1;
  ui->drawText({r.left + indent, r.top, r.left + indent + S(14), r.bottom}, expanded ? "\u25be" : "\u25b8", 0,
               ui->isHovered(r) ? themed(palette::text) : themed(palette::secondaryText),
               dt::singleLine | dt::vCenter);
  ui->drawText({r.left + indent + S(16), r.top, r.right, r.bottom}, title, top ? 1 : 4,
               top ? themed(palette::text) : themed(palette::secondaryText), kOneLine);
  if (!onToggle) return;
  Node node(pm::uia::kRoleSplitButton, title); // a section header: its on-state is its being open
  node.checked = expanded;
  ui->addRegion(r, std::move(node), std::move(onToggle));
}

void Form::valueRow(const std::string& label, const std::string& detail, const std::string& value,
                    bool monospace, std::function<void()> action, const std::string& actionLabel) {
  // S(30) holds the S(8) gap before the button and S(22) of padding around its label; without an
  // action no space is taken.
  const int aw = action ? S(30) + ui->measureText(actionLabel, 0, 1, dt::singleLine).cx : 0;
  // The value may take up to 60 percent of what the button leaves. The multiplication comes first
  // because 60 / 100 is 0 in integers.
  const int vw = (right - 2 * S(12) - aw - left) * 60 / 100;
  const unsigned valueFormat = dt::wordBreak | dt::editControl;
  const int valueFont = monospace ? 6 : 3;
  const SIZE vs = ui->measureText(value, valueFont, vw, valueFormat);
  // The label gets what the value really uses, not its limit: at scale 1, with card edges at 20
  // and 520 and no action, the limit is 285, but a value 100 wide leaves the label 476 - 14 - 100
  // = 362. Passing vs.cy lets a long wrapped value make the row taller.
  const RECT r = labelledRow(label, detail, right - 2 * S(12) - S(14) - vs.cx - aw - left, true, vs.cy);
  const int h = r.height();
  const int vt = r.top + (h - vs.cy) / 2;
  // Uses the same font and format flags as the measurement, so that the lines break where they did
  // then and fit the height.
  ui->drawText({r.right - aw - vs.cx, vt, r.right - aw, vt + vs.cy}, value, valueFont,
               themed(palette::secondaryText), dt::right | valueFormat);
  Node text(pm::uia::kRoleText, label.empty() ? value : label + ": " + value);
  text.helpText = detail;
  ui->addPassiveNode({r.left, r.top, r.right - aw, r.bottom}, std::move(text));
  if (!action || measuring) return;
  const int m = r.top + h / 2;
  const RECT b{r.right - aw + S(8), m - S(12), r.right, m + S(12)};
  const COLORREF face = ui->isPressed(b)   ? mix(themed(palette::face), kBlack, 0.8)
                        : ui->isHovered(b) ? themed(palette::faceHovered)
                                           : themed(palette::face);
  ui->fillRoundedRect(b, 6, face);
  ui->drawText(b, actionLabel, 0, themed(palette::text), dt::center | dt::vCenter | dt::singleLine);
  Node button(pm::uia::kRoleButton, actionLabel);
  button.helpText = label;
  ui->addRegion(b, std::move(button), std::move(action));
}

void Form::infoRow(const char* icon, COLORREF iconColor, const std::string& title,
                   const std::string& subtitle, const std::string& trailing) {
  const int h = subtitle.empty() ? S(36) : S(46);
  const RECT r = row(h);
  if (measuring) return;
  const int m = r.top + h / 2;
  // The trailing text is measured first and its width taken from the title and subtitle, which are
  // shortened before they can run into it.
  const int tw = trailing.empty() ? 0 : S(10) + ui->measureText(trailing, 5, 1, dt::singleLine).cx;
  int textLeft = r.left;
  if (icon) {
    ui->icon(icon, {r.left, m - S(10), r.left + S(20), m + S(10)}, iconColor);
    textLeft = r.left + S(28);
  }
  if (!subtitle.empty()) {
    ui->drawText({textLeft, m - S(17), r.right - tw, m}, title, 0, themed(palette::text),
                 dt::singleLine | dt::bottom | dt::endEllipsis);
    ui->drawText({textLeft, m + S(1), r.right - tw, m + S(17)}, subtitle, 6, themed(palette::secondaryText),
                 dt::singleLine | dt::pathEllipsis);
  } else {
    ui->drawText({textLeft, r.top, r.right - tw, r.bottom}, title, 0, themed(palette::text), kOneLine);
  }
  if (tw)
    ui->drawText({r.right - tw, r.top, r.right, r.bottom}, trailing, 5, themed(palette::secondaryText),
                 dt::right | dt::vCenter | dt::singleLine);
  // The parts are joined into one node, so the row is read as a single item, such as "Title,
  // subtitle, trailing", with empty parts left out.
  std::string name = title;
  if (!subtitle.empty()) name += ", " + subtitle;
  if (!trailing.empty()) name += ", " + trailing;
  ui->addNode(r, name, pm::uia::kRoleText);
}

void Form::note(const std::string& text, COLORREF color) {
  // This width must equal that of the rectangle row() returns, or the text would wrap differently
  // when drawn and be cut off or leave a gap. The S(14) added below is S(7) above and below the
  // text.
  const int h = ui->measureText(text, 5, right - 2 * S(12) - left, dt::wordBreak).cy;
  const RECT r = row(h + S(14));
  ui->drawText({r.left, r.top + S(7), r.right, r.bottom}, text, 5, color, dt::wordBreak);
  ui->addNode(r, text, pm::uia::kRoleText);
}

void Form::monoText(const std::string& text) {
  // One set of flags serves both measuring and drawing, because tab expansion and the way long
  // lines break both change the height.
  const unsigned format = dt::wordBreak | dt::expandTabs | dt::editControl;
  const int h = ui->measureText(text, 6, right - 2 * S(12) - left, format).cy;
  const RECT r = row(h + S(16));
  ui->drawText({r.left, r.top + S(8), r.right, r.bottom}, text, 6, themed(palette::secondaryText), format);
  ui->addNode(r, text, pm::uia::kRoleText);
}

} // namespace pm::ui
