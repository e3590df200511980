// SPDX-License-Identifier: GPL-3.0-or-later
// Real crashes: the crash test host installs crash reporting and fails as told; the crash folder
// then holds the crash log, the pending crash and a dump.
#include "tests/support/test_support.h"
#include "win/feedback/crash_capture.h"
#include "win/feedback/crash_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kOpening = "\n" + std::string(64, '=') + "\n";
const std::string kClosing = std::string(64, '=') + "\n";

size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

std::vector<std::string> dumpsIn(const std::string& folder) {
  std::vector<std::string> dumps;
  for (const auto& name : pm::test::namesIn(folder))
    if (name.rfind("plovermark-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".dmp")
      dumps.push_back(name);
  return dumps;
}

struct CrashRun {
  std::string folder;
  int status = 0;
  std::string output;
  std::string log;
  std::string pending;
  bool pendingExists = false;
};

CrashRun crash(const std::string& mode, const std::string& folder = {}) {
  CrashRun r;
  r.folder = folder.empty() ? pm::test::makeTempDir("crash") : folder;
  setenv("PM_CRASH_DIR", r.folder.c_str(), 1);
  r.status = pm::test::run({pm::test::binPath("pm_crash_test_host"), mode}, &r.output);
  unsetenv("PM_CRASH_DIR");
  r.log = pm::test::readFile(r.folder + "/plovermark-crash.txt");
  r.pendingExists = fs::exists(r.folder + "/plovermark-pending-crash.txt");
  r.pending = pm::test::readFile(r.folder + "/plovermark-pending-crash.txt");
  return r;
}

struct Case {
  const char* mode;
  int status;         // as pm::test::run gives it: 128 + signal for a signal
  const char* cause;  // empty: no crash text
  const char* thread; // the main-thread mark
  bool closed;        // the block ends with its dump line and separator
  const char* named;  // a function of the host the stack names (the symboliser ran)
};

TEST(CrashCaptureHost, EachFailureEndsWithItsStatusAndLeavesItsText) {
  const Case cases[] = {
      {"null", 128 + SIGSEGV, "eccezione non gestita", "si'", true, "writeThroughNull() +0x"},
      // The fault in code outside every module: the stack goes on below it to the host's caller.
      {"generated", 128 + SIGSEGV, "eccezione non gestita", "si'", true, "callGeneratedCode() +0x"},
      {"abort", pm::feedback::kExitRuntimeFailure, "SIGABRT", "si'", true, "  main +0x"},
      {"throw", pm::feedback::kExitRuntimeFailure, "std::terminate (eccezione C++ non catturata)", "si'",
       true, "  main +0x"},
      {"overflow", 128 + SIGSEGV, "eccezione non gestita", "no", true, "recurse(int) +0x"},
      {"two-threads", pm::feedback::kExitSecondCrash, "", "", false, ""},
      {"after-exiting", 0, "", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const CrashRun r = crash(c.mode);
    EXPECT_EQ(c.status, r.status) << r.output;
    if (std::string(c.mode) == "after-exiting") {
      EXPECT_TRUE(r.log.empty());
      EXPECT_FALSE(r.pendingExists);
      EXPECT_TRUE(dumpsIn(r.folder).empty());
      continue;
    }
    // The crash log: one block opened by an empty line and 64 "="; the pending file the same
    // block without its opening separator.
    ASSERT_EQ(0u, r.log.rfind(kOpening, 0));
    EXPECT_EQ(c.closed ? 2u : 1u, count(r.log, std::string(64, '=')));
    ASSERT_EQ(r.log.substr(kOpening.size()), r.pending);
    EXPECT_EQ(0u, r.pending.rfind("Plovermark (Linux) - CRASH  ", 0));
    if (!c.closed) {
      // The second crash ended the process while the first one wrote: the text stops there.
      EXPECT_EQ(std::string::npos, r.log.find("causa: "));
      EXPECT_EQ(std::string::npos, r.log.find(kClosing, kOpening.size()));
      continue;
    }
    EXPECT_NE(std::string::npos, r.pending.find(std::string("\ncausa: ") + c.cause + "\n"));
    EXPECT_NE(std::string::npos, r.pending.find("\nexe: " + pm::test::binPath("pm_crash_test_host") + "\n"));
    EXPECT_NE(std::string::npos, r.pending.find(std::string("(principale: ") + c.thread + ")\n"));
    EXPECT_NE(std::string::npos, r.pending.find("\nregistri:\n  Rip=0x"));
    EXPECT_NE(std::string::npos, r.pending.find("\n  R8 =0x"));
    EXPECT_NE(std::string::npos, r.pending.find("\n  #0  "));
    EXPECT_NE(std::string::npos, r.pending.find(" pm_crash_test_host+0x"));
    const std::string exception = c.status == pm::feedback::kExitRuntimeFailure
                                      ? "\neccezione: 0x40000015 (FATAL_APP_EXIT)  a 0x0\n"
                                      : "\neccezione: 0x0000000B (SIGSEGV)  a 0x";
    EXPECT_NE(std::string::npos, r.pending.find(exception));
    if (std::string(c.mode) == "null") {
      EXPECT_NE(std::string::npos, r.pending.find("  SCRITTURA all'indirizzo 0x10\n"));
    }
    // The symboliser named the frames in both files (the log's block is the pending text): the
    // host's function and, from the line table, its source file and line.
    // An optimised build names main's cold part (its abort and throw paths) "main.cold".
    const std::string named = c.named;
    const bool mainNamed = named == "  main +0x" && r.pending.find("  main.cold +0x") != std::string::npos;
    EXPECT_TRUE(mainNamed || r.pending.find(named) != std::string::npos) << r.pending;
    EXPECT_NE(std::string::npos, r.pending.find("crash_test_host/main.cpp:")) << r.pending;
    // The dump, named in the text, and the closing separator last.
    const std::vector<std::string> dumps = dumpsIn(r.folder);
    ASSERT_EQ(1u, dumps.size());
    EXPECT_NE(std::string::npos, r.pending.find("\ndump: " + r.folder + "/" + dumps[0] + " ("));
    ASSERT_GE(r.pending.size(), kClosing.size());
    EXPECT_EQ(kClosing, r.pending.substr(r.pending.size() - kClosing.size()));
    const std::string dump = pm::test::readFile(r.folder + "/" + dumps[0]);
    EXPECT_EQ(0u, dump.rfind("plovermark dump 1\n", 0));
    EXPECT_NE(std::string::npos, dump.find("pm_crash_test_host\n"));
  }
}

TEST(CrashCaptureHost, TwoCrashesLeaveTwoBlocksAndThePendingFileHoldsTheSecond) {
  const CrashRun first = crash("null");
  const CrashRun second = crash("abort", first.folder);
  // Each block: an empty line and 64 "=", the text, 64 "=".
  EXPECT_EQ(kOpening + first.pending + kOpening + second.pending, second.log);
  EXPECT_EQ(4u, count(second.log, std::string(64, '=')));
  EXPECT_EQ(kClosing, second.pending.substr(second.pending.size() - kClosing.size()));
  EXPECT_NE(std::string::npos, second.pending.find("causa: SIGABRT"));
  EXPECT_EQ(std::string::npos, second.pending.find("eccezione non gestita"));
}

TEST(CrashCaptureHost, SevenOldDumpsLeaveFive) {
  const std::string folder = pm::test::makeTempDir("dumps");
  // Seven dumps of different ages, and files that are not dumps.
  for (int i = 0; i < 7; ++i) {
    const std::string path =
        folder + "/plovermark-" + std::to_string(100 + i) + "-20260101-00000" + std::to_string(i) + ".dmp";
    ASSERT_TRUE(pm::test::writeFile(path, "old"));
    struct timeval times[2] = {{1700000000 + i * 60, 0}, {1700000000 + i * 60, 0}};
    ASSERT_EQ(0, utimes(path.c_str(), times));
  }
  ASSERT_TRUE(pm::test::writeFile(folder + "/other.dmp", "x"));
  const CrashRun r = crash("null", folder);
  EXPECT_EQ(128 + SIGSEGV, r.status);
  const std::vector<std::string> dumps = dumpsIn(folder);
  EXPECT_EQ(5u, dumps.size());
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(fs::exists(folder + "/plovermark-" + std::to_string(100 + i) + "-20260101-00000" +
                            std::to_string(i) + ".dmp"));
  EXPECT_TRUE(fs::exists(folder + "/other.dmp"));
}

TEST(CrashCaptureFolder, TheEnvironmentsFolderWithoutTrailingSlashes) {
  // In this process the folder is resolved once: the first answer holds for the run.
  const std::string folder = pm::test::makeTempDir("env");
  setenv("PM_CRASH_DIR", (folder + "//").c_str(), 1);
  EXPECT_EQ(folder, pm::feedback::crashFolder());
  unsetenv("PM_CRASH_DIR");
  EXPECT_EQ(folder, pm::feedback::crashFolder());
}

TEST(CrashCaptureFolder, AMissingFolderFallsBackToTheLocalDataFolderThenTheTemporaryOne) {
  const std::string root = pm::test::makeTempDir("fallback");
  const struct {
    const char* dataHome; // below root
    const char* expected; // the crash folder, below root
  } cases[] = {
      {"data", "data/plovermark"}, // made, one level
      {"file", "tmp"},             // a file where the folder should be: none can be made
  };
  fs::create_directories(root + "/data");
  fs::create_directories(root + "/tmp");
  ASSERT_TRUE(pm::test::writeFile(root + "/file", "not a folder"));
  const std::string savedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  const std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataHome);
    setenv("PM_CRASH_DIR", (root + "/does-not-exist").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/" + c.dataHome).c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    std::string output;
    EXPECT_EQ(pm::feedback::kExitRuntimeFailure,
              pm::test::run({pm::test::binPath("pm_crash_test_host"), "abort"}, &output));
    setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    setenv("TMPDIR", savedTmp.c_str(), 1);
    unsetenv("PM_CRASH_DIR");
    EXPECT_TRUE(fs::exists(root + "/" + c.expected + "/plovermark-pending-crash.txt")) << output;
    EXPECT_FALSE(fs::exists(root + "/does-not-exist"));
  }
}

TEST(CrashCaptureText, NumbersAndDatesAsTheCrashTextWritesThem) {
  using pm::feedback::crashtext::Line;
  Line line;
  line.text("#").left("7", 2).text("|").hex(0xB, 8).text("|").hex(0x8902ff, 0, false).text("|").dec(5, 2);
  EXPECT_EQ(std::string("#7 |0000000B|8902ff|05"), line.data());
  const struct {
    int64_t seconds;
    int year, month, day, hour, minute, second;
  } dates[] = {{0, 1970, 1, 1, 0, 0, 0},
               {951782400, 2000, 2, 29, 0, 0, 0},
               {1798761599, 2026, 12, 31, 23, 59, 59},
               {-1, 1969, 12, 31, 23, 59, 59}};
  for (const auto& d : dates) {
    const auto t = pm::feedback::crashtext::civilFromSeconds(d.seconds);
    EXPECT_EQ(d.year, t.year) << d.seconds;
    EXPECT_EQ(d.month, t.month) << d.seconds;
    EXPECT_EQ(d.day, t.day) << d.seconds;
    EXPECT_EQ(d.hour * 3600 + d.minute * 60 + d.second, t.hour * 3600 + t.minute * 60 + t.second)
        << d.seconds;
  }
}

} // namespace
