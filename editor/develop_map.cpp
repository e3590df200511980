// SPDX-License-Identifier: GPL-3.0-or-later
// Accessors of the develop map and the checks of the slot tables.
#include "editor/develop_map.h"

#include "decode/develop_slots.h"
#include "decode/output_color_spaces.h"
#include "raw/image_metadata_reader.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

namespace pm::editor {

namespace {

// The key is prefix + "n" or prefix + one or more decimal digits.
bool isArrayKey(std::string_view key, std::string_view prefix) {
  // The size test leaves at least one character after the prefix, so the digit loop cannot accept
  // an empty rest. Under "cr.tc.", the key "cr.tc.12" leaves "12" and matches, while "cr.tcR.n"
  // already fails on the prefix.
  if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = key.substr(prefix.size());
  if (rest == "n") return true;
  for (char c : rest)
    if (c < '0' || c > '9') return false;
  return true;
}

} // namespace

const std::array<BypassSection, 12>& bypassSections() {
  static const std::array<BypassSection, 12> sections = {{
      {"basic", kBypassBasic},
      {"toneCurve", kBypassToneCurve},
      {"detail", kBypassDetail},
      {"film", kBypassFilm},
      {"look", kBypassLook},
      {"output", kBypassOutput},
      {"effects", kBypassEffects},
      {"colorGrading", kBypassColorGrading},
      {"masks", kBypassMasks},
      {"colorMixer", kBypassColorMixer},
      {"lens", kBypassLens},
      {"calibration", kBypassCalibration},
  }};
  return sections;
}

const std::array<std::string_view, 7>& curvePrefixes() {
  // The position is the channel number curvePrefix() takes: channel 4 gives "cr.tcL.".
  static const std::array<std::string_view, 7> prefixes = {"cr.tc.",  "cr.tcR.",  "cr.tcG.", "cr.tcB.",
                                                           "cr.tcL.", "cr.tcLa.", "cr.tcLb."};
  return prefixes;
}

bool isNumber(const ns::Any& value) {
  switch (value.kind) {
  case ns::Any::Kind::Bool:
  case ns::Any::Kind::Int:
  case ns::Any::Kind::UInt:
  case ns::Any::Kind::Double:
    return true;
  default:
    return false;
  }
}

std::optional<int64_t> integerOfNumber(const ns::Any& value) {
  switch (value.kind) {
  case ns::Any::Kind::Bool:
  case ns::Any::Kind::Int:
    // A Bool keeps its value in the same integer field, so it needs no case of its own.
    return value.integer;
  case ns::Any::Kind::UInt:
    // The test comes before the cast because a value above the signed maximum would not fit; it is
    // held at the maximum instead.
    return value.unsignedInteger > uint64_t(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : int64_t(value.unsignedInteger);
  case ns::Any::Kind::Double: {
    // -2^63 converts exactly; 2^63 and above, NaN and below -2^63 have no 64-bit integer.
    const double d = value.real;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. The upper bound is exclusive because 2^63 itself is a valid double but one more than
    // the largest int64_t.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    return int64_t(d);
  }
  default:
    return std::nullopt;
  }
}

std::vector<double> readNumberArray(const ns::Dict& develop, std::string_view prefix) {
  std::string key(prefix);
  key += "n";
  const ns::Any* countValue = develop.find(key);
  // Without the count key there is no array, even when elements are present.
  if (!countValue) return {};
  const std::optional<int64_t> count = integerOfNumber(*countValue);
  if (!count || *count < 1) return {};
  // The clamp bounds the allocation and the loop: a count of 100000 from a damaged file reads 256
  // elements.
  const int64_t n = std::min<int64_t>(*count, kNumberArrayLimit);
  // Starting from zeros gives gaps their value: with a count of 3 and only elements 0 and 2
  // stored, the result is first, 0.0, third.
  std::vector<double> out(size_t(n), 0.0);
  for (int64_t i = 0; i < n; ++i) {
    key.assign(prefix);
    key += std::to_string(i);
    const ns::Any* element = develop.find(key);
    if (element && isNumber(*element)) out[size_t(i)] = element->doubleValue();
  }
  return out;
}

void writeNumberArray(const std::vector<double>* values, ns::Dict& develop, std::string_view prefix) {
  // The keys the new array keeps are written over in place rather than removed and added again:
  // a palette drag writes the same array into the live overrides at every pointer move.
  const size_t count = values ? values->size() : 0;
  // Tells whether a key's rest will be written again below. With four values, "n" and "0" to "3"
  // are kept, while "4" and "03" are removed.
  auto kept = [&](std::string_view rest) {
    if (!values) return false;
    if (rest == "n") return true;
    // Otherwise "03" would parse as 3 and stay in the map beside the "3" written below.
    if (rest.size() > 1 && rest[0] == '0') return false; // only the plain spelling of an index
    size_t index = 0;
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), index);
    // The whole rest must parse; an index too large for size_t reports an error, counts as not
    // kept and is removed.
    return result.ec == std::errc() && result.ptr == rest.data() + rest.size() && index < count;
  };
  // Keys are collected first and erased afterwards, so the map does not change under the running
  // iterator.
  std::vector<std::string> doomed;
  for (auto it = develop.begin(); it != develop.end(); ++it) {
    const std::string& key = it->first;
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    if (isArrayKey(key, prefix) && !kept(std::string_view(key).substr(prefix.size()))) doomed.push_back(key);
  }
  for (const std::string& key : doomed) develop.erase(key);
  // A null pointer only removes the array. An empty vector goes on and leaves a count of 0.
  if (!values) return;
  std::string key(prefix);
  key += "n";
  develop.set(key, ns::Any(uint64_t(count)));
  // Room for the 20 digits of the largest 64-bit index. std::to_chars adds no terminator, so the
  // append below uses the end pointer it returns.
  char digits[24];
  for (size_t i = 0; i < count; ++i) {
    const auto result = std::to_chars(digits, digits + sizeof digits, i);
    // Cuts the key back to the prefix, dropping the "n" or the previous index, so one string
    // serves all the elements.
    key.resize(prefix.size());
    key.append(digits, result.ptr);
    develop.set(key, ns::Any((*values)[i]));
  }
}

double numberValue(const ns::Dict& develop, std::string_view key, double fallback) {
  const ns::Any* value = develop.find(key);
  // A text under the key yields the fallback just as a missing key does.
  return value && isNumber(*value) ? value->doubleValue() : fallback;
}

std::string stringValue(const ns::Dict& develop, std::string_view key) {
  const ns::Any* value = develop.find(key);
  return value && value->kind == ns::Any::Kind::String ? value->text : std::string();
}

double editorSlotDefault(int64_t slot) {
  if (slot < 0 || slot >= kDevelopSlotCount) return 0;
  return kDevelopSlotRanges[size_t(slot)].defaultValue;
}

std::vector<double> slotValues(const ns::Dict& develop) {
  // With a stored count of 3, slots 0 to 2 come from the array and slot 3 onwards from the range
  // table. A gap inside the count has already been read as 0.0 and does not get the slot's
  // default.
  const std::vector<double> stored = readNumberArray(develop, "cr.adj.");
  std::vector<double> out(static_cast<size_t>(kDevelopSlotCount));
  for (int64_t i = 0; i < kDevelopSlotCount; ++i)
    out[size_t(i)] = size_t(i) < stored.size() ? stored[size_t(i)] : editorSlotDefault(i);
  return out;
}

std::optional<std::string_view> curvePrefix(int64_t channel) {
  if (channel < 0 || channel > 6) return std::nullopt;
  return curvePrefixes()[size_t(channel)];
}

bool isIdentityCurve(const PointList& points) {
  // The negated comparison makes a NaN coordinate count as a change. An empty list has no pair to
  // fail and is therefore an identity.
  for (size_t i = 0; i + 1 < points.size(); i += 2)
    if (!(std::fabs(points[i] - points[i + 1]) <= 0.002)) return false;
  return true;
}

std::string outputSpaceName(int64_t index) {
  if (index < 0 || index >= pm::decode::kColorSpaceCount) return "";
  return std::string(pm::decode::colorSpaceAt(int32_t(index)).id);
}

int32_t outputSpaceIndex(std::string_view name) {
  return pm::decode::colorSpaceIndexOf(name);
}

std::string sourceTitle(std::string_view sourceId) {
  const std::string id = asciiLowercase(sourceId);
  if (id == "fennic") return "Fennic";
  if (id == "apple") return "Apple Raw";
  return "Default";
}

int32_t sourceEngine(std::string_view source) {
  const std::string id = asciiLowercase(source);
  if (id == "fennic") return 0;
  if (id == "apple") return 1;
  return -1;
}

std::string asciiLowercase(std::string_view text) {
  std::string out(text);
  // Works byte by byte and without the locale, so the bytes of non-ASCII UTF-8 characters pass
  // through unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string lastPathComponent(std::string_view path) {
  // A path that ends in a slash gives an empty name, since nothing follows the last separator.
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool isRawPath(std::string_view path) {
  // The set is built on the first call and kept for the rest of the process.
  static const std::set<std::string> extensions = pm::model::allRawExtensions();
  // The dot is searched in the last component only, so a folder such as "shoot.dng/notes" does not
  // lend its extension to the file inside it.
  const std::string name = lastPathComponent(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  return extensions.count(asciiLowercase(std::string_view(name).substr(dot + 1))) != 0;
}

bool developsEqual(const ns::Dict& a, const ns::Dict& b) {
  if (a.size() != b.size()) return false;
  // Both maps are walked in step, which relies on equal key sets being iterated in the same order.
  // The size test above lets the loop check only the end of a.
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
    if (ia->first != ib->first || !(ia->second == ib->second)) return false;
  return true;
}

ns::Dict developWithoutCurves(const ns::Dict& develop) {
  ns::Dict out = develop;
  // A null array removes a curve's count and all its indexed points.
  for (std::string_view prefix : curvePrefixes()) writeNumberArray(nullptr, out, prefix);
  out.erase("cr.tcABLink");
  return out;
}

bool hasToneCurve(const ns::Dict& develop) {
  for (std::string_view prefix : curvePrefixes()) {
    const std::vector<double> points = readNumberArray(develop, prefix);
    // Four numbers are two points, the fewest that count as a curve here.
    if (points.size() >= 4 && !isIdentityCurve(points)) return true;
  }
  return false;
}

std::string developSlotTableProblem() {
  // Rows are checked in slot order and the first mismatch ends the search, so later ones show up
  // only once the earlier one is resolved.
  const auto& fields = developSlots();
  char text[160];
  for (int32_t i = 0; i < kDevelopSlotCount; ++i) {
    const DevelopSlot& f = fields[size_t(i)];
    const DevelopSlotRange& r = kDevelopSlotRanges[size_t(i)];
    if (f.slot != i) {
      std::snprintf(text, sizeof text, "row %d holds slot %d", i, f.slot);
      return text;
    }
    if (f.fieldName.empty() || r.title.empty()) {
      std::snprintf(text, sizeof text, "slot %d has no field name or title", i);
      return text;
    }
    if (double(r.defaultValue) != f.defaultValue || r.decimals != f.decimals) {
      std::snprintf(text, sizeof text, "slot %d: default %g/%g, decimals %d/%d", i, f.defaultValue,
                    double(r.defaultValue), f.decimals, r.decimals);
      return text;
    }
    // The negated test also refuses equal limits and NaN limits.
    if (!(r.minValue < r.maxValue) || r.defaultValue < r.minValue || r.defaultValue > r.maxValue) {
      std::snprintf(text, sizeof text, "slot %d: default %g outside %g..%g", i, double(r.defaultValue),
                    double(r.minValue), double(r.maxValue));
      return text;
    }
    if (f.group < kSlotGroupNone || f.group > kSlotGroupVignette) {
      std::snprintf(text, sizeof text, "slot %d: unknown group %d", i, f.group);
      return text;
    }
  }
  return {};
}

int32_t slotForFieldName(std::string_view name) {
  // Without this an empty name would match a row whose field name is empty.
  if (name.empty()) return -1;
  // The first matching row wins, whether by its field name or its alternative name.
  for (const DevelopSlot& f : developSlots())
    if (f.fieldName == name || (!f.altName.empty() && f.altName == name)) return f.slot;
  return -1;
}

} // namespace pm::editor
