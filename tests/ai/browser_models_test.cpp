// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's model downloads over the model store: its names and what it answers.
#include "ai/browser_models.h"
#include "tests/ai/ai_test_support.h"

#include <gtest/gtest.h>

namespace {

namespace models = pm::ai::models;
using pm::test::ai::logCount;

TEST(BrowserModels, NamesMapToTheTablesModels) {
  EXPECT_EQ(models::Model::searchEmbedding, models::modelNamed("similarity"));
  EXPECT_EQ(models::Model::yunet, models::modelNamed("faces"));
  EXPECT_EQ(models::Model::depthAnythingSmall, models::modelNamed("depth-anything-v2-small"));
  // Names are matched with their case, and an unknown one gives no model.
  EXPECT_FALSE(models::modelNamed("Similarity"));
}

TEST(BrowserModels, TheInstalledStoreAnswersTheBrowsersQuestions) {
  pm::test::ai::unpublishAllModels(); // answered at once, without a question
  models::installModels(&models::storeModels());
  std::vector<bool> answers;
  // The callbacks write to a local vector, which works because each answer arrives before the test
  // ends.
  models::ensureReady("similarity", "Find Similar", [&](bool ok) { answers.push_back(ok); });
  models::ensureReady("colour", "Find Similar", [&](bool ok) { answers.push_back(ok); });
  // The file is no real model; with no digest published, its presence is enough for the third
  // question to be answered true.
  ASSERT_TRUE(pm::test::writeFile(models::folder() + "/search-embedding.onnx", "a copy"));
  models::ensureReady("similarity", "Find Similar", [&](bool ok) { answers.push_back(ok); });
  EXPECT_EQ((std::vector<bool>{false, false, true}), answers);
  // Exactly one line, though similarity is asked for twice: the second time the copy is found and
  // nothing is reported.
  EXPECT_EQ(1, logCount("[ai] The CLIP ViT-B/32 image encoder (ONNX) is not published yet"));
  EXPECT_EQ(1, logCount("[ai] no model is named colour"));
  EXPECT_EQ(0, logCount("stand-in: pm::ai::models::ensureReady"));
  // Takes the store out again, so that later tests do not find it installed.
  models::installModels(nullptr);
}

} // namespace
