// SPDX-License-Identifier: GPL-3.0-or-later
// A cancelled call stops the work its tool started: convert and quick_export over the real
// browser services and export service, cancelled through the protocol's own cancel (or by their
// client's going) while their files are being written, write nothing after the cancel and leave no
// part file behind.
#include "foundation/json.h"
#include "foundation/path.h"
#include "mcp/photo_tools.h"
#include "mcp/protocol.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"
#include "win/shell/ui_thread.h"

#include <chrono>
#include <filesystem>
#include <glib.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>

namespace pm::mcp {
namespace {

namespace fs = std::filesystem;
using vxjson::JsonValue;

std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
  return names;
}

template <class Done> bool pumpUntil(Done done) {
  return test::pumpUiUntil(done, 3 * test::kAnswerCeiling);
}

class CallCancelTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    test::startBrowserServices();
  }
  void TearDown() override {
    protocol::reset();
    test::stopBrowserServices();
  }
  PhotoTools tools;
};

TEST_F(CallCancelTest, ACancelledExportWritesNothingMoreAndRemovesItsPartFile) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("cancel"));
  std::string paths = "[";
  constexpr int kPhotos = 6;
  for (int i = 0; i < kPhotos; ++i) {
    const std::string path = dir + "/p" + std::to_string(i) + ".jpg";
    // Large enough that writing each takes a while, so the cancel comes while files are made.
    ASSERT_EQ(pm::test::run({"convert", "-size", "1600x1200", "plasma:fractal", "-quality", "80", path}), 0);
    paths += (i ? ",\"" : "\"") + path + "\"";
  }
  paths += "]";
  struct Case {
    const char* tool;
    std::string arguments; // the destination folder is added
    const char* folderKey;
    bool clientGoes; // the call ends with its client's going, not with its cancel
  };
  const Case cases[] = {
      {"convert", R"({"format":"tiff","paths":)" + paths, "destination", false},
      {"quick_export", R"({"format":"tiff","long_edge":"full","save_to":"folder","paths":)" + paths, "folder",
       false},
      {"convert", R"({"format":"tiff","paths":)" + paths, "destination", true},
  };
  int32_t client = 1;
  for (const Case& c : cases) {
    const std::string out = dir + "/" + c.tool + (c.clientGoes ? "-gone" : "");
    fs::create_directory(out);
    const std::string arguments = c.arguments + ",\"" + c.folderKey + "\":\"" + out + "\"}";
    // The call runs as the server runs it, so the tool takes the call's cancel flag.
    protocol::ActiveCall call;
    call.request.client = client;
    call.request.id = JsonValue::fromNumber(7);
    call.request.name = c.tool;
    protocol::state().clients[client] = protocol::ClientRecord();
    protocol::state().running = call;
    auto lock = std::make_shared<std::mutex>();
    auto answered = std::make_shared<bool>(false);
    const Outcome o = tools.call(c.tool, Args(test::parseJson(arguments)), [lock, answered](ToolResult) {
      std::lock_guard<std::mutex> g(*lock);
      *answered = true;
    });
    ASSERT_EQ(o.kind, Outcome::Kind::pending) << c.tool << ": " << (o.result.content.empty() ? "" : o.result.content[0].text);
    // Once the first file is being written, the client cancels.
    ASSERT_TRUE(pumpUntil([&] { return !filesIn(out).empty(); })) << c.tool;
    const JsonValue id = JsonValue::fromNumber(7);
    if (c.clientGoes)
      protocol::handleLine(client, std::nullopt);
    else
      protocol::cancelCall(client, &id);
    EXPECT_FALSE(protocol::state().running) << c.tool;
    const std::set<std::string> atCancel = filesIn(out);
    // The run ends (its outcome is handed back, for nobody), having begun nothing more.
    ASSERT_TRUE(pumpUntil([&] {
      std::lock_guard<std::mutex> g(*lock);
      return *answered;
    })) << c.tool;
    const std::set<std::string> after = filesIn(out);
    size_t finished = 0;
    for (const std::string& name : after) {
      const std::string extension = fs::path(name).extension().string();
      if (extension == ".xmp") continue; // the neutral sidecar of a finished file
      EXPECT_TRUE(atCancel.count(name)) << c.tool << ": " << name << " was written after the cancel";
      EXPECT_EQ(extension, ".tif") << c.tool << ": " << name << " is left over";
      finished += extension == ".tif";
    }
    EXPECT_LT(finished, size_t(kPhotos)) << c.tool << ": the run went on to the end";
    ++client;
  }
}

} // namespace
} // namespace pm::mcp
