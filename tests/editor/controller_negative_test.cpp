// SPDX-License-Identifier: GPL-3.0-or-later
// Negative Development in the controller: the develop routines, converting with the stops taken
// off a clipped film, switching on and off, the film switch with its analysis cache, the
// brightness, the guard that ends a conversion whose curves came back linear, the assistant's
// actions and the palette command, on controllers of the tests' own with a fake preview develop.
#include "editor/colour_space_menus.h"
#include "editor/develop_sidecar.h"
#include "editor/palettes.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/stand_ins.h"
#include "tests/editor/negative_test_support.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using namespace negative_test;
using pm::editor::detail::analysisKey;
using pm::editor::detail::channelCurvesLinear;
using pm::editor::detail::formatEV;
using pm::editor::detail::formatTriple;

ns::Dict curveDevelop(const char* prefix, std::vector<double> values, const ns::Any& count) {
  ns::Dict d;
  d.set(std::string(prefix) + "n", count);
  for (size_t i = 0; i < values.size(); ++i) d.set(prefix + std::to_string(i), ns::Any(values[i]));
  return d;
}

TEST(NegativeRoutines, ChannelCurvesAreLinearWithinTwoThousandths) {
  const struct {
    const char* name;
    ns::Dict develop;
    bool linear;
  } cases[] = {
      {"no curves", ns::Dict(), true},
      {"0.002 off the diagonal", curveDevelop("cr.tcG.", {0, 0.002, 1, 1}, ns::Any(int64_t(4))), true},
      {"0.0021 off the diagonal", curveDevelop("cr.tcG.", {0, 0.0021, 1, 1}, ns::Any(int64_t(4))), false},
      {"a count of 1 passes", curveDevelop("cr.tcB.", {0, 0.5}, ns::Any(int64_t(1))), true},
      {"a text count passes", curveDevelop("cr.tcR.", {0, 0.5}, ns::Any("4")), true},
      {"a missing value counts as 0", curveDevelop("cr.tcR.", {0.5}, ns::Any(2.0)), false},
      {"the master curve is not looked at", curveDevelop("cr.tc.", {0, 0.5}, ns::Any(int64_t(2))), true},
  };
  for (const auto& c : cases) EXPECT_EQ(channelCurvesLinear(c.develop), c.linear) << c.name;
}

TEST(NegativeRoutines, TextsKeysAndTheDefaultRecord) {
  EXPECT_EQ(formatTriple({0.1, 0.25, 1}), "(0.100, 0.250, 1.000)");
  EXPECT_EQ(formatTriple({0.1, 0.2}), "\u2014");
  EXPECT_EQ(formatTriple({}), "\u2014");
  EXPECT_EQ(formatEV(-1.5), "-1.5 EV");
  EXPECT_EQ(formatEV(0), "+0.0 EV");
  // Halves of the border go to the even neighbour.
  EXPECT_EQ(analysisKey({0, 1.23456}, 2.5), "0.0000,1.2346|b2");
  EXPECT_EQ(analysisKey({-1}, 3.5), "-1.0000|b4");
  ns::Dict d;
  d.set("cr.negative", ns::Any("{\"film\":2}"));
  pm::editor::detail::writeNegative(d, pm::negative::Settings());
  EXPECT_FALSE(d.contains("cr.negative")) << "the default record is not stored";
  d.set("cr.negative", ns::Any(int64_t(3)));
  EXPECT_FALSE(pm::editor::detail::readNegative(d)) << "a number is no record";
}

TEST_F(NegativeTest, TheFirstConversionIsOneUndoStepThatSetsBasicAtRest) {
  const size_t detected = logCount("a.jpg: film detected — Color Negative (mean R");
  const size_t measuredLine =
      logCount("a.jpg: measured the editor's picture 100×100, border 5 %: 8100 px (0 light table");
  sidecars[kA] = busyDevelop();
  controller->openPhoto(kA);
  settle();
  const ns::Dict before = controller->develop;
  const size_t steps = controller->undoStack.undoCount();
  controller->negativeSetEnabled(true);
  EXPECT_TRUE(controller->negativeSnapshot().busy);
  EXPECT_TRUE(controller->negativeSnapshot().on) << "busy counts as on";
  measureAll();
  ASSERT_EQ(controller->undoStack.undoCount(), steps + 1);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Convert Negative");
  const std::vector<double> s = slots();
  EXPECT_EQ(std::vector<double>(s.begin(), s.begin() + 5), (std::vector<double>{0, 0, 0, 0, 0}));
  const auto r = record();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->converted && r->enabled);
  EXPECT_EQ(r->film, pm::negative::kColorNegative) << "an orange film is a colour negative";
  EXPECT_EQ(r->black.size(), 3u);
  EXPECT_EQ(r->base, r->white) << "a negative's film base is its white point";
  EXPECT_EQ(pm::editor::readNumberArray(controller->develop, "cr.tcR.").size(), 130u);
  EXPECT_FALSE(channelCurvesLinear(controller->develop));
  EXPECT_EQ(developedEv, (std::vector<double>{0}));
  EXPECT_EQ(logCount("a.jpg: film detected — Color Negative (mean R") - detected, 1u);
  EXPECT_EQ(logCount("a.jpg: measured the editor's picture 100×100, border 5 %: 8100 px (0 light table") -
                measuredLine,
            1u);
  const auto snap = controller->negativeSnapshot();
  EXPECT_TRUE(snap.on && snap.ready && !snap.busy && !snap.positive);
  controller->undoStack.undo();
  EXPECT_TRUE(pm::editor::developsEqual(controller->develop, before)) << "one undo restores everything";
}

TEST_F(NegativeTest, StopsAreTakenOffWhileMoreThanTwoPercentIsClipped) {
  const struct {
    const char* name;
    std::map<double, double> clipped;
    std::vector<double> measured;
    double ev;
    bool still;
  } cases[] = {
      {"2 % is accepted", {{0.0, 0.02}}, {0}, 0, false},
      {"2.1 % takes the first stop", {{0.0, 0.021}}, {0, -1}, -1, false},
      {"three stops", {{0.0, 0.5}, {-1.0, 0.3}, {-1.5, 0.1}}, {0, -1, -1.5, -2}, -2, false},
      {"clipped to the end",
       {{0.0, 0.5}, {-1.0, 0.5}, {-1.5, 0.5}, {-2.0, 0.5}, {-2.5, 0.5}, {-3.0, 0.5}},
       {0, -1, -1.5, -2, -2.5, -3},
       -3,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t stillBefore = logCount(": still 50 % clipped at -3.0 EV — converting there (the last step)");
    {
      std::lock_guard<std::mutex> hold(lock);
      clippedAt = c.clipped;
      developedEv.clear();
    }
    sidecars[kA] = busyDevelop();
    controller->openPhoto(kB);
    controller->openPhoto(kA);
    controller->negativeSetEnabled(true);
    measureAll();
    EXPECT_EQ(developedEv, c.measured);
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->exposure, c.ev);
    EXPECT_EQ(slots()[0], c.ev);
    EXPECT_EQ(logCount(": still 50 % clipped at -3.0 EV — converting there (the last step)") - stillBefore,
              c.still ? 1u : 0u);
    controller->close(true);
  }
}

TEST_F(NegativeTest, OffAndOnAgainRestoreExposureAndCurvesAndOnTwiceChangesNothing) {
  {
    std::lock_guard<std::mutex> hold(lock);
    clippedAt = {{0.0, 0.3}};
  }
  controller->openPhoto(kA);
  convert();
  const ns::Dict converted = controller->develop;
  EXPECT_EQ(slots()[0], -1);
  controller->negativeSetEnabled(false);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Disable Negative Development");
  EXPECT_EQ(slots()[0], 0) << "the conversion's exposure is given back";
  EXPECT_TRUE(pm::editor::readNumberArray(controller->develop, "cr.tcG.").empty());
  ASSERT_TRUE(record());
  EXPECT_FALSE(record()->enabled) << "switched off, the record stays without curves";
  EXPECT_FALSE(controller->negativeSnapshot().on);
  const size_t steps = controller->undoStack.undoCount();
  controller->negativeSetEnabled(false);
  EXPECT_EQ(controller->undoStack.undoCount(), steps);
  const int developed = develops.load();
  controller->negativeSetEnabled(true);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Enable Negative Development");
  EXPECT_EQ(develops.load(), developed) << "the stored points need no measure";
  EXPECT_EQ(slots(), pm::editor::slotValues(converted));
  // The curves come back from the stored points, which the record keeps to five decimals.
  const std::vector<double> was = pm::editor::readNumberArray(converted, "cr.tcG.");
  const std::vector<double> now = pm::editor::readNumberArray(controller->develop, "cr.tcG.");
  ASSERT_EQ(now.size(), was.size());
  for (size_t i = 0; i < now.size(); ++i) EXPECT_NEAR(now[i], was[i], 1e-3) << i;
  controller->negativeSetEnabled(true);
  EXPECT_EQ(controller->undoStack.undoCount(), steps + 1)
      << "an enabled development is not switched on twice";
  EXPECT_EQ(slots()[0], -1);
}

// The develop of a photo with Basic at rest and other edits, in the node space and gamma given
// (empty: the working space), its slot array written whole as the conversion writes it.
ns::Dict developInSpace(const std::string& space, const std::string& gamma) {
  ns::Dict d;
  std::vector<double> slots = pm::editor::slotValues(d);
  slots[7] = 3;
  slots[10] = -20;
  pm::editor::detail::writeSlotValues(d, slots);
  d.set("cr.hslOn", ns::Any(int64_t(1)));
  if (!space.empty()) pm::editor::setNodeColorSpace(space, d);
  if (!gamma.empty()) d.set("cr.nodeGamma", ns::Any(gamma));
  return d;
}

TEST_F(NegativeTest, OffGivesBackTheDevelopOfBeforeTheConversionAndKeepsASpaceChosenSince) {
  const struct Case {
    const char* name;
    const char* space;
    const char* gamma;
    const char* chosenSince; // a node space chosen while the development is on, or none
    const char* spaceAfter;  // the node space once it is off
  } cases[] = {
      {"the working space", "", "", nullptr, ""},
      {"a space and a gamma of its own", "prophoto", "gamma22", nullptr, "prophoto"},
      {"a space chosen since the conversion", "prophoto", "gamma22", "rec2020", "rec2020"},
      {"the working space chosen since", "prophoto", "", "working", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sidecars[kA] = developInSpace(c.space, c.gamma);
    controller->openPhoto(kA);
    const ns::Dict before = controller->develop;
    convert();
    EXPECT_EQ(pm::editor::stringValue(controller->develop, "cr.nodeColorSpace"), "srgb");
    EXPECT_FALSE(controller->develop.contains("cr.nodeGamma"));
    if (c.chosenSince) {
      controller->writeUndoName_change("Working Space",
                                       [&](ns::Dict& d) { pm::editor::setNodeColorSpace(c.chosenSince, d); });
      // The brightness rebuilds the curves and leaves the space chosen as it is.
      controller->negativeBrightness(20, true);
      EXPECT_EQ(pm::editor::stringValue(controller->develop, "cr.nodeColorSpace"), c.spaceAfter);
    }
    controller->negativeSetEnabled(false);
    ns::Dict after = controller->develop;
    ASSERT_TRUE(pm::editor::detail::readNegative(after));
    after.erase("cr.negative"); // the record stays, switched off, for switching on again
    if (c.chosenSince) {
      EXPECT_EQ(pm::editor::stringValue(after, "cr.nodeColorSpace"), c.spaceAfter);
      EXPECT_FALSE(after.contains("cr.nodeGamma")) << "the conversion's gamma stays with the space chosen";
    } else {
      EXPECT_TRUE(pm::editor::developsEqual(after, before)) << pm::editor::developToJSON(after) << "\n"
                                                            << pm::editor::developToJSON(before);
    }
    // On again and off again: the same road back.
    controller->negativeSetEnabled(true);
    EXPECT_EQ(pm::editor::stringValue(controller->develop, "cr.nodeColorSpace"), "srgb");
    controller->negativeSetEnabled(false);
    EXPECT_EQ(pm::editor::stringValue(controller->develop, "cr.nodeColorSpace"), c.spaceAfter);
    controller->close(false);
    sidecars.erase(kA);
  }
}

TEST_F(NegativeTest, SwitchingOnARecordWithoutThreePointsRunsAFullConversion) {
  pm::negative::Settings stored;
  stored.converted = true;
  stored.enabled = false;
  stored.black = {0.1, 0.1};
  stored.white = {0.9, 0.9, 0.9};
  sidecars[kA].set("cr.negative", ns::Any(stored.toJson()));
  const std::string stateLine = "a.jpg: state from the sidecar — converted true, enabled false, film "
                                "color_negative, brightness 0, +0.0 EV, points no";
  const size_t stateBefore = logCount(stateLine);
  controller->openPhoto(kA);
  EXPECT_EQ(logCount(stateLine) - stateBefore, 1u);
  controller->negativeSetEnabled(true);
  measureAll();
  EXPECT_EQ(develops.load(), 1);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Convert Negative");
  EXPECT_EQ(record()->black.size(), 3u);
}

TEST_F(NegativeTest, CurvesMadeLinearEndTheConversionInTheSameStepUnlessItIsOff) {
  controller->openPhoto(kA);
  convert();
  const ns::Dict converted = controller->develop;
  // A restore of a develop whose channel curves are flat, as a reset or a history restore gives.
  ns::Dict flat = converted;
  pm::editor::detail::eraseChannelCurves(flat);
  const size_t steps = controller->undoStack.undoCount();
  const std::string droppedLine = "a.jpg: the channel curves are linear again (a reset / a restore)";
  const size_t droppedBefore = logCount(droppedLine);
  controller->writeWhole("Reset", flat);
  EXPECT_EQ(controller->undoStack.undoCount(), steps + 1);
  EXPECT_FALSE(controller->develop.contains("cr.negative"));
  EXPECT_EQ(logCount(droppedLine) - droppedBefore, 1u);
  controller->undoStack.undo();
  EXPECT_TRUE(pm::editor::developsEqual(controller->develop, converted)) << "one undo brings both back";
  controller->negativeSetEnabled(false);
  edit("cr.adj.7", 3);
  EXPECT_TRUE(controller->develop.contains("cr.negative")) << "an edit with the development off keeps it";
}

TEST_F(NegativeTest, TheFilmSwitchUsesTheAnalysisInMemoryUntilTheSlotsChange) {
  controller->openPhoto(kA);
  controller->negativeSetPositive(false);
  EXPECT_TRUE(controller->negativeFilmChosen) << "the same film still counts as chosen";
  EXPECT_EQ(controller->undoStack.undoCount(), 0u);
  convert();
  const int developed = develops.load();
  const std::string rebuiltLine =
      "a.jpg: film Positive — curves rebuilt from the analysis in memory, black (";
  const size_t rebuiltBefore = logCount(rebuiltLine);
  controller->negativeSetPositive(true);
  EXPECT_EQ(develops.load(), developed) << "the conversion's measure is in memory";
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Negative: Film");
  ASSERT_TRUE(record());
  EXPECT_EQ(record()->film, pm::negative::kPositive);
  EXPECT_EQ(record()->base, record()->black) << "a positive's film base is its black point";
  EXPECT_TRUE(controller->negativeSnapshot().positive);
  EXPECT_EQ(logCount(rebuiltLine) - rebuiltBefore, 1u);
  edit("cr.adj.9", 12);
  controller->negativeSetPositive(false);
  EXPECT_TRUE(controller->negativeSnapshot().busy);
  measureAll();
  EXPECT_EQ(develops.load(), developed + 1) << "other slot values are measured again";
  EXPECT_EQ(record()->film, pm::negative::kColorNegative);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Negative: Film");
  EXPECT_FALSE(controller->negativeSnapshot().busy);
}

TEST_F(NegativeTest, AFilmChosenBeforeConvertingIsKept) {
  const size_t detectedBefore = logCount("film detected");
  controller->openPhoto(kA);
  controller->negativeSetPositive(true);
  EXPECT_EQ(record()->film, pm::negative::kPositive);
  EXPECT_FALSE(record()->converted);
  convert();
  EXPECT_EQ(record()->film, pm::negative::kPositive);
  EXPECT_EQ(logCount("film detected"), detectedBefore);
}

// The channel curves of a develop applied to 8-bit values, as the develop's curves map them.
double curveAt(const ns::Dict& develop, const std::string& prefix, double x) {
  const ns::Any* count = develop.find(prefix + "n");
  if (!count) return x;
  const size_t n = size_t(count->doubleValue()) / 2;
  const auto at = [&](size_t i, int k) {
    return develop.get(prefix + std::to_string(2 * i + k)).doubleValue();
  };
  if (x <= at(0, 0)) return at(0, 1);
  for (size_t i = 1; i < n; ++i)
    if (x <= at(i, 0)) {
      const double t = (x - at(i - 1, 0)) / std::max(at(i, 0) - at(i - 1, 0), 1e-12);
      return at(i - 1, 1) + t * (at(i, 1) - at(i - 1, 1));
    }
  return at(n - 1, 1);
}

std::array<double, 3> labOf(double r, double g, double b) {
  const auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const double R = lin(r), G = lin(g), B = lin(b);
  const double X = (0.4124 * R + 0.3576 * G + 0.1805 * B) / 0.95047;
  const double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
  const double Z = (0.0193 * R + 0.1192 * G + 0.9505 * B) / 1.08883;
  const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
  return {116 * f(Y) - 16, 500 * (f(X) - f(Y)), 200 * (f(Y) - f(Z))};
}

TEST_F(NegativeTest, ANegatedPositiveComesBackToItsOwnColours) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  // A real photograph (ImageMagick's built-in rose) and its `convert -negate`.
  const std::string dir = pm::test::makeTempDir("negated");
  std::string out;
  ASSERT_EQ(pm::test::run({"convert", "rose:", "-resize", "100x100!", dir + "/rose.png"}, &out), 0) << out;
  ASSERT_EQ(pm::test::run({"convert", dir + "/rose.png", "-negate", dir + "/negated.png"}, &out), 0) << out;
  vxlib::imageio::Image rose, negated;
  std::string error;
  ASSERT_TRUE(vxlib::imageio::decodeFile(dir + "/rose.png", {}, rose, &error)) << error;
  ASSERT_TRUE(vxlib::imageio::decodeFile(dir + "/negated.png", {}, negated, &error)) << error;
  ASSERT_EQ(rose.rowBytes, size_t(width) * 4);
  const std::vector<uint8_t> original = rose.pixels;
  picture = negated.pixels;

  controller->openPhoto(kA);
  convert();
  ASSERT_EQ(record()->film, pm::negative::kColorNegative) << "turning the step on is no slide";
  EXPECT_FALSE(controller->negativeSnapshot().positive);

  const char* prefixes[3] = {"cr.tcR.", "cr.tcG.", "cr.tcB."};
  for (int region = 0; region < 16; ++region) {
    std::array<double, 3> before{}, after{};
    int count = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if ((y * 4 / height) * 4 + x * 4 / width != region) continue;
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        for (int k = 0; k < 3; ++k) {
          before[size_t(k)] += original[i + size_t(k)] / 255.0;
          after[size_t(k)] += curveAt(controller->develop, prefixes[k], picture[i + size_t(k)] / 255.0);
        }
        ++count;
      }
    const auto a = labOf(before[0] / count, before[1] / count, before[2] / count);
    const auto b = labOf(after[0] / count, after[1] / count, after[2] / count);
    SCOPED_TRACE("region " + std::to_string(region));
    EXPECT_NEAR(b[0], a[0], 10) << "lightness";
    if (std::hypot(a[1], a[2]) < 8) continue; // a grey has no hue to keep
    double dh = std::atan2(b[2], b[1]) - std::atan2(a[2], a[1]);
    dh = std::remainder(dh, 2 * M_PI) * 180 / M_PI;
    EXPECT_LT(std::fabs(dh), 20) << "hue";
  }
}

TEST_F(NegativeTest, BrightnessIsClampedCommittedOnceAndPreviewedOnlyOnDisk) {
  controller->openPhoto(kA);
  convert();
  const struct { double value, stored; } cases[] = {{150, 100}, {-150, -100}, {42, 42}};
  for (const auto& c : cases) {
    controller->negativeBrightness(c.value, true);
    EXPECT_EQ(record()->brightness, c.stored) << c.value;
    EXPECT_EQ(controller->undoStack.lastUndoName(), "Negative: Brightness");
  }
  const size_t steps = controller->undoStack.undoCount();
  controller->negativeBrightness(10, false);
  ASSERT_TRUE(controller->live);
  EXPECT_TRUE(controller->live->contains("cr.tcR.n"));
  EXPECT_EQ(controller->undoStack.undoCount(), steps) << "a drag records nothing";
  EXPECT_EQ(record()->brightness, 42);
  controller->live.reset();
  gone.insert(kA);
  controller->negativeBrightness(20, false);
  EXPECT_FALSE(controller->live) << "no live preview of a photo off the disk";
  controller->negativeBrightness(20, true);
  EXPECT_EQ(controller->undoStack.undoCount(), steps);
  EXPECT_EQ(record()->brightness, 42);
}

TEST_F(NegativeTest, TheAssistantsActionsAnswerWhyTheyDoNothing) {
  EXPECT_EQ(controller->negativeAction("enabled", true, 0), "no RAW editor is open");
  EXPECT_EQ(pm::editor::negativeAction("enabled", true, 0), "no RAW editor is open");
  EXPECT_TRUE(pm::editor::negativeStatus().record.empty());
  readOnly.insert(kB);
  controller->openPhoto(kB);
  EXPECT_EQ(controller->negativeAction("enabled", true, 0),
            "This photo is read-only: its develop cannot be changed.");
  controller->openPhoto(kA);
  EXPECT_EQ(controller->negativeAction("frobnicate", true, 5), "");
  EXPECT_EQ(controller->undoStack.undoCount(), 0u);
  EXPECT_EQ(controller->negativeAction("enabled", true, 0), "");
  EXPECT_EQ(controller->negativeAction("brightness", false, 10), "a measure is still running");
  measureAll();
  EXPECT_EQ(controller->negativeAction("brightness", false, 10), "");
  EXPECT_EQ(record()->brightness, 10);
  EXPECT_EQ(controller->negativeStatus().record, controller->develop.get("cr.negative").stringValue());
  gone.insert(kA);
  EXPECT_EQ(controller->negativeAction("positive", true, 0), "the photo is no longer on disk");
}

TEST_F(NegativeTest, FailedMeasuresLeaveTheDevelopAndSayWhy) {
  const struct {
    const char* name;
    int size;
    bool fails;
    const char* status;
  } cases[] = {
      {"a picture too small", 6, false,
       "Negative Development: the picture could not be measured (picture too small (6×6))."},
      {"no picture", 100, true,
       "Negative Development: the picture could not be measured (no developed picture to measure — the "
       "engine "
       "could not develop the photo)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> hold(lock);
      width = height = c.size;
      developFails = c.fails;
    }
    controller->openPhoto(kB);
    controller->openPhoto(kA);
    controller->negativeSetEnabled(true);
    measureAll();
    EXPECT_EQ(controller->negativeStatusText, c.status);
    EXPECT_EQ(controller->negativeSnapshot().status, c.status);
    EXPECT_FALSE(controller->negativeBusy);
    EXPECT_FALSE(controller->develop.contains("cr.negative"));
    EXPECT_EQ(controller->undoStack.undoCount(), 0u);
  }
}

TEST_F(NegativeTest, AMeasureOfAPhotoNoLongerOpenIsDroppedWithItsText) {
  sidecars[kB] = developOf({{"cr.adj.0", 0.5}});
  controller->openPhoto(kA);
  controller->negativeSetEnabled(true);
  pm::editor::detail::negativeQueue().waitUntilIdle();
  controller->openPhoto(kB);
  const ns::Dict opened = controller->develop;
  measureAll();
  EXPECT_EQ(
      controller->negativeStatusText,
      "Negative Development: the picture could not be measured (the photo changed while it was measured).");
  EXPECT_TRUE(pm::editor::developsEqual(controller->develop, opened));
  EXPECT_FALSE(sidecars[kA].contains("cr.negative"));
  EXPECT_TRUE(controller->negativeAnalyses.empty()) << "nothing of the old photo is cached";
}

TEST_F(NegativeTest, AMeasuredKeyIsAnsweredAtOnce) {
  controller->openPhoto(kA);
  convert();
  // The conversion measured these slot values (Basic at rest) at 0 EV.
  ns::Dict measured = controller->develop;
  measured.set("cr.unrelated", ns::Any("other keys do not count"));
  bool answered = false;
  controller->negativeMeasure(measured, 5.4, controller->photoGeneration,
                              [&](const pm::negative::Analysis* analysis, const std::string& error) {
                                answered = analysis != nullptr && error.empty();
                              });
  EXPECT_TRUE(answered) << "inside the call, without background work";
  EXPECT_EQ(develops.load(), 1);
}

TEST_F(NegativeTest, TheEditorsOwnDevelopOfAPhotoItCannotReadMeasuresNothing) {
  pm::editor::setDevelopPreviewFunction({}); // the editor's develop, on a photo not on disk
  controller->openPhoto(kA);
  for (int i = 0; i < 2; ++i) {
    controller->negativeSetEnabled(true);
    measureAll();
  }
  EXPECT_EQ(logCount("stand-in: renderDevelopPreview"), 0u);
  EXPECT_NE(controller->negativeStatusText.find("no developed picture to measure"), std::string::npos);
  EXPECT_FALSE(controller->develop.contains("cr.negative"));
}

TEST_F(NegativeTest, ThePaletteCommandWaitsForTheEditor) {
  ASSERT_FALSE(pm::editor::detail::isOpen()) << "no process-wide editor in these tests";
  pm::editor::openNegativePalette();
  EXPECT_EQ(notices.back(),
            "Open a photo in the RAW editor — the palette follows the editor window in front.||0");
  controller->openPhoto(kA);
  EXPECT_TRUE(controller->palettes.states[2].open) << "the first opened photo shows it";
  EXPECT_FALSE(pm::editor::takeNegativePaletteRequest()) << "taken once";
  controller->palettes.closeAll();
  // The palette's functions reach the controller.
  ASSERT_TRUE(controller->palettes.negative);
  EXPECT_FALSE(controller->palettes.negative().ready);
  controller->palettes.setNegativeEnabled(true);
  EXPECT_TRUE(controller->palettes.negative().busy);
}

} // namespace
