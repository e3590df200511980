// SPDX-License-Identifier: GPL-3.0-or-later
// The AI mask provider the program installs: once, and only with ONNX Runtime beside the program;
// the readiness answers of the editor's AI commands; the queue's hooks before the browser runs;
// and the offer of a missing model, which waits while an agent drives the program.
#include "ai/ai_service.h"
#include "ai/mask_provider.h"
#include "ai/mask_queue.h"
#include "ai/model_download.h"
#include "ai/model_runtime.h"
#include "develop/mask_store.h"
#include "tests/ai/ai_test_support.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>

namespace {

using namespace pm::ai;
using pm::test::ai::logCount;

struct CountedQuestions : pm::services::NativeWindows {
  int asked = 0;
  bool confirm(const std::string&, const std::string&, const std::string&, bool*) override {
    ++asked;
    return false;
  }
};

class MaskProviderTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    pm::services::install(&questions);
  }
  void TearDown() override {
    pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
    setThumbnailInvalidationForTesting(nullptr);
    setAgentHooks({});
    pm::ai::setExecutableFolderForTesting("");
  }
  // Runs what was posted to the UI thread.
  static void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  struct Answer {
    int calls = 0;
    bool ok = false;
    std::string message;
  };
  Answer prepare(const std::string& kind) {
    auto answer = std::make_shared<Answer>();
    maskProvider().prepareKind(kind, [answer](bool ok, const std::string& message) {
      ++answer->calls;
      answer->ok = ok;
      answer->message = message;
    });
    drain();
    return *answer;
  }
  CountedQuestions questions;
};

const std::string kProviderLine =
    "[app] AI MASKS: provider installed (ONNX Runtime beside plovermark; models in ";

TEST_F(MaskProviderTest, InstalledOnceWithItsHooks) {
  maskProvider().installProvider();
  maskProvider().installProvider();
  EXPECT_EQ(logCount(kProviderLine + models::folder() + ")"), 1);
  EXPECT_EQ(logCount("AI masks: provider installed"), 1);
  EXPECT_TRUE(pm::develop::JWMaskBitmapRegistry::shared().hasProvider());
  const pm::develop::JWMaskProvider frames = pm::develop::JWCurrentMaskProvider();
  EXPECT_NE(frames.prepare, nullptr);
  EXPECT_NE(frames.begin, nullptr);
  EXPECT_NE(frames.end, nullptr);
  // Before the browser services run, nothing is in view and the user is never busy.
  const QueueHooks hooks = queueHooks();
  ASSERT_TRUE(hooks.isInFocus && hooks.isUserBusy && hooks.masksLanded && hooks.modelMissing);
  EXPECT_FALSE(hooks.isInFocus("/photos/a.jpg"));
  EXPECT_FALSE(hooks.isUserBusy());
  EXPECT_EQ(maskProvider().runtimeAvailable(), "");
}

TEST_F(MaskProviderTest, ARuntimeThatAppearsLaterIsInstalledByThePreparation) {
  pm::test::ai::unpublishAllModels();
  pm::ai::setExecutableFolderForTesting(pm::test::makeTempDir("bare"));
  maskProvider().installProvider();
  EXPECT_FALSE(providerInstalledForTesting());
  EXPECT_EQ(logCount("[app] AI MASKS: not installed — "), 1);
  const std::string missing =
      "AI masks need ONNX Runtime (libonnxruntime.so.1), which is not next to plovermark.";
  EXPECT_EQ(maskProvider().runtimeAvailable(), missing);
  Answer a = prepare("subject");
  EXPECT_EQ(a.calls, 1);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.message, missing);
  EXPECT_FALSE(providerInstalledForTesting());

  // The runtime is there now: the preparation installs the provider. The model's row is not
  // published: its text and where a copy may go, without a question.
  pm::ai::setExecutableFolderForTesting("");
  a = prepare("subject");
  EXPECT_TRUE(providerInstalledForTesting());
  EXPECT_EQ(logCount(kProviderLine), 1);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.message, models::unpublishedMessage(models::Model::isnetGeneralUse));
  EXPECT_EQ(questions.asked, 0);
  a = prepare("Sky");
  EXPECT_EQ(a.message, "Unknown mask kind");
  // The user's copy in place: ready, and the masks that failed for want of it are tried again.
  std::filesystem::copy_file(pm::test::ai::modelPath("mask_saliency.onnx"),
                             models::folder() + "/" + models::info(models::Model::isnetGeneralUse).file);
  auto& registry = pm::develop::JWMaskBitmapRegistry::shared();
  registry.noteFailed("0123456789abcdef0123456789abcdef");
  const uint64_t generation = registry.generation();
  a = prepare("background");
  EXPECT_TRUE(a.ok) << a.message;
  EXPECT_TRUE(registry.failedIds().empty());
  EXPECT_EQ(registry.generation(), generation + 1);
}

TEST_F(MaskProviderTest, AMissingModelIsNotOfferedWhileAnAgentDrives) {
  maskProvider().installProvider();
  AgentHooks agent;
  agent.isAgentActive = [] { return true; };
  setAgentHooks(agent);
  noteMissingModel(models::Model::modnet, "/photos/a.jpg");
  noteMissingModel(models::Model::modnet, "/photos/b.jpg");
  drain();
  EXPECT_EQ(
      logCount("[app] AI MASKS: MODNet portrait matting (ONNX) is not on this PC and photos here need it: "
               "not offered now"),
      1);
  EXPECT_EQ(questions.asked, 0);
  // The same through the command the agent runs.
  agent.isAgentActive = nullptr;
  agent.isDrivingCommand = [] { return true; };
  setAgentHooks(agent);
  offerMissingModel(models::Model::depthAnythingSmall);
  EXPECT_EQ(logCount("Depth Anything V2 Small (ONNX) is not on this PC and photos here need it"), 1);
  EXPECT_EQ(questions.asked, 0);
}

TEST_F(MaskProviderTest, AModelThatArrivesRebuildsThePhotosThatWaitedForIt) {
  std::vector<std::pair<std::string, std::string>> invalidated;
  setThumbnailInvalidationForTesting(
      [&](const std::string& path, const std::string& reason) { invalidated.emplace_back(path, reason); });
  noteMissingModel(models::Model::modnet, "/photos/b.jpg"); // no hooks yet: nobody is told
  noteMissingModel(models::Model::modnet, "/photos/a.jpg");
  pm::test::ai::unpublishAllModels(); // the tiny stand-in is used unchecked
  std::filesystem::copy_file(pm::test::ai::modelPath("mask_matte.onnx"),
                             models::folder() + "/" + models::info(models::Model::modnet).file);
  offerMissingModel(models::Model::modnet);
  drain();
  EXPECT_EQ(invalidated,
            (std::vector<std::pair<std::string, std::string>>{{"/photos/a.jpg", "AI mask bitmap landed"},
                                                              {"/photos/b.jpg", "AI mask bitmap landed"}}));
  EXPECT_TRUE(takeWaitingForModel(models::Model::modnet).empty());
  EXPECT_EQ(questions.asked, 0);
  // A landed mask rebuilds its photo's thumbnails on the UI thread.
  installQueueHooks();
  queueHooks().masksLanded("/photos/c.jpg");
  EXPECT_EQ(invalidated.size(), 2u);
  drain();
  ASSERT_EQ(invalidated.size(), 3u);
  EXPECT_EQ(invalidated[2].first, "/photos/c.jpg");
}

} // namespace
