// SPDX-License-Identifier: GPL-3.0-or-later
// The real program, killed by a fault signal once started, dies of it and leaves its crash files:
// the crash log, the pending crash with the product mark, its stack's functions named, and a
// dump; its next start, with the first-run question answered, posts the crash as a report to the
// (loopback) service.
#include "foundation/json.h"
#include "tests/app/app_harness.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(CrashReportingEndToEnd, AFaultSignalLeavesTheCrashFilesAndEndsTheProgram) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  std::string error;
  const pm::test::app::PhotoFolder photos = pm::test::app::makePhotoFolder(&error);
  ASSERT_FALSE(photos.folder.empty()) << error;
  pm::test::TestDisplay display(1600, 1000, true);
  ASSERT_TRUE(display.ok()) << display.error();
  const std::string crashes = pm::test::makeTempDir("crashes");

  pm::test::app::AppRun app({photos.folder}, {{"PM_CRASH_DIR", crashes}});
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(app.waitForLogPrefix("[app] stage: ", 180s)) << app.output();
  // To the main thread (its id is the process's): a signal to the process goes to whichever thread
  // takes it first, and a worker's stack does not reach the program's start.
  ASSERT_EQ(0, syscall(SYS_tgkill, app.pid(), app.pid(), SIGSEGV));
  ASSERT_TRUE(pm::test::eventually([&] { return !app.running(); }, pm::test::app::kLookInterval, 120s));
  EXPECT_EQ(128 + SIGSEGV, app.stop());

  const std::string pending = pm::test::readFile(crashes + "/plovermark-pending-crash.txt");
  EXPECT_EQ(0u, pending.rfind("Plovermark (Linux) - CRASH  ", 0)) << pending;
  EXPECT_NE(std::string::npos, pending.find("\ncausa: eccezione non gestita\n"));
  EXPECT_NE(std::string::npos, pm::test::readFile(crashes + "/plovermark-crash.txt").find(pending));
  // The stack names the program's functions, with their source lines (the build has line tables).
  EXPECT_NE(std::string::npos, pending.find("  plovermark_main +0x")) << pending;
  EXPECT_NE(std::string::npos, pending.find("win/app/program_entry.cpp:")) << pending;
  // The stack reaches the executable's start (an optimised main hands over to the module loader
  // as its last call, so its own frame may be gone and the loader's is the lowest of ours).
  EXPECT_TRUE(pending.find("  main +0x") != std::string::npos ||
              pending.find("runProgramModule") != std::string::npos)
      << pending;
  bool dump = false;
  for (const std::string& name : pm::test::namesIn(crashes))
    dump = dump || (name.rfind("plovermark-", 0) == 0 && name.find(".dmp") != std::string::npos);
  EXPECT_TRUE(dump);

  // The next start, the first-run question answered: the crash goes to the service.
  pm::test::allowLoopbackNetwork();
  pm::test::LoopbackServer server;
  ASSERT_TRUE(server.running()) << server.error();
  server.answer("/report", pm::test::LoopbackReply::text("{\"ok\":true}"));
  const std::string settingsPath = app.root() + "/config/plovermark/settings.json";
  vxjson::JsonValue settings = vxjson::JsonValue::object();
  vxjson::parse(pm::test::readFile(settingsPath), &settings);
  if (settings.kind != vxjson::JsonValue::Kind::Object) settings = vxjson::JsonValue::object();
  settings.set("PMConsentAnswered", vxjson::JsonValue::makeBool(true));
  ASSERT_TRUE(pm::test::writeFile(settingsPath, vxjson::serialize(settings)));
  pm::test::app::AppRun next(
      {photos.folder}, {{"PM_CRASH_DIR", crashes}, {"PM_FEEDBACK_ENDPOINT", server.url("")}}, app.root());
  ASSERT_TRUE(next.started());
  ASSERT_TRUE(next.waitForLogPrefix("[app] feedback: a queued report was delivered", 180s)) << next.output();
  // The hub's health request may come too; the report is the one POST.
  std::vector<pm::test::LoopbackRequest> requests;
  for (const auto& r : server.requests())
    if (r.method == "POST") requests.push_back(r);
  ASSERT_EQ(1u, requests.size());
  vxjson::JsonValue report;
  ASSERT_TRUE(vxjson::parse(requests[0].body, &report));
  EXPECT_EQ("CRASH: " + pending.substr(0, pending.find('\n')), report.getString("message"));
  EXPECT_EQ(0u, report.getString("stack").rfind(pending.substr(0, pending.find('\n')), 0));
  EXPECT_NE(std::string::npos, report.getString("stack").find("  plovermark_main +0x"));
  EXPECT_FALSE(std::filesystem::exists(crashes + "/plovermark-pending-crash.txt"));
  EXPECT_EQ(0, next.stop());
}

} // namespace
