// SPDX-License-Identifier: GPL-3.0-or-later
// The mask engine's settings edits of one layer: mask and spot lists, slot values and bypassed
// sections, with the two frames every settings edit runs through and the indexed number lists.
#include "editor/maskengine.h"
#include "editor/maskengine_detail.h"

#include "decode/develop_slots.h"

#include <charconv>
#include <cmath>

namespace pm::editor::maskengine {
namespace detail {

using Kind = JsonValue::Kind;

// For steps that can find nothing to do: false from step gives nothing, and the settings copy is
// discarded. On true, a "cr" that was missing or no object is replaced by an object.
std::optional<std::string> editNodeSettings(const std::string& text, const std::string& id,
                                            const std::function<bool(JsonValue&)>& step) {
  Chain chain = parseChain(text, false);
  const long pos = findLayerPosition(chain.nodes, id);
  if (pos < 0) return std::nullopt;
  JsonValue& node = chain.nodes[static_cast<size_t>(pos)];
  JsonValue settings = settingsOf(node);
  if (!step(settings)) return std::nullopt;
  node.set("cr", std::move(settings));
  return serializeChain(chain.nodes);
}

// Unlike editNodeSettings, the step cannot call the edit off: once the layer is found a text comes
// back, even if nothing changed. dropCurveMode also removes "cr.tcMode", as each curve edit asks.
std::optional<std::string> rewriteNodeSettings(const std::string& text, const std::string& id,
                                               bool dropCurveMode,
                                               const std::function<void(JsonValue&)>& step) {
  Chain chain = parseChain(text, false);
  const long pos = findLayerPosition(chain.nodes, id);
  if (pos < 0) return std::nullopt;
  JsonValue& node = chain.nodes[static_cast<size_t>(pos)];
  JsonValue settings = settingsOf(node);
  step(settings);
  if (dropCurveMode) eraseMember(settings, "cr.tcMode");
  node.set("cr", std::move(settings));
  return serializeChain(chain.nodes);
}

std::optional<double> countOf(const JsonValue* v) {
  if (!v) return std::nullopt;
  if (v->kind == Kind::Number) return v->number;
  if (v->kind == Kind::Bool) return v->boolean ? 1.0 : 0.0;
  return std::nullopt;
}

namespace {

// The index i when key is prefix followed by i in plain decimal (no sign, no leading zero), as a
// double so that any length of digits compares with any count.
std::optional<double> indexOfKey(std::string_view key, std::string_view prefix) {
  // A key equal to the bare prefix is refused here, so digits is never empty. With prefix
  // "cr.adj.", "cr.adj.12" gives 12, while "cr.adj.n" and "cr.adj.07" give nothing.
  if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view digits = key.substr(prefix.size());
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  double value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

} // namespace

// The old entries must go before the new ones are written: going from a count of 6 to 4 would
// otherwise leave entries 4 and 5 behind. Without a readable count nothing is erased, though the
// entries written below are still replaced.
void writeIndexedArray(JsonValue& object, std::string_view prefix, const std::vector<double>& values) {
  const std::string countKey = std::string(prefix) + "n";
  if (const auto old = countOf(object.find(countKey))) {
    // Indices 0 .. trunc(old) - 1, that is every i with i + 1 <= old. One pass over the members,
    // however large the stored count.
    const double limit = *old;
    auto& m = object.members;
    std::erase_if(m, [&](const vxjson::JsonMember& x) {
      const auto i = indexOfKey(x.key, prefix);
      // A count of 3.7 erases 0, 1 and 2, as 3 + 1 exceeds it; a NaN count compares false and
      // erases nothing.
      return i && *i + 1 <= limit;
    });
  }
  object.set(countKey, JsonValue::fromNumber(static_cast<double>(values.size())));
  for (size_t i = 0; i < values.size(); ++i)
    object.set(std::string(prefix) + std::to_string(i), JsonValue::fromNumber(values[i]));
}

} // namespace detail

using namespace detail;
using Kind = JsonValue::Kind;

const std::array<double, 101>& defaultSlots() {
  // A static local is initialised once even when several threads arrive together, and later calls
  // return the same array. developSlots() must hold at least 101 rows in slot order.
  static const std::array<double, 101> defaults = [] {
    std::array<double, 101> d{};
    const auto& rows = pm::editor::developSlots();
    for (size_t i = 0; i < d.size(); ++i) d[i] = rows[i].defaultValue;
    return d;
  }();
  return defaults;
}

namespace {

constexpr size_t kSlots = 101;
constexpr size_t kShortSlots = pm::editor::kDevelopSlotShortCount;

// Below the stored count a missing or unusable entry reads as 0; from the count on, slots keep
// their defaults. With a count of 60, a missing slot 10 is 0 and slot 70 has its default.
std::vector<double> readSlots(const JsonValue& settings) {
  const auto& defaults = defaultSlots();
  std::vector<double> values(defaults.begin(), defaults.end());
  const auto stored = countOf(settings.find("cr.adj.n"));
  if (!stored) return values;
  // Clamped before truncation: a count of 1e300 is 101, not undefined.
  const double clamped = std::isnan(*stored) ? 0 : std::min(std::max(*stored, 0.0), double(kSlots));
  const size_t count = static_cast<size_t>(clamped);
  for (size_t i = 0; i < count; ++i) {
    const JsonValue* v = settings.find("cr.adj." + std::to_string(i));
    values[i] = !v ? 0 : v->kind == Kind::Number ? v->number : v->kind == Kind::Bool && v->boolean ? 1 : 0;
  }
  return values;
}

// Cuts the list to its short form when each slot past it is within 1e-6 of its default, which
// readSlots puts back. One slot further off keeps all 101; a NaN counts as off because the test is
// negated.
void trimSlots(std::vector<double>& values) {
  if (values.size() <= kShortSlots) return;
  const auto& defaults = defaultSlots();
  const size_t end = std::min(values.size(), defaults.size());
  for (size_t i = kShortSlots; i < end; ++i)
    if (!(std::abs(values[i] - defaults[i]) <= 1e-6)) return;
  values.resize(kShortSlots);
}

// The shared step of the two list edits: key's text (or `absent`) through the edit function.
bool editList(JsonValue& s, const char* key, const std::string& absent, const ListEdit& edit) {
  const JsonValue* v = s.find(key);
  const std::string current = v && v->kind == Kind::String ? v->string : absent;
  const auto next = edit(current);
  if (!next) return false;
  // An absent key is stored even when the edit returns the same text, so a first edit can create
  // the member.
  if (s.has(key) && *next == current) return false;
  s.set(key, JsonValue::fromString(*next));
  return true;
}

} // namespace

std::optional<std::string> editMasks(const std::string& chain, const std::string& id, const ListEdit& edit) {
  return editNodeSettings(chain, id, [&](JsonValue& s) { return editList(s, "cr.masks", "", edit); });
}

std::optional<std::string> editSpots(const std::string& chain, const std::string& id, const ListEdit& edit) {
  const auto layer = findLayer(chain, id);
  // findLayer reports spots only for a layer without mask text whose "cr.spots" is a string;
  // others are refused before edit is called.
  if (!layer || !layer->spots) return std::nullopt;
  return editNodeSettings(chain, id, [&](JsonValue& s) { return editList(s, "cr.spots", "[]", edit); });
}

std::optional<std::string> setSlots(const std::string& chain, const std::string& id,
                                    const std::map<int64_t, double>& values) {
  return editNodeSettings(chain, id, [&](JsonValue& s) {
    // Starts from all 101 values as read, so slots not named in values keep what they read as.
    // Once written back, gaps in the stored list become explicit zeros.
    std::vector<double> slots = readSlots(s);
    for (const auto& [slot, value] : values)
      if (slot >= 0 && slot < static_cast<int64_t>(kSlots)) slots[static_cast<size_t>(slot)] = value;
    trimSlots(slots);
    writeIndexedArray(s, "cr.adj.", slots);
    return true;
  });
}

std::optional<std::vector<double>> getSlots(const std::string& text, const std::string& id) {
  const Chain chain = parseChain(text, false);
  const long pos = findLayerPosition(chain.nodes, id);
  if (pos < 0) return std::nullopt;
  return readSlots(settingsOf(chain.nodes[static_cast<size_t>(pos)]));
}

std::optional<std::string> setBypass(const std::string& chain, const std::string& id, int64_t bits) {
  return editNodeSettings(chain, id, [&](JsonValue& s) {
    // Negative bits are stored as 0, the same value getBypass gives for a layer that stores none.
    s.set("cr.bypass", JsonValue::fromNumber(bits < 0 ? 0.0 : static_cast<double>(bits)));
    return true;
  });
}

int64_t getBypass(const std::string& text, const std::string& id) {
  const Chain chain = parseChain(text, false);
  const long pos = findLayerPosition(chain.nodes, id);
  if (pos < 0) return 0;
  const JsonValue settings = settingsOf(chain.nodes[static_cast<size_t>(pos)]);
  const JsonValue* v = settings.find("cr.bypass");
  if (!v) return 0;
  if (v->kind == Kind::Bool) return v->boolean ? 1 : 0;
  if (v->kind != Kind::Number) return 0;
  // Drops a fraction, so 5.9 reads as 5. The upper bound below is strict because 2^63 itself no
  // longer fits in int64_t.
  const double t = std::trunc(v->number);
  // Outside the 64-bit range (or NaN) the value means nothing: none bypassed.
  if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return 0;
  return static_cast<int64_t>(t);
}

} // namespace pm::editor::maskengine
