// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the mask engine's layer tone curves: writing and reading channels, the Lab link and
// mirror switches, reset, and stored curves that cannot be read.
#include "editor/maskengine.h"
#include "tests/editor/maskengine_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace pm::editor::maskengine {
namespace {

using test::canon;

std::string curveChain(const std::string& settings) {
  return R"([{"nodeID":"b"},{"nodeID":"L","cr":{)" + settings + "}}]";
}

std::string curveSettings(const std::optional<std::string>& chain) {
  EXPECT_TRUE(chain);
  vxjson::JsonValue v;
  EXPECT_TRUE(vxjson::parse(chain.value_or(""), &v));
  return v.elements.size() > 1 ? vxjson::serialize(*v.elements[1].find("cr"), true) : "";
}

const std::vector<double> kStraight = {0, 0, 1, 1};

TEST(MaskEngineCurves, SetCurveWritesOrRemoves) {
  const std::string bent =
      R"("cr.tcR.n":4,"cr.tcR.0":0,"cr.tcR.1":0.1,"cr.tcR.2":1,"cr.tcR.3":1,"cr.tcR.x":1,)"
      R"("cr.tcRx":2,"cr.tcMode":1)";
  // Identity on red: every "cr.tcR." key goes, none is written ("cr.tcRx" is another key).
  EXPECT_EQ(curveSettings(setCurve(curveChain(bent), "L", 1, kStraight)), canon(R"({"cr.tcRx":2})"));
  EXPECT_EQ(curveSettings(setCurve(curveChain(bent), "L", 1, {0, 0, 0.5, 0.6, 1, 1})),
            canon(R"({"cr.tcR.n":6,"cr.tcR.0":0,"cr.tcR.1":0,"cr.tcR.2":0.5,"cr.tcR.3":0.6,"cr.tcR.4":1,)"
                  R"("cr.tcR.5":1,"cr.tcRx":2})"));
  // The master is always written.
  EXPECT_EQ(curveSettings(setCurve(curveChain(""), "L", 0, kStraight)),
            canon(R"({"cr.tc.n":4,"cr.tc.0":0,"cr.tc.1":0,"cr.tc.2":1,"cr.tc.3":1})"));
  // Refusals.
  for (int64_t channel : {int64_t(7), int64_t(-1), int64_t(1) << 40})
    EXPECT_FALSE(setCurve(curveChain(""), "L", channel, kStraight));
  EXPECT_FALSE(setCurve(curveChain(""), "unknown", 1, kStraight));
  EXPECT_FALSE(setCurve(curveChain(""), "b", 1, kStraight));
  // Once the layer is found there is always a chain, also when nothing changed.
  EXPECT_EQ(curveSettings(setCurve(curveChain(""), "L", 2, kStraight)), "{}");
}

TEST(MaskEngineCurves, DerivedLinkIsStoredBeforeAnABEdit) {
  const std::string straight =
      R"("cr.tcLb.n":4,"cr.tcLb.0":0,"cr.tcLb.1":0.00005,"cr.tcLb.2":1,"cr.tcLb.3":1)";
  EXPECT_EQ(
      curveSettings(setCurve(curveChain(straight), "L", 5, {0, 0.2, 1, 0.8})),
      canon(
          "{" + std::string(straight) +
          R"(,"cr.tcABLink":1,"cr.tcLa.n":4,"cr.tcLa.0":0,"cr.tcLa.1":0.2,"cr.tcLa.2":1,"cr.tcLa.3":0.8})"));
  const std::string bentB = R"("cr.tcLb.n":4,"cr.tcLb.0":0,"cr.tcLb.1":0.2,"cr.tcLb.2":1,"cr.tcLb.3":1)";
  EXPECT_NE(curveSettings(setCurve(curveChain(bentB), "L", 5, {0, 0.2, 1, 0.8})).find("\"cr.tcABLink\":0"),
            std::string::npos);
  // Lightness counts too (channel 4); a stored link is kept as it is.
  EXPECT_NE(curveSettings(setCurve(curveChain(""), "L", 4, {0, 0.2, 1, 0.8})).find("\"cr.tcABLink\":1"),
            std::string::npos);
  EXPECT_NE(curveSettings(setCurve(curveChain(R"("cr.tcABLink":true)"), "L", 6, kStraight))
                .find("\"cr.tcABLink\":true"),
            std::string::npos);
  // Red does not touch the link.
  EXPECT_EQ(curveSettings(setCurve(curveChain(""), "L", 1, kStraight)), "{}");
}

TEST(MaskEngineCurves, SetLabSwitches) {
  const std::vector<std::vector<double>> curves = {{0, 0.1, 1, 1}, kStraight, kStraight, {0, 0.5, 1, 0.5}};
  // Mirror on where it is absent: left absent. The fourth list is ignored.
  EXPECT_EQ(curveSettings(setLab(curveChain(R"("cr.tcMode":2)"), "L", curves, false, true)),
            canon(R"({"cr.tcABLink":0,"cr.tcL.n":4,"cr.tcL.0":0,"cr.tcL.1":0.1,"cr.tcL.2":1,"cr.tcL.3":1})"));
  EXPECT_EQ(curveSettings(setLab(curveChain(""), "L", {}, true, false)),
            canon(R"({"cr.tcABLink":1,"cr.tcABMirror":0})"));
  EXPECT_EQ(curveSettings(setLab(curveChain(R"("cr.tcABMirror":false)"), "L", {}, true, false)),
            canon(R"({"cr.tcABLink":1,"cr.tcABMirror":false})"));
  EXPECT_EQ(curveSettings(setLab(curveChain(R"("cr.tcABMirror":0.2)"), "L", {}, true, true)),
            canon(R"({"cr.tcABLink":1,"cr.tcABMirror":1})"));
}

TEST(MaskEngineCurves, ResetAndRead) {
  const std::string many =
      R"("cr.tc.n":4,"cr.tc.0":0,"cr.tc.1":0.2,"cr.tc.2":1,"cr.tc.3":1,"cr.tcG.n":4,)"
      R"("cr.tcG.0":0,"cr.tcG.1":0.2,"cr.tcG.2":1,"cr.tcG.3":1,"cr.tcLb.n":4,"cr.tcLb.0":0,)"
      R"("cr.tcLb.1":0.2,"cr.tcLb.2":1,"cr.tcLb.3":1,"cr.tcABLink":0,"cr.tcABMirror":0,)"
      R"("cr.tcMode":3,"cr.other":1)";
  const auto before = getCurves(curveChain(many), "L");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->curves[2], (std::vector<double>{0, 0.2, 1, 1}));
  EXPECT_FALSE(before->abLink);
  EXPECT_FALSE(before->abMirror);
  // Bent b without a stored link: derived off.
  EXPECT_FALSE(
      getCurves(curveChain(R"("cr.tcLb.n":4,"cr.tcLb.0":0,"cr.tcLb.1":0.2,"cr.tcLb.2":1,"cr.tcLb.3":1)"), "L")
          ->abLink);

  const auto reset = resetCurves(curveChain(many), "L");
  EXPECT_EQ(curveSettings(reset),
            canon(R"({"cr.other":1,"cr.tc.n":4,"cr.tc.0":0,"cr.tc.1":0,"cr.tc.2":1,"cr.tc.3":1})"));
  const auto after = getCurves(*reset, "L");
  ASSERT_TRUE(after);
  for (const auto& c : after->curves) EXPECT_EQ(c, kStraight);
  EXPECT_TRUE(after->abLink);
  EXPECT_TRUE(after->abMirror);
  // Reset answers a chain even when nothing was there to reset.
  EXPECT_EQ(curveSettings(resetCurves(curveChain(""), "L")),
            canon(R"({"cr.tc.n":4,"cr.tc.0":0,"cr.tc.1":0,"cr.tc.2":1,"cr.tc.3":1})"));
  EXPECT_FALSE(resetCurves(curveChain(""), "b"));
  EXPECT_FALSE(getCurves(curveChain(""), "nope"));
}

TEST(MaskEngineCurves, UnreadableStoredCurvesAreIdentity) {
  const char* cases[] = {
      R"("cr.tcR.n":5,"cr.tcR.0":0,"cr.tcR.1":0.2,"cr.tcR.2":1,"cr.tcR.3":1,"cr.tcR.4":1)",
      R"("cr.tcR.n":4,"cr.tcR.0":0,"cr.tcR.1":"0.2","cr.tcR.2":1,"cr.tcR.3":1)",
      R"("cr.tcR.n":4,"cr.tcR.0":0,"cr.tcR.2":1,"cr.tcR.3":1)",
      R"("cr.tcR.n":2,"cr.tcR.0":0,"cr.tcR.1":0.2)",
      R"("cr.tcR.n":"4","cr.tcR.0":0,"cr.tcR.1":0.2,"cr.tcR.2":1,"cr.tcR.3":1)",
      // Counts that must not be walked: far more than the members there are.
      R"("cr.tcR.n":1e15,"cr.tcR.0":0,"cr.tcR.1":0.2,"cr.tcR.2":1,"cr.tcR.3":1)",
      R"("cr.tcR.n":1e300,"cr.tcR.0":0,"cr.tcR.1":0.2,"cr.tcR.2":1,"cr.tcR.3":1)",
      R"("cr.tcR.n":-4)",
  };
  for (const char* c : cases) {
    const auto curves = pm::test::withinTime("getCurves", [&] { return getCurves(curveChain(c), "L"); });
    ASSERT_TRUE(curves) << c;
    EXPECT_EQ(curves->curves[1], kStraight) << c;
  }
  // Readable: a count of 4.7 reads four values, booleans as 0 and 1.
  const auto ok = getCurves(
      curveChain(R"("cr.tcR.n":4.7,"cr.tcR.0":false,"cr.tcR.1":0.2,"cr.tcR.2":true,"cr.tcR.3":1)"), "L");
  EXPECT_EQ(ok->curves[1], (std::vector<double>{0, 0.2, 1, 1}));
}

} // namespace
} // namespace pm::editor::maskengine
