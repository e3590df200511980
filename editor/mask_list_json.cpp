// SPDX-License-Identifier: GPL-3.0-or-later
// The mask list reader and writer and their text writers (see the header).
#include "editor/mask_list_json.h"

#include "editor/mask_json_parser.h"
#include "editor/raster_mask_components.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

namespace pm::editor {

// Both directions walk this table: readLayer takes key, fallback and range from a row,
// appendMaskLayerOpening writes the keys in row order. Reordering rows therefore changes the
// written text, and a new row is read and written without further code.
const std::array<MaskAdjustment, 7> kMaskAdjustments = {{
    {"exp", "Exposure", -4, 4, 0, 2, &JWMaskLayer::exposure},
    {"con", "Contrast", -100, 100, 0, 0, &JWMaskLayer::contrast},
    {"sh", "Shadows", -100, 100, 0, 0, &JWMaskLayer::shadows},
    {"tmp", "Temp", -100, 100, 0, 0, &JWMaskLayer::temperature},
    {"tnt", "Tint", -100, 100, 0, 0, &JWMaskLayer::tint},
    {"hue", "Hue", -180, 180, 0, 0, &JWMaskLayer::hue},
    {"sat", "Saturation", -100, 100, 0, 0, &JWMaskLayer::saturation},
}};

// rasterKindIndex returns positions in this table, so moving a row changes its results. The keys
// "subject", "depth" and "objects" are also spelled out in readRaster and writeComponent and have
// to stay the same there.
const std::array<MaskRasterKind, 10> kMaskRasterKinds = {{
    {"subject", "Select Subject"},
    {"sky", "Select Sky"},
    {"background", "Select Background"},
    {"people", "People"},
    {"water", "Water"},
    {"vegetation", "Vegetation"},
    {"architecture", "Architecture"},
    {"ground", "Ground"},
    {"objects", "Objects"},
    {"depth", "Depth Range"},
}};

// The position is the component's kind number: kindOf returns it and writeComponent indexes with
// it, so the order has to match the kMask constants.
const std::array<const char*, 7> kMaskKindNames = {"radial", "linear", "brush", "raster",
                                                   "color",  "lum",    "poly"};

namespace mask_list_json_detail {

// Adjustments smaller than this are left out of "adj".
constexpr double kAdjustmentEpsilon = 0.000001;

// A number member (booleans as 1 and 0, anything else the default) clamped to its range.
float number(const MaskJsonValue& object, std::string_view key, float fallback, float low, float high) {
  // The fallback passes through the same clamp, so a default outside its own range would not
  // survive.
  return clampFinite(object.numberOr(key, fallback), low, high);
}

// No conversion takes place: a number or boolean under the key gives the fallback, just as a
// missing key does.
std::string text(const MaskJsonValue& object, std::string_view key, std::string fallback) {
  const MaskJsonValue* v = object.find(key);
  return v && v->kind == MaskJsonValue::kText ? v->text : fallback;
}

// Any number other than zero counts as true, so 1, -1 and 0.5 all set the flag; a text such as "1"
// gives the fallback.
bool flagFromNumber(const MaskJsonValue& object, std::string_view key, double fallback) {
  return object.numberOr(key, fallback) != 0;
}

// Elements taken in pairs from the start; a pair of two numbers appends both clamped to [-2, 3],
// any other pair is skipped and an odd last element ignored.
void readPairs(const MaskJsonValue* array, std::vector<float>& out) {
  if (!array || array->kind != MaskJsonValue::kArray || array->elements.size() < 2) return;
  const auto& e = array->elements;
  // Clearing the lowest bit rounds down to whole pairs: 7 elements reserve room for 6 floats.
  out.reserve(e.size() & ~size_t(1));
  // Pairs are fixed by position, so a bad element costs its own pair and does not shift the later
  // ones: [0.1, "x", 0.2, 0.3] appends 0.2 and 0.3. The count appended is even whatever the input.
  for (size_t i = 0; i + 1 < e.size(); i += 2) {
    if (e[i].kind != MaskJsonValue::kNumber || e[i + 1].kind != MaskJsonValue::kNumber) continue;
    out.push_back(clampFinite(e[i].number, -2, 3));
    out.push_back(clampFinite(e[i + 1].number, -2, 3));
  }
}

int32_t kindOf(const std::string& name) {
  // The search starts at 1 because radial, at 0, is also the answer for an unknown name.
  for (int32_t k = 1; k < int32_t(kMaskKindNames.size()); ++k)
    if (name == kMaskKindNames[size_t(k)]) return k;
  return kMaskRadial;
}

void readRaster(const MaskJsonValue& o, JWMaskComponent& c) {
  c.rasterKind = text(o, "k", "subject");
  // An unknown name falls back to "subject", so a component that was read holds a key of
  // kMaskRasterKinds.
  if (rasterKindIndex(c.rasterKind) < 0) c.rasterKind = "subject";
  c.bitmapId = text(o, "h", "");
  c.mvText = text(o, "mv", "");
  c.phText = text(o, "ph", "");
  c.feather = number(o, "f", 10, 0, 100);
  c.nearLimit = number(o, "near", 0, 0, 100);
  c.farLimit = number(o, "far", 40, 0, 100);
  c.straighten = number(o, "sd", 0, -360, 360);
  // The box is taken only with exactly four elements. An element that is not a number leaves that
  // one side at the component's default while the others are still read.
  const MaskJsonValue* box = o.find("bx");
  if (box && box->kind == MaskJsonValue::kArray && box->elements.size() == 4)
    for (size_t i = 0; i < 4; ++i)
      if (box->elements[i].kind == MaskJsonValue::kNumber)
        c.box[i] = clampFinite(box->elements[i].number, 0, 1);
}

void readColor(const MaskJsonValue& o, JWMaskComponent& c) {
  c.range = number(o, "rg", 50, 0, 100);
  c.feather = number(o, "f", 50, 0, 100);
  const MaskJsonValue* sm = o.find("sm");
  if (!sm || sm->kind != MaskJsonValue::kArray) return;
  // The division drops an incomplete last group. The limit counts groups in the text, not accepted
  // ones, so a skipped group still uses up a place.
  const size_t groups = std::min(sm->elements.size() / kMaskSampleFloats, kMaskSamplesMax);
  for (size_t g = 0; g < groups; ++g) {
    const MaskJsonValue* e = sm->elements.data() + g * kMaskSampleFloats;
    // A group is taken whole or not at all; appending part of one would shift every sample behind
    // it in the flat list.
    bool numbers = true;
    for (size_t i = 0; i < kMaskSampleFloats; ++i) numbers = numbers && e[i].kind == MaskJsonValue::kNumber;
    if (!numbers) continue;
    for (size_t i = 0; i < 3; ++i) c.samples.push_back(clampFinite(e[i].number, 0, 64));
    for (size_t i = 3; i < 5; ++i) c.samples.push_back(clampFinite(e[i].number, -2, 3));
  }
}

void readBrush(const MaskJsonValue& o, JWMaskComponent& c) {
  const MaskJsonValue* strokes = o.find("s");
  if (!strokes || strokes->kind != MaskJsonValue::kArray) return;
  for (const MaskJsonValue& s : strokes->elements) {
    if (s.kind != MaskJsonValue::kObject) continue;
    JWMaskStroke stroke;
    stroke.radius = number(s, "r", 0.03f, 0.0005f, 1);
    stroke.feather = number(s, "f", 50, 0, 100);
    stroke.flow = number(s, "fl", 100, 1, 100);
    stroke.erase = flagFromNumber(s, "e", 0);
    readPairs(s.find("p"), stroke.points);
    // A stroke left without a valid pair is dropped, so the component can hold fewer strokes than
    // the text.
    if (!stroke.points.empty()) c.strokes.push_back(std::move(stroke));
  }
}

JWMaskComponent readComponent(const MaskJsonValue& o) {
  JWMaskComponent c;
  c.kind = kindOf(text(o, "t", "radial"));
  // Only the exact text "sub" subtracts; anything else adds.
  c.subtract = text(o, "op", "add") == "sub";
  // A missing "inv", or one that is neither number nor boolean, leaves the component's own default
  // rather than a value chosen here.
  if (const MaskJsonValue* inv = o.find("inv")) {
    if (inv->kind == MaskJsonValue::kNumber) c.invert = inv->number != 0;
    if (inv->kind == MaskJsonValue::kBool) c.invert = inv->flag;
  }
  // Only the members of the component's kind are read; fields of other kinds keep their defaults
  // even if the text has them. The same key can have another default per kind: "f" is 10 for
  // raster and polygon, 50 for the others that have it.
  switch (c.kind) {
  case kMaskLinear:
    c.x0 = number(o, "x0", 0.5f, -2, 3);
    c.y0 = number(o, "y0", 0.25f, -2, 3);
    c.x1 = number(o, "x1", 0.5f, -2, 3);
    c.y1 = number(o, "y1", 0.6f, -2, 3);
    c.reflect = flagFromNumber(o, "rf", 0);
    break;
  case kMaskBrush:
    readBrush(o, c);
    break;
  case kMaskRaster:
    readRaster(o, c);
    break;
  case kMaskColor:
    readColor(o, c);
    break;
  case kMaskLuminance:
    c.lo = number(o, "lo", 50, 0, 100);
    c.hi = number(o, "hi", 100, 0, 100);
    c.feather = number(o, "f", 50, 0, 100);
    break;
  case kMaskPolygon:
    c.feather = number(o, "f", 10, 0, 100);
    c.offset = number(o, "o", 0, -100, 100);
    readPairs(o.find("pts"), c.points);
    break;
  default: // radial
    c.cx = number(o, "cx", 0.5f, -2, 3);
    c.cy = number(o, "cy", 0.5f, -2, 3);
    c.rx = number(o, "rx", 0.25f, 0.001f, 4);
    c.ry = number(o, "ry", 0.25f, 0.001f, 4);
    c.angle = number(o, "ang", 0, -360, 360);
    c.feather = number(o, "f", 50, 0, 100);
  }
  return c;
}

JWMaskLayer readLayer(const MaskJsonValue& o) {
  JWMaskLayer layer;
  layer.name = text(o, "n", "");
  layer.on = flagFromNumber(o, "on", 1);
  layer.amount = number(o, "a", 100, 0, 200);
  const MaskJsonValue* adj = o.find("adj");
  // With an "adj" object present every row is assigned, and a key it lacks gets the row's
  // fallback. This is what lets the writer leave out adjustments close to zero. Without the object
  // the layer keeps its initial values.
  if (adj && adj->kind == MaskJsonValue::kObject)
    for (const MaskAdjustment& row : kMaskAdjustments)
      layer.*row.field = number(*adj, row.key, row.fallback, row.minimum, row.maximum);
  const MaskJsonValue* components = o.find("c");
  if (components && components->kind == MaskJsonValue::kArray)
    for (const MaskJsonValue& c : components->elements)
      if (c.kind == MaskJsonValue::kObject) layer.components.push_back(readComponent(c));
  return layer;
}

// The key goes out unescaped, so it may hold no quote, backslash or control character.
// appendJsonNumberField escapes its key instead.
void appendKey(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void appendFloats(std::string& out, std::string_view key, const std::vector<float>& values) {
  out += ',';
  appendKey(out, key);
  out += '[';
  // Nine characters a value, comma included, is an estimate; longer numbers make the string grow
  // as usual.
  out.reserve(out.size() + values.size() * 9 + 1);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    appendJsonNumber(out, values[i]);
  }
  out += ']';
}

void appendStringField(std::string& out, std::string_view key, std::string_view value) {
  out += ',';
  appendKey(out, key);
  appendJsonString(out, value);
}

// Written as 1 or 0, not as true or false; flagFromNumber reads both forms.
void appendFlagField(std::string& out, std::string_view key, bool value) {
  out += ',';
  appendKey(out, key);
  out += value ? '1' : '0';
}

// One stroke object, after a comma unless it is the first; it holds no braces but its own.
void appendStroke(std::string& out, const JWMaskStroke& s, bool first) {
  // brushStrokesWrittenAlike has to compare every field written here. A field added only here
  // could differ between two strokes it counts as equal, and the old text would then be copied for
  // the new stroke.
  out += first ? "{\"r\":" : ",{\"r\":";
  appendJsonNumber(out, s.radius);
  appendJsonNumberField(out, "f", s.feather);
  appendJsonNumberField(out, "fl", s.flow);
  appendFlagField(out, "e", s.erase);
  appendFloats(out, "p", s.points);
  out += '}';
}

void writeComponent(std::string& out, const JWMaskComponent& c) {
  // A kind outside the name table is written as radial, which keeps the index below valid and
  // agrees with the default branch of the switch.
  const int32_t kind = c.kind >= 1 && c.kind <= 6 ? c.kind : kMaskRadial;
  out += "{\"t\":";
  appendJsonString(out, kMaskKindNames[size_t(kind)]);
  appendStringField(out, "op", c.subtract ? "sub" : "add");
  appendFlagField(out, "inv", c.invert);
  switch (kind) {
  case kMaskLinear:
    appendJsonNumberField(out, "x0", c.x0);
    appendJsonNumberField(out, "y0", c.y0);
    appendJsonNumberField(out, "x1", c.x1);
    appendJsonNumberField(out, "y1", c.y1);
    // Left out when false, since the reader's default for "rf" is 0; "o" of a polygon is left out
    // at 0 for the same reason.
    if (c.reflect) appendFlagField(out, "rf", true);
    break;
  case kMaskRaster:
    appendStringField(out, "k", c.rasterKind);
    appendStringField(out, "h", c.bitmapId);
    appendStringField(out, "mv", c.mvText);
    appendJsonNumberField(out, "f", c.feather);
    // The limits are written for depth only. Any other raster kind reads back with the defaults 0
    // and 40, whatever its fields held before.
    if (c.rasterKind == "depth") {
      appendJsonNumberField(out, "near", c.nearLimit);
      appendJsonNumberField(out, "far", c.farLimit);
    }
    appendJsonNumberField(out, "sd", c.straighten);
    if (!c.phText.empty()) appendStringField(out, "ph", c.phText);
    if (c.rasterKind == "objects") appendFloats(out, "bx", std::vector<float>(c.box.begin(), c.box.end()));
    break;
  case kMaskColor:
    appendJsonNumberField(out, "rg", c.range);
    appendJsonNumberField(out, "f", c.feather);
    appendFloats(out, "sm", c.samples);
    break;
  case kMaskLuminance:
    appendJsonNumberField(out, "lo", c.lo);
    appendJsonNumberField(out, "hi", c.hi);
    appendJsonNumberField(out, "f", c.feather);
    break;
  case kMaskPolygon:
    appendJsonNumberField(out, "f", c.feather);
    if (c.offset != 0) appendJsonNumberField(out, "o", c.offset);
    appendFloats(out, "pts", c.points);
    break;
  case kMaskBrush:
    out += ",\"s\":[";
    for (size_t i = 0; i < c.strokes.size(); ++i) appendStroke(out, c.strokes[i], i == 0);
    out += ']';
    break;
  default:
    appendJsonNumberField(out, "cx", c.cx);
    appendJsonNumberField(out, "cy", c.cy);
    appendJsonNumberField(out, "rx", c.rx);
    appendJsonNumberField(out, "ry", c.ry);
    appendJsonNumberField(out, "ang", c.angle);
    appendJsonNumberField(out, "f", c.feather);
  }
  out += '}';
}

} // namespace mask_list_json_detail

// Converting a double beyond float's range is undefined in C++, so such values are sorted out
// before the cast: 1e39 becomes infinity, -1e39 negative infinity.
float narrowToFloat(double value) {
  constexpr double kMax = double(std::numeric_limits<float>::max());
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return float(value);
}

float clampFinite(double value, float low, float high) {
  // NaN and both infinities become the value of the range nearest to zero, not the nearer end:
  // 0.001 for [0.001, 4], 0 for [-2, 3]. Infinity therefore does not give the high end.
  if (!std::isfinite(value)) return low > 0 ? low : (high < 0 ? high : 0.0f);
  // The comparisons are made in double before narrowing, so the cast below only sees values
  // already within the float limits.
  if (value < double(low)) return low;
  if (value > double(high)) return high;
  return float(value);
}

// The rule of clampFinite without narrowing; low must not be above high.
double clampFiniteDouble(double value, double low, double high) {
  if (!std::isfinite(value)) return low > 0 ? low : (high < 0 ? high : 0.0);
  return std::min(std::max(value, low), high);
}

// Names match byte for byte, case included; -1 tells the caller that the name is unknown.
int32_t rasterKindIndex(std::string_view name) {
  for (size_t i = 0; i < kMaskRasterKinds.size(); ++i)
    if (name == kMaskRasterKinds[i].key) return int32_t(i);
  return -1;
}

void appendJsonNumber(std::string& text, double value) {
  // JSON has no spelling for NaN or infinity, so both are written as 0.
  if (!std::isfinite(value)) value = 0;
  // The value counted in hundred-thousandths. The float 0.1 gives about 10000.00015, so k is
  // 10000, whole 0 and fraction 10000; the digits "0.10000" are then trimmed to "0.1".
  const double x = value * 100000.0;
  // Below 2^52 hundred-thousandths the double nearest k / 10^5 is closer to that decimal than
  // half its last place, so "%.5f" prints exactly the digits of the integer k: written directly.
  // k is std::round(x) (halves away from zero), from the exact fraction x - trunc(x).
  if (std::fabs(x) < 4503599627370495.0) {
    // The cast cuts towards zero, so rest has the sign of x and the two tests round away from
    // zero: x = -0.6 gives k = 0, then -1, written "-0.00001". For x = -0.3 k stays 0, and the
    // sign test on k writes "0" without a minus.
    auto k = static_cast<int64_t>(x);
    const double rest = x - double(k);
    if (rest >= 0.5)
      ++k;
    else if (rest <= -0.5)
      --k;
    const uint64_t u = k < 0 ? uint64_t(-k) : uint64_t(k);
    uint64_t whole = u / 100000;
    const auto fraction = uint32_t(u - whole * 100000);
    // The bound above keeps whole to 11 digits, so sign, digits, point and five decimals take at
    // most 18 characters.
    char buffer[32];
    char* p = buffer;
    if (k < 0) *p++ = '-';
    if (whole < 10) {
      *p++ = char('0' + whole);
    } else {
      char digits[20];
      int n = 0;
      // The digits come out lowest first and are copied back in reverse. The loop yields nothing
      // for zero, which the one-digit branch above covers.
      while (whole != 0) {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
      }
      while (n > 0) *p++ = digits[--n];
    }
    if (fraction != 0) {
      *p++ = '.';
      // Five decimals split into two and three digits, leading zeros kept: fraction 1234 gives
      // high 1 and low 234, hence "01234".
      const uint32_t high = fraction / 1000, low = fraction % 1000;
      p[0] = char('0' + high / 10);
      p[1] = char('0' + high % 10);
      p[2] = char('0' + low / 100);
      p[3] = char('0' + low / 10 % 10);
      p[4] = char('0' + low % 10);
      p += 5;
      while (p[-1] == '0') --p; // the fraction is not zero: a digit other than 0 stays
    }
    // A few bytes each: pushed one by one, which stays inline where append calls memmove.
    for (const char* q = buffer; q < p; ++q) text.push_back(*q);
    return;
  }
  // Only magnitudes from about 4.5e10 get here. The product overflows to infinity for the largest
  // doubles, and the value itself is then used.
  const double scaled = std::round(x);
  // Beyond 2^53 / 10^5 a double has no fifth decimal to round; its own value is kept.
  double rounded = std::isfinite(scaled) ? scaled / 100000.0 : value;
  if (rounded == 0) rounded = 0; // no negative zero
  // "%.5f" as in the C locale; a double's fixed form needs at most 309 digits before the point.
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 5);
  // Five decimals are always printed here, so the point stops the trimming before it reaches zeros
  // of the whole part: "100000000000.00000" ends as "100000000000".
  size_t n = size_t(r.ptr - buffer);
  while (n > 0 && buffer[n - 1] == '0') --n;
  if (n > 0 && buffer[n - 1] == '.') --n;
  if (n == 2 && buffer[0] == '-' && buffer[1] == '0') {
    buffer[0] = '0';
    n = 1;
  }
  text.append(buffer, n);
}

void appendJsonString(std::string& text, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  text += '"';
  for (const char ch : bytes) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters below; as unsigned they are copied unchanged and UTF-8 text stays intact.
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
    case '\t':
      text += "\\t";
      break;
    case '\n':
      text += "\\n";
      break;
    case '\r':
      text += "\\r";
      break;
    case '"':
      text += "\\\"";
      break;
    case '\\':
      text += "\\\\";
      break;
    default:
      if (c < 0x20) {
        text += "\\u00";
        text += kHex[c >> 4];
        text += kHex[c & 0xF];
      } else {
        text += ch;
      }
    }
  }
  text += '"';
}

// The comma comes first, so this cannot write the first member of an object.
void appendJsonNumberField(std::string& text, std::string_view key, double value) {
  text += ',';
  appendJsonString(text, key);
  text += ':';
  appendJsonNumber(text, value);
}

namespace mask_list_json_detail {

std::mutex& keptLock() {
  static std::mutex lock;
  return lock;
}

// The one shared slot. keptLock must be held while the reference is used; a shared_ptr copied out
// of it can be used after unlocking.
std::shared_ptr<KeptMaskList>& keptSlot() {
  static std::shared_ptr<KeptMaskList> kept;
  return kept;
}

// The kept list when the reader would read exactly its layers from the text.
std::shared_ptr<const KeptMaskList> keptReadOf(const std::string& text) {
  std::shared_ptr<const KeptMaskList> kept;
  {
    // Only the pointer is copied under the lock. The text comparison, which can be long, runs
    // outside it, and the copy keeps the list alive if another thread replaces it meanwhile.
    std::lock_guard<std::mutex> guard(keptLock());
    kept = keptSlot();
  }
  // A list without readExact is refused here even when its text matches, though takeKeptMaskList
  // still hands it out.
  if (!kept || !kept->readExact || kept->text.size() != text.size() || kept->text != text) return nullptr;
  return kept;
}

} // namespace mask_list_json_detail

void keepMaskList(std::shared_ptr<KeptMaskList> list) {
  // Declared before the guard and so destroyed after it: the replaced list, if this was its last
  // owner, is freed once the lock is released.
  std::shared_ptr<KeptMaskList> dropped;
  std::lock_guard<std::mutex> guard(mask_list_json_detail::keptLock());
  dropped = std::exchange(mask_list_json_detail::keptSlot(), std::move(list));
}

// On success the caller is the sole owner and may edit the list in place. On a text mismatch the
// slot stays as it was; when the text matches but a reader still holds the list, the result is
// null and the slot is empty all the same.
std::shared_ptr<KeptMaskList> takeKeptMaskList(const std::string& text) {
  std::shared_ptr<KeptMaskList> taken;
  {
    std::lock_guard<std::mutex> guard(mask_list_json_detail::keptLock());
    std::shared_ptr<KeptMaskList>& kept = mask_list_json_detail::keptSlot();
    if (!kept || kept->text.size() != text.size() || kept->text != text) return nullptr;
    taken = std::move(kept);
  }
  // Out of its place no reader can reach it any more; one still copying its layers keeps it.
  if (taken.use_count() != 1) return nullptr;
  return taken;
}

// True with a null source means that the text was parsed and no kept list matched. A source that
// is given pairs the text with the layers and spans belonging to it, as writeMaskListOver needs.
bool readMaskListWithSource(const std::string& text, std::vector<JWMaskLayer>& layers,
                            std::shared_ptr<const KeptMaskList>& source) {
  source.reset();
  std::shared_ptr<KeptMaskList> copy;
  if (std::shared_ptr<const KeptMaskList> kept = mask_list_json_detail::keptReadOf(text)) {
    copy = std::make_shared<KeptMaskList>();
    copy->layers = kept->layers;
    copy->layout = kept->layout;
    copy->readExact = true;
  } // the kept list is let go at once: the next step edits it in place only when nobody holds it
  if (!copy) return readMaskList(text, layers);
  copy->text = text;
  // The caller's layers are copied before their raster masks are resolved, so that step works on
  // them and not on the layers kept in source.
  layers = copy->layers;
  resolveRasterMasks(layers);
  source = std::move(copy);
  return true;
}

bool readMaskList(const std::string& text, std::vector<JWMaskLayer>& layers, std::string* error) {
  using namespace mask_list_json_detail;
  // Cleared before anything can fail, so a failed read leaves an empty list, not the caller's old
  // layers.
  layers.clear();
  // The list a slider step just wrote is read by copying its layers.
  if (const std::shared_ptr<const KeptMaskList> kept = keptReadOf(text)) {
    layers = kept->layers;
    resolveRasterMasks(layers);
    if (error) error->clear();
    return true;
  }
  auto failWith = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  MaskJsonValue root;
  if (!parseMaskJsonText(text, root, error)) return false;
  if (root.kind != MaskJsonValue::kObject) return failWith("the root is not an object");
  const MaskJsonValue* m = root.find("m");
  if (!m || m->kind != MaskJsonValue::kArray) return failWith("no \"m\" array");
  layers.reserve(m->elements.size());
  // Elements that are not objects are skipped without an error, so positions in layers can differ
  // from positions in "m".
  for (const MaskJsonValue& element : m->elements)
    if (element.kind == MaskJsonValue::kObject) layers.push_back(readLayer(element));
  resolveRasterMasks(layers);
  if (error) error->clear();
  return true;
}

// Ends inside the open "c" array. Whoever calls this has to add the components and then "]}", as
// writeMaskListWith does.
void appendMaskLayerOpening(std::string& out, const JWMaskLayer& layer) {
  using namespace mask_list_json_detail;
  out += "{\"n\":";
  appendJsonString(out, layer.name);
  appendFlagField(out, "on", layer.on);
  appendJsonNumberField(out, "a", layer.amount);
  out += ",\"adj\":{";
  bool first = true;
  for (const MaskAdjustment& row : kMaskAdjustments) {
    const float v = layer.*row.field;
    // The negated test also skips NaN, for which every comparison is false. A value such as
    // 0.000003 passes and is then written as 0, since numbers keep five decimals.
    if (!(std::fabs(double(v)) >= kAdjustmentEpsilon)) continue;
    if (!first) out += ',';
    first = false;
    appendKey(out, row.key);
    appendJsonNumber(out, v);
  }
  out += "},\"c\":[";
}

void appendMaskComponent(std::string& out, const JWMaskComponent& component) {
  mask_list_json_detail::writeComponent(out, component);
}

// The spans are byte offsets into the returned text. A layer's begin is at its opening brace,
// openingEnd just behind the "[" of "c", and end just before the closing "]}". Component spans
// leave out the separating commas, so each can be cut out and read alone. An empty writer means
// the standard component text.
std::string writeMaskListWith(const std::vector<JWMaskLayer>& layers, size_t reserve, MaskListLayout* layout,
                              const MaskComponentWriter& writeComponent) {
  if (layout) layout->clear();
  std::string out;
  out.reserve(reserve);
  out += kMaskListOpening;
  for (size_t l = 0; l < layers.size(); ++l) {
    const JWMaskLayer& layer = layers[l];
    if (l) out += ',';
    MaskLayerSpans spans;
    spans.begin = out.size();
    appendMaskLayerOpening(out, layer);
    spans.openingEnd = out.size();
    for (size_t i = 0; i < layer.components.size(); ++i) {
      if (i) out += ',';
      const size_t begin = out.size();
      if (writeComponent)
        writeComponent(out, l, i);
      else
        appendMaskComponent(out, layer.components[i]);
      if (layout) spans.components.emplace_back(begin, out.size());
    }
    spans.end = out.size();
    out += "]}";
    if (layout) layout->push_back(std::move(spans));
  }
  out += "]}";
  return out;
}

std::string writeMaskList(const std::vector<JWMaskLayer>& layers, MaskListLayout* layout) {
  // Cleared here as well because an empty list returns before writeMaskListWith is reached; old
  // spans must not remain beside an empty text.
  if (layout) layout->clear();
  if (layers.empty()) return {};
  // Room for what the point lists take (most numbers of a long list), so the text grows once.
  size_t floats = 0;
  for (const JWMaskLayer& layer : layers)
    for (const JWMaskComponent& c : layer.components) {
      floats += c.points.size() + c.samples.size();
      // The extra 8 stands for a stroke's keys and scalar fields. One stroke of 100 points counts
      // 208 floats, which reserves 256 + 208 * 9 = 2128 characters.
      for (const JWMaskStroke& s : c.strokes) floats += s.points.size() + 8;
    }
  return writeMaskListWith(layers, 256 + floats * 9, layout, {});
}

std::string writeMaskListCopyingBrushes(const std::vector<JWMaskLayer>& layers, const KeptMaskList& from,
                                        const MaskBrushPrefix& alike, MaskListLayout* layout) {
  using mask_list_json_detail::appendStroke;
  return writeMaskListWith(layers, from.text.size() + 256, layout, [&](std::string& out, size_t l, size_t i) {
    const JWMaskComponent& c = layers[l].components[i];
    // Only where from has the component, with its span inside its text.
    const bool known = c.kind == kMaskBrush && l < from.layout.size() &&
                       i < from.layout[l].components.size() && l < from.layers.size() &&
                       i < from.layers[l].components.size();
    const std::pair<size_t, size_t> span = known ? from.layout[l].components[i] : std::pair<size_t, size_t>();
    // The callback is asked only for a known brush with a usable span, so it is not called for
    // indices that from lacks.
    const size_t shared =
        known && span.first < span.second && span.second <= from.text.size() ? alike(l, i) : 0;
    const size_t strokes = std::min(shared, c.strokes.size());
    if (strokes == 0) return appendMaskComponent(out, c);
    // The whole span fits only if both sides have the same number of strokes. If from has more,
    // copying it whole would bring back strokes that the new component no longer has.
    if (strokes == c.strokes.size() && strokes == from.layers[l].components[i].strokes.size()) {
      out.append(from.text, span.first, span.second - span.first);
      return;
    }
    // The component's opening and its first strokes as from's text has them: up to the brace that
    // closes the last shared stroke (neither the opening nor a stroke holds another brace).
    size_t end = span.first;
    // Each round moves end just behind the next closing brace. With 3 shared strokes out of 5 it
    // stops behind the third; strokes four and five are then appended, each with its leading
    // comma. A brace missing or outside the span leads to writing the component in full.
    for (size_t n = 0; n < strokes && end != std::string::npos; ++n) {
      end = from.text.find('}', end);
      if (end != std::string::npos) end = end < span.second ? end + 1 : std::string::npos;
    }
    if (end == std::string::npos) return appendMaskComponent(out, c);
    out.append(from.text, span.first, end - span.first);
    for (size_t n = strokes; n < c.strokes.size(); ++n) appendStroke(out, c.strokes[n], false);
    out += "]}";
  });
}

size_t brushStrokesWrittenAlike(const JWMaskComponent& a, const JWMaskComponent& b) {
  // Operation and inversion stand in the component's opening, which is copied along with the
  // strokes, so a difference there rules out any sharing.
  if (a.kind != kMaskBrush || b.kind != kMaskBrush || a.subtract != b.subtract || a.invert != b.invert)
    return 0;
  // Equal floats write equal digits (0 and -0 both write "0"); a NaN is never equal, so written.
  size_t n = 0;
  // Counting stops at the first difference, since only an unbroken run from the start can be
  // copied: a change in the second of ten strokes gives 1.
  for (; n < a.strokes.size() && n < b.strokes.size(); ++n) {
    const JWMaskStroke &s = a.strokes[n], &t = b.strokes[n];
    if (s.radius != t.radius || s.feather != t.feather || s.flow != t.flow || s.erase != t.erase ||
        s.points != t.points)
      break;
  }
  return n;
}

// The source's text, layout and layers have to belong together, because strokes are compared in
// the layers but copied from the text.
std::string writeMaskListOver(const std::vector<JWMaskLayer>& layers, const KeptMaskList* source) {
  if (!source || layers.empty()) return writeMaskList(layers);
  const std::vector<JWMaskLayer>& before = source->layers;
  return writeMaskListCopyingBrushes(layers, *source, [&](size_t l, size_t i) -> size_t {
    // Components are matched by position alone. A layer inserted in front shifts the rest, which
    // then mostly compare unequal and are written anew.
    if (l >= before.size() || i >= before[l].components.size()) return 0;
    return brushStrokesWrittenAlike(layers[l].components[i], before[l].components[i]);
  });
}

bool readMaskLayerOpening(std::string_view opening, JWMaskLayer& layer) {
  MaskJsonValue root;
  std::string text(opening);
  // Closes the "c" array and the layer object that appendMaskLayerOpening leaves open, which makes
  // the piece a complete JSON value.
  text += "]}";
  if (!parseMaskJsonText(text, root, nullptr) || root.kind != MaskJsonValue::kObject) return false;
  // The whole layer is replaced, its components included, and raster masks are not resolved here;
  // on failure it stays untouched.
  layer = mask_list_json_detail::readLayer(root);
  return true;
}

// Reads one component span as writeMaskListWith records it. On failure the component is unchanged;
// resolving raster masks is left to the caller.
bool readMaskComponentText(std::string_view text, JWMaskComponent& component) {
  MaskJsonValue root;
  if (!parseMaskJsonText(text, root, nullptr) || root.kind != MaskJsonValue::kObject) return false;
  component = mask_list_json_detail::readComponent(root);
  return true;
}

} // namespace pm::editor
