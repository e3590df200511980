// SPDX-License-Identifier: GPL-3.0-or-later
// Legacy sliders of older sidecars put at rest when their current twin is absent.
#include "decode/develop_map.h"

#include "tests/decode/decode_test_support.h"

#include <gtest/gtest.h>

namespace legacy_sliders_test {

// Wraps the attributes in a minimal XMP packet. They go in unescaped, so the caller supplies the
// quotes, and names need the crs prefix declared here.
std::string sidecar(const std::string& attributes) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" " +
         attributes + "/></rdf:RDF></x:xmpmeta>";
}

// Compared as a whole line, including the count, so it fits only a call that rests exactly one
// slider.
const std::string kLogLine =
    "PV2003: 1 legacy slider(s) of the sidecar are not developed (no ...2012 twin): at "
    "rest, as on the Mac";

TEST(LegacySlidersTest, RestsOnlySlidersWithoutTheirCurrentTwin) {
  // count is the expected return value. after is the whole map, so a key that was wrongly added
  // fails the case as well.
  const struct {
    const char* name;
    std::string attributes;
    ns::Dict map;
    int32_t count;
    ns::Dict after;
  } cases[] = {
      {"older exposure only", "crs:Exposure=\"1.5\"", {{"cr.adj.0", 1.5}}, 1, {{"cr.adj.0", 0.0}}},
      {"both present",
       "crs:Exposure=\"1.5\" crs:Exposure2012=\"1.5\"",
       {{"cr.adj.0", 1.5}},
       0,
       {{"cr.adj.0", 1.5}}},
      {"current twin unreadable",
       "crs:Exposure=\"+1.5\" crs:Exposure2012=\"abc\"",
       {{"cr.adj.0", 1.5}},
       1,
       {{"cr.adj.0", 0.0}}},
      {"older value not a number", "crs:Exposure=\"x\"", {{"cr.adj.0", 1.5}}, 0, {{"cr.adj.0", 1.5}}},
      {"already at rest", "crs:Contrast=\"20\"", {{"cr.adj.3", 0.0}}, 0, {{"cr.adj.3", 0.0}}},
      {"absent key is not added", "crs:Contrast=\"20\"", {{"cr.adj.0", 2.0}}, 0, {{"cr.adj.0", 2.0}}},
      {"grain rests at 50", "crs:GrainRoughness=\"10\"", {{"cr.adj.78", 10.0}}, 1, {{"cr.adj.78", 50.0}}},
      {"colour grade twin",
       "crs:ColorGradeShadowHue=\"200\" crs:SplitToningShadowHue=\"200\"",
       {{"cr.adj.63", 200.0}},
       0,
       {{"cr.adj.63", 200.0}}},
      // The develop does not read "12px": there is no older value to put at rest.
      {"number with a unit", "crs:Shadows=\"12px\"", {{"cr.adj.4", 12.0}}, 0, {{"cr.adj.4", 12.0}}},
  };
  for (const auto& c : cases) {
    // The function edits the map in place and the cases are const, so each run works on its own
    // copy.
    ns::Dict map = c.map;
    EXPECT_EQ(pm::decode::restLegacySliders(sidecar(c.attributes), map), c.count) << c.name;
    EXPECT_EQ(map, c.after) << c.name;
  }
}

TEST(LegacySlidersTest, LogsOneLineWhenItChangesSomething) {
  // Created before the calls so that it sees the lines they log.
  pm::decode::test::LogWatch watch;
  ns::Dict map{{"cr.adj.0", 1.5}};
  EXPECT_EQ(pm::decode::restLegacySliders(sidecar("crs:Exposure=\"1.5\""), map), 1);
  // Only the current slider is in the sidecar, so there is no older one to rest.
  ns::Dict untouched{{"cr.adj.0", 1.5}};
  EXPECT_EQ(pm::decode::restLegacySliders(sidecar("crs:Exposure2012=\"1.5\""), untouched), 0);
  EXPECT_EQ(pm::decode::restLegacySliders("", untouched), 0);
  const auto lines = watch.messages("develop");
  // Three calls but one line: the two that returned 0 stay silent. The assertion also guards
  // lines[0].
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], kLogLine);
}

} // namespace legacy_sliders_test
