// SPDX-License-Identifier: GPL-3.0-or-later
// The shared splicing rules: edits applied in offset order (insertions at one offset in the order
// given), and where an element's removal starts.
#include "xmp/xmp_text.h"

#include <gtest/gtest.h>

namespace text_edits_test {

using pm::xmp::TextEdit;

TEST(TextEdits, EditsApplyInOffsetOrderWhateverTheirListOrder) {
  const std::string text = "0123456789";
  EXPECT_EQ(pm::xmp::applyEdits(text, {}), text);
  EXPECT_EQ(pm::xmp::applyEdits(text, {{8, 9, "x"}, {1, 3, ""}, {5, 5, "+"}}), "034+567x9");
  // Two insertions at one offset keep the order they were given in.
  EXPECT_EQ(pm::xmp::applyEdits(text, {{4, 4, "a"}, {4, 4, "b"}}), "0123ab456789");
  EXPECT_EQ(pm::xmp::applyEdits(text, {{10, 10, "!"}}), "0123456789!");
}

TEST(TextEdits, RemovalStartsAtTheIndentationAndOneBareLineFeed) {
  struct Case {
    std::string text;
    size_t start, expected;
  } cases[] = {
      {"a\n  <b/>", 4, 1},    // indentation and its line feed
      {"a\n\t \t<b/>", 5, 1}, // tabs and spaces
      {"a\r\n  <b/>", 5, 3},  // the line feed of a CR LF pair stays
      {"a\n\n  <b/>", 5, 2},  // only one line feed
      {"a<b/>", 1, 1},        // nothing to cross
      {"  <b/>", 2, 0},       // the text's start
      {"\n<b/>", 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::xmp::removalStart(c.text, c.start), c.expected) << c.text;
}

} // namespace text_edits_test
