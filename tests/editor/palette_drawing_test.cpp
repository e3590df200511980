// SPDX-License-Identifier: GPL-3.0-or-later
// The palettes' shared functions: HSV colours, rounding, the two-decimal value text in any locale
// and messages broken into two lines.
#include "editor/palette_drawing.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <clocale>

namespace palette_drawing_test {

using namespace pm::editor::detail;

void expectColour(NVGcolor a, NVGcolor b) {
  EXPECT_NEAR(a.r, b.r, 1e-6);
  EXPECT_NEAR(a.g, b.g, 1e-6);
  EXPECT_NEAR(a.b, b.b, 1e-6);
  EXPECT_NEAR(a.a, b.a, 1e-6);
}

TEST(PaletteDrawing, HsvSectorsAndWrappedHues) {
  struct Case {
    double h;
    float r, g, b;
  };
  // s = 1, v = 1 at the sector starts and halfway through the third.
  const std::vector<Case> cases = {{0, 1, 0, 0},         {1.0 / 6, 1, 1, 0},  {2.0 / 6, 0, 1, 0},
                                   {2.5 / 6, 0, 1, 0.5}, {3.0 / 6, 0, 1, 1},  {4.0 / 6, 0, 0, 1},
                                   {5.0 / 6, 1, 0, 1},   {5.5 / 6, 1, 0, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    expectColour(hsvColor(c.h, 1, 1), nvgRGBAf(c.r, c.g, c.b, 1));
  }
  expectColour(hsvColor(0.3, 0, 0.4, 0.5), nvgRGBAf(0.4f, 0.4f, 0.4f, 0.5f)); // no saturation: grey
  for (double s : {0.2, 0.85})
    for (double v : {0.08, 0.62}) {
      expectColour(hsvColor(1.25, s, v), hsvColor(0.25, s, v));
      expectColour(hsvColor(-0.25, s, v), hsvColor(0.75, s, v));
      expectColour(hsvColor(-3.9, s, v), hsvColor(0.1, s, v));
    }
}

TEST(PaletteDrawing, RoundToHalvesAwayFromZero) {
  struct Case {
    double x;
    int n;
    double expect;
  };
  for (const Case& c : std::vector<Case>{{0.125, 2, 0.13},
                                         {-0.125, 2, -0.13},
                                         {0.4449, 2, 0.44},
                                         {1.0005, 3, 1.001},
                                         {2.5, 0, 3},
                                         {-2.5, 0, -3}})
    EXPECT_DOUBLE_EQ(roundTo(c.x, c.n), c.expect) << c.x << " to " << c.n;
}

TEST(PaletteDrawing, ValueTextKeepsAPointInEveryLocale) {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  struct Case {
    double x;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{330, "330.00"},
                                         {-0.125, "-0.12"},
                                         {-0.126, "-0.13"},
                                         {0.005, "0.01"},
                                         {1.5, "1.50"},
                                         {0, "0.00"}})
    EXPECT_EQ(formatValue2(c.x), c.text) << c.x;
  std::setlocale(LC_NUMERIC, before.c_str());
  if (!german) GTEST_SKIP() << "de_DE.UTF-8 is not installed: checked in the C locale only";
}

// A context that measures text with the program's fonts, without a GL context.
struct MeasuringCtx {
  nui::Ctx ctx;
  MeasuringCtx() {
    pm::stage::installPlatform();
    ctx.vg = nvgCreateWithBackend(new vg::RecordingBackend);
    ctx.loadFonts();
  }
  ~MeasuringCtx() {
    nvgDelete(ctx.vg);
    ctx.vg = nullptr;
  }
};

TEST(PaletteDrawing, MessagesWrapToTwoLines) {
  MeasuringCtx m;
  if (!m.ctx.fontsLoaded) GTEST_SKIP() << "no fonts";
  nui::Ctx& ctx = m.ctx;
  const float size = 10;
  const std::string shortText = "Film base measured";
  const float width = ctx.textWidth(shortText, size) + 1;
  EXPECT_TRUE(wrapTwoLines(ctx, "", width, size).empty());
  EXPECT_EQ(wrapTwoLines(ctx, shortText, width, size), std::vector<std::string>{shortText});

  // Breaks at the last space whose prefix fits; the rest is shortened.
  const std::string text =
      "Film base measured from the border of the frame and the rest goes on far too long";
  const std::vector<std::string> lines = wrapTwoLines(ctx, text, width, size);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], shortText);
  EXPECT_LE(ctx.textWidth(lines[1], size), width);
  EXPECT_NE(lines[1].find("\xE2\x80\xA6"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].rfind("from the border", 0), 0u) << lines[1];

  // A rest that fits is kept whole.
  const std::vector<std::string> two = wrapTwoLines(ctx, shortText + " again", width, size);
  EXPECT_EQ(two, (std::vector<std::string>{shortText, "again"}));

  // One long word: a single shortened line.
  const std::string word(60, 'W');
  const std::vector<std::string> one = wrapTwoLines(ctx, word, width, size);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_LE(ctx.textWidth(one[0], size), width);
  EXPECT_NE(one[0].find("\xE2\x80\xA6"), std::string::npos);
  // A first word too wide for the line: no space fits, one shortened line of the whole text.
  const std::vector<std::string> wide = wrapTwoLines(ctx, word + " tail", width, size);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].rfind("WWW", 0), 0u);
}

} // namespace palette_drawing_test
