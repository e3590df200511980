// SPDX-License-Identifier: GPL-3.0-or-later
// The base snapshot the file host builds from its develop and its own state.
#include "editor/develop_map.h"
#include "editor/editor_strings.h"
#include "editor/editor_window_stage.h"
#include "editor/file_host.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

std::shared_ptr<const PMEditorSnapshot> snapshotOf(const std::string& path, const ns::Dict& develop,
                                                   bool labLink = true) {
  PMEditorFileHost host;
  host.path = path;
  host.develop = develop;
  host.labLink = labLink;
  host.hostName = "Test Host";
  return host.snapshot();
}

ns::Dict with(std::initializer_list<std::pair<const char*, ns::Any>> entries) {
  ns::Dict d;
  for (const auto& [key, value] : entries) d.set(key, value);
  return d;
}

} // namespace

TEST(FileHostSnapshot, CurvesAndTheLabSwitches) {
  ns::Dict d = with({{"cr.tcR.n", ns::Any(uint64_t(1))}, {"cr.tcR.0", ns::Any(0.4)}});
  pm::editor::writeNumberArray({0, 0.1, 1, 0.9}, d, "cr.tcLa.");
  const auto s = snapshotOf("/p/a.dng", d, false);
  EXPECT_EQ(s->masterCurve, (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(s->channelCurves[0], (std::vector<double>{0, 0, 1, 1})) << "a one-number R curve";
  EXPECT_EQ(s->channelCurves[4], (std::vector<double>{0, 0.1, 1, 0.9}));
  EXPECT_FALSE(s->abLink) << "absent: the host's switch";
  EXPECT_TRUE(s->abMirror);
  struct Case {
    ns::Any link;
    bool hostLink;
    bool shown;
  };
  const Case cases[] = {{ns::Any(int64_t(0)), true, false},
                        {ns::Any(int64_t(1)), false, true},
                        {ns::Any(std::nan("")), false, true},
                        {ns::Any(std::string("0")), true, true}};
  for (const Case& c : cases)
    EXPECT_EQ(snapshotOf("/p/a.dng", with({{"cr.tcABLink", c.link}}), c.hostLink)->abLink, c.shown)
        << c.link.description();
}

TEST(FileHostSnapshot, NamesTitlesAndSwitches) {
  struct Case {
    const char* what;
    std::string path;
    ns::Dict develop;
    std::string subtitle;
    std::string colorSpaceTitle;
    bool colorSpaceIsDefault;
    std::string workingSpaceName;
    bool workingSpaceIsDefault;
    bool lensUntouched;
  };
  const Case cases[] = {
      {"plain RAW",
       "/p/IMG_1.CR2",
       {},
       "RAW · Standard",
       "Standard (Rec.709 linear)",
       true,
       "Working",
       true,
       true},
      {"JPEG in Display P3", "/p/a.jpg", with({{"cr.colorSpace", ns::Any(std::string("p3-assign"))}}),
       "JPG · Display P3", "Display P3", false, "Working", true, true},
      {"unknown space", "/p/a.png", with({{"cr.colorSpace", ns::Any(std::string("rec2020"))}}),
       "PNG · Standard", "Standard (Rec.709 linear)", true, "Working", true, true},
      {"gamma alone", "/p/a.dng", with({{"cr.nodeGamma", ns::Any(std::string("srgb"))}}), "RAW · Standard",
       "Standard (Rec.709 linear)", true, "Working", false, true},
      {"lens auto, off", "/p/a.dng",
       with({{"cr.lensOn", ns::Any(int64_t(0))}, {"cr.lensAuto", ns::Any(int64_t(1))}}), "RAW · Standard",
       "Standard (Rec.709 linear)", true, "Working", true, false},
  };
  for (const Case& c : cases) {
    const auto s = snapshotOf(c.path, c.develop);
    EXPECT_EQ(s->subtitle, c.subtitle) << c.what;
    EXPECT_EQ(s->colorSpaceTitle, c.colorSpaceTitle) << c.what;
    EXPECT_EQ(s->colorSpaceIsDefault, c.colorSpaceIsDefault) << c.what;
    EXPECT_EQ(s->workingSpaceName, c.workingSpaceName) << c.what;
    EXPECT_EQ(s->workingSpaceIsDefault, c.workingSpaceIsDefault) << c.what;
    EXPECT_EQ(s->lensUntouched, c.lensUntouched) << c.what;
  }
  const auto jpeg = snapshotOf("/p/a.jpg", with({{"cr.colorSpace", ns::Any(std::string("p3"))}}));
  EXPECT_FALSE(jpeg->isRaw);
  EXPECT_TRUE(jpeg->isP3);
  EXPECT_EQ(jpeg->fileName, "a.jpg");
  EXPECT_EQ(jpeg->hostName, "Test Host");
  EXPECT_EQ(jpeg->masksMessage, "Masks are not available in this host yet");
  EXPECT_EQ(jpeg->photoPaths, (std::vector<std::string>{"/p/a.jpg"}));
  EXPECT_EQ(jpeg->photoIndex, 0);
  EXPECT_EQ(jpeg->imageLongSide, 0) << "an unreadable photo";
  EXPECT_EQ(jpeg->profileName, "Default");
  EXPECT_EQ(jpeg->sourceName, "Default");
  const auto source = snapshotOf("/p/a.dng", with({{"cr.source", ns::Any(std::string("Apple"))},
                                                   {"cr.profile", ns::Any(std::string("classic"))}}));
  EXPECT_EQ(source->sourceName, "Apple Raw");
  EXPECT_FALSE(source->sourceIsDefault);
  EXPECT_EQ(source->profileName, "classic");
  EXPECT_FALSE(source->profileIsDefault);
}

TEST(FileHostSnapshot, NumbersWithTheirDefaults) {
  const auto none = snapshotOf("/p/a.dng", {});
  EXPECT_EQ(none->slotValues.size(), 101u);
  EXPECT_EQ(none->slotValues[14], 25);
  EXPECT_EQ(none->cropRight, 1);
  EXPECT_TRUE(none->wheelsOn);
  EXPECT_EQ(none->standardOutput, 2);
  struct Case {
    ns::Any bypass;
    int64_t bits;
  };
  const Case cases[] = {{ns::Any(int64_t(384)), 384},
                        {ns::Any(130.7), 130},
                        {ns::Any(std::nan("")), 0},
                        {ns::Any(1e300), 0},
                        {ns::Any(std::string("4")), 0}};
  for (const Case& c : cases)
    EXPECT_EQ(snapshotOf("/p/a.dng", with({{"cr.bypass", c.bypass}}))->bypassBits, c.bits)
        << c.bypass.description();
  const auto set = snapshotOf("/p/a.dng", with({{"cr.cropL", ns::Any(0.1)},
                                                {"cr.cropB", ns::Any(std::string("0.5"))},
                                                {"cr.straighten", ns::Any(int64_t(-3))},
                                                {"cr.wheels", ns::Any(false)}}));
  EXPECT_EQ(set->cropLeft, 0.1);
  EXPECT_EQ(set->cropBottom, 1) << "a text counts as missing";
  EXPECT_EQ(set->straighten, -3);
  EXPECT_FALSE(set->wheelsOn);
}

TEST(FileHostSnapshot, ThePixelSizeOfAReadablePhoto) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  const std::string path = pm::test::makeTempDir("snapshot") + "/wide.png";
  ASSERT_EQ(pm::test::run({"convert", "-size", "300x120", "xc:gray", path}), 0);
  PMEditorFileHost host;
  host.path = path;
  EXPECT_EQ(host.snapshot()->imageLongSide, 300);
  EXPECT_EQ(host.snapshot()->imageLongSide, 300);
}

TEST(FileHostSnapshot, TheStageTakesTheSnapshotsCurvesAndBits) {
  PMEditorFileHost host;
  PMEditorWindowStage stage(&host);
  EXPECT_FALSE(stage.context().snapshot->hasPhoto);
  ns::Dict d = with({{"cr.bypass", ns::Any(int64_t(-5))}});
  pm::editor::writeNumberArray({0, 0.2, 1, 1}, d, "cr.tc.");
  host.path = "/p/a.jpg";
  host.develop = d;
  stage.setSnapshot(host.snapshot());
  EXPECT_TRUE(stage.context().snapshot->hasPhoto);
  EXPECT_EQ(stage.context().bypassBits, 0) << "negative bits are stored as 0";
  EXPECT_EQ(stage.context().curvePoints[0], (std::vector<float>{0, 0.2f, 1, 1}));
  EXPECT_TRUE(stage.isToneCurveOpen());
  stage.context().closedSections.insert("toneCurve");
  EXPECT_FALSE(stage.isToneCurveOpen());
  redrawEditorStage(&stage); // no view: nothing
  redrawEditorStage(nullptr);
}

TEST(FileHostSnapshot, TheStringsMapGoesThroughTheTitleHook) {
  EXPECT_EQ(PMEditorStrings::keys().size(), 452u);
  const std::set<std::string> unique(PMEditorStrings::keys().begin(), PMEditorStrings::keys().end());
  EXPECT_EQ(unique.size(), 452u) << "no text twice";
  PMEditorFileHost host;
  const auto plain = host.snapshot()->strings;
  EXPECT_EQ(plain.size(), 452u);
  EXPECT_EQ(plain.at("Reset all"), "Reset all");
  host.titleHook = [](const std::string& t) {
    if (t == "Exposure") return std::string();
    std::string out = t;
    for (const char* glyph : {"⌘", "⌥", "⇧"}) {
      const size_t at = out.find(glyph);
      if (at != std::string::npos) out.replace(at, std::string(glyph).size(), "Mod");
    }
    return "[" + out + "]";
  };
  const auto hooked = host.snapshot()->strings;
  EXPECT_EQ(hooked.at("Exposure"), "Exposure") << "an empty answer keeps the English text";
  EXPECT_EQ(hooked.at("Reset all"), "[Reset all]");
  EXPECT_EQ(hooked.at("⇧ fine · ⌥ hue lock · ⌘ sat lock"), "[Mod fine · Mod hue lock · Mod sat lock]");
}
