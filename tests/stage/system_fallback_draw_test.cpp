// SPDX-License-Identifier: GPL-3.0-or-later
// Characters outside the stage's font files drawn through the system fallback: the glyph reaches
// the back end, and a second context drawing the same characters asks fontconfig nothing more and
// reads no file again.
#include "tests/support/test_support.h"
#include "win/stage/fonts/stage_fonts.h"
#include "win/stage/vg/recording_backend.h"
#include "win/stage/vg/system_fonts.h"

#include <gtest/gtest.h>

namespace {

namespace sf = vg::systemfonts;

// The glyph vertices the frame's text drew.
size_t textVertices(const vg::RecordingBackend& backend) {
  size_t n = 0;
  for (const auto& call : backend.calls)
    if (call.kind == vg::RecordingBackend::Kind::Triangles) n += call.triangles.size();
  return n;
}

// Draws the text in "sans" with only Inter registered; the vertices drawn.
size_t drawWithInterOnly(NVGcontext* ctx, vg::RecordingBackend* backend, const char* text) {
  pm::stage::FontPaths p;
  p.interFile = pm::test::kInterPath;
  p.sansRegular = "/nonexistent/n.ttf";
  p.sansExtraBold = "/nonexistent/b.ttf";
  EXPECT_TRUE(pm::stage::loadStageFonts(ctx, p).fontsLoaded);
  nvgBeginFrame(ctx, 400, 100, 1);
  nvgFontFace(ctx, "sans");
  nvgFontSize(ctx, 40);
  nvgFillColor(ctx, nvgRGBA(255, 255, 255, 255));
  nvgText(ctx, 10, 60, text, nullptr);
  nvgEndFrame(ctx);
  return textVertices(*backend);
}

TEST(SystemFallbackDraw, CharactersOutsideTheFontFilesDrawAndAreLookedUpOnce) {
  if (!sf::start()) GTEST_SKIP() << "fontconfig did not start";
  struct Case {
    const char* what;
    const char* text;
    uint32_t codePoint;
  };
  const Case cases[] = {
      {"a Han character", "\xE6\xBC\xA2", 0x6F22},
      {"an alchemical symbol", "\xF0\x9F\x9C\x8A", 0x1F70A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sf::detail::resetForTesting();
    if (!sf::faceFor(c.codePoint)) {
      GTEST_SKIP() << "no installed face has the character";
    }
    sf::detail::resetForTesting();
    const uint64_t lookups = sf::detail::lookupCount(), reads = sf::detail::fileReadCount();
    auto* first = new vg::RecordingBackend;
    NVGcontext* one = nvgCreateWithBackend(first);
    EXPECT_GT(drawWithInterOnly(one, first, c.text), 0u);
    EXPECT_EQ(sf::detail::lookupCount(), lookups + 1);
    EXPECT_EQ(sf::detail::fileReadCount(), reads + 1);
    auto* second = new vg::RecordingBackend;
    NVGcontext* two = nvgCreateWithBackend(second);
    EXPECT_GT(drawWithInterOnly(two, second, c.text), 0u);
    EXPECT_EQ(sf::detail::lookupCount(), lookups + 1) << "the second context asks nothing";
    EXPECT_EQ(sf::detail::fileReadCount(), reads + 1) << "and shares the file's bytes";
    nvgDelete(one);
    nvgDelete(two);
  }
}

} // namespace
