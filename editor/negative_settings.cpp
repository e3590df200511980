// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing the Negative Development settings record.
#include "editor/negative_settings.h"

#include "foundation/json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace pm::negative {
namespace {

using vxjson::JsonValue;
using Kind = JsonValue::Kind;

constexpr std::array<const char*, 3> kFilmWords = {"color_negative", "bw_negative", "positive"};
constexpr std::array<const char*, 3> kFilmTitles = {"Color Negative", "B&W Negative", "Positive"};
constexpr std::array<const char*, 3> kSourceWords = {"camera", "dng", "tiff"};
constexpr std::array<const char*, 4> kModelWords = {"basic", "frontier", "noritsu", "none"};
constexpr std::array<const char*, 3> kBaseModeWords = {"auto", "border", "manual"};
constexpr std::array<const char*, 12> kToneWords = {
    "linear_gamma", "linear_flat",    "linear_deep",    "log",          "log_flat", "log_rich",
    "cinematic",    "cinematic_flat", "cinematic_rich", "lab_standard", "lab_soft", "lab_hard"};
constexpr std::array<const char*, 6> kWbWords = {"auto_neutral", "auto_warm", "auto_cool",
                                                 "kodak",        "fuji",      "custom"};

// The meta strings with their keys, in the record's order.
constexpr std::array<std::pair<const char*, std::string Meta::*>, 7> kMetaFields = {{
    {"film", &Meta::film},
    {"iso", &Meta::iso},
    {"format", &Meta::format},
    {"developer", &Meta::developer},
    {"dilution", &Meta::dilution},
    {"timeTemp", &Meta::timeTemp},
    {"notes", &Meta::notes},
}};

// A word's index in its table, or -1.
template <size_t N> int wordIndex(const std::array<const char*, N>& words, const JsonValue* v) {
  if (!v || v->kind != Kind::String) return -1;
  for (size_t i = 0; i < N; ++i)
    if (v->string == words[i]) return static_cast<int>(i);
  return -1;
}

template <size_t N>
int readWord(const JsonValue& root, const char* key, const std::array<const char*, N>& words, int fallback) {
  const int i = wordIndex(words, root.find(key));
  return i < 0 ? fallback : i;
}

// A boolean as it is, a number as true when not zero; anything else is the fallback.
bool readFlag(const JsonValue* v, bool fallback) {
  if (!v) return fallback;
  if (v->kind == Kind::Bool) return v->boolean;
  if (v->kind == Kind::Number) return v->number != 0;
  return fallback;
}

// A number as it is, a boolean as 1 or 0.
std::optional<double> numberOf(const JsonValue& v) {
  if (v.kind == Kind::Number) return v.number;
  if (v.kind == Kind::Bool) return v.boolean ? 1.0 : 0.0;
  return std::nullopt;
}

void readNumber(const JsonValue& root, const char* key, double lo, double hi, double& field) {
  const JsonValue* v = root.find(key);
  if (!v) return;
  if (auto x = numberOf(*v)) field = clampValue(*x, lo, hi);
}

// An array of exactly three elements whose usable elements are three as well.
void readTriple(const JsonValue& root, const char* key, std::vector<double>& field) {
  const JsonValue* v = root.find(key);
  if (!v || v->kind != Kind::Array || v->elements.size() != 3) return;
  std::vector<double> out;
  for (const JsonValue& e : v->elements)
    if (auto x = numberOf(e)) out.push_back(clampValue(*x, 0, 1));
  if (out.size() == 3) field = std::move(out);
}

// The word of an index; an index outside the table (a record filled in by hand) writes the
// table's default word instead of reading past it.
template <size_t N> JsonValue wordAt(const std::array<const char*, N>& words, int i, int fallback) {
  return JsonValue::fromString(
      words[i >= 0 && static_cast<size_t>(i) < N ? static_cast<size_t>(i) : static_cast<size_t>(fallback)]);
}

// round(x * scale) / scale, halves away from zero, never negative zero.
double rounded(double x, double scale) {
  const double r = std::round(x * scale) / scale;
  return r == 0 ? 0.0 : r;
}

} // namespace

double clampValue(double x, double lo, double hi) {
  return std::min(std::max(x, lo), hi);
}

const char* filmKey(int kind) {
  return kind >= 0 && kind < 3 ? kFilmWords[static_cast<size_t>(kind)] : "";
}

const char* filmTitle(int kind) {
  return kind >= 0 && kind < 3 ? kFilmTitles[static_cast<size_t>(kind)] : "";
}

std::optional<Settings> fromJson(std::string_view text) {
  if (text.empty()) return std::nullopt;
  JsonValue root;
  if (!vxjson::parse(text, &root) || root.kind != Kind::Object) return std::nullopt;

  Settings s;
  s.converted = readFlag(root.find("converted"), false);
  s.enabled = readFlag(root.find("enabled"), true);
  const int film = wordIndex(kFilmWords, root.find("film"));
  s.film = film >= 0 ? film : (readFlag(root.find("mono"), false) ? kBwNegative : kColorNegative);
  s.source = readWord(root, "source", kSourceWords, 0);
  s.model = readWord(root, "model", kModelWords, 0);
  s.baseMode = readWord(root, "baseMode", kBaseModeWords, 0);
  s.tone = readWord(root, "tone", kToneWords, 3);
  s.wb = readWord(root, "wb", kWbWords, 0);

  readNumber(root, "exposure", -5, 0, s.exposure);
  readNumber(root, "presat", 1, 5, s.presat);
  readNumber(root, "border", 0, 25, s.border);
  for (auto [key, field] : {std::pair{"glow", &Settings::glow},
                            {"fade", &Settings::fade},
                            {"whiteClip", &Settings::whiteClip},
                            {"blackClip", &Settings::blackClip}})
    readNumber(root, key, 0, 10, s.*field);
  for (auto [key, field] : {std::pair{"brightness", &Settings::brightness},
                            {"contrast", &Settings::contrast},
                            {"lights", &Settings::lights},
                            {"darks", &Settings::darks},
                            {"whites", &Settings::whites},
                            {"blacks", &Settings::blacks},
                            {"temp", &Settings::temp},
                            {"tint", &Settings::tint},
                            {"saturation", &Settings::saturation}})
    readNumber(root, key, -100, 100, s.*field);

  readTriple(root, "base", s.base);
  readTriple(root, "black", s.black);
  readTriple(root, "white", s.white);
  readTriple(root, "means", s.means);

  for (auto [key, field] : {std::pair{"nodeColorSpaceBefore", &Settings::nodeColorSpaceBefore},
                            {"nodeGammaBefore", &Settings::nodeGammaBefore}})
    if (const JsonValue* v = root.find(key); v && v->kind == Kind::String) s.*field = v->string;

  if (const JsonValue* meta = root.find("meta"); meta && meta->kind == Kind::Object) {
    for (auto [key, field] : kMetaFields)
      if (const JsonValue* v = meta->find(key); v && v->kind == Kind::String) s.meta.*field = v->string;
  }
  return s;
}

std::string Settings::toJson() const {
  JsonValue o = JsonValue::object();
  auto num = [&](const char* key, double x) { o.set(key, JsonValue::fromNumber(rounded(x, 100))); };
  o.set("v", JsonValue::fromNumber(1));
  o.set("converted", JsonValue::fromBool(converted));
  o.set("enabled", JsonValue::fromBool(enabled));
  o.set("film", wordAt(kFilmWords, film, 0));
  o.set("source", wordAt(kSourceWords, source, 0));
  num("exposure", exposure);
  o.set("model", wordAt(kModelWords, model, 0));
  num("presat", presat);
  num("border", border);
  o.set("baseMode", wordAt(kBaseModeWords, baseMode, 0));
  o.set("tone", wordAt(kToneWords, tone, 3));
  num("glow", glow);
  num("fade", fade);
  num("brightness", brightness);
  num("contrast", contrast);
  num("lights", lights);
  num("darks", darks);
  num("whites", whites);
  num("blacks", blacks);
  num("whiteClip", whiteClip);
  num("blackClip", blackClip);
  o.set("wb", wordAt(kWbWords, wb, 0));
  num("temp", temp);
  num("tint", tint);
  num("saturation", saturation);
  o.set("mono", JsonValue::fromBool(film == kBwNegative));

  for (auto [key, field] :
       {std::pair{"base", &base}, {"black", &black}, {"white", &white}, {"means", &means}}) {
    if (field->size() != 3) continue;
    JsonValue a = JsonValue::array();
    for (double x : *field) a.push(JsonValue::fromNumber(rounded(x, 100000)));
    o.set(key, std::move(a));
  }

  for (auto [key, field] :
       {std::pair{"nodeColorSpaceBefore", &nodeColorSpaceBefore}, {"nodeGammaBefore", &nodeGammaBefore}})
    if (!field->empty()) o.set(key, JsonValue::fromString(*field));

  JsonValue m = JsonValue::object();
  for (auto [key, field] : kMetaFields)
    if (!(meta.*field).empty()) m.set(key, JsonValue::fromString(meta.*field));
  if (!m.members.empty()) o.set("meta", std::move(m));

  return vxjson::serialize(o, true);
}

} // namespace pm::negative
