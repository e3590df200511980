// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the mask engine's settings edits: mask and spot lists, slot values with their short
// form, bypassed sections, and stored counts that must not be walked.
#include "editor/maskengine.h"
#include "tests/editor/maskengine_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace pm::editor::maskengine {
namespace {

using test::canon;
using test::indexed;
using test::slotDefaults;

// A chain of a base node and one layer "L" with the given settings members.
std::string withLayer(const std::string& settings) {
  return R"([{"nodeID":"b","cr":{"cr.adj.n":1,"cr.adj.0":9}},{"nodeID":"L","title":"Layer 1","cr":{)" +
         settings + "}}]";
}

std::string settingsOfL(const std::optional<std::string>& chain) {
  EXPECT_TRUE(chain);
  vxjson::JsonValue v;
  EXPECT_TRUE(vxjson::parse(chain.value_or(""), &v));
  return v.elements.size() > 1 ? vxjson::serialize(*v.elements[1].find("cr"), true) : "";
}

TEST(MaskEngineSettings, SlotsShortAndLongForm) {
  const auto made = insertLayer("", std::nullopt);
  ASSERT_TRUE(made);
  const std::string& id = made->second;
  auto r = setSlots(made->first, id, {{0, 0.5}});
  ASSERT_TRUE(r);
  std::vector<double> slots = slotDefaults(77);
  slots[0] = 0.5;
  std::string expected = test::neutral();
  const std::string stored = indexed("cr.adj.", slotDefaults(77));
  expected.replace(expected.find(stored), stored.size(), indexed("cr.adj.", slots));
  EXPECT_EQ(settingsOfL(r), canon(expected));
  // Slot 90 away from its default: all 101 stored; back within 1e-6: 77 again, 77..100 gone.
  r = setSlots(*r, id, {{90, 3}});
  ASSERT_TRUE(r);
  EXPECT_NE(r->find("\"cr.adj.n\":101"), std::string::npos);
  EXPECT_NE(r->find("\"cr.adj.90\":3,"), std::string::npos);
  const auto all = getSlots(*r, id);
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)[0], 0.5);
  EXPECT_EQ((*all)[90], 3);
  EXPECT_EQ((*all)[88], slotDefaults(101)[88]);
  r = setSlots(*r, id, {{90, slotDefaults(101)[90] + 5e-7}, {-1, 7}, {101, 7}});
  ASSERT_TRUE(r);
  EXPECT_NE(r->find("\"cr.adj.n\":77"), std::string::npos);
  EXPECT_EQ(r->find("\"cr.adj.77\""), std::string::npos);
  EXPECT_EQ(r->find("\"cr.adj.100\""), std::string::npos);
  // The base node is never edited.
  EXPECT_NE(r->find(R"("cr":{"cr.adj.0":0.5)"), std::string::npos);
  EXPECT_FALSE(setSlots(*r, "b", {{0, 1}}));
  EXPECT_FALSE(getSlots(*r, "b"));
  EXPECT_FALSE(getSlots(*r, "unknown"));
}

TEST(MaskEngineSettings, ReadingStoredSlots) {
  const std::vector<double> d = slotDefaults(101);
  struct Case {
    std::string settings;
    std::vector<std::pair<size_t, double>> expect; // slot, value
  } cases[] = {
      {"", {{0, d[0]}, {14, 25}, {100, d[100]}}},
      // Slot 1 missing below the count reads 0, not its default; 3 and later are defaults.
      {R"("cr.adj.n":3,"cr.adj.0":1.5,"cr.adj.2":true,"cr.adj.3":99)",
       {{0, 1.5}, {1, 0}, {2, 1}, {3, d[3]}, {14, 25}}},
      {R"("cr.adj.n":2.9,"cr.adj.0":1,"cr.adj.1":2,"cr.adj.2":3)", {{0, 1}, {1, 2}, {2, d[2]}}},
      {R"("cr.adj.n":-1,"cr.adj.0":1)", {{0, d[0]}}},
      {R"("cr.adj.n":"5","cr.adj.0":1)", {{0, d[0]}}},
      {R"("cr.adj.n":true,"cr.adj.0":"x","cr.adj.1":4)", {{0, 0}, {1, d[1]}}},
      // Far past 101: read as 101 (not walked, not undefined), the slots it lacks as 0.
      {R"("cr.adj.n":1e300,"cr.adj.0":4)", {{0, 4}, {14, 0}, {100, 0}}},
      {R"("cr.adj.n":1e15,"cr.adj.14":4)", {{0, 0}, {14, 4}}},
  };
  for (const Case& c : cases) {
    const auto slots = pm::test::withinTime("getSlots", [&] { return getSlots(withLayer(c.settings), "L"); });
    ASSERT_TRUE(slots) << c.settings;
    ASSERT_EQ(slots->size(), 101u);
    for (auto [slot, value] : c.expect) EXPECT_EQ((*slots)[slot], value) << c.settings << " slot " << slot;
  }
}

TEST(MaskEngineSettings, HugeCountsAreRewrittenInOnePass) {
  // A stored count of 1e15: the old members go in one pass over the members, not by counting.
  const std::string chain = withLayer(
      R"("cr.adj.n":1e15,"cr.adj.0":1,"cr.adj.5":2,"cr.adj.200":3,"cr.adj.01":4,"cr.adj.x":5,"k":6)");
  const auto r = pm::test::withinTime("setSlots", [&] { return setSlots(chain, "L", {{1, 0.25}}); });
  ASSERT_TRUE(r);
  std::vector<double> slots(101, 0);
  slots[0] = 1, slots[1] = 0.25, slots[5] = 2;
  // Slots 77..100 read 0 and differ from several defaults, so all 101 stay.
  EXPECT_EQ(settingsOfL(r), canon("{" + indexed("cr.adj.", slots) + R"(,"cr.adj.01":4,"cr.adj.x":5,"k":6})"));
  // With a small old count, members at or above it are left.
  const auto small = setSlots(withLayer(R"("cr.adj.n":2,"cr.adj.0":1,"cr.adj.150":3)"), "L", {});
  ASSERT_TRUE(small);
  std::vector<double> expected = slotDefaults(77);
  expected[0] = 1, expected[1] = 0;
  EXPECT_EQ(settingsOfL(small), canon("{" + indexed("cr.adj.", expected) + R"(,"cr.adj.150":3})"));
}

TEST(MaskEngineSettings, Bypass) {
  EXPECT_EQ(settingsOfL(setBypass(withLayer(R"("cr.bypass":3)"), "L", -4)), canon(R"({"cr.bypass":0})"));
  EXPECT_EQ(settingsOfL(setBypass(withLayer(""), "L", 6)), canon(R"({"cr.bypass":6})"));
  EXPECT_FALSE(setBypass(withLayer(""), "b", 6));
  struct Case {
    const char* settings;
    int64_t bits;
  } cases[] = {{R"("cr.bypass":5.7)", 5},
               {R"("cr.bypass":-2.5)", -2},
               {R"("cr.bypass":true)", 1},
               {R"("cr.bypass":"7")", 0},
               {R"("cr.bypass":1e300)", 0},
               {R"("cr.bypass":-1e19)", 0},
               {R"("cr.bypass":4e18)", 4000000000000000000},
               {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(getBypass(withLayer(c.settings), "L"), c.bits) << c.settings;
  EXPECT_EQ(getBypass(withLayer(R"("cr.bypass":5)"), "b"), 0);
  EXPECT_EQ(getBypass("{", "L"), 0);
}

TEST(MaskEngineSettings, EditMasksChangeRules) {
  const std::string chain = withLayer(R"("cr.masks":"M1")");
  std::string seen;
  const auto same = editMasks(chain, "L", [&](const std::string& t) {
    seen = t;
    return std::optional<std::string>(t);
  });
  EXPECT_FALSE(same);
  EXPECT_EQ(seen, "M1");
  EXPECT_FALSE(editMasks(chain, "L", [](const std::string&) { return std::optional<std::string>(); }));
  EXPECT_EQ(
      settingsOfL(editMasks(chain, "L", [](const std::string&) { return std::optional<std::string>("M2"); })),
      canon(R"({"cr.masks":"M2"})"));
  // Without "cr.masks", the empty text is a change: the member is written.
  EXPECT_EQ(settingsOfL(editMasks(withLayer(""), "L",
                                  [](const std::string&) { return std::optional<std::string>(""); })),
            canon(R"({"cr.masks":""})"));
  // A "cr.masks" of another kind reads as empty: an empty reply is no change, another replaces it.
  EXPECT_FALSE(editMasks(withLayer(R"("cr.masks":3)"), "L",
                         [](const std::string& t) { return std::optional<std::string>(t); }));
  EXPECT_EQ(settingsOfL(editMasks(withLayer(R"("cr.masks":3)"), "L",
                                  [](const std::string& t) { return std::optional<std::string>(t + "M"); })),
            canon(R"({"cr.masks":"M"})"));
  bool called = false;
  EXPECT_FALSE(editMasks(chain, "b", [&](const std::string&) {
    called = true;
    return std::optional<std::string>("x");
  }));
  EXPECT_FALSE(called);
}

TEST(MaskEngineSettings, EditSpotsChangeRules) {
  std::string seen;
  const auto take = [&](std::optional<std::string> reply) {
    return [&seen, reply](const std::string& t) {
      seen = t;
      return reply;
    };
  };
  const std::string spots = withLayer(R"("cr.spots":"[1]")");
  EXPECT_EQ(settingsOfL(editSpots(spots, "L", take("[2]"))), canon(R"({"cr.spots":"[2]"})"));
  EXPECT_EQ(seen, "[1]");
  EXPECT_FALSE(editSpots(spots, "L", take("[1]")));
  EXPECT_FALSE(editSpots(spots, "L", take(std::nullopt)));
  // A mask layer, or an adjustment layer, is not a spot layer: the edit is never called.
  seen = "untouched";
  EXPECT_FALSE(editSpots(withLayer(R"("cr.masks":"M","cr.spots":"[1]")"), "L", take("[2]")));
  EXPECT_FALSE(editSpots(withLayer(""), "L", take("[2]")));
  EXPECT_FALSE(editSpots(spots, "", take("[2]")));
  EXPECT_EQ(seen, "untouched");
}

} // namespace
} // namespace pm::editor::maskengine
