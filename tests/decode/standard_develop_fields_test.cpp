// SPDX-License-Identifier: GPL-3.0-or-later
// The develop fields other readers of the namespace know: the white balance in kelvin or as
// incremental offsets, the crop angle, the master curve and settings already applied, as the
// develop writes and reads them.
#include "decode/develop_map.h"
#include "decode/develop_slots.h"
#include "decode/standard_white_balance.h"
#include "xmp/namespaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace standard_develop_fields_test {

using pm::decode::JWAsShotWhite;
using pm::decode::JWDevelopSettingMap;
using pm::decode::JWDevelopXMPReport;
using pm::decode::JWPhotoWhite;

// Builds the smallest packet the readers take: one Description with the rdf and crs prefixes
// declared and the given attributes pasted in as they stand, so callers must write the crs: prefix
// and any escaping themselves.
std::string packet(const std::string& attributes, const std::string& body = "") {
  std::string out = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF "
                    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n  <rdf:Description "
                    "rdf:about=\"\"\n    xmlns:crs=\"" +
                    std::string(pm::xmp::ns::kDevelopSettings) + "\"\n    " + attributes;
  // An empty body gives a self-closing Description. With a body the tag is left open and closed
  // after it, which is how the curve case gets its nested element in.
  if (body.empty()) return out + "/>\n </rdf:RDF>\n</x:xmpmeta>\n";
  return out + ">" + body + "\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";
}

// The value of crs:NAME in a packet, none when absent.
std::optional<std::string> field(const std::string& text, std::string_view name) {
  // The reader takes this count as a parameter, but only the text is of interest here, so it is
  // dropped.
  int32_t found = 0;
  const std::vector<pm::decode::XmpTag> tags = pm::decode::scanXmpPropertyTags(text);
  pm::decode::CrsTextReader reader(text, tags, found);
  std::string value;
  if (!reader.text(name, value)) return std::nullopt;
  return value;
}

// Builds a complete set of settings in which only the named slots differ from their defaults. {{1,
// 24}, {2, -29}} fills every slot with its table default, then overwrites slots 1 and 2, which end
// up under cr.adj.1 and cr.adj.2. The slot number indexes the vector unchecked, so it must lie
// within the table.
JWDevelopSettingMap withSlots(std::vector<std::pair<int, double>> values) {
  JWDevelopSettingMap map;
  pm::decode::JWDevelopDefaults(map);
  std::vector<double> slots;
  for (const auto& row : pm::editor::developSlots()) slots.push_back(row.defaultValue);
  for (const auto& [slot, value] : values) slots[size_t(slot)] = value;
  pm::decode::JWSetIndexedArray(map, "cr.adj.", slots);
  return map;
}

// A key that is not in the map gives NaN, which compares unequal to everything and is near
// nothing, so an absent setting fails the expectation instead of passing as 0.
double number(const JWDevelopSettingMap& map, const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? std::nan("") : it->second.number;
}

// Takes seven offset pairs through kelvin and back for three as-shot whites. Both conversions need
// the same shot, since kelvin is absolute while the offsets are relative to it.
TEST(StandardWhiteBalance, OffsetsAndKelvinAreInversesAndPointTheSameWay) {
  const JWAsShotWhite shots[] = {{5500, 0}, {3200, 4}, {7500, -6}};
  const pm::decode::JWWhiteOffsets offsets[] = {{0, 0}, {35, 0}, {-45, 0}, {24, -29}, {-60, 15}, {80, 40}, {-5, -70}};
  for (const JWAsShotWhite& shot : shots) {
    for (const auto& o : offsets) {
      SCOPED_TRACE(std::to_string(shot.kelvin) + " K, offsets " + std::to_string(o.temperature) + "/" +
                   std::to_string(o.tint));
      const pm::decode::JWKelvinWhite white = pm::decode::JWKelvinFromOffsets(o, shot);
      // Warmer offsets declare a bluer light (the tint's share in red and blue aside).
      if (o.tint == 0 && o.temperature > 0) EXPECT_GT(white.kelvin, shot.kelvin);
      // Direction is only checked for pairs without tint, because tint moves the kelvin value too
      // and could hide the sign of a small temperature offset.
      if (o.tint == 0 && o.temperature < 0) EXPECT_LT(white.kelvin, shot.kelvin);
      // Offsets of zero must give the shot's own white, within 1 K and 0.1 of tint.
      if (o.temperature == 0 && o.tint == 0) {
        EXPECT_NEAR(white.kelvin, shot.kelvin, 1);
        EXPECT_NEAR(white.tint, shot.tint, 0.1);
      }
      // The way back returns an optional. The assertion ends the test on none, so the two lines
      // after it can dereference the result.
      const auto back = pm::decode::JWOffsetsFromKelvin(white, shot);
      ASSERT_TRUE(back);
      EXPECT_NEAR(back->temperature, o.temperature, 0.05);
      EXPECT_NEAR(back->tint, o.tint, 0.05);
    }
  }
  // This shot has tint 0, so the sign of the result comes from the offset alone.
  const auto magenta = pm::decode::JWKelvinFromOffsets({0, 30}, {5500, 0});
  EXPECT_GT(magenta.tint, 0) << "a positive tint offset is a positive standard tint";
  // A white that is not a number or is below zero kelvin has no offsets: the conversion answers
  // none, not a clamped value.
  EXPECT_FALSE(pm::decode::JWOffsetsFromKelvin({std::nan(""), 0}, {}));
  EXPECT_FALSE(pm::decode::JWOffsetsFromKelvin({-5000, 0}, {}));
}

// A RAW photo's white balance written for its as-shot white reads back, through that white and
// the standard fields alone, as the offsets it was written from; another program's whole-number
// white keeps its meaning.
TEST(StandardWhiteBalance, OffsetsReadBackFromTheStandardFieldsAlone) {
  // The tint of 31.5 puts a shot with a fractional white among the whole-number ones.
  const JWAsShotWhite shots[] = {{5500, 0}, {6216, 31.5}, {3200, 4}, {7500, -6}};
  const std::pair<double, double> offsets[] = {{20, 10}, {-20, 0}, {0, -15}, {37, -41}, {-3, 3}, {60, -35}};
  // The starting packet holds no white balance, so every white balance field found in the output
  // was put there by the writer.
  const std::string old = packet("crs:Exposure2012=\"0\"");
  for (const JWAsShotWhite& shot : shots) {
    for (const auto& [temperature, tint] : offsets) {
      SCOPED_TRACE(std::to_string(shot.kelvin) + " K, offsets " + std::to_string(temperature) + "/" +
                   std::to_string(tint));
      std::string out;
      // The first member of JWPhotoWhite marks the photo as RAW, which makes the writer give
      // Temperature and Tint in kelvin terms for this shot.
      ASSERT_TRUE(pm::decode::JWWriteDevelopToXMP(old, withSlots({{1, temperature}, {2, tint}}), "", out,
                                                  JWPhotoWhite{true, shot}));
      // Only the two standard values are carried over into a new packet. The JWTemperature and
      // JWTint fields of the output are left behind, because the reader prefers them and would
      // never reach the kelvin conversion.
      const std::string standard =
          packet("crs:WhiteBalance=\"Custom\" crs:Temperature=\"" + field(out, "Temperature").value_or("") +
                 "\" crs:Tint=\"" + field(out, "Tint").value_or("") + "\"");
      JWDevelopSettingMap read;
      // The shot must be the one the packet was written for; the same kelvin value read against
      // another as-shot white gives other offsets.
      pm::decode::JWDevelopFromXMP(standard, read, nullptr, {}, shot);
      // Half a unit is the limit at which a result still belongs to the whole offset it came from:
      // 37 may read back as anything from 36.5 to 37.5.
      EXPECT_NEAR(number(read, "cr.adj.1"), temperature, 0.5) << standard;
      EXPECT_NEAR(number(read, "cr.adj.2"), tint, 0.5) << standard;
    }
  }
  // Whole numbers that whole offsets are written as read back as those offsets exactly.
  const JWAsShotWhite shot{6216, 31.5};
  const pm::decode::JWKelvinWhite w = pm::decode::JWKelvinFromOffsets({20, 10}, shot);
  // Rounds kelvin and tint to whole numbers, as a white without decimals would stand in a packet.
  const auto whole =
      pm::decode::JWOffsetsFromWrittenKelvin({std::nearbyint(w.kelvin), std::nearbyint(w.tint)}, shot);
  ASSERT_TRUE(whole);
  // The tint text may carry decimals for some whites. Exact recovery is only required when the
  // text for this one has no decimal point, since only then do the rounded numbers above match
  // what is written.
  if (pm::decode::JWStandardTintText({20, 10}, w, shot).find('.') == std::string::npos) {
    EXPECT_EQ(whole->temperature, 20);
    EXPECT_EQ(whole->tint, 10);
  }
  // Another program's white: warmer and more magenta than the shot's light, a cooler and
  // greener picture, within a unit of what it declares.
  const auto plain = pm::decode::JWOffsetsFromKelvin({5500, 10}, shot);
  // The two conversions may differ for whole-number input, as the reading of written values can
  // settle on whole offsets; the limit of one unit keeps that from changing the meaning.
  const auto read = pm::decode::JWOffsetsFromWrittenKelvin({5500, 10}, shot);
  ASSERT_TRUE(plain && read);
  EXPECT_NEAR(read->temperature, plain->temperature, 1.0);
  EXPECT_NEAR(read->tint, plain->tint, 1.0);
  // 5500 lies below the shot's 6216 K and 10 below its tint of 31.5, so both offsets must come out
  // negative.
  EXPECT_LT(read->temperature, 0);
  EXPECT_LT(read->tint, 0);
  // A white with decimals is read as it stands.
  const auto decimals = pm::decode::JWOffsetsFromWrittenKelvin({5500.5, 10.25}, shot);
  const auto direct = pm::decode::JWOffsetsFromKelvin({5500.5, 10.25}, shot);
  ASSERT_TRUE(decimals && direct);
  // Exact equality is intended: with decimals present both functions must return the same numbers,
  // without any settling on whole offsets.
  EXPECT_EQ(decimals->temperature, direct->temperature);
  EXPECT_EQ(decimals->tint, direct->tint);
}

// Writes each case over the same old packet, whose Temperature of 24 is an offset and not kelvin.
// The writer therefore has to remove or replace stale fields as well as add new ones, and the
// absent lists check that.
TEST(StandardDevelopFields, TheWhiteBalanceIsWrittenAsOtherReadersMeanIt) {
  // The packet the editor used to leave after a Temperature and Tint drag.
  const std::string old =
      packet("crs:WhiteBalance=\"As Shot\" crs:Temperature=\"24\" crs:Tint=\"-29\" crs:Exposure2012=\"0\"");
  // In each row, present is compared as exact text and absent lists names that must be gone. The
  // RAW row leaves Temperature and Tint out of both lists, because their kelvin values are
  // computed and are checked by range further down.
  const struct {
    const char* what;
    JWPhotoWhite photo;
    double temperature, tint;
    std::vector<std::pair<std::string, std::string>> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"an ordinary image", {false, {}}, 24, -29,
       {{"WhiteBalance", "Custom"}, {"IncrementalTemperature", "24"}, {"IncrementalTint", "-29"},
        {"JWTemperature", "24"}, {"JWTint", "-29"}},
       {"Temperature", "Tint"}},
      {"a RAW photo", {true, {5500, 0}}, 24, -29,
       {{"WhiteBalance", "Custom"}, {"JWTemperature", "24"}, {"JWTint", "-29"}},
       {"IncrementalTemperature", "IncrementalTint"}},
      {"back to as shot", {true, {5500, 0}}, 0, 0, {{"WhiteBalance", "As Shot"}},
       {"Temperature", "Tint", "JWTemperature", "JWTint", "IncrementalTemperature"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    ASSERT_TRUE(pm::decode::JWWriteDevelopToXMP(old, withSlots({{1, c.temperature}, {2, c.tint}}), "", out,
                                                c.photo));
    // The fallback text makes a field that was not written show up as a plain mismatch, with its
    // name in the message.
    for (const auto& [name, value] : c.present) EXPECT_EQ(field(out, name).value_or("absent"), value) << name;
    for (const auto& name : c.absent) EXPECT_FALSE(field(out, name)) << name << " in\n" << out;
    // Only the RAW row with a real offset writes kelvin. The bounds suit its shot of 5500 K, and
    // an old value of 24 left in place would fall far below them.
    if (c.photo.raw && c.temperature != 0) {
      double kelvin = 0, tint = 0;
      ASSERT_TRUE(pm::decode::parseNumberText(field(out, "Temperature").value_or(""), kelvin)) << out;
      ASSERT_TRUE(pm::decode::parseNumberText(field(out, "Tint").value_or(""), tint)) << out;
      EXPECT_GT(kelvin, 5800) << "a warmer picture declares a bluer light, in kelvin";
      EXPECT_LT(kelvin, 12000);
      EXPECT_LT(tint, 0) << "a greener picture declares a more magenta light";
    }
    // The program reads its own write back as it was.
    JWDevelopSettingMap read;
    pm::decode::JWDevelopFromXMP(out, read, nullptr, {}, c.photo.asShot);
    // Equality can be exact because the packet holds the offsets themselves, in the JW fields that
    // win over the kelvin ones. In the as-shot row there are no such fields, and both offsets stay
    // at 0.
    EXPECT_EQ(number(read, "cr.adj.1"), c.temperature);
    EXPECT_EQ(number(read, "cr.adj.2"), c.tint);
  }
}

TEST(StandardDevelopFields, StandardFieldsAreReadWhereTheProgramsOwnAreAbsent) {
  // A curve of three points, each item an input and output pair on a scale of 0 to 255. The reader
  // divides by 255, so the middle point 128, 160 becomes about 0.502 and 0.627.
  const std::string curve =
      "\n   <crs:ToneCurvePV2012>\n    <rdf:Seq>\n     <rdf:li>0, 0</rdf:li>\n     <rdf:li>128, 160</rdf:li>\n"
      "     <rdf:li>255, 255</rdf:li>\n    </rdf:Seq>\n   </crs:ToneCurvePV2012>";
  // The first two rows both say As Shot and differ only in size: 24 is taken as an offset, while
  // 4300 is taken as kelvin and leaves the offsets at 0. In the fourth row each standard field has
  // a JW counterpart with another value, so a wrong preference would show.
  const struct {
    const char* what;
    std::string text;
    double temperature, tint, straighten;
    double curveMid; // NaN: the straight curve
  } cases[] = {
      {"the older sidecars' offsets", packet("crs:WhiteBalance=\"As Shot\" crs:Temperature=\"24\" crs:Tint=\"-29\""),
       24, -29, 0, std::nan("")},
      {"kelvin as shot is the photo's own", packet("crs:WhiteBalance=\"As Shot\" crs:Temperature=\"4300\" crs:Tint=\"9\""),
       0, 0, 0, std::nan("")},
      {"incremental offsets", packet("crs:WhiteBalance=\"Custom\" crs:IncrementalTemperature=\"-15\" "
                                     "crs:IncrementalTint=\"12\""),
       -15, 12, 0, std::nan("")},
      {"the program's own fields win", packet("crs:WhiteBalance=\"Custom\" crs:Temperature=\"9000\" crs:Tint=\"20\" "
                                              "crs:JWTemperature=\"10\" crs:JWTint=\"5\" crs:CropAngle=\"7\" "
                                              "crs:JWStraighten=\"-2\""),
       10, 5, -2, std::nan("")},
      {"the crop angle and the master curve", packet("crs:CropAngle=\"3.5\"", curve), 0, 0, 3.5, 128.0 / 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JWDevelopSettingMap map;
    // The answer is true whenever develop fields were read, even if they change nothing, as with
    // the kelvin as-shot row that ends with zero offsets.
    EXPECT_TRUE(pm::decode::JWDevelopFromXMP(c.text, map));
    EXPECT_NEAR(number(map, "cr.adj.1"), c.temperature, 1e-9);
    EXPECT_NEAR(number(map, "cr.adj.2"), c.tint, 1e-9);
    EXPECT_NEAR(number(map, "cr.straighten"), c.straighten, 1e-9);
    // The count is of numbers, not points: 4 stands for the two end points of a straight curve, 6
    // for three points. Entries 2 and 3 are then the second point's input and output.
    if (std::isnan(c.curveMid)) {
      EXPECT_EQ(number(map, "cr.tc.n"), 4);
    } else {
      ASSERT_EQ(number(map, "cr.tc.n"), 6);
      EXPECT_NEAR(number(map, "cr.tc.2"), c.curveMid, 1e-6);
      EXPECT_NEAR(number(map, "cr.tc.3"), 160.0 / 255, 1e-6);
    }
  }
  // A custom white balance in kelvin becomes the offsets the writer would have written for it.
  const JWAsShotWhite shot{5000, 2};
  const pm::decode::JWKelvinWhite white = pm::decode::JWKelvinFromOffsets({30, -10}, shot);
  JWDevelopSettingMap map;
  // std::to_string keeps six decimals, so hardly anything is lost in the text and the limit can be
  // 0.01 instead of the half unit allowed for written fields.
  pm::decode::JWDevelopFromXMP(packet("crs:WhiteBalance=\"Custom\" crs:Temperature=\"" +
                                      std::to_string(white.kelvin) + "\" crs:Tint=\"" + std::to_string(white.tint) +
                                      "\""),
                               map, nullptr, {}, shot);
  EXPECT_NEAR(number(map, "cr.adj.1"), 30, 0.01);
  EXPECT_NEAR(number(map, "cr.adj.2"), -10, 0.01);
}

// The flag holds for the whole packet: exposure, contrast and white balance are all passed over,
// the answer is false and the report counts no fields.
TEST(StandardDevelopFields, SettingsAlreadyAppliedAreNotDevelopedAgain) {
  const std::string text = packet("crs:AlreadyApplied=\"True\" crs:Exposure2012=\"2\" crs:Contrast2012=\"60\" "
                                  "crs:WhiteBalance=\"Custom\" crs:Temperature=\"9000\"");
  JWDevelopSettingMap map, defaults;
  JWDevelopXMPReport report;
  EXPECT_FALSE(pm::decode::JWDevelopFromXMP(text, map, &report));
  EXPECT_EQ(report.fields, 0);
  EXPECT_TRUE(report.alreadyApplied);
  pm::decode::JWDevelopDefaults(defaults);
  // The map is not left empty. The reader still fills in the defaults, so a caller gets a complete
  // set of settings that develops nothing.
  EXPECT_EQ(map, defaults);
  // Not applied: read as any other packet.
  const std::string off = packet("crs:AlreadyApplied=\"False\" crs:Exposure2012=\"2\"");
  // The same map is used again, and the exposure of 2 must replace the default left there by the
  // first read.
  EXPECT_TRUE(pm::decode::JWDevelopFromXMP(off, map));
  EXPECT_EQ(number(map, "cr.adj.0"), 2);
}

} // namespace standard_develop_fields_test
