// SPDX-License-Identifier: GPL-3.0-or-later
// The system font table under threads: two threads asking one code point at once make one
// request and one file read, and so do two contexts drawing the same character on two threads.
#include "tests/stage/vg_scene.h"
#include "tests/support/test_support.h"
#include "win/stage/fonts/stage_fonts.h"
#include "win/stage/vg/recording_backend.h"
#include "win/stage/vg/system_fonts.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace sf = vg::systemfonts;

struct SystemFonts : ::testing::Test {
  void SetUp() override {
    if (!sf::start()) GTEST_SKIP() << "fontconfig did not start";
    sf::detail::resetForTesting();
    sf::setLanguage("");
  }
};

TEST_F(SystemFonts, TwoThreadsAskingOneCodePointMakeOneLookupAndOneRead) {
  const uint64_t lookups = sf::detail::lookupCount(), reads = sf::detail::fileReadCount();
  std::optional<sf::Face> a, b;
  std::shared_ptr<const std::vector<unsigned char>> bytesA, bytesB;
  auto ask = [](std::optional<sf::Face>* face, std::shared_ptr<const std::vector<unsigned char>>* bytes) {
    *face = sf::faceFor(0x6F22);
    if (*face) *bytes = sf::fileBytes((*face)->file, size_t(256) << 20);
  };
  std::thread one(ask, &a, &bytesA), two(ask, &b, &bytesB);
  one.join();
  two.join();
  if (!a) GTEST_SKIP() << "no installed face has U+6F22";
  EXPECT_EQ(a, b);
  EXPECT_EQ(sf::detail::lookupCount(), lookups + 1);
  EXPECT_EQ(sf::detail::fileReadCount(), reads + 1);
  ASSERT_TRUE(bytesA);
  EXPECT_EQ(bytesA.get(), bytesB.get()) << "one shared copy of the file";
}

// The glyph vertices one frame of the text drew in "sans" on a new context with only Inter.
size_t drawOnNewContext(const char* text) {
  auto* backend = new vg::RecordingBackend; // the context owns it
  NVGcontext* ctx = nvgCreateWithBackend(backend);
  pm::stage::FontPaths p;
  p.interFile = pm::test::kInterPath;
  p.sansRegular = "/nonexistent/n.ttf";
  p.sansExtraBold = "/nonexistent/b.ttf";
  if (!pm::stage::loadStageFonts(ctx, p).fontsLoaded) {
    nvgDelete(ctx);
    return 0;
  }
  nvgBeginFrame(ctx, 200, 80, 1);
  nvgFontFace(ctx, "sans");
  nvgFontSize(ctx, 40);
  nvgFillColor(ctx, nvgRGBA(255, 255, 255, 255));
  nvgText(ctx, 10, 60, text, nullptr);
  nvgEndFrame(ctx);
  size_t n = 0;
  for (const auto& call : backend->calls)
    if (call.kind == vg::RecordingBackend::Kind::Triangles) n += call.triangles.size();
  nvgDelete(ctx);
  return n;
}

TEST_F(SystemFonts, TwoContextsOnTwoThreadsDrawingOneCharacterMakeOneLookupAndOneRead) {
  if (!sf::faceFor(0x6F22)) GTEST_SKIP() << "no installed face has U+6F22";
  sf::detail::resetForTesting();
  const uint64_t lookups = sf::detail::lookupCount(), reads = sf::detail::fileReadCount();
  size_t drawnA = 0, drawnB = 0;
  std::thread one([&] { drawnA = drawOnNewContext("\xE6\xBC\xA2"); });
  std::thread two([&] { drawnB = drawOnNewContext("\xE6\xBC\xA2"); });
  one.join();
  two.join();
  EXPECT_GT(drawnA, 0u);
  EXPECT_EQ(drawnA, drawnB);
  EXPECT_EQ(sf::detail::lookupCount(), lookups + 1);
  EXPECT_EQ(sf::detail::fileReadCount(), reads + 1);
}

} // namespace
