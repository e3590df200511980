// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the paste-special families: the key rule, the merge of chosen families and the
// dialog with its remembered choice.
#include "editor/paste_families.h"

#include "editor/develop_map.h"
#include "foundation/compat/ns_defaults.h"
#include "tests/editor/editor_files_test_support.h"

#include <gtest/gtest.h>

namespace pm::editor {
namespace {

FamilyChoice only(std::initializer_list<int> families) {
  FamilyChoice choice(9, false);
  for (int f : families) choice[static_cast<size_t>(f)] = true;
  return choice;
}

TEST(PasteFamilies, TheFamilyOfEachKey) {
  const std::pair<const char*, int> cases[] = {
      {"cr.adj.n", -2},      {"cr.adj.0", 0},     {"cr.adj.11", 0},    {"cr.adj.12", 1},
      {"cr.adj.15", 1},      {"cr.adj.16", 0},    {"cr.adj.x", 0},     {"cr.adj.013", 1},
      {"cr.bypass", -1},     {"cr.tc.0", 2},      {"cr.tcL.n", 2},     {"cr.tcR.0", -1},
      {"cr.print", 3},       {"cr.printX", 0},    {"cr.cmyk", 4},      {"cr.lut", 5},
      {"cr.lutDomain", 5},   {"cr.ofxPlugin", 6}, {"cr.ofxOn", 6},     {"cr.straighten", 7},
      {"cr.cropL", 8},       {"cr.cropB", 8},     {"cr.cropX", 0},     {"cr.tfMode", -1},
      {"cr.lensOn", 0},      {"cr.hsl.h0", 0},    {"cr.look", 0},      {"cr.icc", 0},
      {"pm.chain", -1},      {"cr.masks", -1},    {"cr.negative", -1}, {"cr.source", -1},
      {"cr.colorSpace", -1}, {"cr.spots", -1},
  };
  for (const auto& [key, family] : cases) EXPECT_EQ(pasteFamilyOf(key), family) << key;
  ASSERT_EQ(pasteFamilies().size(), 9u);
  EXPECT_EQ(pasteFamilies()[0].bypassBits, 0xEE1u);
  EXPECT_EQ(pasteFamilies()[3].bypassBits, pasteFamilies()[4].bypassBits);
  EXPECT_EQ(pasteFamilies()[5].bypassBits, pasteFamilies()[6].bypassBits);
}

// A photo and a copy that differ in every family, in the slots and in the bypass set.
struct Pair {
  ns::Dict photo, copy;
  Pair() {
    std::vector<double> photoSlots(101), copySlots(101);
    for (int i = 0; i < 101; ++i) {
      photoSlots[static_cast<size_t>(i)] = i;
      copySlots[static_cast<size_t>(i)] = 1000 + i;
    }
    writeNumberArray(photoSlots, photo, "cr.adj.");
    writeNumberArray(copySlots, copy, "cr.adj.");
    for (auto [d, tag] : {std::pair<ns::Dict*, std::string>{&photo, "photo"}, {&copy, "copy"}}) {
      d->set("cr.cropL", tag);
      d->set("cr.straighten", tag);
      d->set("cr.tc.0", tag);
      d->set("cr.print", tag);
      d->set("cr.cmyk", tag);
      d->set("cr.ofxPlugin", tag);
      d->set("cr.look", tag);
      d->set("cr.tcR.0", tag);
      d->set("cr.masks", tag);
      d->set("pm.chain", tag);
      d->set("cr.negative", tag);
      d->set("cr.tfMode", tag);
      d->set("cr.source", tag);
    }
    photo.set("cr.lut", std::string("photo.cube"));
    photo.set("cr.bypass", int64_t(0x10 | 0x4));
    copy.set("cr.bypass", int64_t(0x8 | 0x1));
  }
};

TEST(PasteFamilies, MergingChosenFamilies) {
  const Pair p;
  struct Case {
    const char* what;
    FamilyChoice choice;
    std::vector<const char*> fromCopy; // keys whose value is the copy's
    int slotsFromCopy;                 // how many of the 101 slots
    std::optional<int64_t> bypass;
  };
  const Case cases[] = {
      {"crop", only({8}), {"cr.cropL"}, 0, 0x14},
      {"detail", only({1}), {}, 4, 0x10},
      {"basic", only({0}), {"cr.look"}, 97, 0x15},
      {"film", only({3}), {"cr.print"}, 0, 0x1C},
      {"lut", only({5}), {}, 0, 0x4},
      {"everything",
       FamilyChoice(9, true),
       {"cr.cropL", "cr.straighten", "cr.tc.0", "cr.print", "cr.cmyk", "cr.ofxPlugin", "cr.look"},
       101,
       0x9},
      {"a short choice", FamilyChoice{true}, {"cr.look"}, 97, 0x15},
  };
  for (const Case& c : cases) {
    const ns::Dict merged = mergePasteSpecial(p.photo, p.copy, c.choice);
    for (const char* key :
         {"cr.cropL", "cr.straighten", "cr.tc.0", "cr.print", "cr.cmyk", "cr.ofxPlugin", "cr.look",
          "cr.tcR.0", "cr.masks", "pm.chain", "cr.negative", "cr.tfMode", "cr.source"}) {
      const bool copied = std::find_if(c.fromCopy.begin(), c.fromCopy.end(), [&](const char* k) {
                            return std::string(k) == key;
                          }) != c.fromCopy.end();
      EXPECT_EQ(merged.get(key).stringValue(), copied ? "copy" : "photo") << c.what << " " << key;
    }
    EXPECT_EQ(merged.get("cr.adj.n").kind, ns::Any::Kind::Int) << c.what;
    EXPECT_EQ(merged.get("cr.adj.n").integerValue(), 101) << c.what;
    int fromCopy = 0;
    for (int i = 0; i < 101; ++i) {
      const ns::Any value = merged.get("cr.adj." + std::to_string(i));
      ASSERT_EQ(value.kind, ns::Any::Kind::Double) << c.what << " " << i;
      fromCopy += value.real >= 1000;
      if (i >= 12 && i <= 15)
        EXPECT_EQ(value.real >= 1000, bool(c.choice.size() > 1 && c.choice[1])) << c.what;
    }
    EXPECT_EQ(fromCopy, c.slotsFromCopy) << c.what;
    EXPECT_EQ(merged.get("cr.bypass").integerValue(), *c.bypass) << c.what;
    // Choosing the LUT family with a copy that has none removes the photo's LUT.
    EXPECT_EQ(merged.contains("cr.lut"), !(c.choice.size() > 5 && c.choice[5])) << c.what;
  }
}

TEST(PasteFamilies, ABypassSetOfZero) {
  ns::Dict without{{"cr.cropL", 0.1}};
  ns::Dict with{{"cr.bypass", int64_t(0x4)}};
  const ns::Dict copy{{"cr.bypass", 0.0}};
  EXPECT_FALSE(mergePasteSpecial(without, copy, only({1})).contains("cr.bypass"));
  const ns::Dict merged = mergePasteSpecial(with, copy, only({1}));
  EXPECT_EQ(merged.get("cr.bypass").kind, ns::Any::Kind::Int);
  EXPECT_EQ(merged.get("cr.bypass").integerValue(), 0);
  // A bypass stored as text is read as its number.
  EXPECT_EQ(mergePasteSpecial(with, ns::Dict{{"cr.bypass", std::string("8")}}, only({3}))
                .get("cr.bypass")
                .integerValue(),
            0xC);
}

TEST(PasteFamilies, TheDialogRemembersTheLastChoice) {
  files_test::FakeAlerts alerts;
  alerts.checkListAnswer = std::vector<bool>{false, false, false, false, false, false, false, true, true};
  std::optional<FamilyChoice> choice = askPasteFamilies(1);
  ASSERT_EQ(alerts.lastRows.size(), 9u);
  for (const auto& row : alerts.lastRows) EXPECT_TRUE(row.second) << row.first; // never set: all ticked
  EXPECT_EQ(alerts.lastRows[1].first, "Detail (sharpening)");
  EXPECT_EQ(alerts.calls.at(0),
            "checklist | Paste Settings | Paste the copied RAW settings onto 1 image: | Paste");
  ASSERT_TRUE(choice);
  EXPECT_EQ(*choice, only({7, 8}));
  std::vector<std::string> stored;
  for (const ns::Any& id : ns::defaults::arrayForKey("JWPasteSpecialFamilies")) stored.push_back(id.text);
  EXPECT_EQ(stored, (std::vector<std::string>{"straighten", "crop"}));

  alerts.checkListAnswer.reset(); // cancelled: nothing, the preference unchanged
  EXPECT_FALSE(askPasteFamilies(3));
  EXPECT_EQ(alerts.calls.at(1),
            "checklist | Paste Settings | Paste the copied RAW settings onto 3 images: | Paste");
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(alerts.lastRows[i].second, i >= 7) << i;
  EXPECT_EQ(ns::defaults::arrayForKey("JWPasteSpecialFamilies").size(), 2u);

  alerts.checkListAnswer = std::vector<bool>(9, false); // nothing ticked: an empty array
  EXPECT_EQ(askPasteFamilies(2), FamilyChoice(9, false));
  EXPECT_EQ(ns::defaults::objectForKey("JWPasteSpecialFamilies").kind, ns::Any::Kind::Array);
  EXPECT_EQ(rememberedPasteFamilies(), FamilyChoice(9, false));
}

TEST(PasteFamilies, IdsOfTheAssistant) {
  std::string unknown;
  EXPECT_EQ(familyChoiceOfIds({"lut", "lut"}, &unknown), only({5}));
  EXPECT_FALSE(familyChoiceOfIds({"crop", "LUT", "nope"}, &unknown));
  EXPECT_EQ(unknown, "LUT");
  EXPECT_EQ(familyChoiceOfIds({}, nullptr), FamilyChoice(9, false));
}

} // namespace
} // namespace pm::editor
