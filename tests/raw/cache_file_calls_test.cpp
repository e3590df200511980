// SPDX-License-Identifier: GPL-3.0-or-later
// rename, stat and touch of the develop caches on real files.
#include "raw/cache_file_calls.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>

namespace {

// A cache is written under a temporary name and then moved over the old one, so a reader finds
// either the old content or the new one and no half-written file.
TEST(CacheFileCalls, RenameReplacesTheTargetInOneStep) {
  const std::string dir = pm::test::makeTempDir("rename");
  const std::string from = dir + "/cache.tmp", to = dir + "/cache.bin";
  ASSERT_TRUE(pm::test::writeFile(from, "new"));
  ASSERT_TRUE(pm::test::writeFile(to, "old"));
  struct stat before {};
  // The inode is noted before the rename, because the old name is gone afterwards.
  ASSERT_EQ(::stat(from.c_str(), &before), 0);
  ASSERT_EQ(pm::fs::renameFile(from.c_str(), to.c_str()), 0);
  struct stat after {};
  ASSERT_EQ(::stat(to.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino); // the moved file itself, not a copy
  EXPECT_EQ(pm::test::readFile(to), "new");
  EXPECT_NE(::access(from.c_str(), F_OK), 0);

  // Into another folder, and a name that is not UTF-8 (Linux names are bytes).
  const std::string other = pm::test::makeTempDir("rename-other");
  const std::string odd = other + "/caf\xE9.bin";
  ASSERT_EQ(pm::fs::renameFile(to.c_str(), odd.c_str()), 0);
  EXPECT_EQ(pm::test::readFile(odd), "new");
}

// Each call gets the same two paths, one missing and one present, and uses what it needs. A null
// or empty path must give ENOENT like a missing file.
TEST(CacheFileCalls, FailuresGiveMinusOneAndErrno) {
  const std::string dir = pm::test::makeTempDir("fail");
  const std::string missing = dir + "/missing", target = dir + "/t";
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing.
    int (*call)(const std::string&, const std::string&);
    int err;
  };
  const Case cases[] = {
      {"rename of a missing source",
       [](const std::string& a, const std::string& b) { return pm::fs::renameFile(a.c_str(), b.c_str()); },
       ENOENT},
      {"rename from null",
       [](const std::string&, const std::string& b) { return pm::fs::renameFile(nullptr, b.c_str()); },
       ENOENT},
      {"rename to empty",
       [](const std::string& a, const std::string&) { return pm::fs::renameFile(a.c_str(), ""); }, ENOENT},
      {"stat of a missing file",
       [](const std::string& a, const std::string&) {
         pm::fs::FileStatus s;
         return pm::fs::statFile(a.c_str(), s);
       },
       ENOENT},
      {"stat of null",
       [](const std::string&, const std::string&) {
         pm::fs::FileStatus s;
         return pm::fs::statFile(nullptr, s);
       },
       ENOENT},
      {"touch of a missing file",
       [](const std::string& a, const std::string&) { return pm::fs::touchFile(a.c_str()); }, ENOENT},
      {"touch with times",
       [](const std::string&, const std::string& b) {
         // Explicit times are refused with EINVAL even though the file exists; this is the reason
         // for creating target before the loop.
         const timespec times[2] = {};
         return pm::fs::touchFile(b.c_str(), times);
       },
       EINVAL},
  };
  ASSERT_TRUE(pm::test::writeFile(target, "x"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that a value left by the case before cannot pass for the expected one.
    errno = 0;
    EXPECT_EQ(c.call(missing, target), -1);
    EXPECT_EQ(errno, c.err);
  }
}

TEST(CacheFileCalls, StatGivesTheNanosecondsStatShows) {
  const std::string dir = pm::test::makeTempDir("stat");
  const std::string file = dir + "/f";
  ASSERT_TRUE(pm::test::writeFile(file, "12345"));
  // utimensat takes the access time first and the modification time second; the two differ so that
  // swapped fields would be noticed.
  const timespec times[2] = {{1600000000, 123456789}, {1700000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  pm::fs::FileStatus s;
  ASSERT_EQ(pm::fs::statFile(file.c_str(), s), 0);
  EXPECT_EQ(s.status.st_size, 5);
  EXPECT_EQ(s.lastAccess.seconds, 1600000000);
  EXPECT_EQ(s.lastAccess.nanoseconds, 123456789);
  EXPECT_EQ(s.lastWrite.seconds, 1700000000);

  std::string shown;
  // %y prints the modification time with its fraction, which gives a second opinion from outside
  // the tested code.
  ASSERT_EQ(pm::test::run({"stat", "-c", "%y", file}, &shown), 0);
  // "2023-11-14 22:13:20.987654321 +0000": the digits after the point.
  const size_t point = shown.find('.');
  ASSERT_NE(point, std::string::npos) << shown;
  // Nine digits after the point are whole nanoseconds, so they can be compared without scaling.
  EXPECT_EQ(std::stoll(shown.substr(point + 1, 9)), s.lastWrite.nanoseconds);
  EXPECT_EQ(s.lastWrite.nanoseconds, 987654321);
}

TEST(CacheFileCalls, TouchSetsNowOnFilesAndFolders) {
  const std::string dir = pm::test::makeTempDir("touch");
  const std::string file = dir + "/f", folder = dir + "/sub";
  ASSERT_TRUE(pm::test::writeFile(file, "x"));
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // Both times are set far into the past, so a touch that did nothing would fail the checks below.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const std::string& p : {file, folder}) {
    SCOPED_TRACE(p);
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
    const time_t start = ::time(nullptr);
    ASSERT_EQ(pm::fs::touchFile(p.c_str()), 0);
    pm::fs::FileStatus s;
    ASSERT_EQ(pm::fs::statFile(p.c_str(), s), 0);
    // One second of slack, because the time stamped on a file may come from a coarser clock than
    // start.
    EXPECT_GE(s.lastWrite.seconds, start - 1);
    EXPECT_GE(s.lastAccess.seconds, start - 1);
  }
}

// Text that is not valid UTF-8 gives an empty string as a whole, not the readable part or a
// replacement character. In the last case C3 A9 becomes the single unit 00E9, and the four bytes
// of the camera sign become the surrogate pair D83D DCF7.
TEST(CacheFileCalls, WidePathIsStrict) {
  EXPECT_EQ(pm::fs::widePath(nullptr), u"");
  EXPECT_EQ(pm::fs::widePath(""), u"");
  EXPECT_EQ(pm::fs::widePath("caf\xE9"), u"");
  EXPECT_EQ(pm::fs::widePath("caf\xC3\xA9 \xF0\x9F\x93\xB7"), u"caf\u00E9 \U0001F4F7");
}

} // namespace
