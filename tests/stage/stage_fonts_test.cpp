// SPDX-License-Identifier: GPL-3.0-or-later
// The stage's font set-up and SVG symbols.
#include "foundation/log.h"
#include "tests/stage/vg_scene.h"
#include "tests/support/test_support.h"
#include "win/stage/fonts/stage_fonts.h"
#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using pm::stage::FontPaths;
using pm::stage::loadStageFonts;

// Reads the log file anew on each call, so a check searches all it holds at that moment, not the
// output of a single call.
std::string logText() {
  return pm::test::readFile(pm::log::filePath());
}

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa". An empty needle would give the length plus one.
int countOf(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
  return n;
}

class StageFonts : public ::testing::Test {
protected:
  // Each test gets a new context, so the face names one test registers are not there for the next.
  // The context owns the recording back end, which is why TearDown deletes only the context.
  void SetUp() override { vg_ = nvgCreateWithBackend(new vg::RecordingBackend); }
  void TearDown() override { nvgDelete(vg_); }
  NVGcontext* vg_ = nullptr;
};

TEST_F(StageFonts, NunitoIsScaledToInterAdvances) {
  FontPaths p = pm::stage::defaultFontPaths();
  if (p.sansRegular.empty() || pm::test::readFile(p.sansRegular).empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  pm::stage::FontSetupResult r = loadStageFonts(vg_, p);
  ASSERT_TRUE(r.fontsLoaded);
  EXPECT_TRUE(r.directWriteFallback);
  EXPECT_NE(1.0f, r.sansScale);
  // The scales make the substituted faces as wide as "sf" at the same size.
  nvgFontSize(vg_, 100);
  // Letter widths differ from face to face by varying ratios, so one scale evens out the width of
  // a particular mix of letters. Another sample text could miss the tolerance below.
  const char* text = "Library Develop Exposure Contrast Highlights Shadows Capture Time Inspector Metadata";
  nvgFontFace(vg_, "sf");
  float sf = nvgTextBounds(vg_, 0, 0, text, nullptr, nullptr);
  nvgFontFace(vg_, "sans");
  nvgFontSize(vg_, 100 * r.sansScale);
  // The tolerance is relative: a width of 4000 may differ by 0.4.
  EXPECT_NEAR(sf, nvgTextBounds(vg_, 0, 0, text, nullptr, nullptr), sf * 1e-4);
  nvgFontFace(vg_, "sans-bold");
  nvgFontSize(vg_, 100 * r.boldScale);
  EXPECT_NEAR(sf, nvgTextBounds(vg_, 0, 0, text, nullptr, nullptr), sf * 1e-4);
  // The scales are printed to three decimals, as in the logged line. A very long font path would
  // be cut at 255 characters, and the search would then match just the start of that line.
  char line[256];
  std::snprintf(line, sizeof line,
                "[stage] fonts: Nunito Sans Regular / ExtraBold at %.3fx / %.3fx, fallback %s", r.sansScale,
                r.boldScale, p.interFile.c_str());
  EXPECT_NE(std::string::npos, logText().find(line)) << logText();
}

TEST_F(StageFonts, WithoutNunitoTheSansNamesUseInter) {
  FontPaths p;
  p.interFile = pm::test::kInterPath;
  p.sansRegular = "/nonexistent/NunitoSans_400Regular.ttf";
  p.sansExtraBold = "/nonexistent/NunitoSans_800ExtraBold.ttf";
  pm::stage::FontSetupResult r = loadStageFonts(vg_, p);
  EXPECT_TRUE(r.fontsLoaded);
  EXPECT_EQ(1.0f, r.sansScale);
  EXPECT_EQ(1.0f, r.boldScale);
  // nvgFindFont gives a negative number for a name that was not registered.
  for (const char* face : {"sans", "sans-bold", "sans-italic"}) EXPECT_GE(nvgFindFont(vg_, face), 0) << face;
  EXPECT_NE(std::string::npos,
            logText().find(std::string("fonts: ") + pm::test::kInterPath +
                           " only (Nunito Sans not found in /nonexistent/NunitoSans_400Regular.ttf)"));
}

TEST_F(StageFonts, NoUsableFontMeansNoTextAndNoCrash) {
  FontPaths p;
  p.interFile = "/nonexistent/Inter-Regular.ttf";
  p.sansRegular = "/nonexistent/n.ttf";
  p.sansExtraBold = "/nonexistent/b.ttf";
  p.systemMonoFile = pm::test::kInterPath; // would load, but is never reached
  pm::stage::FontSetupResult r = loadStageFonts(vg_, p);
  EXPECT_FALSE(r.fontsLoaded);
  EXPECT_FALSE(r.monoLoaded);
  EXPECT_FALSE(r.directWriteFallback);
  EXPECT_LT(nvgFindFont(vg_, "mono"), 0);
  EXPECT_NE(std::string::npos,
            logText().find("fonts: no usable font (/nonexistent/n.ttf, ): text not drawn"));
  // Nothing is expected of this frame except that it runs to its end with no face to select.
  nvgBeginFrame(vg_, 100, 100, 1);
  nvgFontFace(vg_, "sans");
  nvgText(vg_, 0, 20, "text", nullptr);
  nvgEndFrame(vg_);
  // Compared with a default-constructed result, so the check holds whatever the default scale is.
  EXPECT_EQ(pm::stage::FontSetupResult{}.sansScale, loadStageFonts(nullptr).sansScale);
  EXPECT_FALSE(loadStageFonts(nullptr).fontsLoaded);
}

class StageIcons : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = pm::test::makeTempDir("icons");
    pm::stage::setIconFolderForTesting(dir_);
    // The square fills its whole view box, so any empty border in the mask comes from the icon's
    // padding.
    pm::test::writeFile(dir_ + "/square.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                                              "<rect width='24' height='24' fill='#102030'/></svg>");
    pm::test::writeFile(dir_ + "/line.svg",
                        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
                        "<path d='M0 12H24' stroke='currentColor' stroke-width='4' fill='none'/></svg>");
  }
  std::string dir_;
};

TEST_F(StageIcons, ASize10IconFillsTheEightPixelsInsideItsPadding) {
  std::vector<unsigned char> mask;
  ASSERT_TRUE(pm::stage::rasterizeIcon("square", 10, mask));
  ASSERT_EQ(100u, mask.size());
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++) {
      // The padding is a tenth of the size, here 1 pixel a side, which leaves 10 - 2 = 8. The
      // square's edges fall on pixel borders, so no value lies between 0 and 255. The dark fill
      // still gives 255 because the mask holds opacity, not colour.
      bool inside = x >= 1 && x < 9 && y >= 1 && y < 9;
      EXPECT_EQ(inside ? 255 : 0, mask[size_t(y * 10 + x)]) << x << "," << y;
    }
}

TEST_F(StageIcons, CurrentColorStrokesAreOpaque) {
  std::vector<unsigned char> mask;
  ASSERT_TRUE(pm::stage::rasterizeIcon("line", 24, mask));
  // Padding 2.4, scale 19.2/24: the 4-unit line covers rows 9.2..12.4 at full opacity.
  EXPECT_EQ(255, mask[size_t(11 * 24 + 12)]);
  // Row 3 is already inside the 2.4 pixels of padding, so it is empty because the line does not
  // reach it.
  EXPECT_EQ(0, mask[size_t(3 * 24 + 12)]);
  EXPECT_EQ(std::string::npos, pm::stage::iconSvgSource("line").find("currentColor"));
}

TEST_F(StageIcons, BadNamesAndSizesAreRefusedAndLoggedOnce) {
  // The single 7 is a marker: any write to the mask by a refused call would show in the last
  // check.
  std::vector<unsigned char> mask = {7};
  for (const char* name : {"Square", "a/b", "..square", ".hidden", "missing", ""}) {
    EXPECT_FALSE(pm::stage::rasterizeIcon(name, 16, mask)) << name;
    // The same request again, so that the count below can tell one log line per name from one per
    // call.
    EXPECT_FALSE(pm::stage::rasterizeIcon(name, 16, mask)) << name;
    // The empty name is checked for refusal alone. The " (" ending the searched text stops a
    // longer name with the same beginning from being counted.
    if (*name)
      EXPECT_EQ(1, countOf(logText(), std::string("icons: no icon for the symbol ") + name + " (")) << name;
  }
  // This icon exists and draws at size 10 above, so only the size can be the reason for refusal.
  EXPECT_FALSE(pm::stage::rasterizeIcon("square", 0, mask));
  EXPECT_FALSE(pm::stage::rasterizeIcon("square", 1025, mask));
  EXPECT_EQ(std::vector<unsigned char>{7}, mask); // untouched
}

} // namespace
