// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of atomic file replacement and the file helpers beside it.
#include "xmp/atomic_replace.h"

#include "foundation/atomic_write.h"

#include "tests/support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace pm::xmp {
namespace {

namespace fs = std::filesystem;

using pm::test::namesIn;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(AtomicReplace, TemporaryNameSitsBesideTheDestination) {
  const std::string temp = temporaryPathFor("/photos/IMG_0001.xmp");
  EXPECT_TRUE(std::regex_match(temp, std::regex("/photos/\\.IMG_0001\\.xmp\\.[0-9A-F]{8}\\.tmp"))) << temp;
  EXPECT_NE(temp, temporaryPathFor("/photos/IMG_0001.xmp"));
  EXPECT_EQ(temporaryPathFor(""), "");
  EXPECT_EQ(temporaryPathFor("/photos/"), "");
}

TEST(AtomicReplace, ReplacesKeepingModeAndWritingThroughLinks) {
  const std::string dir = test::makeTempDir("ar");
  struct Case {
    const char* what;
    std::string oldBytes; // empty optional-like: "-" means no file before
    std::string newBytes;
    mode_t mode;
  } cases[] = {
      {"new file", "-", "<x/>", 0},
      {"existing file, mode kept", "old", "new content", 0640},
      {"zero bytes", "old", "", 0600},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir + "/f" + std::to_string(n++) + ".xmp";
    if (c.oldBytes != "-") {
      ASSERT_TRUE(test::writeFile(path, c.oldBytes));
      fs::permissions(path, static_cast<fs::perms>(c.mode));
    }
    std::string error = "untouched";
    EXPECT_TRUE(writeFileAtomically(path, c.newBytes, &error)) << c.what << ": " << error;
    EXPECT_EQ(error, "untouched") << c.what;
    EXPECT_EQ(test::readFile(path), c.newBytes) << c.what;
    if (c.mode) EXPECT_EQ(modeOf(path), c.mode) << c.what;
  }

  // A sidecar that is a symbolic link: the link stays, its target gets the bytes.
  const std::string other = test::makeTempDir("target");
  ASSERT_TRUE(test::writeFile(other + "/real.xmp", "old"));
  fs::create_symlink(other + "/real.xmp", dir + "/link.xmp");
  EXPECT_TRUE(writeFileAtomically(dir + "/link.xmp", "through", nullptr));
  EXPECT_TRUE(fs::is_symlink(dir + "/link.xmp"));
  EXPECT_EQ(test::readFile(other + "/real.xmp"), "through");
  EXPECT_EQ(namesIn(other), std::vector<std::string>{"real.xmp"});
}

TEST(AtomicReplace, RefusesAndKeepsBytes) {
  const std::string dir = test::makeTempDir("ro");
  ASSERT_TRUE(test::writeFile(dir + "/ro.xmp", "keep me"));
  fs::permissions(dir + "/ro.xmp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct Case {
    std::string destination;
    std::string expectedError;
  } cases[] = {
      {dir + "/ro.xmp", "could not replace the destination file: Permission denied"},
      {dir + "/", "the destination path is empty"},
      {"", "the destination path is empty"},
      {dir + "/missing-folder/x.xmp", "could not create a temporary file next to the destination"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(writeFileAtomically(c.destination, "new", &error)) << c.destination;
    EXPECT_EQ(error, c.expectedError) << c.destination;
    EXPECT_FALSE(writeFileAtomically(c.destination, "new", nullptr));
  }
  EXPECT_EQ(test::readFile(dir + "/ro.xmp"), "keep me");
  EXPECT_EQ(modeOf(dir + "/ro.xmp"), 0444u);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"ro.xmp"}); // no temporary left behind
}

TEST(AtomicReplace, FailedStepsLeaveTheOldFile) {
  const std::string dir = test::makeTempDir("fault");
  ASSERT_TRUE(test::writeFile(dir + "/a.xmp", "old"));
  static AtomicWriteStep failing;
  const struct {
    AtomicWriteStep step;
    const char* expectedError;
  } cases[] = {
      {AtomicWriteStep::CreateTemp, "could not create a temporary file next to the destination"},
      {AtomicWriteStep::Write, "could not write the temporary file"},
      {AtomicWriteStep::Sync, "could not write the temporary file"},
      {AtomicWriteStep::Rename, "could not replace the destination file: Input/output error"},
  };
  for (const auto& c : cases) {
    failing = c.step;
    setAtomicWriteFaultHook([](AtomicWriteStep step, std::size_t*) { return step == failing ? EIO : 0; });
    std::string error;
    EXPECT_FALSE(writeFileAtomically(dir + "/a.xmp", "new", &error));
    setAtomicWriteFaultHook(nullptr);
    EXPECT_EQ(error, c.expectedError);
    EXPECT_EQ(test::readFile(dir + "/a.xmp"), "old");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"a.xmp"});
  }
}

TEST(AtomicReplace, FolderAndDeleteHelpers) {
  const std::string dir = test::makeTempDir("helpers");
  ASSERT_TRUE(test::writeFile(dir + "/file", "x"));
  std::string error;
  EXPECT_TRUE(ensureFolder(dir + "/a/b/c", &error));
  EXPECT_TRUE(ensureFolder(dir + "/a/b/c", &error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(ensureFolder(dir + "/file", &error));
  EXPECT_TRUE(error.starts_with("could not create the folder: ")) << error;
  EXPECT_FALSE(deleteFile(dir + "/nothing", &error));
  EXPECT_EQ(error, "the file does not exist");
  EXPECT_FALSE(deleteFile(dir + "/a", &error));
  EXPECT_TRUE(error.starts_with("could not delete the file: ")) << error;
  EXPECT_TRUE(deleteFile(dir + "/file", &error));
  EXPECT_FALSE(fs::exists(dir + "/file"));
}

} // namespace
} // namespace pm::xmp
