// SPDX-License-Identifier: GPL-3.0-or-later
// The updates folder: its place, the log line format, the start-up clean-up of leftovers, and the
// copy with retries.
#include "tests/updater/updater_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>

namespace {

using namespace pm::test::updater;
namespace fs = std::filesystem;

// The tests run the folder functions on real files: they ask for the path, write both logs, clean
// a folder filled from a table, and copy a file with and without a forced fault. The first test
// needs a data folder that has no updates folder yet, because it checks that asking for the path
// creates nothing.
TEST(UpdaterFolders, UnderTheDataFolderAndOneLinePerCall) {
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(std::string(data) + "/plovermark/updates", vxupdate::updates_dir());
  EXPECT_FALSE(fs::exists(vxupdate::updates_dir())); // not made by asking
  vxupdate::updater_log("first");
  vxupdate::apply_log("two\nlines");
  const std::string text = pm::test::readFile(vxupdate::updates_dir() + "/updater.log");
  // The whole file has to match, so a second line or a missing line end fails. The date and time
  // take 19 characters and the spaces two, which are the 21 that logLines cuts off.
  EXPECT_TRUE(std::regex_match(text, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  first\n")))
      << text;
  const std::string apply = pm::test::readFile(vxupdate::updates_dir() + "/apply.log");
  // A line break inside the message is kept, so one call can fill two lines, the second without a
  // time.
  EXPECT_TRUE(std::regex_match(apply, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  two\nlines\n")))
      << apply;
}

TEST(UpdaterFolders, CleanUpTable) {
  const std::string folder = vxupdate::updates_dir();
  fs::create_directories(folder);
  struct Entry {
    const char* name;
    bool directory;
    bool stays;
  } entries[] = {
      {"update-5.zip", false, false},
      {"staging-5", true, false},
      {"update-5.msixbundle", false, false},
      {"update-4.1.zip", false, false},
      {"update-6.zip", false, true},
      {"staging-6", true, true},
      {"update-.zip", false, true},
      {"staging-", true, true},
      {"Update-5.zip", false, true},
      {"update-5.ZIP", false, true},
      {"staging-5x", false, true},
      {"update-3.zip", true, true},
      {"apply", false, false},
      {"libplovermark_main.so", false, false},
      {"updater.log", false, true},
      {"apply.log", false, true},
      {"other.so", false, true},
  };
  for (const Entry& e : entries) {
    if (e.directory) {
      // Directories get a file two levels down, so removing one has to be recursive.
      fs::create_directories(folder + "/" + e.name + "/inner");
      ASSERT_TRUE(pm::test::writeFile(folder + "/" + e.name + "/inner/f", "x"));
    } else {
      ASSERT_TRUE(pm::test::writeFile(folder + "/" + e.name, "x\n"));
    }
  }
  // A download goes when its number is 5 or lower and stays at 6; 4.1 counts as lower. The name
  // must match in exact case and carry a number, and the kind must fit: update-3.zip stays because
  // here it is a directory.
  vxupdate::cleanup_updates();
  for (const Entry& e : entries) EXPECT_EQ(e.stays, fs::exists(folder + "/" + e.name)) << e.name;
  const auto log = logLines("updater.log");
  for (const char* gone : {"update-5.zip", "staging-5", "update-5.msixbundle", "update-4.1.zip"})
    EXPECT_TRUE(hasLine(log, std::string("cleaned up ") + gone)) << gone;
  EXPECT_FALSE(hasLine(log, "cleaned up apply")); // the helper goes without a word
}

TEST(UpdaterFolders, CopyKeepsTheModeAndGivesUpAfterTwentyAttempts) {
  const std::string dir = pm::test::makeTempDir("copy");
  ASSERT_TRUE(pm::test::writeFile(dir + "/src", "program"));
  // 0751 is unlike the mode a newly written file usually gets, so a copy that dropped the mode
  // would show.
  ASSERT_EQ(0, ::chmod((dir + "/src").c_str(), 0751));
  ASSERT_TRUE(vxupdate::copy_with_retry(dir + "/src", dir + "/dst"));
  EXPECT_EQ("program", pm::test::readFile(dir + "/dst"));
  struct stat info {};
  ASSERT_EQ(0, ::stat((dir + "/dst").c_str(), &info));
  EXPECT_EQ(0751u, info.st_mode & 07777);

  int attempts = 0, pauses = 0;
  // The hook's result is taken as the errno of the attempt, so no attempt can succeed.
  vxupdate::set_copy_fault_for_testing([&](const std::string&, const std::string&) {
    ++attempts;
    return EBUSY;
  });
  vxupdate::set_retry_pause_for_testing([&] { ++pauses; });
  std::string error;
  EXPECT_FALSE(vxupdate::copy_with_retry(dir + "/src", dir + "/dst2", &error));
  EXPECT_EQ(20, attempts);
  // A pause follows the last failed attempt as well, hence 20 and not 19.
  EXPECT_EQ(20, pauses);
  EXPECT_EQ(std::strerror(EBUSY), error);
  // Both hooks refer to locals of this test and must be gone before it returns.
  vxupdate::set_copy_fault_for_testing({});
  vxupdate::set_retry_pause_for_testing({});
}

} // namespace
