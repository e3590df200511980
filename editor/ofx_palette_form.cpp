// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX palette's form: the rows derived from the plug-in's parameter descriptions (cards
// per group, folding headers, a control per parameter type with its range, decimals and id) and
// what each control does to the palette's values. Built from the record; the overlay keeps the
// last build while the record's inputs to it are unchanged.
#include "editor/ofx_palette.h"

#include "foundation/compat/ns_defaults.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace pm::editor::ofxpalette {

namespace ofx_palette_form_detail {

// Row heights and the cards' spacing, in points.
constexpr float kCardMargin = 10, kCardPadding = 6, kCardGap = 8, kTopPadding = 8;
constexpr float kDisclosureHeight = 26, kToggleHeight = 26, kChoiceHeight = 30, kButtonHeight = 32;
constexpr float kTextHeight = 30, kSliderHeight = 40, kResetHeight = 40;
// Ranges beyond this are shown as this (a plug-in's "unbounded" ±1e9 would make a slider useless).
constexpr double kRangeLimit = 1000000;

// Keeps one entry per array element, so a position in the result is the same position in the
// source array. A missing value or one that is not an array gives an empty list.
std::vector<std::string> stringList(const ns::Any& v) {
  std::vector<std::string> out;
  if (v.kind != ns::Any::Kind::Array) return out;
  for (const ns::Any& e : v.arrayValue()) out.push_back(e.stringValue());
  return out;
}

// A list shorter than the parameter's component count lends its first entry to the rest: min [2,
// 5] asked for component 2 gives 2. A missing, empty or non-finite bound gives none, and the
// caller picks a range itself.
std::optional<double> componentBound(const ns::Dict& d, const char* key, size_t i) {
  const ns::Any* v = d.find(key);
  if (!v || v->kind != ns::Any::Kind::Array || v->arrayValue().empty()) return std::nullopt;
  const std::vector<ns::Any>& list = v->arrayValue();
  const double x = (i < list.size() ? list[i] : list[0]).doubleValue();
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

bool startsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN, infinities and magnitudes above
// 9e18 give 0, because converting a double that does not fit int64_t is undefined.
int64_t roundHalfAway(double x) {
  if (!std::isfinite(x) || std::fabs(x) > 9e18) return 0;
  return int64_t(std::round(x));
}

// Tests the first upTo prefixes of the chain. For {A, B}, upTo 1 looks up "A" alone, while upTo 2
// looks up "A" and "A/B". The caller thus chooses whether the innermost group counts.
bool anyCollapsed(const State& s, const std::vector<std::string>& chain, size_t upTo) {
  for (size_t k = 1; k <= upTo && k <= chain.size(); ++k)
    if (s.collapsed.count(groupPathKey(chain, k))) return true;
  return false;
}

// A section takes no height of its own: its card is stretched around its rows once they are laid
// out.
float rowHeight(FormItem::Kind kind) {
  switch (kind) {
  case FormItem::Kind::disclosure:
    return kDisclosureHeight;
  case FormItem::Kind::toggle:
    return kToggleHeight;
  case FormItem::Kind::choice:
    return kChoiceHeight;
  case FormItem::Kind::button:
    return kButtonHeight;
  case FormItem::Kind::text:
    return kTextHeight;
  case FormItem::Kind::slider:
    return kSliderHeight;
  case FormItem::Kind::reset:
    return kResetHeight;
  case FormItem::Kind::section:
    return 0;
  }
  return 0;
}

} // namespace ofx_palette_form_detail

using namespace ofx_palette_form_detail;

// An unknown name, a component past the list or a value that is not numeric reads as 0, so callers
// need no check of their own.
double numberValue(const State& s, const std::string& name, size_t i) {
  auto it = s.values.find(name);
  if (it == s.values.end() || i >= it->second.size() || !isNumericValue(it->second[i])) return 0;
  return it->second[i].doubleValue();
}

std::string textValue(const State& s, const std::string& name, size_t i) {
  auto it = s.values.find(name);
  if (it == s.values.end() || i >= it->second.size()) return {};
  const ns::Any& v = it->second[i];
  if (v.kind == ns::Any::Kind::String) return v.text;
  return isNumericValue(v) ? v.description() : std::string();
}

// Joins the first k names, so {A, B, C} with k = 2 gives "A/B". These are the keys held in
// State::collapsed, so a change of format would stop stored folds from matching.
std::string groupPathKey(const std::vector<std::string>& chain, size_t k) {
  std::string key;
  for (size_t i = 0; i < k && i < chain.size(); ++i) {
    if (i) key += '/';
    key += chain[i];
  }
  return key;
}

// Keys come in descriptor order without repeats, a parent before its children: {A, B} then {A, C}
// gives "A", "A/B", "A/C".
std::vector<std::string> allGroupKeys(const State& s) {
  std::vector<std::string> keys;
  for (const ns::Dict& d : s.descriptors) {
    const std::vector<std::string> chain = stringList(d.get("groups"));
    for (size_t k = 1; k <= chain.size(); ++k) {
      std::string key = groupPathKey(chain, k);
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
  }
  return keys;
}

void toggleGroup(State& s, const std::string& key) {
  // erase returns 0 when the key was not there, which means the group was open and is now to be
  // folded.
  if (!s.collapsed.erase(key)) s.collapsed.insert(key);
  saveCollapsed(s);
  repaint();
}

int selectedIndex(const State& s, const std::string& name, const ns::Dict& descriptor, int count) {
  const int bound = count > 0 ? count : 1;
  const ns::Any* enums = descriptor.find("enums");
  // Without enums the value itself is the index, rounded; a number outside the options selects the
  // first.
  if (!enums || enums->kind != ns::Any::Kind::Array) {
    const int64_t n = roundHalfAway(numberValue(s, name, 0));
    return n >= 0 && n < bound ? int(n) : 0;
  }
  auto it = s.values.find(name);
  // A string choice may still hold a number, which is then taken as an index rather than matched
  // as text.
  if (it != s.values.end() && !it->second.empty() && isNumericValue(it->second[0])) {
    const int64_t n = it->second[0].integerValue();
    return n >= 0 && n < bound ? int(n) : 0;
  }
  // Text is looked up among the enums first and the shown options second. With enums {lin, log}
  // and options {Linear, Log curve}, both "log" and "Log curve" give 1; text found in neither
  // gives 0.
  const std::string t = textValue(s, name, 0);
  const std::vector<std::string> e = stringList(*enums);
  if (auto at = std::find(e.begin(), e.end(), t); at != e.end()) return int(at - e.begin());
  const std::vector<std::string> o = stringList(descriptor.get("options"));
  if (auto at = std::find(o.begin(), o.end(), t); at != o.end()) return int(at - o.begin());
  return 0;
}

std::string formatSliderValue(double value, int decimals) {
  char text[64];
  // to_chars ignores the locale, so the point stays a point. Text that does not fit the buffer
  // comes out empty.
  const auto r =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, std::clamp(decimals, 0, 6));
  std::string out(text, r.ec == std::errc() ? r.ptr : text);
  // Drops the sign of a value that rounds to zero: -0.0004 with 3 decimals would otherwise read
  // "-0.000".
  if (out.find_first_not_of("-0.") == std::string::npos && !out.empty() && out[0] == '-') out.erase(0, 1);
  return out;
}

std::optional<double> parseTypedValue(const std::string& typed) {
  std::string t;
  // Blanks go wherever they stand, so "1 000" reads as 1000. A comma is always a decimal point, so
  // "1,000" reads as 1.
  for (char c : typed)
    if (c != ' ' && c != '\t') t += c == ',' ? '.' : c;
  // from_chars refuses a leading plus sign.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return std::nullopt;
  double x = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), x);
  // The whole text must be a number, which refuses "5px" and "1.000,5". The finite test is needed
  // because from_chars also accepts "inf" and "nan".
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(x)) return std::nullopt;
  return x;
}

// Appends the rows for one parameter: one slider per component for numbers and colours, a single
// row for the other handled types, and nothing for a type it does not know. The rectangles stay
// unset until buildForm places the rows.
void controlRow(const State& s, const ns::Dict& d, std::vector<FormItem>& rows) {
  const std::string name = d.get("name").stringValue();
  const std::string type = d.get("type").stringValue();
  std::string label = d.get("label").stringValue();
  if (label.empty()) label = name;
  const ns::Any* enabledValue = d.find("enabled");
  const bool enabled = !enabledValue || truthyValue(*enabledValue);
  FormItem row;
  row.name = name;
  row.id = name;
  row.label = label;
  row.enabled = enabled;
  if (type == "OfxParamTypeBoolean") {
    row.kind = FormItem::Kind::toggle;
    row.on = numberValue(s, name, 0) != 0;
    rows.push_back(std::move(row));
    return;
  }
  if (type == "OfxParamTypeChoice" || type == "OfxParamTypeStrChoice") {
    row.kind = FormItem::Kind::choice;
    row.options = stringList(d.get("options"));
    row.selected = selectedIndex(s, name, d, int(row.options.size()));
    // With no options there is nothing to index, so the row shows a dash and is disabled.
    if (row.options.empty()) {
      row.text = "—";
      row.enabled = false;
    } else {
      row.text = row.options[size_t(row.selected)];
    }
    rows.push_back(std::move(row));
    return;
  }
  if (type == "OfxParamTypePushButton") {
    row.kind = FormItem::Kind::button;
    rows.push_back(std::move(row));
    return;
  }
  if (type == "OfxParamTypeString" || type == "OfxParamTypeCustom") {
    row.kind = FormItem::Kind::text;
    row.id = "p:" + name;
    row.text = textValue(s, name, 0);
    rows.push_back(std::move(row));
    return;
  }
  const bool colour = type == "OfxParamTypeRGB" || type == "OfxParamTypeRGBA";
  // The prefix also takes in the 2D and 3D variants; the suffix then sets the count, so
  // OfxParamTypeDouble2D gives X and Y sliders with ids name#0 and name#1.
  const bool integer = startsWith(type, "OfxParamTypeInteger");
  if (!colour && !integer && !startsWith(type, "OfxParamTypeDouble")) return;
  const int count = type == "OfxParamTypeRGBA" ? 4
                    : colour                   ? 3
                    : endsWith(type, "3D")     ? 3
                    : endsWith(type, "2D")     ? 2
                                               : 1;
  static const char* const kColourNames[] = {"R", "G", "B", "A"};
  static const char* const kAxisNames[] = {"X", "Y", "Z"};
  const auto defaults = s.defaults.find(name);
  for (int i = 0; i < count; ++i) {
    FormItem slider = row;
    slider.kind = FormItem::Kind::slider;
    slider.component = i;
    slider.integer = integer;
    slider.id = name + "#" + std::to_string(i);
    if (colour)
      slider.label = label + " " + kColourNames[i];
    else if (count > 1)
      slider.label = label + " " + kAxisNames[i];
    const double v = numberValue(s, name, size_t(i));
    double lo = 0, hi = 1;
    if (!colour) {
      // A missing bound counts as 0. With max 10 alone the range is 0 to 10; with both missing it
      // is 0 to 0, which the next test replaces.
      lo = componentBound(d, "min", size_t(i)).value_or(0);
      hi = componentBound(d, "max", size_t(i)).value_or(0);
      // An empty or reversed range is replaced by one built around the current value, so the value
      // fits. A double at 3 gets 0 to 6, an integer at 20 gets 0 to 1000, and a double at -4 gets
      // -8 to 8.
      if (!(hi > lo)) {
        const double n = integer ? 1000 : 1;
        if (v >= 0) {
          lo = 0;
          hi = std::max(n, 2 * v);
        } else {
          lo = std::min(-n, 2 * v);
          hi = -lo;
        }
      }
      lo = std::max(lo, -kRangeLimit);
      hi = std::min(hi, kRangeLimit);
    }
    slider.minimum = lo;
    slider.maximum = hi;
    // Wider ranges show fewer decimals: 0 to 5 gets 3, -180 to 180 gets 2 and 0 to 5000 gets 1.
    slider.decimals = integer ? 0 : colour ? 3 : hi - lo <= 10 ? 3 : hi - lo <= 1000 ? 2 : 1;
    // Limits the shown value alone; the stored one is untouched. std::clamp needs an upper bound
    // no lower than its lower one, which the inner max ensures even when a minimum lies above
    // kRangeLimit.
    slider.value = std::clamp(v, lo, std::max(lo, hi));
    // A component without a numeric default leaves defaultValue unset, and resetSlider then does
    // nothing.
    if (defaults != s.defaults.end() && size_t(i) < defaults->second.size() &&
        isNumericValue(defaults->second[size_t(i)]))
      slider.defaultValue = defaults->second[size_t(i)].doubleValue();
    rows.push_back(std::move(slider));
  }
}

// Lays the rows out top to bottom in descriptor order, with y as the running cursor. Headers come
// from comparing each group chain with the one before, so a group that returns after another gets
// a second header with the same key, and both fold together.
FormLayout buildForm(const State& s, float width) {
  FormLayout out;
  std::vector<FormItem>& items = out.items;
  float y = kTopPadding;
  // An index rather than a pointer, since items reallocates as rows are added; -1 means no card is
  // open.
  int section = -1;
  auto closeSection = [&] {
    if (section < 0) return;
    FormItem& card = items[size_t(section)];
    // The card's height is known only now. A first card at y 8 holding one toggle has its row from
    // 14 to 40, so it becomes 38 high and the next card starts at 54.
    card.rect.h = y + kCardPadding - card.rect.y;
    y += kCardPadding + kCardGap;
    section = -1;
  };
  auto beginSection = [&] {
    closeSection();
    FormItem card;
    card.kind = FormItem::Kind::section;
    card.rect = {kCardMargin, y, width - 2 * kCardMargin, 0};
    items.push_back(std::move(card));
    section = int(items.size()) - 1;
    y += kCardPadding;
  };
  auto add = [&](FormItem item) {
    const float h = rowHeight(item.kind);
    item.rect = {kCardMargin + kCardPadding, y, width - 2 * (kCardMargin + kCardPadding), h};
    y += h;
    items.push_back(std::move(item));
  };
  std::vector<std::string> previous;
  bool first = true;
  for (const ns::Dict& d : s.descriptors) {
    const std::string name = d.get("name").stringValue();
    const std::string type = d.get("type").stringValue();
    // Skipped before previous and first are touched, so a hidden parameter neither opens a card
    // nor splits a run of parameters in the same group.
    if (name.empty() || truthyValue(d.get("secret")) || type == "OfxParamTypeGroup" ||
        type == "OfxParamTypePage")
      continue;
    const std::vector<std::string> chain = stringList(d.get("groups"));
    if (first || chain != previous) {
      // c counts the leading groups shared with the previous parameter, whose headers are already
      // laid out. Going from {A, B} to {A, C} gives c = 1, so one header for "A/C" is added in the
      // same card; going from {A} to {B} gives 0 and a new card.
      size_t c = 0;
      if (!first)
        while (c < chain.size() && c < previous.size() && chain[c] == previous[c]) ++c;
      if (chain.empty()) beginSection();
      for (size_t k = c; k < chain.size(); ++k) {
        // A folded ancestor hides the headers below it. The group's own key is left out of the
        // test, so a folded group keeps the header that opens it again.
        if (k > 0 && anyCollapsed(s, chain, k)) break;
        if (k == 0) beginSection();
        FormItem header;
        header.kind = FormItem::Kind::disclosure;
        header.groupKey = groupPathKey(chain, k + 1);
        header.id = "group:" + header.groupKey;
        header.label = chain[k];
        header.depth = int(k);
        header.expanded = !s.collapsed.count(header.groupKey);
        add(std::move(header));
      }
      previous = chain;
    }
    first = false;
    // Here the innermost group counts too. The chain has already been recorded, so the next
    // parameter of a folded group does not add its header again.
    if (anyCollapsed(s, chain, chain.size())) continue;
    std::vector<FormItem> rows;
    controlRow(s, d, rows);
    for (FormItem& row : rows) add(std::move(row));
  }
  // The reset row has a card of its own, present even when there are no parameters, and carries
  // the status text.
  beginSection();
  FormItem reset;
  reset.kind = FormItem::Kind::reset;
  reset.id = "reset";
  reset.label = translate("Reset to defaults");
  reset.text = s.status;
  add(std::move(reset));
  closeSection();
  // closeSection left a gap for a following card; the bottom padding takes its place.
  out.contentHeight = y - kCardGap + kTopPadding;
  return out;
}

// ---- What the rows do ---------------------------------------------------------------------

const ns::Dict* descriptorNamed(const State& s, const std::string& name) {
  // The result points into s.descriptors, so it must not be kept across a change to that vector.
  for (const ns::Dict& d : s.descriptors)
    if (d.get("name").stringValue() == name) return &d;
  return nullptr;
}

// Integers are rounded but still stored as a double. The value is not limited to the item's range
// here, and the commit is left to a later step.
void setSliderValue(State& s, const FormItem& item, double value) {
  if (item.integer) value = double(roundHalfAway(value));
  s.setValue(item.name, size_t(item.component), ns::Any(value));
  beginLiveEdit(s, item.name);
  repaint();
}

void resetSlider(State& s, const FormItem& item) {
  if (!item.defaultValue) return;
  setSliderValue(s, item, *item.defaultValue);
  commitEdit(s);
}

void setToggle(State& s, const std::string& name, bool on) {
  // An edit still waiting is committed first, so it stays a separate step from this one.
  if (s.pendingCommit) commitEdit(s);
  s.setValue(name, 0, ns::Any(int64_t(on ? 1 : 0)));
  pushParameter(s, name);
  commitEdit(s);
}

void chooseOption(State& s, const std::string& name, const ns::Dict& descriptor, int index) {
  if (s.pendingCommit) commitEdit(s);
  ns::Any value{int64_t(index)};
  // The inverse of selectedIndex: a parameter with enums stores the enum's text, so index 1 of
  // {lin, log} stores "log", while one without stores the index.
  if (const ns::Any* enums = descriptor.find("enums"); enums && enums->kind == ns::Any::Kind::Array) {
    const std::vector<std::string> list = stringList(*enums);
    value = ns::Any(index >= 0 && size_t(index) < list.size() ? list[size_t(index)] : std::string());
  }
  s.setValue(name, 0, std::move(value));
  pushParameter(s, name);
  commitEdit(s);
}

void pressPushButton(State& s, const std::string& name) {
  // Pending values are committed before the press. The descriptors are read again after it, since
  // a plug-in may change its parameters in answer to a button.
  if (s.pendingCommit) commitEdit(s);
  const std::string answer = host().pressButton(name, s.pluginId);
  setStatus(s, answer);
  refreshDescriptors(s);
}

// Live like a slider drag: typing does not commit here.
void setTextValue(State& s, const std::string& name, const std::string& text) {
  s.setValue(name, 0, ns::Any(text));
  beginLiveEdit(s, name);
  repaint();
}

void resetToDefaults(State& s) {
  // The pending name is dropped before the values are replaced. Unlike setToggle, this commits no
  // earlier edit first; the single commit at the end closes the reset.
  s.pendingName.clear();
  applyValues(s, {});
  commitEdit(s);
}

} // namespace pm::editor::ofxpalette
