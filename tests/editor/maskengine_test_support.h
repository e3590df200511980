// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the mask engine tests: expected chains written readably and brought to the engine's
// sorted compact form, new node ids replaced by placeholders, and the neutral layer settings.
#pragma once

#include "decode/develop_slots.h"
#include "foundation/json.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

namespace pm::editor::maskengine::test {

// The text as the engine writes it: compact, keys sorted. The literal may use any order and spaces.
inline std::string canon(const std::string& literal) {
  vxjson::JsonValue v;
  std::string error;
  EXPECT_TRUE(vxjson::parse(literal, &v, &error)) << error << "\n" << literal;
  return vxjson::serialize(v, true);
}

// Every new node id (upper-case 8-4-4-4-12) replaced by ID1, ID2, ... in order of first
// appearance, so that references to one id show as the same placeholder; ids seen are appended to
// `ids` when given.
inline std::string maskIds(const std::string& text, std::vector<std::string>* ids = nullptr) {
  static const std::regex guid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  std::map<std::string, std::string> names;
  std::string out;
  auto begin = std::sregex_iterator(text.begin(), text.end(), guid);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::string id = it->str();
    auto [pos, added] = names.emplace(id, "ID" + std::to_string(names.size() + 1));
    if (added && ids) ids->push_back(id);
    out += text.substr(last, size_t(it->position()) - last) + pos->second;
    last = size_t(it->position() + it->length());
  }
  return out + text.substr(last);
}

// The members of an indexed list as JSON text (without braces).
inline std::string indexed(const std::string& prefix, const std::vector<double>& values) {
  std::string s = "\"" + prefix + "n\":" + vxjson::formatNumber(double(values.size()));
  for (size_t i = 0; i < values.size(); ++i)
    s += ",\"" + prefix + std::to_string(i) + "\":" + vxjson::formatNumber(values[i]);
  return s;
}

inline std::vector<double> slotDefaults(size_t count) {
  std::vector<double> d;
  for (size_t i = 0; i < count; ++i) d.push_back(pm::editor::developSlots()[i].defaultValue);
  return d;
}

// The settings every node the engine creates starts from, with extra members appended.
inline std::string neutral(const std::string& extra = "") {
  return "{\"cr.v\":2," + indexed("cr.adj.", slotDefaults(77)) + "," + indexed("cr.tc.", {0, 0, 1, 1}) + "," +
         indexed("cr.cw.", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12, 0.22, 0.22}) +
         ",\"cr.hsl.n\":0,\"cr.wheels\":1,\"cr.hslOn\":1,\"cr.bypass\":0,\"cr.ph\":1,\"cr.pc\":1,"
         "\"cr.print\":0,\"cr.cmyk\":0,\"cr.denoise\":0,\"cr.straighten\":0,\"cr.cropL\":0,\"cr.cropT\":0,"
         "\"cr.cropR\":1,\"cr.cropB\":1,\"cr.lutOn\":1,\"cr.lutDomain\":0,\"cr.ofxOn\":1,\"cr.lutPath\":\"\","
         "\"cr.lutName\":\"\",\"cr.lensName\":\"\",\"cr.lensAuto\":1,\"cr.preset\":\"\",\"cr.lensOn\":0" +
         extra + "}";
}

} // namespace pm::editor::maskengine::test
