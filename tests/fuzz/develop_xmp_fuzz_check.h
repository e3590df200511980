// SPDX-License-Identifier: GPL-3.0-or-later
// The checks one fuzz input goes through, shared by the libFuzzer targets of the chain reader and
// the two packet setters and by their fixed-seed mutation test:
//   - a setter never crashes; when it answers, the new packet scans to its end, every property it
//     set reads back as set, and a packet the XML parser accepted is accepted after the edit too;
//   - the chain reader never crashes, and its text written and read once is a fixed point.
#pragma once

#include "decode/chain_document.h"
#include "decode/develop_map.h"
#include "xmp/namespaces.h"
#include "xmp/xml_tokenizer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace pm::decode::fuzz {

// Fails loudly: a fuzz finding must stop the run where a sanitizer would, naming the check.
inline void require(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "develop_xmp_fuzz_check.h:%d: check failed\n", line);
  std::abort();
}

inline bool wellFormed(std::string_view text) {
  struct Nothing : pm::xmp::xml::Handler {
    void startElement(const std::string&, const std::optional<std::string>&, const std::string&,
                      std::vector<pm::xmp::xml::Attribute>&) override {}
    void characters(std::string_view) override {}
    void endElement(const std::string&, const std::optional<std::string>&, const std::string&) override {}
  } handler;
  return pm::xmp::xml::parse(text, handler, nullptr);
}

inline bool scansWhole(std::string_view text) {
  bool complete = false;
  scanXmpTags(text, &complete);
  return complete;
}

// Names (of tags and attributes, declarations left out) whose prefix is no XML name.
inline size_t badlyPrefixedNames(std::string_view text) {
  size_t count = 0;
  const auto bad = [](std::string_view name) {
    const size_t colon = name.find(':');
    return colon != std::string_view::npos && !pm::xmp::JWXMPIsPrefixName(name.substr(0, colon));
  };
  for (const XmpTag& tag : scanXmpTags(text)) {
    if (tag.kind == 0 && bad(tag.name)) ++count;
    for (const auto& a : tag.attributes)
      if (!std::string_view(a.name).starts_with("xmlns:") && bad(a.name)) ++count;
  }
  return count;
}

// What an edit of a packet must keep: it scans whole, a well-formed packet stays so, and no name
// is written with a prefix that is no XML name.
inline void checkEdit(std::string_view before, bool beforeWellFormed, const std::string& after) {
  require(scansWhole(after));
  if (beforeWellFormed) require(wellFormed(after));
  require(badlyPrefixedNames(after) <= badlyPrefixedNames(before));
}

inline void checkSetProperties(std::string_view packet, bool wellFormedBefore) {
  // Values with every character the escapes handle, a name twice, and a name the packet may
  // already hold in either form.
  const JWXMPPropertyList properties = {{"Exposure2012", "1.25"},
                                        {"JWMasks", "[{\"a\":\"<&>\"}]\n\t'x'\r"},
                                        {"Tint", "7"},
                                        {"JWCameraProfileLook", "Director's \"cut\""},
                                        {"Tint", "8"}};
  std::string out;
  if (JWXMPSetProperties(packet, pm::xmp::ns::kDevelopSettings, "crs", properties, out)) {
    checkEdit(packet, wellFormedBefore, out);
    for (const auto& [name, value] : properties) {
      std::string read;
      require(JWXMPReadProperty(out, pm::xmp::ns::kDevelopSettings, name, read));
      require(read == (name == "Tint" ? "8" : value));
    }
  }
  const std::string chain =
      R"([{"cr":{"cr.adj.0":1}},{"kind":"splitter","inputs":["#step0"],"title":"a'b\"<"}])";
  if (const auto written = JWWriteChainIntoXMP(chain, packet)) {
    checkEdit(packet, wellFormedBefore, *written);
    require(JWChainFromXMP(*written) == chain);
  }
}

inline void checkSetElement(std::string_view packet, bool wellFormedBefore) {
  const std::string seq = JWRDFSeqText({{0, 0}, {128, 140}, {255, 255}});
  std::string out;
  if (JWXMPSetElementProperty(packet, pm::xmp::ns::kDevelopSettings, "crs", "ToneCurvePV2012Red", seq, out)) {
    checkEdit(packet, wellFormedBefore, out);
    std::string read;
    require(JWXMPReadProperty(out, pm::xmp::ns::kDevelopSettings, "ToneCurvePV2012Red", read));
    require(read == seq);
  }
  // The develop writer sets attributes and elements (curves, the look) and removes properties.
  JWSettingsMap map;
  JWSetIndexedArray(map, "cr.adj.", {0.5, 0, 12});
  JWSetIndexedArray(map, "cr.tcG.", {0, 0.1, 0.5, 0.6, 1, 1});
  JWSetIndexedArray(map, "cr.tc.", {0, 0, 1, 1});
  map["cr.profileLook"] = JWDevelopSetting::ofText("Vivid & 'Blue'");
  map["cr.lutPath"] = JWDevelopSetting::ofText("");
  map["cr.cropL"] = JWDevelopSetting::ofNumber(0.25);
  if (JWWriteDevelopToXMP(packet, map, "", out)) {
    checkEdit(packet, wellFormedBefore, out);
    JWDevelopSettingMap back;
    JWDevelopFromXMP(out, back);
    const std::vector<double> slots = JWIndexedArray(back, "cr.adj.");
    require(slots.size() >= 3 && slots[0] == 0.5 && slots[2] == 12);
    for (const auto& [key, value] : back) require(value.isText || std::isfinite(value.number));
    require(back.at("cr.profileLook").text == "Vivid & 'Blue'");
    require(JWIndexedArray(back, "cr.tcG.").size() == 6);
  }
}

inline void checkChainReader(std::string_view input) {
  ns::Error error;
  const auto steps = JWChainStepsFromJSON(input, &error);
  require(steps.has_value() == (error.code == 0));
  if (steps) {
    const std::string once = JWChainStepsToJSON(*steps);
    const auto again = JWChainStepsFromJSON(once);
    require(again && again->size() == steps->size());
    require(JWChainStepsToJSON(*again) == once);
    JWChainVersionOf(once);
  }
  // The same bytes as a packet holding a chain.
  if (const auto chain = JWChainFromXMP(input)) JWChainStepsFromJSON(*chain);
}

inline void checkInput(std::string_view input) {
  const bool wellFormedBefore = wellFormed(input);
  checkSetProperties(input, wellFormedBefore);
  checkSetElement(input, wellFormedBefore);
  checkChainReader(input);
}

} // namespace pm::decode::fuzz
