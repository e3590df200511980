// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP data window's text: line ends, NULs and invalid UTF-8, and the service that hands the
// prepared text to the window opener once per call.
#include "browser/viewer/xmp_data_window.h"

#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

TEST(XMPDataWindowText, LineEndsNulsAndInvalidBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a\nb\n", "a\r\nb\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"a\r\nb", "a\r\nb"},
      {"a\rb", "a\rb"},
      {"a\r\r\nb", "a\r\r\nb"},
      {std::string("a\0b\0", 4), "ab"},
      {std::string("a\r\0\nb", 5), "a\r\r\nb"}, // the NUL stood between them
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x93\xB7"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                 // cut short at the end
      {"\xC3(", "\xEF\xBF\xBD("},                               // a lead byte without its continuation
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // an overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
      {"x\x80\n", "x\xEF\xBF\xBD\r\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pm::browser::editControlText(in), out) << in;
}

TEST(XMPDataWindowText, EachShowOpensOneWindowWithThePreparedText) {
  std::vector<std::pair<std::string, std::string>> opened;
  pm::browser::XMPDataWindowService service(
      [&](const std::string& title, const std::string& text) { opened.emplace_back(title, text); });
  pm::browser::installXMPDataWindow(&service);
  pm::browser::showXMPDataWindow("XMP Data - a.jpg", "<x:xmpmeta>\n</x:xmpmeta>\n");
  pm::browser::showXMPDataWindow("XMP Data - a.jpg", "<x:xmpmeta>\n</x:xmpmeta>\n");
  pm::browser::showXMPDataWindow("XMP Data - b\xFF.jpg", std::string("a\0b", 3));
  pm::browser::installXMPDataWindow(nullptr);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], opened[1]);
  EXPECT_EQ(opened[0].second, "<x:xmpmeta>\r\n</x:xmpmeta>\r\n");
  EXPECT_EQ(opened[2], std::make_pair(std::string("XMP Data - b\xEF\xBF\xBD.jpg"), std::string("ab")));

  pm::browser::XMPDataWindowService without(nullptr);
  without.show("t", "x");
  EXPECT_NE(pm::test::readFile(pm::log::filePath()).find("XMP data window: the window could not be created"),
            std::string::npos);
}
