// SPDX-License-Identifier: GPL-3.0-or-later
// The relabelling thread over a real store: a changed vocabulary or interface language relabels
// every photo with a feature print once, an unchanged one writes nothing, and a change during a
// pass makes it run again with the newest language.
#include "search/search_service.h"
#include "search/vision_analysis.h"
#include "search/vision_setup.h"
#include "tests/search/labels_file.h"
#include "tests/search/vision_test_support.h"
#include "win/shell/l10n.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace pm::search {
namespace {

using testing::stub;

// Relabelling over rows whose feature prints the test writes: one label per axis of the print.
class RelabelTest : public testing::VisionServiceTest {
protected:
  void TearDown() override {
    VisionServiceTest::TearDown();
    pm::l10n::setLanguage("en");
  }
  std::string vocabulary() {
    testing::LabelsFile f;
    f.languages = {"it", "de"};
    std::vector<int8_t> x(16, 0), y(16, 0);
    x[0] = 1;
    y[1] = 1;
    f.labels = {{"beach", {"spiaggia", "Strand"}, x}, {"forest", {"bosco", "Wald"}, y}};
    const std::string path = folder + "/labels.bin";
    EXPECT_TRUE(pm::test::writeFile(path, f.bytes()));
    return path;
  }
  // Rows with prints along x (beach) and y (forest), and one with text only.
  void printedRows() {
    SearchIndex& store = *service::database();
    store.upsertPrioritized({stub("/lib/sea.jpg"), stub("/lib/wood.jpg"), stub("/lib/note.jpg")});
    SearchVisionRecord sea, wood, note;
    sea.parts = wood.parts = vision::kPartSimilarity;
    sea.featurePrint.assign(16, 0.0f);
    sea.featurePrint[0] = 1;
    wood.featurePrint.assign(16, 0.0f);
    wood.featurePrint[1] = 1;
    note.parts = vision::kPartText;
    note.ocrText = "hello";
    store.writeVisionResults({{"/lib/sea.jpg", sea}, {"/lib/wood.jpg", wood}, {"/lib/note.jpg", note}});
  }
  static std::string visionTextOf(const std::string& path) {
    const std::optional<SearchImageRow> row = service::database()->imageRow(path);
    return row ? row->visionText : "(no row)";
  }
};

TEST_F(RelabelTest, ALanguageChangeRelabelsEachPrintedPhotoOnceAndAnUnchangedKeyWritesNothing) {
  printedRows();
  vision::start(vocabulary());
  vision::joinRelabelling();
  EXPECT_EQ(1u, log.containing("search vision: 2 content labels (vocabulary 00c0ffee)").size());
  EXPECT_EQ(1u, log.containing("search vision: content labels rewritten for 2 photos (vocabulary 00c0ffee, "
                               "language en)")
                    .size());
  EXPECT_EQ("00c0ffee|en", service::database()->metaValue("labels_state"));
  EXPECT_EQ("beach", visionTextOf("/lib/sea.jpg"));
  EXPECT_EQ("forest", visionTextOf("/lib/wood.jpg"));

  int relabelled = 0;
  vision::setRelabelHookForTesting([&] { ++relabelled; });
  vision::retagIfNeeded();
  vision::joinRelabelling();
  EXPECT_EQ(0, relabelled);
  EXPECT_EQ(1u, log.containing("content labels rewritten").size());

  pm::l10n::setLanguage("it");
  vision::joinRelabelling();
  EXPECT_EQ(2, relabelled);
  EXPECT_EQ("00c0ffee|it", service::database()->metaValue("labels_state"));
  EXPECT_EQ("beach spiaggia", visionTextOf("/lib/sea.jpg"));
  EXPECT_EQ("hello", service::database()->imageRow("/lib/note.jpg")->ocrText);
  EXPECT_EQ("beach · spiaggia", searchServiceObject().labelsForDisplay("beach"));
}

TEST_F(RelabelTest, ASecondChangeDuringAPassRunsItAgainWithTheNewest) {
  printedRows();
  std::mutex mutex;
  std::condition_variable changed;
  bool inPass = false, go = false;
  int relabelled = 0;
  vision::setRelabelHookForTesting([&] {
    std::unique_lock<std::mutex> lock(mutex);
    ++relabelled;
    if (inPass) return;
    inPass = true;
    changed.notify_all();
    changed.wait(lock, [&] { return go; });
  });
  pm::l10n::setLanguage("it");
  vision::start(vocabulary());
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return inPass; });
  }
  pm::l10n::setLanguage("de"); // the pass with "it" is under way
  {
    std::lock_guard<std::mutex> lock(mutex);
    go = true;
  }
  changed.notify_all();
  vision::joinRelabelling();
  EXPECT_EQ(4, relabelled);
  EXPECT_EQ(1u, log.containing("rewritten for 2 photos (vocabulary 00c0ffee, language it)").size());
  EXPECT_EQ(1u, log.containing("rewritten for 2 photos (vocabulary 00c0ffee, language de)").size());
  EXPECT_EQ("00c0ffee|de", service::database()->metaValue("labels_state"));
  EXPECT_EQ("forest Wald", visionTextOf("/lib/wood.jpg"));
  EXPECT_FALSE(vision::visionState().retagRunning.load());
}

} // namespace
} // namespace pm::search
