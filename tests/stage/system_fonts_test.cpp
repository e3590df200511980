// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide system font table: code points that never reach fontconfig, one request per
// code point and language, and the request language choosing a collection's face. (Two threads
// asking at once: system_fonts_concurrency_test.cpp.)
#include "win/stage/vg/system_fonts.h"

#include <gtest/gtest.h>

namespace {

namespace sf = vg::systemfonts;

struct SystemFonts : ::testing::Test {
  void SetUp() override {
    if (!sf::start()) GTEST_SKIP() << "fontconfig did not start";
    sf::detail::resetForTesting();
    sf::setLanguage("");
  }
  void TearDown() override { sf::setLanguage(""); }
};

TEST_F(SystemFonts, CodePointsOutsideUnicodeNeverReachFontconfig) {
  const uint32_t cases[] = {0, 0xD800, 0xDBFF, 0xDFFF, 0x110000, 0xFFFFFFFF};
  const uint64_t before = sf::detail::lookupCount();
  for (uint32_t cp : cases) EXPECT_FALSE(sf::faceFor(cp)) << std::hex << cp;
  EXPECT_EQ(sf::detail::lookupCount(), before);
}

TEST_F(SystemFonts, EachCodePointIsAskedOncePerLanguage) {
  const uint64_t before = sf::detail::lookupCount();
  const std::optional<sf::Face> first = sf::faceFor(0x6F22);
  if (!first) GTEST_SKIP() << "no installed face has U+6F22";
  EXPECT_EQ(sf::faceFor(0x6F22), first);
  EXPECT_EQ(sf::detail::lookupCount(), before + 1);
  // A character no face has is remembered as none, also asked once.
  const uint64_t afterHan = sf::detail::lookupCount();
  EXPECT_FALSE(sf::faceFor(0x10FFFD)); // a private-use code point
  EXPECT_FALSE(sf::faceFor(0x10FFFD));
  EXPECT_EQ(sf::detail::lookupCount(), afterHan + 1);
}

TEST_F(SystemFonts, TheLanguageChoosesTheFaceOfACollection) {
  sf::setLanguage("ja");
  const std::optional<sf::Face> ja = sf::faceFor(0x9AA8);
  sf::setLanguage("zh-Hans");
  EXPECT_EQ(sf::language(), "zh-CN");
  const std::optional<sf::Face> zh = sf::faceFor(0x9AA8);
  if (!ja || !zh || ja->file.find("CJK") == std::string::npos)
    GTEST_SKIP() << "the Noto CJK collection is not installed";
  EXPECT_EQ(ja->file, zh->file);
  EXPECT_NE(ja->index, zh->index);
}

} // namespace
