// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing an AI mask in the editor whose model is not on this computer, the download agreed to
// and failing without the network (nobody answers, or the file has another digest), or whose file
// in the models folder is not the published one: the failure is said once on screen, naming the
// model, its file and the folder a copy can be put in; the editor adds no layer and no second
// notice.
#include "ai/mask_provider.h"
#include "ai/model_download.h"
#include "foundation/crypto.h"
#include "tests/ai/model_download_support.h"
#include "tests/editor/controller_masks_test_support.h"

namespace {

namespace models = pm::ai::models;
using pm::test::ai::FailingDownloads;

class EditorModelDownload : public masks_controller_test::MaskControllerTest {
protected:
  pm::test::ai::FakeQuestions questions;
  pm::test::ai::FakeProgress progress;
  FailingDownloads downloads;

  void SetUp() override {
    MaskControllerTest::SetUp();
    ASSERT_TRUE(pm::installUiThread());
    ASSERT_EQ("", downloads.tls.error);
    ASSERT_GT(downloads.refusing.port, 0);
    pm::services::install(&pm::ai::maskProvider());
    pm::services::install(&questions);
    progress.install();
  }
  void TearDown() override {
    pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
    pm::ai::progress::reset();
    MaskControllerTest::TearDown();
  }
};

TEST_F(EditorModelDownload, AFailedDownloadOfAnAiMasksModelIsSaidOnceWithTheFileAndTheFolder) {
  openA();
  const auto cases = downloads.cases();
  ASSERT_FALSE(cases.empty());
  for (const FailingDownloads::Case& c : cases) {
    downloads.arrange(models::Model::isnetGeneralUse, c);
    questions.informed.clear();
    const int asked = questions.asked;
    const size_t notices = stage->messages.size();
    menus->answers = {"add:subject"};
    controller->editorMaskAddMenu_at({0, 0});
    ASSERT_EQ(asked + 1, questions.asked) << c.what << ": the download is asked for";
    EXPECT_EQ("Select Subject needs the IS-Net general use (ONNX) model, which is not on this PC yet.",
              questions.message);
    const int closed = progress.closed;
    pm::test::ai::pumpUntil([&] { return progress.closed > closed && !models::isDownloading(); });
    settle();
    pm::test::ai::expectFailureSaid(questions, models::Model::isnetGeneralUse, c);
    EXPECT_EQ(notices, stage->messages.size()) << c.what << ": said once, in the window";
    EXPECT_EQ(0u, steps()) << c.what;
    EXPECT_TRUE(controller->pendingAIMasks.empty()) << c.what;
    EXPECT_FALSE(models::isPresent(models::Model::isnetGeneralUse)) << c.what;
  }
}

TEST_F(EditorModelDownload, AWrongCopyInModelsIsSaidInTheWindowWithTheFileTheFolderAndWhatToDo) {
  openA();
  const models::Model model = models::Model::isnetGeneralUse;
  const std::string url = downloads.refusing.url("/model.onnx");
  pm::test::ai::publish(model, url, pm::crypto::sha256Hex(downloads.bytes), int64_t(downloads.bytes.size()));
  std::string other = downloads.bytes;
  other[7] ^= 0x01;
  const models::ModelInfo& row = models::info(model);
  const std::string folder = models::folder();
  ASSERT_TRUE(pm::test::writeFile(folder + "/" + row.file, other));
  const std::string said =
      std::string("The file ") + row.file + " in " + folder + " is not the one expected (SHA-256 " +
      pm::crypto::sha256Hex(other) + ", expected " + pm::crypto::sha256Hex(downloads.bytes) +
      "): it was not loaded.\n\nTo install it by hand, put the file from " + url + " (" +
      models::sizeText(int64_t(downloads.bytes.size())) + ") in " + folder + " as " + row.file +
      ": it is checked and used without a download. Or remove that file, and the model is "
      "downloaded the next time it is needed.";
  const int asked = questions.asked;
  const size_t notices = stage->messages.size();
  const int hashes = models::hashCountForTesting();
  for (const char* press : {"first", "again"}) {
    SCOPED_TRACE(press);
    questions.informed.clear();
    menus->answers = {"add:subject"};
    controller->editorMaskAddMenu_at({0, 0});
    // The file is read off the UI thread the first time; the window comes once that is done (a
    // computation begun would end in a notice instead, the short-lived way of saying it).
    pm::test::ai::pumpUntil(
        [&] { return !questions.informed.empty() || !controller->pendingAIMasks.empty(); });
    settle();
    ASSERT_EQ(1u, questions.informed.size());
    EXPECT_EQ(std::string("The ") + row.displayName + " model could not be used.",
              questions.informed[0].first);
    EXPECT_EQ(said, questions.informed[0].second);
    EXPECT_EQ(asked, questions.asked) << "a file in place is not downloaded";
    EXPECT_EQ(notices, stage->messages.size()) << "said once, in the window";
    EXPECT_EQ(0u, steps());
    EXPECT_TRUE(controller->pendingAIMasks.empty());
    EXPECT_EQ(hashes + 1, models::hashCountForTesting()) << "the file is read once while it is unchanged";
  }
  EXPECT_EQ(2u, logCount(std::string("[ai] ") + row.displayName + ": the file " + row.file + " in " + folder +
                         " is not the one expected"));
}

} // namespace
