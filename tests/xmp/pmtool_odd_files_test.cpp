// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool's readers on a FIFO, a link to /dev/null or /dev/zero, a folder or a Unix socket named
// as a photo or as its sidecar: each run ends at once with status 1 and the error on standard
// error. A run still going after 30 seconds (a blocked read never ends; a loaded machine can take
// seconds to start a sanitized binary) is killed and fails the test.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

// Named, not anonymous: this file may be compiled together with other tests.
namespace pmtool_odd_files_test {

using pm::test::OddFile;

struct Outcome {
  int status = -1; // exit status; -1 when it did not end in time or could not start
  std::string out;
  std::string err;
};

// Runs pmtool with args, standard input from /dev/null and each output to its own file.
Outcome runPmtool(const std::vector<std::string>& args) {
  const std::string dir = pm::test::makeTempDir("run");
  const std::string outPath = dir + "/out", errPath = dir + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const std::string tool = pm::test::binPath("pmtool");
  std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Outcome outcome;
  if (spawned != 0) {
    ADD_FAILURE() << "pmtool did not start";
    return outcome;
  }
  int status = 0;
  pid_t done = 0;
  pm::test::eventually([&] { return (done = waitpid(pid, &status, WNOHANG)) != 0; },
                       std::chrono::milliseconds(10), std::chrono::seconds(30));
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "pmtool still running after 30 s";
  } else if (done == pid && WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  }
  outcome.out = pm::test::readFile(outPath);
  outcome.err = pm::test::readFile(errPath);
  return outcome;
}

TEST(PmtoolOddFiles, ReadersOfAPhotoExitOneAtOnce) {
  for (OddFile kind : pm::test::kOddFiles) {
    const std::string dir = pm::test::makeTempDir();
    const std::string photo = dir + "/x.jpg";
    ASSERT_TRUE(pm::test::makeOddFile(kind, photo));
    const std::vector<std::vector<std::string>> commands = {
        {"decode", photo},      {"props", photo}, {"sniff", photo},
        {"xmp", "read", photo}, {"meta", photo},  {"preview", photo, "--size", "256"}};
    for (const auto& command : commands) {
      SCOPED_TRACE(command[0] + " on a " + pm::test::oddFileName(kind));
      const Outcome o = runPmtool(command);
      EXPECT_EQ(o.status, 1) << o.err;
      EXPECT_EQ(o.out, "");
      EXPECT_NE(o.err.find(photo + ": not a regular file\n"), std::string::npos) << o.err;
      EXPECT_TRUE(pm::test::isOddFile(kind, photo));
    }
  }
}

TEST(PmtoolOddFiles, SidecarReadsAndEditsExitOneAndTouchNothing) {
  for (OddFile kind : pm::test::kOddFiles) {
    const std::string dir = pm::test::makeTempDir();
    const std::string photo = dir + "/x.jpg";
    const std::string sidecar = dir + "/x.xmp";
    ASSERT_TRUE(pm::test::writeFile(photo, std::string("\xFF\xD8\xFF\xD9", 4)));
    ASSERT_TRUE(pm::test::makeOddFile(kind, sidecar));
    struct Case {
      std::vector<std::string> args;
      std::string err;
    } cases[] = {
        {{"xmp", "read", photo}, "pmtool: xmp read: " + sidecar + ": not a regular file\n"},
        {{"xmp", "set-rating", photo, "3"},
         "pmtool: The sidecar x.xmp is not a regular file: it is left untouched.\n"},
        {{"xmp", "set-label", photo, "Red"},
         "pmtool: The sidecar x.xmp is not a regular file: it is left untouched.\n"},
        {{"xmp", "set-orientation", photo, "6"},
         "pmtool: The sidecar x.xmp is not a regular file: it is left untouched.\n"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args[1] + " with a " + pm::test::oddFileName(kind) + " as sidecar");
      const Outcome o = runPmtool(c.args);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, c.err);
      EXPECT_TRUE(pm::test::isOddFile(kind, sidecar));
      EXPECT_EQ(pm::test::readFile(photo), std::string("\xFF\xD8\xFF\xD9", 4));
    }
  }
}

} // namespace pmtool_odd_files_test
