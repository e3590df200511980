// SPDX-License-Identifier: GPL-3.0-or-later
// Single instance: the hand-over message, and real plovermark processes handing over to each other.
#include "win/shell/single_instance.h"

#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/test_support.h"
#include "win/shell/ui_thread.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

using namespace std::chrono_literals;

namespace {

// Checks the hand-over message in-process, then runs real program processes that meet at one
// socket in the runtime folder. startFirst brings up the listening instance; later launches hand
// it their command line and exit, give up, or run on their own. The tests watch from outside,
// through exit codes, the log, the settings file and the socket's presence. The log keeps what
// earlier processes of a test wrote, so expected lines add up, and a test that starts an instance
// also signals it and waits for its end.
const std::string& instanceProgram() {
  static const std::string path = pm::test::binPath("plovermark");
  return path;
}

// Starts a first instance in cwd and waits until it listens and its browser started.
int startFirst(const std::string& cwd, int banners = 1) {
  const int pid = pm::test::spawnIn({instanceProgram()}, cwd);
  const std::string socket = pm::app::runtimeFolder() + "/instance.sock";
  // An ASSERT cannot be used in a function that returns a value, so a timeout is only recorded
  // here and the caller still gets the pid to signal and wait for.
  EXPECT_TRUE(pm::test::pumpUntil([&] {
    int started = 0;
    for (const std::string& l : pm::test::logMessages(pm::log::filePath()))
      started += l.rfind("[model] model started \xE2\x80\x94 cache ", 0) == 0;
    // Both halves are needed: a killed instance leaves its socket file behind, so the file alone
    // does not show that a new one is up. The count covers the whole log, not just this process.
    return started >= banners && access(socket.c_str(), F_OK) == 0;
  }));
  return pid;
}

TEST(SingleInstance, HandOverMakesRelativePathsAbsolute) {
  const std::string dir = pm::test::makeTempDir("cwd");
  std::filesystem::create_directories(dir + "/photos/day");
  const std::string here = std::filesystem::current_path().string();
  // Relative arguments are resolved against the process's working directory, so the whole test
  // process moves into dir for the call and back afterwards.
  std::filesystem::current_path(dir);
  // Only the two relative paths that exist under dir are rewritten, and "photos/../photos/day" is
  // also normalised to dir/photos/day. A missing file, a flag, an empty argument and an absolute
  // path pass through unchanged.
  const char* argv[] = {"plovermark", "./photos", "photos/../photos/day", "missing.jpg", "--flag",
                        "",           "/abs"};
  const pm::app::HandOver h = pm::app::makeHandOver(7, const_cast<char**>(argv));
  std::filesystem::current_path(here);
  EXPECT_EQ(h.cwd, dir);
  EXPECT_EQ(h.args, (std::vector<std::string>{"plovermark", dir + "/photos", dir + "/photos/day",
                                              "missing.jpg", "--flag", "", "/abs"}));
  pm::app::HandOver back;
  ASSERT_TRUE(pm::app::decodeHandOver(pm::app::encodeHandOver(h), back));
  EXPECT_EQ(back.args, h.args);
  EXPECT_EQ(back.cwd, h.cwd);
  // In turn: no text, not an object, an argument that is no string, no cwd, and an argv that is no
  // array.
  for (const char* bad :
       {"", "[]", "{\"argv\":[1],\"cwd\":\"/\"}", "{\"argv\":[\"a\"]}", "{\"argv\":\"a\",\"cwd\":\"/\"}"})
    EXPECT_FALSE(pm::app::decodeHandOver(bad, back)) << bad;
}

TEST(SingleInstance, HandOverHeaderAnnouncesTheBodyWithinTheLimit) {
  // The size follows the four-byte mark with its lowest byte first: 0x010203 becomes 03 02 01 00.
  // The explicit length 8 keeps the final zero byte, which a plain C string would lose.
  EXPECT_EQ(pm::app::handOverHeader(0x010203), std::string("PMW1\x03\x02\x01\x00", 8));
  EXPECT_EQ(pm::app::handOverBodySize(pm::app::handOverHeader(0)), 0u);
  // The limit is inclusive: 1048576 bytes pass, and one more is the first refused header below.
  EXPECT_EQ(pm::app::handOverBodySize(pm::app::handOverHeader(1u << 20)), 1u << 20);
  const std::string refused[] = {pm::app::handOverHeader((1u << 20) + 1), std::string("PMW2\0\0\0\0", 8),
                                 std::string("PMW1\0\0\0", 7), std::string("PMW1\0\0\0\0\0", 9), ""};
  for (const std::string& header : refused) EXPECT_FALSE(pm::app::handOverBodySize(header)) << header.size();
}

TEST(SingleInstance, RuntimeFolderIsPrivate) {
  const std::string folder = pm::app::runtimeFolder();
  EXPECT_EQ(folder, std::string(std::getenv("XDG_RUNTIME_DIR")) + "/plovermark");
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: the owner has full access, group
  // and others none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, SecondLaunchFromAnotherFolderIsHandedOver) {
  const std::string dir = pm::test::makeTempDir("two");
  std::filesystem::create_directories(dir + "/a");
  std::filesystem::create_directories(dir + "/b/photos");
  // The two launches use different folders, so "./photos" must be resolved in the launching
  // process. Resolved by the receiver it would become dir/a/photos, which does not exist.
  const int first = startFirst(dir + "/a");
  EXPECT_EQ(pm::test::waitFor(pm::test::spawnIn({instanceProgram(), "./photos"}, dir + "/b"), 10s), 0);
  EXPECT_EQ(pm::test::waitFor(pm::test::spawnIn({instanceProgram()}, dir + "/b"), 10s), 0);
  // Polled, because a launcher's exit status 0 does not prove that the receiving instance has
  // logged the launch yet.
  EXPECT_TRUE(
      pm::test::pumpUntil([&] { return pm::test::logHas("[app] second launch: " + instanceProgram()); }));
  EXPECT_TRUE(pm::test::logHas("[app] second launch: " + instanceProgram() + " " + dir + "/b/photos"));
  // The browser opened the handed-over folder: it became a favourite, kept in the settings.
  EXPECT_TRUE(pm::test::pumpUntil([&] {
    return pm::test::readFile(pm::SettingsFile::path()).find(dir + "/b/photos") != std::string::npos;
  }));
  // SIGTERM must lead through the orderly exit: status 0, the exit line and the socket's removal.
  kill(first, SIGTERM);
  EXPECT_EQ(pm::test::waitFor(first), 0);
  EXPECT_TRUE(pm::test::logHas("[app] exit"));
  EXPECT_NE(access((pm::app::runtimeFolder() + "/instance.sock").c_str(), F_OK), 0); // removed at exit
}

TEST(SingleInstance, StaleSocketOfAKilledInstanceIsReplaced) {
  const std::string dir = pm::test::makeTempDir("stale");
  std::filesystem::create_directories(dir + "/photos");
  const int killed = startFirst(dir);
  kill(killed, SIGKILL);
  // SIGKILL cannot be caught, so no clean-up runs; the status is 128 + 9 = 137.
  EXPECT_EQ(pm::test::waitFor(killed), 128 + SIGKILL);
  // The test's precondition: without the leftover socket there would be nothing to replace.
  ASSERT_EQ(access((pm::app::runtimeFolder() + "/instance.sock").c_str(), F_OK), 0);
  // The killed instance's start line is still in the log, so waiting for one line would succeed at
  // once on old evidence; two mean the new instance started.
  const int next = startFirst(dir, 2);
  EXPECT_EQ(pm::test::waitFor(pm::test::spawnIn({instanceProgram(), "photos"}, dir), 10s), 0);
  EXPECT_TRUE(pm::test::pumpUntil(
      [&] { return pm::test::logHas("[app] second launch: " + instanceProgram() + " " + dir + "/photos"); }));
  kill(next, SIGTERM);
  EXPECT_EQ(pm::test::waitFor(next), 0);
}

TEST(SingleInstance, StoppedInstanceMakesTheSecondLaunchGiveUp) {
  const std::string dir = pm::test::makeTempDir("stopped");
  const int stopped = startFirst(dir);
  // A stopped process still exists and keeps its listening socket, but none of its threads run to
  // answer, so the second launch has to time out.
  kill(stopped, SIGSTOP);
  const std::string output = dir + "/second.txt";
  const auto start = std::chrono::steady_clock::now();
  const int rc = pm::test::waitFor(pm::test::spawnIn({instanceProgram(), dir}, dir, output), 20s);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, -1);
  // The lower bound shows that the launch waited its full time rather than failing early.
  EXPECT_GE(waited, std::chrono::milliseconds(pm::app::kHandOverTimeoutMs));
  EXPECT_NE(pm::test::readFile(output).find("did not take the command line within 3000 ms"),
            std::string::npos);
  // SIGTERM stays pending while a process is stopped; without SIGCONT it would not exit.
  kill(stopped, SIGCONT);
  kill(stopped, SIGTERM);
  EXPECT_EQ(pm::test::waitFor(stopped), 0);
}

// A launch that arrives while the instance is still starting is acknowledged at once, kept, and
// opened once the instance is ready.
TEST(SingleInstance, LaunchesDuringStartUpWaitUntilReady) {
  const std::string dir = pm::test::makeTempDir("early");
  const char* argv[] = {"tests"};
  // The test process itself plays the first instance here: it holds the claim but has neither a UI
  // thread nor declared itself ready.
  ASSERT_EQ(pm::app::claimSingleInstance(1, const_cast<char**>(argv)), pm::app::InstanceRole::first);
  EXPECT_EQ(pm::test::waitFor(pm::test::spawnIn({instanceProgram(), dir}, dir), 10s), 0);
  EXPECT_TRUE(pm::test::logHas("[app] second launch: " + instanceProgram() + " " + dir) == false);
  ASSERT_TRUE(pm::installUiThread());
  // The kept launch may appear in the log only from here on, once the UI thread is installed and
  // pumped.
  pm::app::secondLaunchesReady();
  EXPECT_TRUE(pm::test::pumpUntil(
      [&] { return pm::test::logHas("[app] second launch: " + instanceProgram() + " " + dir); }));
  EXPECT_TRUE(pm::test::logHas("[app] stand-in: pm::browser::openWhenReady " + dir));
  // The claim belongs to this process, so there is no child to signal and it is given up directly.
  pm::app::releaseSingleInstance();
}

TEST(SingleInstance, SeparateInstancesWhenAskedFor) {
  const std::string dir = pm::test::makeTempDir("separate");
  const int first = startFirst(dir);
  // Children inherit the environment at spawn time. The first instance is already running, so
  // these settings reach only the second one, which app.exit then makes quit by itself.
  setenv("PM_DEV_SEPARATE_INSTANCE", "1", 1);
  setenv("PM_DEV_RUN_COMMANDS", "app.exit", 1);
  EXPECT_EQ(pm::test::waitFor(pm::test::spawnIn({instanceProgram()}, dir), 10s), 0);
  // It ran as an instance of its own, through to its shutdown.
  EXPECT_TRUE(pm::test::logHas("[app] exit"));
  // The first instance is still running at this point, so the shutdown lines must come from the
  // second process.
  EXPECT_TRUE(pm::test::logHas("[model] model shutting down"));
  EXPECT_FALSE(pm::test::logHas("[app] second launch: " + instanceProgram()));
  kill(first, SIGTERM);
  EXPECT_EQ(pm::test::waitFor(first), 0);
}

} // namespace
