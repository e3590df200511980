// SPDX-License-Identifier: GPL-3.0-or-later
// The log file's place, line format, and its behaviour without a usable folder.
#include "foundation/log.h"

#include "foundation/folders.h"
#include "tests/foundation/log_line.h"
#include "tests/support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks the logger from two sides: in this process, by writing lines and reading back the file
// that pm::log::filePath() names, and through child runs of pmtool, whose exit code, output and
// log file are examined. Both sides split an entry into a 24-character time stamp, checked by
// shape alone, and a tail that must match exactly. The folder comes from XDG_DATA_HOME, which has
// to be set before dataHome() runs. runPmtoolLog() replaces that variable for its child runs.
std::string dataHome() {
  return std::getenv("XDG_DATA_HOME");
}

TEST(Log, LivesUnderTheLocalDataFolder) {
  const std::string expected = dataHome() + "/plovermark/Logs/plovermark.log";
  EXPECT_EQ(expected, pm::log::filePath());
  EXPECT_EQ(expected, pm::log::filePathUtf8());
  EXPECT_EQ(expected, pm::folders::logFilePath());
  EXPECT_EQ(dataHome() + "/plovermark/Logs", pm::log::folder());
  struct stat st {};
  EXPECT_EQ(0, stat(pm::log::folder().c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(Log, LinesHaveTheTimeCategoryAndMessageUnchanged) {
  const std::string big(100000, 'x');
  pm::log::write("settings", "settings.json non scritto");
  pm::log::write("", "empty category");
  pm::log::write("app", "");
  pm::engineLogPerf(nullptr);
  pm::engineLogDecoder("raw \xC3\xA8 ok");
  const char* nullFormat = nullptr;
  pm::log::writef("fmt", nullFormat);        // null format: no line at all
  pm::log::writef("fmt", "%s", "");          // formats to nothing: empty message
  pm::log::writef("fmt", "%d-%s", 42, "x");  // ordinary formatting
  pm::log::writef("big", "%s", big.c_str()); // longer than any fixed buffer
  // The newline inside the message is kept, so this entry spans two physical lines and the check
  // below walks by offset instead of splitting at newlines.
  pm::log::write("multi", "one\ntwo");
  pm::log::write("\xC3\xA9t\xC3\xA9", "\xF0\x9F\x93\xB7");

  const std::vector<std::string> expectedTails = {
      " [settings] settings.json non scritto\n",
      " [] empty category\n",
      " [app] \n",
      " [perf] \n",
      " [decoder] raw \xC3\xA8 ok\n",
      " [fmt] \n",
      " [fmt] 42-x\n",
      " [big] " + big + "\n",
      " [multi] one\ntwo\n",
      " [\xC3\xA9t\xC3\xA9] \xF0\x9F\x93\xB7\n",
  };
  const std::string content = pm::test::readFile(pm::log::filePath());
  // Comparison starts at the first byte, so the log must be empty when this test begins.
  size_t pos = 0;
  for (const auto& tail : expectedTails) {
    ASSERT_LT(pos, content.size()) << "missing line" << tail.substr(0, 40);
    const std::string stamp = content.substr(pos, 24);
    EXPECT_TRUE(pm::test::hasLogStamp(stamp)) << stamp;
    EXPECT_EQ(tail, content.substr(pos + 24, tail.size()));
    // The first tail has 38 characters, so pos goes from 0 to 24 + 38 = 62, where the second stamp
    // starts.
    pos += 24 + tail.size();
  }
  EXPECT_EQ(content.size(), pos) << "unexpected extra output";
  EXPECT_EQ(std::string::npos, content.find('\r'));
}

TEST(Log, ALineThatCannotBeWrittenIsLostAndTheNextOneTriesAgain) {
  const std::string path = pm::log::filePath();
  pm::log::write("a", "first");
  // A folder where the file should be makes the next open fail.
  ASSERT_EQ(0, std::remove(path.c_str()));
  ASSERT_EQ(0, mkdir(path.c_str(), 0700));
  pm::log::write("b", "lost");
  // rmdir() succeeds only on an empty folder. With it gone the path is free again and the next
  // write can create a new file.
  ASSERT_EQ(0, rmdir(path.c_str()));
  pm::log::write("c", "third");
  const std::string content = pm::test::readFile(path);
  // Only the third line is there: the first went with the removed file, and the second was not
  // kept for later. Testing the stamp first also keeps substr(24) from throwing on shorter
  // content.
  EXPECT_TRUE(pm::test::hasLogStamp(content) && content.substr(24) == " [c] third\n") << content;
}

// Runs pmtool with a private data folder; returns its exit code and combined output.
int runPmtoolLog(const std::string& dataDir, const std::string& stderrFlag, std::string* output) {
  // Changes the environment of the test process itself and leaves it changed on return.
  setenv("XDG_DATA_HOME", dataDir.c_str(), 1);
  if (stderrFlag.empty()) {
    // Clears a value left by an earlier call or the surrounding shell, which would otherwise count
    // as asking for output.
    unsetenv("PM_DEV_LOG_STDERR");
  } else {
    setenv("PM_DEV_LOG_STDERR", stderrFlag.c_str(), 1);
  }
  return pm::test::run({pm::test::binPath("pmtool"), "log", "cat", "message text"}, output);
}

TEST(Log, AFileNamedLogsDisablesTheFileButNotTheOtherOutput) {
  const std::string dir = pm::test::makeTempDir("logs");
  ASSERT_EQ(0, mkdir((dir + "/plovermark").c_str(), 0700));
  ASSERT_TRUE(pm::test::writeFile(dir + "/plovermark/Logs", "not a folder"));
  std::string output;
  ASSERT_EQ(0, runPmtoolLog(dir, "1", &output));
  EXPECT_EQ("not a folder", pm::test::readFile(dir + "/plovermark/Logs"));
  // The line still reaches standard error.
  EXPECT_TRUE(pm::test::hasLogStamp(output) && output.substr(24) == " [cat] message text\n") << output;
}

TEST(Log, StandardErrorOnlyWhenAskedOrATerminal) {
  const std::string dir = pm::test::makeTempDir("quiet");
  std::string output;
  ASSERT_EQ(0, runPmtoolLog(dir, "", &output)); // output is a pipe, not a terminal
  EXPECT_EQ("", output);
  // Read before the second run, so exactly one line is expected in the file.
  const std::string content = pm::test::readFile(dir + "/plovermark/Logs/plovermark.log");
  EXPECT_TRUE(pm::test::hasLogStamp(content) && content.substr(24) == " [cat] message text\n") << content;
  ASSERT_EQ(0, runPmtoolLog(dir, "1", &output));
  EXPECT_TRUE(pm::test::hasLogStamp(output) && output.substr(24) == " [cat] message text\n") << output;
}

} // namespace
