// SPDX-License-Identifier: GPL-3.0-or-later
// The MCP pane against fake "claude" scripts on a test PATH: finding the client, registering and
// removing, failures, one run at a time, the time limit ending the whole process group, and the
// exact argument vectors the client receives.
#include "tests/support/test_support.h"
#include "tests/window/settings/settings_test_support.h"
#include "win/window/settings/settings_panes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using pm::test::PaneDriver;
using namespace pm::uia;
namespace d = pm::settings::detail;

// readlink does not terminate what it writes, so the string is built from the returned length. A
// failed call gives an empty string.
std::string selfExe() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// A final newline adds no empty line at the end, and an empty text gives an empty list.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A PATH holding one fake client: each run appends "argv: <arg>" lines and "cwd: <folder>" to
// calls.log, then acts by its sub-command. The marker file means "registered".
struct FakeClaude : ::testing::Test {
  std::string bin, state, home;
  std::string oldPath, oldHome;

  void SetUp() override {
    bin = pm::test::freshFolder("claude-bin");
    state = pm::test::freshFolder("claude-state");
    home = pm::test::freshFolder("claude-home");
    // A std::string cannot be built from null, so an unset variable is remembered as empty text.
    oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // The fake's folder comes first, so its "claude" is found before any other. The system folders
    // stay on the path because the scripts call touch, rm and sleep.
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    // The pane's state is shared by the whole process. Without this reset a result left by the
    // previous test would let settle return before this test's client has been looked for.
    d::mcpPaneState() = {};
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    setenv("HOME", oldHome.c_str(), 1);
    // Undoes the short limit one of the tests sets, so that it cannot cut off the runs of later
    // tests.
    d::setCommandTimeLimitForTesting(std::chrono::seconds(30));
  }
  // The script's body after the logging; $1 is the sub-command after "mcp".
  void install(const std::string& body) {
    // Quoting "$@" and "$a" keeps an argument with spaces on one log line, and the "end" line
    // separates one run from the next. The bodies passed in choose on "$2", because "$1" holds
    // "mcp".
    const std::string path = bin + "/claude";
    pm::test::putFile(path, "#!/bin/sh\n"
                            "for a in \"$@\"; do echo \"argv: $a\" >> '" +
                                state +
                                "/calls.log'; done\n"
                                "echo \"cwd: $(pwd)\" >> '" +
                                state +
                                "/calls.log'\n"
                                "echo end >> '" +
                                state +
                                "/calls.log'\n"
                                "STATE='" +
                                state + "'\n" + body);
    // The script has to be executable, or the search through PATH would pass it over.
    chmod(path.c_str(), 0755);
  }
  std::vector<std::string> calls() { return lines(pm::test::readFile(state + "/calls.log")); }
  bool settle(PaneDriver& pane) {
    // Being idle is not enough: found stays at -1 until a look for the client has reported, and a
    // pane that has not got that far may be idle as well.
    return pane.pumpUntil([] { return !d::mcpPaneState().busy && d::mcpPaneState().found != -1; });
  }
};

// Registered while the marker exists; add and remove create and delete it.
constexpr const char* kWorkingClient = "case \"$2\" in\n"
                                       "  get) test -f \"$STATE/registered\" ;;\n"
                                       "  add) touch \"$STATE/registered\"; echo added ;;\n"
                                       "  remove) rm -f \"$STATE/registered\"; echo removed ;;\n"
                                       "esac\n";

// Nothing is installed, so the fake's folder is empty. The pane must still explain what to do,
// keep Register visible but disabled, and offer no Remove button.
TEST_F(FakeClaude, MissingClientLeavesRegisterDisabled) {
  PaneDriver pane(9);
  ASSERT_TRUE(settle(pane));
  pane.paint();
  EXPECT_EQ(d::mcpPaneState().found, 0);
  EXPECT_EQ(pane.rowValue("Claude Code"), "claude not found: copy the command and run it in a terminal.");
  const auto reg = pane.find(kRoleButton, "Register in Claude Code");
  ASSERT_TRUE(reg);
  EXPECT_FALSE(reg->enabled);
  EXPECT_FALSE(pane.find(kRoleButton, "Remove from Claude Code"));
}

TEST_F(FakeClaude, RegisteredShowsBothButtonsAndRemovalHidesRemove) {
  install(kWorkingClient);
  // With the marker already there, the client's "get" exits with 0 and the pane starts out as
  // registered.
  pm::test::putFile(state + "/registered", "");
  PaneDriver pane(9);
  ASSERT_TRUE(settle(pane));
  pane.paint();
  EXPECT_TRUE(d::mcpPaneState().registered);
  ASSERT_TRUE(pane.find(kRoleButton, "Remove from Claude Code"));
  ASSERT_TRUE(pane.find(kRoleButton, "Register in Claude Code")->enabled);
  ASSERT_TRUE(pane.press(kRoleButton, "Remove from Claude Code"));
  // Read before any pumping, so the press itself must change the text; it cannot wait for the
  // client's run to report.
  EXPECT_EQ(pane.rowValue("Claude Code"), "Removing…");
  EXPECT_TRUE(pane.find(kRoleText, "Working…"));
  ASSERT_TRUE(pane.pumpUntil([] { return d::mcpPaneState().status == "Removed from Claude Code."; }));
  ASSERT_TRUE(settle(pane)); // the check that follows
  pane.paint();
  EXPECT_FALSE(d::mcpPaneState().registered);
  EXPECT_FALSE(pane.find(kRoleButton, "Remove from Claude Code"));
  EXPECT_TRUE(pane.find(kRoleButton, "Register in Claude Code")->enabled);
}

TEST_F(FakeClaude, AFailingAddShowsItsOutput) {
  // "get" exits with 1, so the pane starts as not registered and offers Register. "add" then
  // prints its reason and exits with 3, and that output has to end up behind "Not registered: ".
  install("case \"$2\" in\n  get) exit 1 ;;\n  add) echo 'permission denied by policy'; exit 3 ;;\nesac\n");
  PaneDriver pane(9);
  ASSERT_TRUE(settle(pane));
  ASSERT_TRUE(pane.press(kRoleButton, "Register in Claude Code"));
  // rfind with position 0 can match only at the start, which makes this a test for a prefix.
  ASSERT_TRUE(pane.pumpUntil([] { return d::mcpPaneState().status.rfind("Not registered: ", 0) == 0; }));
  EXPECT_EQ(d::mcpPaneState().status, "Not registered: permission denied by policy");
  ASSERT_TRUE(settle(pane));
  EXPECT_FALSE(d::mcpPaneState().registered);
}

TEST_F(FakeClaude, TwoQuickPressesStartOneRun) {
  install(kWorkingClient);
  PaneDriver pane(9);
  ASSERT_TRUE(settle(pane));
  pane.paint();
  const auto reg = pane.find(kRoleButton, "Register in Claude Code");
  ASSERT_TRUE(reg && reg->enabled);
  // Both presses land before the first run reports.
  const int i = pane.surface().findNode(reg->id);
  ASSERT_GE(i, 0);
  // The handler is copied out of the surface, so the second call runs the same handler even if the
  // first one changes what the surface holds.
  auto press = pane.surface().regions[size_t(i)].press;
  press();
  press();
  ASSERT_TRUE(pane.pumpUntil([] {
    return d::mcpPaneState().status.rfind("Registered in Claude Code", 0) == 0 && !d::mcpPaneState().busy;
  }));
  // The client's own log is counted and not the pane's state, since a second run would leave the
  // same state behind.
  int adds = 0;
  for (const std::string& line : calls()) adds += line == "argv: add";
  EXPECT_EQ(adds, 1);
  EXPECT_TRUE(d::mcpPaneState().registered);
}

// The script starts a background sleep, notes its process id and then sleeps itself. Both would
// last 300 seconds, so only the limit can end the run in time, and ending the script alone would
// leave the background sleep alive.
TEST_F(FakeClaude, TheTimeLimitEndsTheClientAndWhatItStarted) {
  install("case \"$2\" in\n"
          "  get) exit 1 ;;\n"
          "  add) sleep 300 & echo $! > \"$STATE/child.pid\"; echo started; sleep 300 ;;\n"
          "esac\n");
  // Long enough for the script to write its process id and print "started", which the checks below
  // need.
  d::setCommandTimeLimitForTesting(std::chrono::milliseconds(800));
  PaneDriver pane(9);
  ASSERT_TRUE(settle(pane));
  ASSERT_TRUE(pane.press(kRoleButton, "Register in Claude Code"));
  ASSERT_TRUE(pane.pumpUntil([] { return d::mcpPaneState().status.rfind("Not registered: ", 0) == 0; }));
  // Output collected before the limit is kept and shown as the reason.
  EXPECT_EQ(d::mcpPaneState().status, "Not registered: started");
  ASSERT_TRUE(settle(pane));
  EXPECT_FALSE(d::mcpPaneState().busy);
  const int child = std::atoi(pm::test::readFile(state + "/child.pid").c_str());
  ASSERT_GT(child, 0);
  // The child is gone, or at most a zombie waiting for its new parent.
  ASSERT_TRUE(pane.pumpUntil([child] {
    // The line reads like "123 (sleep) Z 1". The name in brackets may itself contain a bracket, so
    // the last one is searched for; the state letter is two characters after it. An empty read
    // means the process is gone.
    const std::string stat = pm::test::readFile("/proc/" + std::to_string(child) + "/stat");
    const size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
  }));
}

// Five runs are expected in this order: the check when the pane opens, the add, the check after
// it, the remove and the check after that. Comparing the full log also catches an extra run or a
// changed order.
TEST_F(FakeClaude, TheClientGetsExactlyTheseArgumentVectorsInTheHomeFolder) {
  install(kWorkingClient);
  PaneDriver pane(9);
  ASSERT_TRUE(settle(pane));
  ASSERT_TRUE(pane.press(kRoleButton, "Register in Claude Code"));
  ASSERT_TRUE(pane.pumpUntil([] { return d::mcpPaneState().registered && !d::mcpPaneState().busy; }));
  ASSERT_TRUE(pane.press(kRoleButton, "Remove from Claude Code"));
  ASSERT_TRUE(pane.pumpUntil([] { return !d::mcpPaneState().registered && !d::mcpPaneState().busy; }));
  const std::string cwd = "cwd: " + home;
  const std::vector<std::string> get = {"argv: mcp", "argv: get", "argv: plovermark", cwd, "end"};
  std::vector<std::string> expected = get;
  for (const char* a : {"mcp", "add", "--scope", "user", "plovermark", "--"})
    expected.push_back(std::string("argv: ") + a);
  // The "--" ends the client's own options, so --mcp-stdio belongs to the command being
  // registered. The program's path arrives as one plain argument without quotes, because no shell
  // takes part in this run.
  expected.insert(expected.end(), {"argv: " + selfExe(), "argv: --mcp-stdio", cwd, "end"});
  expected.insert(expected.end(), get.begin(), get.end());
  for (const char* a : {"mcp", "remove", "--scope", "user", "plovermark"})
    expected.push_back(std::string("argv: ") + a);
  expected.insert(expected.end(), {cwd, "end"});
  expected.insert(expected.end(), get.begin(), get.end());
  EXPECT_EQ(calls(), expected);
}

// The double quote, dollar sign, backtick and backslash keep a meaning inside double quotes, so
// each gets a backslash: a"b$c becomes a\"b\$c. A space needs none, because the finished command
// puts double quotes around the whole path, as the shim check below shows.
TEST(ClaudeCommands, PathsAreEscapedForTheShell) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/plovermark/bin/plovermark", "/opt/plovermark/bin/plovermark"},
      {"/opt/a\"b$c/plovermark", "/opt/a\\\"b\\$c/plovermark"},
      {"/home/x/`id`\\y", "/home/x/\\`id\\`\\\\y"},
      {"/srv/with space/p", "/srv/with space/p"},
  };
  for (const auto& [path, quoted] : cases) EXPECT_EQ(d::shellQuoted(path), quoted) << path;
  const std::string shim = d::mcpShimCommand();
  EXPECT_EQ(shim, "\"" + d::shellQuoted(selfExe()) + "\" --mcp-stdio");
  EXPECT_EQ(d::claudeAddCommand(), "claude mcp add --scope user plovermark -- " + shim);
}

TEST(ClaudeCommands, OutputIsCappedAndAMissingProgramSaysWhy) {
  // 100000 bytes written: reads stop being kept once 65536 are held, and the run still ends well.
  const d::CommandResult big = d::runCommand({"sh", "-c", "head -c 100000 /dev/zero | tr '\\0' a; exit 0"});
  EXPECT_TRUE(big.ok);
  // The size is tested before a read is kept, so the last one kept may go past 65536, by less than
  // 4096 bytes.
  EXPECT_GE(big.output.size(), 65536u);
  EXPECT_LT(big.output.size(), 65536u + 4096u);
  // The exit code 4 makes the run a failure, and both newlines at the end are trimmed from its
  // output.
  const d::CommandResult failed = d::runCommand({"sh", "-c", "printf 'no\\n\\n'; exit 4"});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.output, "no");
  // The program cannot be started at all, so there is no output to show; the error number of the
  // failed start takes its place.
  const d::CommandResult missing = d::runCommand({"/nonexistent/claude"});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.output, "claude could not be started (error " + std::to_string(ENOENT) + ")");
}

} // namespace
