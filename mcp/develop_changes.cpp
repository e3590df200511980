// SPDX-License-Identifier: GPL-3.0-or-later
// The change-set parser's entry and its fields for slots, curves, switches, straighten, crop and lens.
#include "mcp/develop_changes.h"

#include "editor/editor_panel_table.h"
#include "xmp/develop_settings.h"
#include "xmp/develop_slots.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pm::mcp {

namespace {

using vxjson::JsonValue;
using Kind = JsonValue::Kind;

// At most this many entries of an indexed array are read, whatever its count says.
constexpr double kMaxArrayEntries = double(kMaxDevelopListNumbers);
// readNumberArray stops at kMaxDevelopListNumbers entries, so a curve of the greatest allowed
// length is still read back whole.
static_assert(kMaxDevelopListNumbers == 2 * pm::xmp::kMaxCurvePoints, "a curve's x, y pairs fit one array");

struct CurveRow {
  const char* name;
  // The keys of an array are this prefix plus "n" for the count and plus 0, 1, 2… for the entries.
  // The closing dot keeps the families apart: "cr.tcR.0" does not start with "cr.tc.".
  const char* prefix;
};
constexpr std::array<CurveRow, 7> kCurveRows = {{
    {"master", "cr.tc."},
    {"red", "cr.tcR."},
    {"green", "cr.tcG."},
    {"blue", "cr.tcB."},
    {"l", "cr.tcL."},
    {"a", "cr.tcLa."},
    {"b", "cr.tcLb."},
}};

struct SwitchRow {
  const char* argument;
  const char* key;
  // The value assumed when the develop has no such key, so asking for the rest state on an
  // untouched photo counts as no change.
  double rest;
};
constexpr std::array<SwitchRow, 6> kSwitchRows = {{
    {"lab_link", "cr.tcABLink", 1},
    {"preserve_highlights", "cr.ph", 1},
    {"preserve_colors", "cr.pc", 1},
    {"film_simulation", "cr.print", 0},
    {"print_simulation", "cr.cmyk", 0},
    {"denoise", "cr.denoise", 0},
}};

// Changes ASCII letters only and does not depend on the locale; the bytes of other UTF-8
// characters pass through as they are.
std::string lowerDevelopLetters(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string quotedDevelopKey(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Empty text is not a number here. findSlot and writeNumberArray rely on that before they convert
// the text.
bool allDevelopDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An exact comparison without tolerance. NaN differs from everything, itself included, so a stored
// NaN is always replaced.
bool developValuesDiffer(double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; }

// Returns false so that a parser can store its message and stop in one return statement.
bool refuseDevelopField(DevelopFieldParser& p, std::string text) {
  p.refusal = std::move(text);
  return false;
}

// Lays the given slots over the full current list and writes the whole array back, since the
// develop stores slots as one counted array and not as separate settings.
bool parseSlots(DevelopFieldParser& p, const JsonValue& value) {
  if (value.kind != Kind::Object) return refuseDevelopField(p, "slots is an object {slot: value}");
  const auto& rows = pm::editor::developSlots();
  // The list has one entry per row of developSlots(), in row order. Indexing it and rows by slot
  // number therefore needs each row to stand at the position of its own slot.
  std::vector<double> slots = currentSlots(p.develop);
  const std::vector<double> old = slots;
  for (const vxjson::JsonMember& m : value.members) {
    const int32_t slot = findSlot(m.key);
    if (slot < 0)
      return refuseDevelopField(p, "no slot named " + quotedDevelopKey(m.key) +
                           " (describe_develop section=slots lists the 101 slots by crs key and index)");
    double v = 0;
    // Null inside slots is a request for the default value, unlike a null argument at the top
    // level, which counts as absent.
    if (m.value.kind == Kind::Null) v = rows[size_t(slot)].defaultValue;
    else if (m.value.kind == Kind::Number && std::isfinite(m.value.number)) v = m.value.number;
    else return refuseDevelopField(p, "the slot " + quotedDevelopKey(m.key) + " takes a number (or null = its rest)");
    // Storing before the range check is harmless, because a refusal returns before the array is
    // written. If one slot is named twice, say by index and by name, the later member wins.
    slots[size_t(slot)] = v;
    const SlotLabel label = slotLabel(slot);
    // A slot whose range is empty (max not above min) takes any finite number. The 1e-9 margin
    // forgives rounding at the ends; the value is stored as given, not clamped.
    if (label.max > label.min && (v < label.min - 1e-9 || v > label.max + 1e-9))
      return refuseDevelopField(p, "slots." + m.key + " (" + label.title + ", slot " + std::to_string(slot) + ") = " +
                           numberText(v) + " is outside " + numberText(label.min) + "…" + numberText(label.max));
  }
  bool changed = false;
  for (size_t i = 0; i < slots.size(); ++i) {
    // Compares the final values with the old ones, so a slot set to what it already holds gives
    // neither a text nor, on its own, a write.
    if (!developValuesDiffer(slots[i], old[i])) continue;
    changed = true;
    p.changeTexts.push_back(std::string(rows[i].fieldName) + " " + numberText(old[i]) + " → " +
                            numberText(slots[i]));
  }
  if (!changed) return true;
  // The long form is kept only while some slot past the short count is off its default. Otherwise
  // the tail is cut: currentSlots fills it with defaults again when reading, and writeNumberArray
  // nulls the old tail entries.
  bool longNeeded = false;
  for (size_t i = pm::editor::kDevelopSlotShortCount; i < slots.size(); ++i)
    if (developValuesDiffer(slots[i], rows[i].defaultValue)) longNeeded = true;
  if (!longNeeded) slots.resize(pm::editor::kDevelopSlotShortCount);
  writeNumberArray(p.changeSet, p.develop, "cr.adj.", slots);
  return true;
}

// Turns each named curve into a flat list x0, y0, x1, y1…: [[0,0],[0.5,0.6],[1,1]] becomes six
// numbers, reported as 3 points. Curves not named stay as they are, and names match in any letter
// case.
bool parseCurves(DevelopFieldParser& p, const JsonValue& value) {
  if (value.kind != Kind::Object) return refuseDevelopField(p, "curves is an object {master|red|green|blue|l|a|b: [[x,y]…]}");
  for (const vxjson::JsonMember& m : value.members) {
    const std::string name = lowerDevelopLetters(m.key);
    const CurveRow* row = nullptr;
    for (const CurveRow& r : kCurveRows)
      if (name == r.name) row = &r;
    if (!row) return refuseDevelopField(p, "no curve named " + quotedDevelopKey(m.key) + " (master, red, green, blue, l, a, b)");
    std::vector<double> flat;
    if (m.value.kind == Kind::Null) {
      // Null writes the straight line explicitly, as two points. A photo with no stored curve
      // reads as an empty list, so null still counts as a change there.
      flat = {0, 0, 1, 1};
    } else if (m.value.kind != Kind::Array) {
      return refuseDevelopField(p, "the curve " + quotedDevelopKey(m.key) + " is a list of [x, y] points, or null");
    } else if (m.value.elements.size() > pm::xmp::kMaxCurvePoints) {
      return refuseDevelopField(p, "the curve " + quotedDevelopKey(m.key) + " has " +
                                       std::to_string(m.value.elements.size()) + " points: a curve has at most " +
                                       std::to_string(pm::xmp::kMaxCurvePoints) +
                                       " (more are not read back from the sidecar)");
    } else {
      flat.reserve(2 * m.value.elements.size());
      for (const JsonValue& point : m.value.elements) {
        if (point.kind != Kind::Array || point.elements.size() != 2 || point.elements[0].kind != Kind::Number ||
            point.elements[1].kind != Kind::Number)
          return refuseDevelopField(p, "the curve " + quotedDevelopKey(m.key) + " is a list of [x, y] points in 0…1");
        const double x = point.elements[0].number, y = point.elements[1].number;
        // Written as positive comparisons so that NaN fails them and is refused.
        const bool inRange = x >= 0 && x <= 1 && y >= 0 && y <= 1;
        // The entry two from the end is the previous point's x. After 0, 0, 0.5, 0.6 that is index
        // 2, or 0.5, so a next x of 0.5 is refused and 0.51 passes.
        const bool increasing = flat.empty() || x > flat[flat.size() - 2];
        if (!inRange || !increasing)
          return refuseDevelopField(p, "the curve " + quotedDevelopKey(m.key) + ": points in 0…1 with x strictly increasing");
        flat.push_back(x);
        flat.push_back(y);
      }
      // Four numbers are two points; an empty list is refused here too.
      if (flat.size() < 4)
        return refuseDevelopField(p, "the curve " + quotedDevelopKey(m.key) + " needs at least two points (null = linear)");
    }
    const std::vector<double> current = readNumberArray(p.develop, row->prefix);
    bool same = current.size() == flat.size();
    for (size_t i = 0; same && i < flat.size(); ++i) same = !developValuesDiffer(current[i], flat[i]);
    if (same) continue;
    writeNumberArray(p.changeSet, p.develop, row->prefix, flat);
    p.changeTexts.push_back("curve " + std::string(row->name) + ": " + std::to_string(flat.size() / 2) + " points");
  }
  return true;
}

// The negated range test also refuses NaN, which a plain "below −45 or above 45" would let
// through.
bool parseStraighten(DevelopFieldParser& p, const JsonValue& value) {
  if (value.kind != Kind::Number || !(value.number >= -45 && value.number <= 45))
    return refuseDevelopField(p, "straighten is a number of degrees in −45…45");
  const double old = numberOr(p.develop, "cr.straighten", 0);
  if (!developValuesDiffer(old, value.number)) return true;
  p.changeSet.set("cr.straighten", JsonValue::makeNumber(value.number));
  p.changeTexts.push_back("straighten " + numberText(old) + "° → " + numberText(value.number) + "°");
  return true;
}

// Takes either all four edges or an empty object. A partial crop is refused rather than completed
// from the current one.
bool parseCrop(DevelopFieldParser& p, const JsonValue& value) {
  if (value.kind != Kind::Object)
    return refuseDevelopField(p, "crop is an object {left, top, right, bottom} in 0…1 ({} = the whole frame)");
  double edges[4] = {0, 0, 1, 1};
  if (!value.members.empty()) {
    const bool complete = cropEdge(value, "left", edges[0]) && cropEdge(value, "top", edges[1]) &&
                          cropEdge(value, "right", edges[2]) && cropEdge(value, "bottom", edges[3]);
    if (!complete || !pm::editor::isValidCrop(edges[0], edges[1], edges[2], edges[3]))
      return refuseDevelopField(p, "crop needs left, top, right, bottom in 0…1 with left < right and top < bottom ({} = the "
                       "whole frame)");
  }
  static constexpr const char* kKeys[4] = {"cr.cropL", "cr.cropT", "cr.cropR", "cr.cropB"};
  static constexpr double kRest[4] = {0, 0, 1, 1};
  double old[4];
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    // A missing key reads as the edge of the whole frame, so {} on an uncropped photo finds no
    // change.
    old[i] = numberOr(p.develop, kKeys[i], kRest[i]);
    if (developValuesDiffer(old[i], edges[i])) changed = true;
  }
  if (!changed) return true;
  // All four edges are written even if one moved, so the change set holds a complete box.
  for (int i = 0; i < 4; ++i) p.changeSet.set(kKeys[i], JsonValue::makeNumber(edges[i]));
  auto box = [](const double* e) {
    return "[" + numberText(e[0]) + ", " + numberText(e[1]) + ", " + numberText(e[2]) + ", " + numberText(e[3]) +
           "]";
  };
  p.changeTexts.push_back("crop " + box(old) + " → " + box(edges));
  return true;
}

// Members that are absent leave their keys out of the change set. An empty name is stored as an
// empty string and reported as "none".
bool parseLens(DevelopFieldParser& p, const JsonValue& value) {
  if (value.kind != Kind::Object) return refuseDevelopField(p, "lens is an object {enabled, name, auto}");
  if (const JsonValue* enabled = value.find("enabled"); enabled && enabled->kind == Kind::Bool) {
    p.changeSet.set("cr.lensOn", JsonValue::makeNumber(enabled->boolean ? 1 : 0));
    p.changeTexts.push_back(std::string("lens ") + (enabled->boolean ? "enabled" : "disabled"));
  }
  if (const JsonValue* name = value.find("name"); name && name->kind == Kind::String) {
    p.changeSet.set("cr.lensName", JsonValue::makeString(name->string));
    p.changeTexts.push_back("lens profile → " + (name->string.empty() ? std::string("none") : name->string));
  }
  if (const JsonValue* automatic = value.find("auto"); automatic && automatic->kind == Kind::Bool)
    p.changeSet.set("cr.lensAuto", JsonValue::makeNumber(automatic->boolean ? 1 : 0));
  return true;
}

// The member of the arguments a field reads; null counts as absent.
const JsonValue* givenDevelopMember(const JsonValue& args, std::string_view key) {
  const JsonValue* v = args.find(key);
  return v && v->kind != Kind::Null ? v : nullptr;
}

} // namespace

// An absent or null argument succeeds without a change. With film_simulation true on a develop
// lacking cr.print, old is the rest 0 and now is 1: the key is set to 1 and the text reads
// "film_simulation false → true".
bool DevelopFieldParser::parseSwitch(std::string_view argument, std::string_view key, double rest) {
  const JsonValue* v = givenDevelopMember(args, argument);
  if (!v) return true;
  if (v->kind != Kind::Bool) return refuseDevelopField(*this, std::string(argument) + " is true or false");
  const double old = numberOr(develop, key, rest);
  const double now = v->boolean ? 1 : 0;
  if (old == now) return true;
  changeSet.set(key, JsonValue::makeNumber(now));
  changeTexts.push_back(std::string(argument) + " " + (old != 0 ? "true" : "false") + " → " +
                        (v->boolean ? "true" : "false"));
  return true;
}

// Runs the field parsers in a fixed order and stops at the first refusal. On false the change set
// may already hold fields parsed earlier, so it must not be applied. True with an empty set means
// there is nothing to change. changeSet is reset here; changeTexts is appended to.
bool parseDevelopChanges(const JsonValue& args, const JsonValue& develop, const std::string& path,
                         JsonValue& changeSet, std::vector<std::string>& changeTexts, std::string& refusal) {
  changeSet = JsonValue::object();
  if (args.kind != Kind::Object) return true;
  if (!parseProfileFields(args, develop, path, changeSet, changeTexts, refusal)) return false;
  DevelopFieldParser p{args, refusal, develop, changeSet, changeTexts};
  if (const JsonValue* v = givenDevelopMember(args, "slots"); v && !parseSlots(p, *v)) return false;
  if (const JsonValue* v = givenDevelopMember(args, "curves"); v && !parseCurves(p, *v)) return false;
  for (const SwitchRow& row : kSwitchRows)
    if (!p.parseSwitch(row.argument, row.key, row.rest)) return false;
  if (const JsonValue* v = givenDevelopMember(args, "straighten"); v && !parseStraighten(p, *v)) return false;
  if (const JsonValue* v = givenDevelopMember(args, "crop"); v && !parseCrop(p, *v)) return false;
  if (!parseWheelFields(p)) return false;
  if (const JsonValue* v = givenDevelopMember(args, "lens"); v && !parseLens(p, *v)) return false;
  if (!parseLutField(p)) return false;
  return true;
}

// Reads the count under prefix + "n", then that many numbered keys; an entry that is missing or
// not a number reads as 0. No count gives an empty list.
std::vector<double> readNumberArray(const JsonValue& develop, std::string_view prefix) {
  const std::string key(prefix);
  const double count = numberOr(develop, key + "n", 0);
  // Negated so that a NaN count ends here as well as zero and negative ones.
  if (!(count >= 1)) return {};
  // The cap comes before the conversion, so a huge count can neither overflow size_t nor cause a
  // huge allocation. A fraction is dropped: 4.7 reads four entries.
  const size_t n = size_t(std::min(count, kMaxArrayEntries));
  std::vector<double> values(n, 0.0);
  for (size_t i = 0; i < n; ++i) values[i] = numberOr(develop, key + std::to_string(i), 0);
  return values;
}

// Replaces a whole array. If the develop holds six entries and four are written, the set gets n =
// 4, the entries 0 to 3, and null for 4 and 5.
void writeNumberArray(JsonValue& changeSet, const JsonValue& develop, std::string_view prefix,
                      const std::vector<double>& values) {
  const std::string key(prefix);
  // Accepts the prefix followed by "n" or by digits alone: for "cr.tc." that is "cr.tc.n" and
  // "cr.tc.12", but not the bare prefix.
  const auto underPrefix = [&key](std::string_view name) {
    if (name.size() <= key.size() || name.compare(0, key.size(), key) != 0) return false;
    const std::string_view rest = name.substr(key.size());
    return rest == "n" || allDevelopDigits(rest);
  };
  // The members are appended without looking each key up (a curve is thousands of them, and a
  // search per key made the set quadratic); an array the set holds already under this prefix
  // (the same curve named twice) is taken out first, so no key is written twice.
  if (changeSet.find(key + "n"))
    std::erase_if(changeSet.members, [&](const vxjson::JsonMember& m) { return underPrefix(m.key); });
  changeSet.members.reserve(changeSet.members.size() + values.size() + 1);
  changeSet.appendMember(key + "n", JsonValue::makeNumber(double(values.size())));
  for (size_t i = 0; i < values.size(); ++i)
    changeSet.appendMember(key + std::to_string(i), JsonValue::makeNumber(values[i]));
  // Stale entries of a longer array: every member named prefix + an index at or above the new
  // count (the develop's keys differ from each other and from the indexes just written).
  if (develop.kind != Kind::Object) return;
  for (const vxjson::JsonMember& m : develop.members) {
    // The count key was written above; among the names underPrefix accepts, it alone ends in n.
    if (!underPrefix(m.key) || m.key.back() == 'n') continue;
    const std::string_view index = std::string_view(m.key).substr(key.size());
    // An index with a leading zero, such as "007", is not a form written here. Read as a number it
    // could be mistaken for entry 7, so it is left alone.
    if (index.size() > 1 && index[0] == '0') continue;
    // Nine digits at most keep std::stoul within range. A longer index has no leading zero at this
    // point, so it is at least 1,000,000,000 and is treated as stale without conversion.
    if (index.size() < 10 && std::stoul(std::string(index)) < values.size()) continue;
    changeSet.appendMember(m.key, JsonValue::null());
  }
}

// Accepts an index or a name in any letter case, with or without "crs:": "crs:12" and "12" both
// give slot 12. Returns −1 for an unknown key, which callers must test before indexing.
int32_t findSlot(std::string_view key) {
  if (key.size() >= 4 && key.substr(0, 4) == "crs:") key.remove_prefix(4);
  if (allDevelopDigits(key)) {
    // Also keeps std::stoi from overflowing on a long run of digits.
    if (key.size() > 3) return -1;
    const int32_t n = std::stoi(std::string(key));
    return n <= 100 ? n : -1;
  }
  const std::string wanted = lowerDevelopLetters(key);
  for (const pm::editor::DevelopSlot& row : pm::editor::developSlots()) {
    if (lowerDevelopLetters(row.fieldName) == wanted) return row.slot;
    // Without the empty test, an empty key would match the first row that has no second name.
    if (!row.altName.empty() && lowerDevelopLetters(row.altName) == wanted) return row.slot;
  }
  return -1;
}

// Starts from the defaults and lays the stored entries over them. With three stored, slots 0 to 2
// come from the develop and the rest keep their defaults; stored entries beyond the table are
// ignored.
std::vector<double> currentSlots(const JsonValue& develop) {
  std::vector<double> slots;
  for (const pm::editor::DevelopSlot& row : pm::editor::developSlots()) slots.push_back(row.defaultValue);
  const std::vector<double> stored = readNumberArray(develop, "cr.adj.");
  for (size_t i = 0; i < std::min(stored.size(), slots.size()); ++i) slots[i] = stored[i];
  return slots;
}

// The views point at string literals in the constant table, so they stay valid after the returned
// vector is gone.
std::vector<std::pair<std::string_view, std::string_view>> developCurveRows() {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (const CurveRow& row : kCurveRows) out.emplace_back(row.name, row.prefix);
  return out;
}

SlotLabel slotLabel(int32_t slot) {
  SlotLabel label;
  label.title = pm::editor::editorSlotTitle(slot);
  // editorSlotRange fills floats, while SlotLabel's limits are compared with doubles. Equal limits
  // make parseSlots skip its range check.
  float min = 0, max = 0;
  pm::editor::editorSlotRange(slot, min, max, label.decimals);
  label.min = min;
  label.max = max;
  return label;
}

// A member of another kind gives the fallback just as a missing one does; a number held as a
// string is not converted.
double numberOr(const JsonValue& object, std::string_view key, double fallback) {
  const JsonValue* v = object.find(key);
  return v && v->kind == Kind::Number ? v->number : fallback;
}

// Missing, of another kind and empty all look the same to the caller; memberText tells a missing
// member from an empty one.
std::string stringOr(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find(key);
  return v && v->kind == Kind::String ? v->string : std::string();
}

std::optional<std::string> memberText(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find(key);
  if (!v) return std::nullopt;
  if (v->kind == Kind::String) return v->string;
  if (v->kind == Kind::Number) return numberText(v->number);
  return std::nullopt;
}

std::string numberText(double x) { return vxjson::formatNumber(x); }

// Leaves value untouched on failure. It checks presence and kind only; parseCrop checks the edges
// against each other through isValidCrop.
bool cropEdge(const JsonValue& crop, std::string_view edge, double& value) {
  const JsonValue* v = crop.find(edge);
  if (!v || v->kind != Kind::Number) return false;
  value = v->number;
  return true;
}

} // namespace pm::mcp
