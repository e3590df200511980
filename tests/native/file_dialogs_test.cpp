// SPDX-License-Identifier: GPL-3.0-or-later
// Where "show in file manager" goes for existing, missing and half-missing paths.
#include "tests/support/test_support.h"
#include "win/native/file_dialogs.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

namespace {

using pm::app::FileManagerTarget;

TEST(FileDialogs, FileManagerTargets) {
  const std::string dir = pm::test::makeTempDir("fm");
  ASSERT_TRUE(pm::test::writeFile(dir + "/a.jpg", "x"));
  struct Case {
    std::string path;
    FileManagerTarget::Kind kind;
    std::string target;
  } cases[] = {
      {dir + "/a.jpg", FileManagerTarget::showItem, dir + "/a.jpg"},
      {dir, FileManagerTarget::showItem, dir},
      {dir + "/gone.jpg", FileManagerTarget::openFolder, dir}, // the file went: its folder opens
      {dir + "/gone/deeper.jpg", FileManagerTarget::none, ""}, // nothing of it left to show
      {"", FileManagerTarget::none, ""},
  };
  for (const Case& c : cases) {
    const FileManagerTarget t = pm::app::fileManagerTarget(c.path);
    EXPECT_EQ(t.kind, c.kind) << c.path;
    EXPECT_EQ(t.path, c.target) << c.path;
  }
}

// A filter's pattern matches names in either letter case, and nothing more than before.
TEST(FileDialogs, FilterPatternsIgnoreLetterCase) {
  EXPECT_EQ(pm::app::caseFreePattern("*.dcp"), "*.[dD][cC][pP]");
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.dcp", "X.DCP", true},         {"*.dcp", "x.dcp", true},           {"*.dcp", "x.Dcp", true},
      {"*.dcp", "x.dcpx", false},       {"*.dcp", "x.dng", false},          {"*.DCP", "y.dcp", true},
      {"raw_?1.*", "RAW_A1.cr2", true}, {"raw_?1.*", "raw_ab1.cr2", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fnmatch(pm::app::caseFreePattern(c.pattern).c_str(), c.name, 0) == 0, c.matches)
        << c.pattern << " " << c.name;
}

// A filter of two patterns offers both; a save path gets the default extension only when its
// name has none.
TEST(FileDialogs, SplitPatternsAndDefaultExtension) {
  using V = std::vector<std::string>;
  EXPECT_EQ(pm::app::splitFilterPatterns("*.json;*.xmp"), (V{"*.json", "*.xmp"}));
  EXPECT_EQ(pm::app::splitFilterPatterns("*.json"), (V{"*.json"}));
  EXPECT_EQ(pm::app::splitFilterPatterns(";*.a;;*.b;"), (V{"*.a", "*.b"}));
  EXPECT_EQ(pm::app::splitFilterPatterns(""), V{});
  const std::pair<std::string, std::string> cases[] = {
      {"/t/Warm", "/t/Warm.json"},    {"/t/Warm.json", "/t/Warm.json"},  {"/t/Warm.JSON", "/t/Warm.JSON"},
      {"/t/Warm.", "/t/Warm.json"},   {"/t/.hidden", "/t/.hidden.json"}, {"/t.d/Warm", "/t.d/Warm.json"},
      {"/t/Warm.bak", "/t/Warm.bak"},
  };
  for (const auto& [chosen, expected] : cases)
    EXPECT_EQ(pm::app::withDefaultExtension(chosen, "json"), expected) << chosen;
  EXPECT_EQ(pm::app::withDefaultExtension("/t/Warm", ""), "/t/Warm");
}

} // namespace
