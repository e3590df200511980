// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/exposure_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ExposureTimeText, Table) {
  struct Case {
    double seconds;
    const char* text; // null: empty
  };
  // Short times become a rounded reciprocal: 1 / 0.29 is about 3.45, hence "1/3". At 0.4 the
  // reciprocal would be 2.5, and the text is a decimal instead, while 0.5 still gives "1/2".
  // Decimals keep one digit and drop a zero: 1.96 rounds to 2.0 and reads "2".
  const Case cases[] = {
      {0, nullptr},
      {-0.5, nullptr},
      {std::numeric_limits<double>::infinity(), nullptr},
      {std::nan(""), nullptr},
      {1e-30, nullptr}, // the reciprocal has no 64-bit value
      {1e-300, nullptr},
      {1.0 / 250, "1/250"},
      {0.25, "1/4"},
      {0.29, "1/3"},
      {1.0 / 3, "1/3"},
      {0.33, "1/3"},
      {0.5, "1/2"},
      {0.4, "0.4"},
      {0.8, "0.8"},
      {0.96, "1"},
      {1, "1"},
      {1.96, "2"},
      {2.04, "2"},
      {2.5, "2.5"},
      {30, "30"},
      {1e-6, "1/1000000"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> text = pm::model::exposureTimeText(c.seconds);
    if (c.text) {
      EXPECT_EQ(text, std::optional<std::string>(c.text)) << c.seconds;
    } else {
      EXPECT_FALSE(text) << c.seconds << " gave " << text.value_or("");
    }
  }
  EXPECT_EQ(pm::model::exposureTimeTextWithUnit(1.0 / 250), "1/250s");
  EXPECT_EQ(pm::model::exposureTimeTextWithUnit(2.5), "2.5s");
  EXPECT_FALSE(pm::model::exposureTimeTextWithUnit(0));
  // 1e19 is above the largest signed 64-bit integer, about 9.22e18.
  EXPECT_EQ(pm::model::reciprocalText(1e19), "");
  EXPECT_EQ(pm::model::reciprocalText(8000), "1/8000");
}

TEST(LensText, Table) {
  struct Case {
    const char* input;
    const char* text; // null: empty
  };
  // Placeholders are matched against the whole trimmed text, so "Unknown Lens" is dropped but
  // "Unknown 24-70" stays. A zero focal length is dropped only when the aperture is zero or
  // absent: "0 mm f/1.8" stays.
  const Case cases[] = {
      {"", nullptr},
      {"   ", nullptr},
      {"  Unknown Lens  ", nullptr},
      {"Not selected", nullptr},
      {"N/A", nullptr},
      {"(null)", nullptr},
      {"----", nullptr},
      {"0.0", nullptr},
      {"\xE2\x80\x94", nullptr}, // an em dash alone
      {"_ / \xE2\x80\x93", nullptr},
      {"0.0 mm f/0.0", nullptr},
      {"0 MM", nullptr},
      {"0mm f0", nullptr},
      {"  EF 50mm f/1.8  ", "EF 50mm f/1.8"},
      {"0 mm f/1.8", "0 mm f/1.8"},
      {"18 mm", "18 mm"},
      {"Unknown 24-70", "Unknown 24-70"},
      {"\xC2\xA0XF23mmF1.4 R\xC2\xA0", "XF23mmF1.4 R"}, // no-break spaces trimmed
  };
  for (const Case& c : cases) {
    const std::optional<std::string> text = pm::model::lensText(std::string(c.input));
    if (c.text) {
      EXPECT_EQ(text, std::optional<std::string>(c.text)) << c.input;
    } else {
      EXPECT_FALSE(text) << c.input << " gave " << text.value_or("");
    }
  }
  EXPECT_FALSE(pm::model::lensText(std::nullopt));
}

TEST(LensText, ZeroLensPattern) {
  // Repeated zeros, a missing "/" and blanks or tabs between the parts are all accepted.
  for (const char* zero : {"0mm", "0 mm", "00.00mm", "0.0 mm f/0.0", "0mm f0", "0 mm\tf / 0"})
    EXPECT_TRUE(pm::model::isZeroLensText(zero)) << zero;
  // The pattern must cover the whole text: a point needs digits after it, "f/" needs a number, and
  // nothing may follow.
  for (const char* other : {"0 mm f/1.8", "18 mm", "0.mm", "mm", "0 mm f/", "0 mm f/0 x", "0 cm"})
    EXPECT_FALSE(pm::model::isZeroLensText(other)) << other;
}

} // namespace
