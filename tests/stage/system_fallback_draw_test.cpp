// SPDX-License-Identifier: GPL-3.0-or-later
// Characters outside the stage's font files drawn through the system fallback: the glyph reaches
// the back end, and a second context drawing the same characters asks fontconfig nothing more and
// reads no file again.
#include "foundation/text.h"
#include "tests/stage/vg_scene.h"
#include "tests/support/test_support.h"
#include "win/stage/fonts/stage_fonts.h"
#include "win/stage/vg/recording_backend.h"
#include "win/stage/vg/system_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

const char* kSymbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

// The first symbol (from U+2190 on) that Symbola draws and no font file of the stage has, read
// with FreeType; 0 when Symbola or FreeType is missing or every one is covered.
uint32_t symbolOnlySymbolaHas() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return 0;
  const pm::stage::FontPaths paths = pm::stage::defaultFontPaths();
  std::vector<FT_Face> stage;
  for (const std::string& file : {std::string(pm::test::kInterPath), paths.interFile, paths.sansRegular,
                                  paths.sansExtraBold, paths.systemSansFile, paths.systemMonoFile}) {
    FT_Face face = nullptr;
    if (!file.empty() && FT_New_Face(library, file.c_str(), 0, &face) == 0) stage.push_back(face);
  }
  uint32_t found = 0;
  FT_Face symbola = nullptr;
  if (FT_New_Face(library, kSymbola, 0, &symbola) == 0) {
    FT_UInt glyph = 0;
    for (FT_ULong c = FT_Get_First_Char(symbola, &glyph); glyph != 0 && !found;
         c = FT_Get_Next_Char(symbola, c, &glyph)) {
      if (c < 0x2190) continue;
      bool elsewhere = false;
      for (FT_Face f : stage) elsewhere = elsewhere || FT_Get_Char_Index(f, c) != 0;
      if (!elsewhere) found = uint32_t(c);
    }
    FT_Done_Face(symbola);
  }
  for (FT_Face f : stage) FT_Done_Face(f);
  FT_Done_FreeType(library);
  return found;
}

TEST(SystemFallbackDraw, CharactersOutsideTheFontFilesDrawAndAreLookedUpOnce) {
  if (!sf::start()) GTEST_SKIP() << "fontconfig did not start";
  const uint32_t symbol = symbolOnlySymbolaHas();
  if (!symbol) GTEST_SKIP() << "Symbola is not installed";
  std::string symbolText;
  pm::text::appendUtf8(symbolText, symbol);
  struct Case {
    const char* what;
    const char* text;
    uint32_t codePoint;
  };
  const Case cases[] = {
      {"a Han character", "\xE6\xBC\xA2", 0x6F22},
      {"a symbol only Symbola has", symbolText.c_str(), symbol},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.codePoint));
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
