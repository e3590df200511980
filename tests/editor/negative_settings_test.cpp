// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the Negative Development settings record: reader leniency and clamps, writer form.
#include "editor/negative_settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pm::negative {
namespace {

// The check is a plain function pointer, so the table's lambdas must capture nothing. A row's text
// has to parse; texts the reader refuses outright are tested apart from the table.
struct ReadCase {
  const char* text;
  bool (*check)(const Settings&);
};

TEST(NegativeSettings, ReaderEdgeCases) {
  // Text that is empty, cut off or not an object at its top level yields no record at all, not a
  // default one.
  EXPECT_FALSE(fromJson(""));
  EXPECT_FALSE(fromJson("[]"));
  EXPECT_FALSE(fromJson("{\"film\":"));
  EXPECT_FALSE(fromJson("\"positive\""));

  // A bad field never costs the whole record: a wrong type or unknown key leaves that field's
  // default, and a number out of range is clamped, so exposure 0.5 becomes 0 and -9 becomes -5. A
  // recognised film key beats mono, which decides when film is absent or not a string. Keys are
  // case-sensitive. Numbers count as booleans, but strings do not.
  const ReadCase cases[] = {
      {"{}",
       [](const Settings& s) {
         return s == Settings() && s.enabled && s.presat == 3 && s.border == 5 && s.tone == 3;
       }},
      {R"({"film":"positive","mono":true})", [](const Settings& s) { return s.film == 2; }},
      {R"({"film":"Positive"})", [](const Settings& s) { return s.film == 0; }},
      {R"({"mono":1})", [](const Settings& s) { return s.film == 1; }},
      {R"({"film":7,"mono":true})", [](const Settings& s) { return s.film == 1; }},
      {R"({"presat":0})", [](const Settings& s) { return s.presat == 1; }},
      {R"({"border":40})", [](const Settings& s) { return s.border == 25; }},
      {R"({"exposure":0.5})", [](const Settings& s) { return s.exposure == 0; }},
      {R"({"exposure":-9})", [](const Settings& s) { return s.exposure == -5; }},
      {R"({"glow":true})", [](const Settings& s) { return s.glow == 1; }},
      {R"({"brightness":-250,"temp":1e300,"whiteClip":"9"})",
       [](const Settings& s) { return s.brightness == -100 && s.temp == 100 && s.whiteClip == 0; }},
      {R"({"enabled":"no"})", [](const Settings& s) { return s.enabled; }},
      {R"({"enabled":0})", [](const Settings& s) { return !s.enabled; }},
      {R"({"converted":"yes"})", [](const Settings& s) { return !s.converted; }},
      {R"({"converted":2})", [](const Settings& s) { return s.converted; }},
      {R"({"tone":"film"})", [](const Settings& s) { return s.tone == 3; }},
      {R"({"tone":"lab_hard","source":"tiff","model":"none","baseMode":"manual","wb":"custom"})",
       [](const Settings& s) {
         return s.tone == 11 && s.source == 2 && s.model == 3 && s.baseMode == 2 && s.wb == 5;
       }},
      {R"({"wb":"Kodak"})", [](const Settings& s) { return s.wb == 0; }},
      {R"({"base":[1.2,-1,0.5]})",
       [](const Settings& s) {
         // Entries are clamped one by one to 0..1: 1.2 gives 1 and -1 gives 0. A wrong count or a
         // string entry empties the whole list instead.
         return s.base == std::vector<double>{1, 0, 0.5};
       }},
      {R"({"base":[0.2,0.3]})", [](const Settings& s) { return s.base.empty(); }},
      {R"({"base":[0.2,"x",0.3]})", [](const Settings& s) { return s.base.empty(); }},
      {R"({"base":[0.2,0.3,0.4,0.5]})", [](const Settings& s) { return s.base.empty(); }},
      {R"({"base":[true,0.5,0]})",
       [](const Settings& s) {
         // Inside a list, true is read as the number 1.
         return s.base == std::vector<double>{1, 0.5, 0};
       }},
      {R"({"black":[0.1,0.2,0.3],"white":[0.9,0.8,0.7],"means":{}})",
       [](const Settings& s) {
         return s.black == std::vector<double>{0.1, 0.2, 0.3} &&
                s.white == std::vector<double>{0.9, 0.8, 0.7} && s.means.empty();
       }},
      {R"({"meta":{"notes":"pushed +1","iso":400,"film":"Portra"}})",
       [](const Settings& s) {
         // A numeric iso is dropped, not turned into text, and its neighbours are still read.
         return s.meta.notes == "pushed +1" && s.meta.iso.empty() && s.meta.film == "Portra";
       }},
      {R"({"meta":"Portra"})", [](const Settings& s) { return s.meta == Meta(); }},
      {R"({"v":9,"unknown":[1]})", [](const Settings& s) { return s == Settings(); }},
  };
  for (const ReadCase& c : cases) {
    const auto s = fromJson(c.text);
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(s) << c.text;
    EXPECT_TRUE(c.check(*s)) << c.text;
  }
}

TEST(NegativeSettings, WriterForm) {
  const Settings d;
  // Pins the exact text: keys in alphabetical order, with the empty point lists and empty meta
  // left out.
  EXPECT_EQ(d.toJson(),
            R"({"baseMode":"auto","blackClip":0,"blacks":0,"border":5,"brightness":0,"contrast":0,)"
            R"("converted":false,"darks":0,"enabled":true,"exposure":0,"fade":0,"film":"color_negative",)"
            R"("glow":0,"lights":0,"model":"basic","mono":false,"presat":3,"saturation":0,"source":"camera",)"
            R"("temp":0,"tint":0,"tone":"log","v":1,"wb":"auto_neutral","whiteClip":0,"whites":0})");
  ASSERT_TRUE(fromJson(d.toJson()));
  EXPECT_EQ(*fromJson(d.toJson()), Settings());

  Settings s;
  // Scalars are written with two decimals. This one rounds to zero from below, which must come out
  // as 0 and not -0.
  s.brightness = -0.004;
  // An exact tie in binary, so it shows that halves round away from zero: -0.13.
  s.tint = -0.125;
  s.film = kBwNegative;
  s.meta.notes = "n";
  // List entries keep five decimals: 0.123456 becomes 0.12346, and the tiny negative becomes a
  // plain 0.
  s.base = {0.123456, -0.0000001, 1};
  s.black = {0.1, 0.2}; // not three values: not written
  const std::string text = s.toJson();
  EXPECT_NE(text.find("\"brightness\":0,"), std::string::npos) << text;
  // The comma matters: "-0" alone would also match the valid -0.13. The next check covers a
  // negative zero that ends a list.
  EXPECT_EQ(text.find("-0,"), std::string::npos) << text;
  EXPECT_EQ(text.find("-0]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"tint\":-0.13,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"mono\":true"), std::string::npos) << text;
  EXPECT_NE(text.find("\"film\":\"bw_negative\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"meta\":{\"notes\":\"n\"}"), std::string::npos) << text;
  EXPECT_NE(text.find("\"base\":[0.12346,0,1]"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"black\""), std::string::npos) << text;
  const auto back = fromJson(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->film, kBwNegative);
  EXPECT_EQ(back->meta.notes, "n");
  EXPECT_TRUE(back->black.empty());
}

TEST(NegativeSettings, RoundTripOfEveryField) {
  // Values must lie within the reader's ranges and the writer's decimals, or clamping or rounding
  // would break the equality below.
  Settings s;
  s.converted = true;
  s.enabled = false;
  s.film = kPositive;
  s.source = 1;
  s.exposure = -1.25;
  s.model = 2;
  s.presat = 4.5;
  s.border = 12;
  s.base = {0.5, 0.25, 0.125};
  s.baseMode = kBaseBorder;
  s.black = {0.01, 0.02, 0.03};
  s.white = {0.97, 0.98, 0.99};
  s.means = {0.4, 0.5, 0.6};
  s.tone = 8;
  s.glow = 2;
  s.fade = 3;
  s.brightness = -40;
  s.contrast = 55;
  s.lights = 10;
  s.darks = -10;
  s.whites = 20;
  s.blacks = -20;
  s.whiteClip = 4;
  s.blackClip = 6;
  s.wb = 4;
  s.temp = 33;
  s.tint = -33;
  s.saturation = -50;
  // Filled by position, so the order must follow Meta's members.
  s.meta = {"Portra 400", "400", "135", "C-41", "1+0", "3:15 at 38", "notes"};
  const auto back = fromJson(s.toJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
  Settings nan;
  // Equality compares numbers by value, so a NaN makes a record differ even from itself.
  nan.glow = std::nan("");
  EXPECT_FALSE(nan == nan);
}

TEST(NegativeSettings, NamesAndClamp) {
  EXPECT_STREQ(filmKey(0), "color_negative");
  EXPECT_STREQ(filmKey(1), "bw_negative");
  EXPECT_STREQ(filmKey(2), "positive");
  EXPECT_STREQ(filmTitle(0), "Color Negative");
  EXPECT_STREQ(filmTitle(1), "B&W Negative");
  EXPECT_STREQ(filmTitle(2), "Positive");
  EXPECT_EQ(clampValue(150, -100, 100), 100);
  EXPECT_EQ(clampValue(-150, -100, 100), -100);
  // With the bounds reversed, 5 is raised to 10 and then cut to 0. std::clamp would be undefined
  // here.
  EXPECT_EQ(clampValue(5, 10, 0), 0); // lower bound first, then the upper
}

} // namespace
} // namespace pm::negative
