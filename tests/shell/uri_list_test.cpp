// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding dropped text/uri-list data into local paths.
#include "win/shell/uri_list.h"

#include <gtest/gtest.h>

namespace {

TEST(UriList, DecodesLocalFileUris) {
  using Paths = std::vector<std::string>;
  struct Case {
    const char* list;
    Paths paths;
  } cases[] = {
      {"file:///home/u/a.jpg\r\n", {"/home/u/a.jpg"}},
      {"file:///home/u/My%20Photo%25.CR2\r\nfile:///tmp/b.png", {"/home/u/My Photo%.CR2", "/tmp/b.png"}},
      {"file:///foto/caff%C3%A8%20%E5%86%99%E7%9C%9F.jpg\n",
       {"/foto/caffè 写真.jpg"}},                            // LF alone ends a line too
      {"file:///raw/%FF%FE.nef\r\n", {"/raw/\xFF\xFE.nef"}}, // not UTF-8: kept byte for byte
      {"# a comment\r\n\r\nfile://localhost/x/y.tif\r\n", {"/x/y.tif"}},
      {"https://example.org/a.jpg\r\nfile://other-host/a.jpg\r\nfile:///ok.jpg\r\n", {"/ok.jpg"}},
      {"file:///bad%00name.jpg\r\nfile:///good.jpg", {"/good.jpg"}},
      {"file:///a%2Fb.jpg\r\n", {}}, // an escaped separator is refused
      {"", {}},
      {"not a uri\r\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(pm::stage::pathsFromUriList(c.list), c.paths) << c.list;
}

} // namespace
