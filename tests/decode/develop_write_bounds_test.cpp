// SPDX-License-Identifier: GPL-3.0-or-later
// What the develop writer writes whatever the map holds: every value finite and within its range,
// and names under a prefix that is an XML name, checked with xmllint and read back.
#include "decode/develop_map.h"
#include "decode/develop_slots.h"
#include "xmp/namespaces.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace develop_write_bounds_test {

using pm::decode::JWDevelopSetting;
using pm::decode::JWSettingsMap;

const std::string kCrs(pm::xmp::ns::kDevelopSettings);
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string sidecar(const std::string& declaration, const std::string& attributes = "") {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" " +
         declaration + " " + attributes + "/></rdf:RDF></x:xmpmeta>\n";
}

// The slots at their defaults but one.
JWSettingsMap withSlot(int slot, double value) {
  JWSettingsMap map;
  pm::decode::JWDevelopDefaults(map);
  std::vector<double> slots;
  for (const auto& row : pm::editor::developSlots()) slots.push_back(row.defaultValue);
  slots[size_t(slot)] = value;
  pm::decode::JWSetIndexedArray(map, "cr.adj.", slots);
  return map;
}

bool wellFormed(const std::string& text) {
  const std::string path = pm::test::makeTempDir("xml") + "/packet.xmp";
  EXPECT_TRUE(pm::test::writeFile(path, text));
  return pm::test::run({"xmllint", "--noout", path}) == 0;
}

TEST(DevelopWriteBounds, EveryValueIsWrittenFiniteAndInItsRange) {
  struct Case {
    const char* what;
    JWSettingsMap map;
    std::string written; // the attribute expected in the packet
    std::string absent;  // a text the packet must not hold
  };
  JWSettingsMap straight;
  pm::decode::JWDevelopDefaults(straight);
  straight["cr.straighten"] = JWDevelopSetting::ofNumber(1e300);
  JWSettingsMap wheels;
  pm::decode::JWDevelopDefaults(wheels);
  pm::decode::JWSetIndexedArray(wheels, "cr.cw.",
                                {kInf, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12, 0.22, 0.22});
  JWSettingsMap curve;
  pm::decode::JWDevelopDefaults(curve);
  pm::decode::JWSetIndexedArray(curve, "cr.tc.", {0, 0, 0.5, 1e30, 1, -7});
  const Case cases[] = {
      {"huge exposure", withSlot(0, 1e308), "crs:Exposure2012=\"5\"", "3402823"},
      {"infinite exposure is the default", withSlot(0, kInf), "", "Exposure2012"},
      {"NaN tint is the default", withSlot(2, kNaN), "", "Tint"},
      {"negative huge tint (the program's own field)", withSlot(2, -1e300), "crs:JWTint=\"-100\"", "e+"},
      {"straighten", straight, "crs:JWStraighten=\"45\"", "e+"},
      {"an infinite wheel value is its default", wheels, "crs:JWColorWheels=\"0.0000,0.5000,", "inf"},
      {"curve points within the unit square", curve,
       "crs:JWCurve=\"0.0000,0.0000;0.5000,1.0000;1.0000,0.0000\"", "e+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    ASSERT_TRUE(pm::decode::JWWriteDevelopToXMP(sidecar("xmlns:crs=\"" + kCrs + "\""), c.map, "", out));
    if (!c.written.empty()) EXPECT_NE(out.find(c.written), std::string::npos) << out;
    EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
    EXPECT_LT(out.size(), 2000u) << out; // no 309-digit number
  }
}

// A sidecar may bind the develop namespace to a prefix that is no XML name; the writer then
// declares one of its own, so the packet stays readable.
TEST(DevelopWriteBounds, APrefixThatIsNoXmlNameIsNotWrittenWith) {
  struct Case {
    const char* what;
    std::string declaration;
    std::string written;
  } cases[] = {
      {"'!'", "xmlns:!=\"" + kCrs + "\"", "crs:Exposure2012=\"0.5\""},
      {"a digit first", "xmlns:1a=\"" + kCrs + "\"", "crs:Exposure2012=\"0.5\""},
      {"xml first", "xmlns:xmlcrs=\"" + kCrs + "\"", "crs:Exposure2012=\"0.5\""},
      {"crs taken by another namespace", "xmlns:!=\"" + kCrs + "\" xmlns:crs=\"urn:other\"",
       "crs1:Exposure2012=\"0.5\""},
      {"a usable prefix is kept", "xmlns:dz=\"" + kCrs + "\"", "dz:Exposure2012=\"0.5\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = sidecar(c.declaration);
    std::string out;
    ASSERT_TRUE(pm::decode::JWWriteDevelopToXMP(in, withSlot(0, 0.5), "", out));
    EXPECT_NE(out.find(c.written), std::string::npos) << out;
    EXPECT_EQ(out.find("!:"), std::string::npos) << out;
    // The names written carry the writer's prefix; a packet that was well-formed stays so.
    if (pm::test::haveProgram("xmllint") && wellFormed(in)) EXPECT_TRUE(wellFormed(out)) << out;
    // And it reads back.
    pm::decode::JWDevelopSettingMap map;
    pm::decode::JWDevelopFromXMP(out, map);
    EXPECT_EQ(pm::decode::JWIndexedArray(map, "cr.adj.")[0], 0.5);
  }
}

} // namespace develop_write_bounds_test
