// SPDX-License-Identifier: GPL-3.0-or-later
// The staging run against the loopback server, with packages python3's zipfile writes around the
// build-6 test host: a verified package reused, a stale one discarded, a cancelled download, a
// broken signature, and an executable whose version note is not the one announced.
#include "tests/support/loopback_server.h"
#include "tests/updater/updater_fixtures.h"
#include "win/updater/update_stage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using namespace pm::test::updater;
using pm::test::LoopbackReply;
using pm::test::LoopbackServer;
namespace fs = std::filesystem;

// Points at no object. It can serve only as an identity for stage_worker and hub_message, since
// reading through it would crash.
void* const kStageOwner = reinterpret_cast<void*>(0x10);

// SetUp builds, signs and serves a package and fills item with a matching appcast entry; the tests
// run the worker on that set as it is or with one part changed. The worker reports through
// vxupdate::state(), which the test thread reads too, and dialogs are looked for in runner.shown.
class UpdateStaging : public ::testing::Test {
protected:
  void SetUp() override {
    pm::test::allowLoopbackNetwork();
    ASSERT_TRUE(server.running()) << server.error();
    const std::string next = pm::test::readFile(pm::test::binPath("pm_update_test_host_next"));
    ASSERT_FALSE(next.empty());
    // A megabyte of noise keeps the download going long enough to be cancelled.
    std::string noise(1 << 20, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
    package = makePackage(pm::test::makeTempDir("pkg") + "/p.zip",
                          {{"plovermark", next, "0o100755"}, {"share/noise.bin", noise}}, &output);
    ASSERT_FALSE(package.empty()) << output;
    // The version names the files on disk: "6" gives update-6.zip and staging-6. The length and
    // signature below must come from the finished package bytes, or the worker would refuse the
    // entry.
    item.version = "6";
    item.shortVersionString = "27.0";
    item.url = server.url("/p.zip");
    item.length = package.size();
    item.edSignature = key.sign(package);
    ASSERT_TRUE(server.answer("/p.zip", LoopbackReply::text(package)));
    packagePath = vxupdate::updates_dir() + "/update-6.zip";
    stagingPath = vxupdate::updates_dir() + "/staging-6";
  }
  // Runs the worker on the calling thread, so the result is complete when stage_worker returns.
  // staging is raised first because the worker is what lowers it, and the result is copied while
  // the lock is still held.
  vxupdate::StageResult stage(const vxupdate::AppcastItem& which) {
    vxupdate::state().staging = true;
    vxupdate::stage_worker(kStageOwner, which);
    std::lock_guard<std::mutex> lock(vxupdate::state().mutex);
    return vxupdate::state().stageResult;
  }
  size_t packageRequests() {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == "/p.zip";
    return n;
  }

  LoopbackServer server;
  SigningKey key;
  HubQueue queue;
  RecordingRunner runner;
  std::string output, package, packagePath, stagingPath;
  vxupdate::AppcastItem item;
};

TEST_F(UpdateStaging, DownloadsVerifiesAndExtracts) {
  const vxupdate::StageResult result = stage(item);
  EXPECT_TRUE(result.ok) << result.message << " " << result.detail;
  EXPECT_FALSE(vxupdate::state().staging);
  EXPECT_EQ(packagePath, result.package);
  EXPECT_EQ(stagingPath, result.staging);
  EXPECT_EQ(pm::test::readFile(pm::test::binPath("pm_update_test_host_next")),
            pm::test::readFile(stagingPath + "/plovermark"));
  // The executable bit comes from the mode "0o100755" given to the zip entry. If extraction lost
  // it, the new program could not be started.
  EXPECT_EQ(fs::perms::owner_exec,
            fs::status(stagingPath + "/plovermark").permissions() & fs::perms::owner_exec);
  const auto log = logLines("updater.log");
  EXPECT_TRUE(hasLine(log, "update 27.0 (build 6) from " + item.url));
  EXPECT_TRUE(hasLine(log, "downloaded " + std::to_string(package.size()) + " bytes"));
  EXPECT_TRUE(hasLine(log, "signature OK (Ed25519, " + std::to_string(package.size()) + " bytes)"));
  EXPECT_TRUE(hasLine(log, "extracted 2 files"));
  EXPECT_TRUE(hasLine(log, "ready to install: " + stagingPath));
}

TEST_F(UpdateStaging, AVerifiedPackageIsReusedAStaleOneDiscarded) {
  fs::create_directories(vxupdate::updates_dir());
  ASSERT_TRUE(pm::test::writeFile(packagePath, package));
  vxupdate::StageResult result = stage(item);
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(0u, packageRequests());
  auto log = logLines("updater.log");
  EXPECT_TRUE(hasLine(log, "reusing the verified package already downloaded"));
  // rfind with position 0 can match only at the start of the line, so this is a prefix test: no
  // line may begin with "downloaded ".
  for (const auto& line : log) EXPECT_NE(0u, line.rfind("downloaded ", 0)) << line;

  std::string stale = package;
  // One flipped bit keeps the length equal to item.length, so the size cannot give the stale
  // package away and the signature has to.
  stale[stale.size() / 2] ^= 1;
  ASSERT_TRUE(pm::test::writeFile(packagePath, stale));
  result = stage(item);
  EXPECT_TRUE(result.ok) << result.message;
  // The count covers every request since SetUp: 0 after the first run, so this 1 belongs to the
  // second.
  EXPECT_EQ(1u, packageRequests());
  log = logLines("updater.log");
  bool discarded = false;
  for (const auto& line : log) discarded = discarded || line.rfind("discarding the stale package: ", 0) == 0;
  EXPECT_TRUE(discarded);
  EXPECT_EQ(package, pm::test::readFile(packagePath));
}

TEST_F(UpdateStaging, CancelMidDownloadLeavesNoFileAndNoDialog) {
  LoopbackReply slow = LoopbackReply::text(package);
  slow.stallAfter = 300000;
  ASSERT_TRUE(server.answer("/p.zip", slow));
  // Set before the thread starts, because the wait below also ends when staging is false. Raised
  // any later, the wait could end before the worker had begun. That second condition keeps a
  // worker that stops before its first byte from being waited for in vain.
  vxupdate::state().staging = true;
  std::thread worker([this] { vxupdate::stage_worker(kStageOwner, item); });
  pm::test::eventually([] { return vxupdate::state().bytesDone != 0 || !vxupdate::state().staging; },
                       std::chrono::milliseconds(5));
  vxupdate::state().cancelRequested = true;
  worker.join();
  // Queued hub messages have to be handled before runner.shown is checked; otherwise an empty list
  // could just mean that a dialog was still on its way.
  ASSERT_TRUE(queue.settle());
  {
    std::lock_guard<std::mutex> lock(vxupdate::state().mutex);
    EXPECT_TRUE(vxupdate::state().stageResult.cancelled);
    EXPECT_TRUE(vxupdate::state().stageResult.message.empty());
  }
  EXPECT_FALSE(fs::exists(packagePath));
  EXPECT_TRUE(runner.shown.empty());
  const auto log = logLines("updater.log");
  EXPECT_TRUE(hasLine(log, "download cancelled by the user"));
  for (const auto& line : log) EXPECT_NE(0u, line.rfind("FAILED", 0)) << line;
}

TEST_F(UpdateStaging, RefusalsTable) {
  struct Case {
    const char* what;
    std::function<void(vxupdate::AppcastItem&)> change;
    const char* message;
    const char* detail;
    // A package that fails the size or signature check is removed. One whose signature holds but
    // whose version note differs stays on disk, and only its staging folder is gone.
    bool packageKept;
  } cases[] = {
      // The served package is longer than the feed says: the download stops at the feed's length.
      {"announced as 2048 bytes", [](vxupdate::AppcastItem& i) { i.length = 2048; },
       "An error occurred while downloading the update. Please try again later.",
       "the download is larger than the update feed announced", false},
      {"broken signature", [this](vxupdate::AppcastItem& i) { i.edSignature = key.sign(package + "x"); },
       "The update is improperly signed and will not be installed.", nullptr, false},
      {"announced as build 7", [](vxupdate::AppcastItem& i) { i.version = "7"; },
       "The downloaded update reports version 27.0 (build 6), not 27.0 (build 7), and will not be installed.",
       "version note mismatch", true},
  };
  for (const Case& c : cases) {
    vxupdate::AppcastItem changed = item;
    c.change(changed);
    const vxupdate::StageResult result = stage(changed);
    EXPECT_FALSE(result.ok) << c.what;
    // A null detail means that the row pins only the user's message.
    if (c.detail) {
      EXPECT_EQ(c.detail, result.detail) << c.what;
    }
    EXPECT_EQ(c.message, result.message) << c.what;
    EXPECT_EQ(c.packageKept, fs::exists(result.package)) << c.what;
    EXPECT_FALSE(fs::exists(result.staging)) << c.what;
  }
  // The failure reaches the user as an error message.
  runner.shown.clear();
  // hub_message shows the result that the last stage call left in the state, so the build 7 row
  // has to stay last in the table: its message and its detail, put in parentheses, are expected
  // below.
  vxupdate::hub_message(kStageOwner, vxupdate::kHubStaged, 0);
  ASSERT_EQ(1u, runner.shown.size());
  EXPECT_EQ(
      "The downloaded update reports version 27.0 (build 6), not 27.0 (build 7), and will not be installed.",
      runner.shown[0].message);
  EXPECT_EQ("(version note mismatch)", runner.shown[0].informative);
  EXPECT_STREQ("exclamationmark.triangle.fill", runner.shown[0].symbol);
}

} // namespace
