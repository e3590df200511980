// SPDX-License-Identifier: GPL-3.0-or-later
// The start after a crash: the crash test host crashed once, then delivers what it left as a
// crash report to the loopback service, or keeps it, or drops it, as the answers say.
#include "foundation/json.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What one crash and the delivery after it left behind. The log is read from the data folder made
// for this call, so it holds nothing from an earlier case. When the crash file is still there,
// crashThenDeliver adds one more line to the log that names its folder.
struct Delivery {
  std::string output;
  std::string log;
  bool pendingKept = false;
};

// Crashes the host once into a fresh crash folder, then runs its delivery with the arguments, in
// fresh settings and log folders, with the extra environment.
Delivery crashThenDeliver(const std::vector<std::string>& args,
                          const std::vector<std::pair<const char*, std::string>>& env) {
  Delivery d;
  const std::string crashes = pm::test::makeTempDir("crashes");
  const std::string data = pm::test::makeTempDir("data");
  const std::string config = pm::test::makeTempDir("config");
  // Both runs of the host get the same folders through the environment, which is how the second
  // finds what the first left. The two XDG variables stay set afterwards, and the next call
  // overwrites them.
  setenv("PM_CRASH_DIR", crashes.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::string crashOutput;
  // A process ended by a signal counts as 128 plus the signal number. SIGSEGV is 11 on Linux, so
  // 139 is expected here.
  EXPECT_EQ(128 + SIGSEGV, pm::test::run({pm::test::binPath("pm_crash_test_host"), "null"}, &crashOutput))
      << crashOutput;
  // Without this check, a crash that left no file would let the cases that expect no request pass
  // for the wrong reason.
  EXPECT_TRUE(fs::exists(crashes + "/plovermark-pending-crash.txt"));
  // The extra variables are set only after the crash, so they act on the delivery alone. They are
  // removed again below, or a switch such as PM_FEEDBACK_OFF would carry over into the next call.
  for (const auto& [name, value] : env) setenv(name, value.c_str(), 1);
  std::vector<std::string> argv{pm::test::binPath("pm_crash_test_host"), "deliver"};
  argv.insert(argv.end(), args.begin(), args.end());
  EXPECT_EQ(0, pm::test::run(argv, &d.output)) << d.output;
  for (const auto& [name, value] : env) unsetenv(name);
  unsetenv("PM_CRASH_DIR");
  d.log = pm::test::readFile(data + "/plovermark/Logs/plovermark.log");
  d.pendingKept = fs::exists(crashes + "/plovermark-pending-crash.txt");
  // The folder name is new on each call, so the caller can learn it only from this line. The last
  // test cuts it out by position, so the wording and the closing bracket must stay in step with
  // that code.
  if (d.pendingKept) d.log += "\n[crash folder " + crashes + "]";
  return d;
}

class PendingCrash : public testing::Test {
protected:
  void SetUp() override {
    pm::test::allowLoopbackNetwork();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // server that did not start.
    ASSERT_TRUE(server.running()) << server.error();
    server.answer("/report", pm::test::LoopbackReply::text("{\"ok\":true}"));
  }
  pm::test::LoopbackServer server;
};

TEST_F(PendingCrash, TheNextStartPostsOneCrashReportWithNamesAndLines) {
  const Delivery d = crashThenDeliver({"--answered"}, {{"PM_FEEDBACK_ENDPOINT", server.url("")}});
  EXPECT_NE(std::string::npos, d.output.find("queued\nresult 1"));
  EXPECT_FALSE(d.pendingKept);
  const auto requests = server.requests();
  // Exactly one request: a second post of the same crash would fail here, and the index below
  // needs at least one.
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("/report", requests[0].path);
  vxjson::JsonValue report;
  ASSERT_TRUE(vxjson::parse(requests[0].body, &report));
  EXPECT_EQ("error", report.getString("type"));
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The message is the stack's heading with "CRASH: " in front of it.
  EXPECT_EQ(0u, report.getString("message").rfind("CRASH: Plovermark (Linux) - CRASH  ", 0));
  const std::string stack = report.getString("stack");
  EXPECT_EQ(0u, stack.rfind("Plovermark (Linux) - CRASH  ", 0));
  // The frame of the fault, with its function and source line from the debugging information.
  EXPECT_NE(std::string::npos, stack.find("writeThroughNull() +0x")) << stack;
  EXPECT_NE(std::string::npos, stack.find("tools/crash_test_host/main.cpp:")) << stack;
  const vxjson::JsonValue* context = report.find("context");
  ASSERT_TRUE(context);
  EXPECT_EQ("crash", context->getString("source"));
  EXPECT_EQ("native-crash", context->getString("channel"));
  EXPECT_NE(std::string::npos,
            d.log.find("crash: the report of the previous session is queued for the tracker: "
                       "Plovermark (Linux) - CRASH  "));
}

TEST_F(PendingCrash, WithoutTheFirstRunAnswerOrWithLogsOffNothingIsPosted) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool feedbackOff;
    bool kept;
    const char* logLine;
  } cases[] = {
      {"unanswered",
       {},
       false,
       true,
       "crash: the report of the previous session waits for the first-run answer"},
      {"logs off",
       {"--answered", "--no-logs"},
       false,
       false,
       "crash: the report of the previous session is not sent (QWYNSendDiagnosticLogs is off)"},
      {"transport off", {"--answered"}, true, true, " (feedback transport off: PM_FEEDBACK_OFF=1)"},
  };
  // The cases share one server but each makes its own crash and folders, so the request list must
  // still be empty after the last of them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<const char*, std::string>> env{{"PM_FEEDBACK_ENDPOINT", server.url("")}};
    if (c.feedbackOff) env.emplace_back("PM_FEEDBACK_OFF", "1");
    const Delivery d = crashThenDeliver(c.args, env);
    EXPECT_NE(std::string::npos, d.output.find("not queued")) << d.output;
    EXPECT_EQ(c.kept, d.pendingKept);
    EXPECT_NE(std::string::npos, d.log.find(c.logLine)) << d.log;
    EXPECT_TRUE(server.requests().empty());
    if (c.feedbackOff) {
      // The line names the folder the report waits in.
      const size_t at = d.log.find("[crash folder ");
      ASSERT_NE(std::string::npos, at);
      // The marker "[crash folder " is 14 characters long, and the closing bracket is one more,
      // hence 15. With the marker at 100 in a log of 130 characters, the folder is the 15
      // characters from 114 to 128.
      const std::string folder = d.log.substr(at + 14, d.log.size() - at - 15);
      EXPECT_NE(std::string::npos,
                d.log.find("crash: the report of the previous session stays in " + folder + " ("));
    }
  }
}

} // namespace
