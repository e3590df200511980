// SPDX-License-Identifier: GPL-3.0-or-later
// Where "show in file manager" goes for existing, missing and half-missing paths.
#include "tests/support/test_support.h"
#include "win/window/file_dialogs.h"

#include <gtest/gtest.h>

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

} // namespace
