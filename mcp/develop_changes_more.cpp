// SPDX-License-Identifier: GPL-3.0-or-later
// The change-set parser's OpenFX step, colour wheels, HSL curves and LUT. The OpenFX and LUT
// members are written whenever given; wheels and curves only when they differ.
#include "foundation/path.h"
#include "mcp/develop_changes.h"

#include "decode/lut_library.h"
#include "decode/parameter_text.h"
#include "foundation/compat/ns_any.h"
#include "mcp/args.h"
#include "mcp/tool_result.h"

#include <cmath>

namespace pm::mcp {

namespace {

using vxjson::JsonValue;
using Kind = JsonValue::Kind;

// Stores the text and gives back false, so a reader can refuse in one return statement. The false
// travels up through the readers and ends the parse at the first refused value.
bool refuseLaterField(DevelopFieldParser& p, std::string text) {
  p.refusal = std::move(text);
  return false;
}

// Lowers ASCII letters and leaves other bytes, such as those of UTF-8 sequences, as they are.
// parseLut compares a file ending with it, so the displayed name keeps its own letter case.
std::string lowerLutText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Null clears the LUT, and an object sets any of three independent things: the file, the domain
// and the switch. An object with neither a non-empty name nor a text path leaves the file members
// alone, so {enabled: false} switches a LUT off without losing it.
bool parseLut(DevelopFieldParser& p, const JsonValue& value) {
  if (value.kind == Kind::Null) {
    const std::string oldName = stringOr(p.develop, "cr.lutName");
    // With neither a path nor a name stored there is nothing to clear, so no change is recorded.
    // One of the two being present is enough to go on and empty both.
    if (stringOr(p.develop, "cr.lutPath").empty() && oldName.empty()) return true;
    p.changeSet.set("cr.lutPath", JsonValue::makeString(""));
    p.changeSet.set("cr.lutName", JsonValue::makeString(""));
    p.changeTexts.push_back("LUT " + oldName + " → none");
    return true;
  }
  if (value.kind != Kind::Object) return refuseLaterField(p, "lut is an object {name | path, domain, enabled}, or null");
  const JsonValue* name = value.find("name");
  const JsonValue* path = value.find("path");
  const bool pathIsText = path && path->kind == Kind::String;
  // A non-empty name wins over a path given beside it. The path then serves as the fallback handed
  // to resolveLut, and one that does not resolve counts as an empty fallback rather than a
  // refusal.
  if (name && name->kind == Kind::String && !name->string.empty()) {
    const std::string fallback = pathIsText ? resolvePath(path->string).value_or("") : std::string();
    const std::string file = pm::decode::resolveLut(name->string, fallback);
    if (file.empty())
      return refuseLaterField(p, "lut.name \"" + name->string +
                             "\" is not in the LUT library (describe_develop section=luts lists it); give `path` "
                             "for a .cube kept elsewhere");
    std::string display = fileName(file);
    // The size test comes first because substr throws when its start lies past the end, and it
    // also keeps a file called just ".cube" from ending up nameless. "Warm.CUBE" has 9 characters,
    // its last 5 match after lowering, and "Warm" remains.
    if (display.size() >= 6 && lowerLutText(display.substr(display.size() - 5)) == ".cube")
      display.resize(display.size() - 5);
    p.changeSet.set("cr.lutPath", JsonValue::makeString(file));
    p.changeSet.set("cr.lutName", JsonValue::makeString(display));
    p.changeTexts.push_back("LUT → " + display);
  } else if (pathIsText) {
    const std::optional<std::string> file = resolvePath(path->string);
    // The order matters: file is dereferenced only once it is known to hold a value. A directory
    // exists too, so it needs its own test.
    if (!file || !pm::path::exists(*file) || pm::path::isDirectory(*file))
      return refuseLaterField(p, "lut.path must be an existing LUT file's absolute path");
    const std::string display = fileName(*file);
    p.changeSet.set("cr.lutPath", JsonValue::makeString(*file));
    p.changeSet.set("cr.lutName", JsonValue::makeString(display));
    p.changeTexts.push_back("LUT → " + display);
  }
  // A domain read as infinity (1e999) is no number the renderer could use: ignored.
  if (const JsonValue* domain = value.find("domain");
      domain && domain->kind == Kind::Number && std::isfinite(domain->number))
    p.changeSet.set("cr.lutDomain", JsonValue::makeNumber(std::floor(domain->number)));
  // Anything but a boolean is passed over without a refusal, unlike the enabled member in
  // parseValueList.
  if (const JsonValue* enabled = value.find("enabled"); enabled && enabled->kind == Kind::Bool) {
    p.changeSet.set("cr.lutOn", JsonValue::makeNumber(enabled->boolean ? 1 : 0));
    p.changeTexts.push_back(std::string("LUT ") + (enabled->boolean ? "enabled" : "disabled"));
  }
  return true;
}

} // namespace

// Skipped values leave no gap in the list: [1, null, 2] arrives as the two entries 1 and 2, so
// later entries move up.
void appendParamValue(std::vector<ns::Any>& list, const JsonValue& value) {
  switch (value.kind) {
  case Kind::Number:
    // A number read as infinity is skipped: the parameter text holds finite numbers only.
    if (std::isfinite(value.number)) list.emplace_back(value.number);
    break;
  case Kind::Bool: list.emplace_back(value.boolean ? 1.0 : 0.0); break;
  case Kind::String: list.emplace_back(value.string); break;
  default: break;
  }
}

// Decodes the stored text to a map, edits it by name and encodes it again, so parameters that are
// not mentioned keep their values. With a and b stored, {"a": null, "b": 2} drops a and replaces b
// by the list [2].
std::string mergeOfxParams(std::string_view text, const JsonValue& params) {
  ns::Dict map = pm::decode::decodeParameterText(text);
  for (const vxjson::JsonMember& m : params.members) {
    if (m.value.kind == Kind::Null) {
      map.erase(m.key);
      continue;
    }
    std::vector<ns::Any> list;
    // A lone value is stored as a list of one, so 3 and [3] give the same entry and each name maps
    // to a list.
    if (m.value.kind == Kind::Array) {
      for (const JsonValue& element : m.value.elements) appendParamValue(list, element);
    } else {
      appendParamValue(list, m.value);
    }
    map.set(m.key, ns::Any(std::move(list)));
  }
  return pm::decode::encodeParameterText(map);
}

// The plug-in is handled before its parameters because the parameter step looks in the change set
// to see whether the plug-in has just changed.
bool parseOfxField(DevelopFieldParser& p) {
  if (!p.args.has("ofx")) return true;
  const JsonValue& value = *p.args.find("ofx");
  if (value.kind == Kind::Null || (value.kind == Kind::String && value.string.empty())) {
    if (stringOr(p.develop, "cr.ofxPlugin").empty()) return true;
    p.changeSet.set("cr.ofxPlugin", JsonValue::null());
    p.changeSet.set("cr.ofxParams", JsonValue::null());
    p.changeSet.set("cr.ofxOn", JsonValue::null());
    p.changeTexts.push_back("OpenFX → none");
    return true;
  }
  if (value.kind != Kind::Object) return refuseLaterField(p, "ofx: {plugin, params, enabled}, or null");
  if (const JsonValue* plugin = value.find("plugin")) {
    const std::string id = plugin->kind == Kind::String ? plugin->string : std::string();
    // Parameters belong to one plug-in, so a different id nulls the stored ones. Repeating the
    // current id leaves them in place.
    if (id != stringOr(p.develop, "cr.ofxPlugin")) {
      p.changeSet.set("cr.ofxPlugin", id.empty() ? JsonValue::null() : JsonValue::makeString(id));
      p.changeSet.set("cr.ofxParams", JsonValue::null());
      p.changeTexts.push_back("OpenFX plug-in → " + (id.empty() ? std::string("none") : id));
    }
  }
  if (const JsonValue* params = value.find("params"); params && params->kind != Kind::Null) {
    if (params->kind != Kind::Object) return refuseLaterField(p, "ofx.params: {name: value or [values]}");
    // Once the plug-in step has put cr.ofxParams into the change set, merging starts from an empty
    // text. Otherwise the old plug-in's values would return under the new one.
    const std::string base = p.changeSet.has("cr.ofxParams") ? std::string() : stringOr(p.develop, "cr.ofxParams");
    const std::string merged = mergeOfxParams(base, *params);
    p.changeSet.set("cr.ofxParams", merged.empty() ? JsonValue::null() : JsonValue::makeString(merged));
    p.changeTexts.push_back("OpenFX parameters: " + std::to_string(params->members.size()));
  }
  if (const JsonValue* enabled = value.find("enabled"); enabled && enabled->kind == Kind::Bool) {
    // On is stored as an absent key and off as 0, whereas cr.lutOn takes 1 or 0.
    p.changeSet.set("cr.ofxOn", enabled->boolean ? JsonValue::null() : JsonValue::makeNumber(0));
    p.changeTexts.push_back(std::string("OpenFX ") + (enabled->boolean ? "enabled" : "disabled"));
  }
  return true;
}

// Values and switch are compared separately with the develop, so a call that repeats the current
// state adds neither a member nor a change text.
bool DevelopFieldParser::parseValueList(std::string_view argument, std::string_view prefix, std::string_view onKey,
                                        size_t requiredCount) {
  const JsonValue* value = args.find(argument);
  if (!value || value->kind == Kind::Null) return true;
  const std::string name(argument);
  if (value->kind != Kind::Object) return refuseLaterField(*this, name + " is an object {values, enabled}");
  if (const JsonValue* values = value->find("values"); values && values->kind != Kind::Null) {
    // Tested before the elements are read, so an overlong list is refused by its size alone and
    // gets a message that names the limit.
    if (values->kind == Kind::Array && values->elements.size() > kMaxDevelopListNumbers)
      return refuseLaterField(*this, name + ".values has " + std::to_string(values->elements.size()) +
                                         " numbers: at most " + std::to_string(kMaxDevelopListNumbers));
    bool good = values->kind == Kind::Array && (requiredCount == 0 || values->elements.size() == requiredCount);
    std::vector<double> list;
    // Stops at the first bad element. With 19 required and 18 given, good is false from the start
    // and the loop does not run.
    for (size_t i = 0; good && i < values->elements.size(); ++i) {
      const JsonValue& e = values->elements[i];
      good = e.kind == Kind::Number && std::isfinite(e.number);
      list.push_back(e.number);
    }
    if (!good)
      return refuseLaterField(*this, name + ".values is a list of " +
                                 (requiredCount ? std::to_string(requiredCount) + " numbers" : std::string("numbers")) +
                                 " (get_develop detail=full shows the form it has now)");
    const std::vector<double> current = readNumberArray(develop, prefix);
    bool same = current.size() == list.size();
    // An exact comparison, entered only when the sizes agree, so both indexes stay within range.
    for (size_t i = 0; same && i < list.size(); ++i) same = current[i] == list[i];
    if (!same) {
      writeNumberArray(changeSet, develop, prefix, list);
      changeTexts.push_back(name + ": " + std::to_string(list.size()) + " values");
    }
  }
  if (const JsonValue* enabled = value->find("enabled"); enabled && enabled->kind != Kind::Null) {
    if (enabled->kind != Kind::Bool) return refuseLaterField(*this, name + ".enabled is true or false");
    const double now = enabled->boolean ? 1 : 0;
    // A missing switch counts as on, so enabled: true on a develop without the key changes
    // nothing, while false writes 0.
    if (numberOr(develop, onKey, 1) != now) {
      changeSet.set(onKey, JsonValue::makeNumber(now));
      changeTexts.push_back(name + (enabled->boolean ? " enabled" : " disabled"));
    }
  }
  return true;
}

bool parseWheelFields(DevelopFieldParser& p) {
  // The wheels need exactly 19 numbers, while 0 lets the curves have any count up to the limit. A
  // refusal in the first call keeps the second from running, so its text is not overwritten.
  return p.parseValueList("color_wheels", "cr.cw.", "cr.wheels", 19) &&
         p.parseValueList("hsl_curves", "cr.hsl.", "cr.hslOn", 0);
}

bool parseLutField(DevelopFieldParser& p) {
  // An absent lut leaves the develop as it is, while an explicit null reaches parseLut and clears
  // it.
  const JsonValue* value = p.args.find("lut");
  return !value || parseLut(p, *value);
}

} // namespace pm::mcp
