// SPDX-License-Identifier: GPL-3.0-or-later
// The Search Index tab over a fake search service: the placeholder while search is unavailable,
// the counts and the badge's four states, an analysis part that cannot run, the selected photo's
// row (none, stored errors, faces, labels, text), the status handler, and two quick selections.
#include "browser/inspector/search_index_tab.h"
#include "platform/text_recognition.h"
#include "tests/browser/inspector/status_fakes.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

using namespace pm::browser::inspector;
using Lines = std::vector<std::string>;
using pm::search::SearchImageRow;
using pm::search::SearchIndexCounts;
using pm::search::SearchIndexerStatus;

// Sets the fields of a fake search service, lets the Search Index tab read them, and compares the
// document the tab builds with expected lines. A tab that starts, hears the service's handler or
// is told of a new current photo posts a job to the status worker; the job's answer then waits in
// the UI queue until it is run. settleStatus covers both steps, and tests that must look in
// between drain the worker and run the queue themselves. An expected line is its type number and
// its texts, joined by bars.
class SearchIndexTabTest : public InspectorTabFixture {
protected:
  FakeSearch search;
  NanoInspectorSearchIndexTab tab;

  // The tab stops and the status worker is drained before the base fixture goes, so no job still
  // works on the fake search while the members are destroyed.
  void TearDown() override {
    tab.stop();
    drainWorker(postStatusWork);
    InspectorTabFixture::TearDown();
  }
  void startAndSettle() {
    tab.start(counter());
    settleStatus(services);
  }
  // A new current photo; what the worker answered meanwhile stays queued.
  void choose(const std::string& photo) {
    folder.model->selection().selectImage(photo);
    tab.event(kCurrentItemChanged, {});
  }
  // The lines after the analysis block's gap.
  Lines photoLines() {
    // "9|" is a gap line. The first gap ends the counts, the second the analysis block. The loop
    // steps past a gap before it tests the count again: with gaps at 9 and 15, i ends at 16. With
    // fewer than two gaps i reaches the end and the result is empty.
    const Lines all = lineTexts(built(tab));
    size_t gaps = 0, i = 0;
    for (; i < all.size() && gaps < 2; ++i) gaps += all[i] == "9|";
    return Lines(all.begin() + long(i), all.end());
  }
  // A row whose metadata is read and whose analysis is done; tests then change just the fields
  // they are about.
  static SearchImageRow row(int64_t id) {
    SearchImageRow r;
    r.id = id;
    r.kind = "JPEG";
    r.ext = "jpg";
    r.stages = 3;
    r.visionVersion = 7;
    return r;
  }
};

TEST_F(SearchIndexTabTest, UnavailableSearchShowsThePlaceholderAndNoBadge) {
  search.open = false;
  startAndSettle();
  // No job reached the service, so this one change comes from start itself and not from an answer
  // of the worker.
  EXPECT_EQ(changes, 1) << "shown at once";
  EXPECT_EQ(search.jobs, 0);
  const NanoInspectorDoc doc = built(tab);
  EXPECT_EQ(lineTexts(doc), (Lines{"8|Search is not available: the search index is not open."}));
  EXPECT_EQ(doc.lines[0].symbol, "magnifyingglass.circle");
  EXPECT_EQ(tab.badgeText(), "");
}

TEST_F(SearchIndexTabTest, TheCountsShowWhatIsReadAndSwitchedOff) {
  // The expected lines follow from these numbers: 1234 files less the 1000 switched on gives 234
  // switched off, and 1000 less the 400 read gives the badge's 600 left.
  search.indexCounts = SearchIndexCounts{1234, 1000, 400, 0, 12, 3, 0};
  search.status = SearchIndexerStatus{1234, 1000, 400, 0, false, true, true};
  startAndSettle();
  const Lines all = lineTexts(built(tab));
  // Only the first eleven lines are compared, up to the heading of the analysis block; the lines
  // below it depend on the platform's OCR language and have their own test.
  EXPECT_EQ(Lines(all.begin(), all.begin() + 11),
            (Lines{"0|Index", "3|Files|1,000", "3|Metadata read|400 of 1,000", "3|Analyzed|0 of 1,000",
                   "3|With text|12", "3|With people|3", "3|With a similarity print|0", "3|Switched off|234",
                   "4|Indexing is running in the background.", "9|", "0|On-device analysis"}));
  EXPECT_EQ(built(tab).lines[7].valueTint, tint::secondary);
  EXPECT_EQ(tab.badgeText(), "indexing\xE2\x80\xA6 600 left");
  EXPECT_EQ(search.lastParts, 7);
}

TEST_F(SearchIndexTabTest, TheBadgeSaysEmptyIndexingAnalysingOrIndexed) {
  // What is left is worked out from the status: 1000 less 400 read gives 600, 1000 less 700
  // analyzed gives 300. The last case has the same 300 files unanalyzed, but with its flags off
  // the badge just counts the indexed files.
  const struct {
    SearchIndexerStatus status;
    const char* badge;
  } cases[] = {
      {{0, 0, 0, 0, false, true, false}, "empty"},
      {{1234, 1000, 400, 0, false, true, true}, "indexing\xE2\x80\xA6 600 left"},
      {{1000, 1000, 1000, 700, true, true, true}, "analyzing\xE2\x80\xA6 300 left"},
      {{1000, 1000, 1000, 700, false, false, false}, "1,000 files indexed"},
  };
  // start installs search.handler, so it has to come before the loop calls it.
  tab.start(counter());
  for (const auto& c : cases) {
    search.status = c.status;
    search.handler(); // the indexer published a new status
    settleStatus(services);
    EXPECT_EQ(tab.badgeText(), c.badge);
  }
  // The running analysis says so.
  EXPECT_EQ(lineTexts(built(tab))[7], "9|") << "not busy: no sentence";
  search.status = cases[2].status;
  search.handler();
  settleStatus(services);
  EXPECT_EQ(lineTexts(built(tab))[7], "4|The analysis is running in the background.");
}

TEST_F(SearchIndexTabTest, APartThatCannotRunIsDashedWithItsReasonAndLeftOutOfAnalyzed) {
  search.people = false;
  search.peopleWhy = "Looking for people is turned off in the search preferences.";
  search.labels = false;
  // An empty reason adds no line below the part, while the reason for people gets a line of its
  // own.
  search.labelsWhy = "";
  // Text recognition can run here, so this reason must not turn up in the lines.
  search.ocrWhy = "unused";
  startAndSettle();
  const NanoInspectorDoc doc = built(tab);
  const Lines all = lineTexts(doc);
  const auto at = std::find(all.begin(), all.end(), "0|On-device analysis");
  ASSERT_NE(at, all.end());
  // The expected line is built from the platform's own OCR language, so the test holds whichever
  // language that is.
  PMNanoInspectorLine ocrLine;
  ocrLine.type = 3, ocrLine.title = "Text (OCR)", ocrLine.value = pm::platform::ocrLanguage();
  EXPECT_EQ(Lines(at + 1, at + 7), (Lines{lineText(ocrLine), "3|People (face detection)|not available",
                                          "4|Looking for people is turned off in the search preferences.",
                                          "3|Find Similar|ready", "3|Content labels|not available", "9|"}));
  // Texts and document lines share their indexes: the heading is at n, the OCR line at n + 1 and
  // people at n + 2.
  const size_t people = size_t(at - all.begin()) + 2;
  EXPECT_EQ(doc.lines[people].symbol, "circle.dashed");
  EXPECT_EQ(doc.lines[people].valueTint, tint::secondary);
  EXPECT_EQ(doc.lines[people - 1].symbol, "checkmark.circle.fill");
  EXPECT_EQ(doc.lines[people - 1].symbolTint, tint::green);
  // The service was asked with 7 when all the parts could run; here the 2 is missing.
  EXPECT_EQ(search.lastParts, 1 | 4);
}

TEST_F(SearchIndexTabTest, ThePhotoWithoutARowOrWithoutASelection) {
  startAndSettle();
  EXPECT_EQ(photoLines(), (Lines{"4|No image selected"}));
  choose("/p/IMG_9.jpg");
  settleStatus(services);
  EXPECT_EQ(photoLines(), (Lines{"2|IMG_9.jpg", "4|This file is not in the search index (it is outside the "
                                                "favourites, or not listed yet)."}));
}

TEST_F(SearchIndexTabTest, ARowShowsItsFactsLabelsAndText) {
  SearchImageRow r = row(5);
  r.width = 6000, r.height = 4000, r.rating = 3, r.label = "Red", r.keywordsText = "sea, sun";
  r.cameraModel = "EOS R5", r.lens = "RF50mm", r.faceCount = 2, r.hasFeaturePrint = true;
  r.ocrText = "OPEN 24H";
  search.rows["/p/a.jpg"] = r;
  // Labels are stored under the row's id, 5, and not under the path. Their scores are rounded to
  // whole percents: 0.874 gives 87%, 0.505 gives 51%.
  search.tags[5] = {{"cat", 0.874}, {"dog", 0.505}};
  startAndSettle();
  choose("/p/a.jpg");
  settleStatus(services);
  EXPECT_EQ(photoLines(),
            (Lines{"2|a.jpg", "3|Metadata|read", "3|Kind|JPEG \xC2\xB7 jpg", "3|Size|6000 \xC3\x97 4000",
                   "3|Rating|3", "3|Label|Red", "3|Keywords|sea, sun", "3|Camera|EOS R5", "3|Lens|RF50mm",
                   "3|Analysis|done", "3|People|2 faces", "3|Similarity print|yes", "0|Content labels",
                   "4|cat (shown) 87%, dog (shown) 51%", "0|Text read", "4|OPEN 24H"}));
}

TEST_F(SearchIndexTabTest, StoredErrorsAndEmptyFieldsAsTheRowHasThem) {
  // A stored error takes the place of "waiting", and an empty extension drops the dot after the
  // kind. The last two cases differ in visionVersion: with 5 there is no people line, with 2 there
  // are no lines for labels and text.
  const struct {
    std::function<void(SearchImageRow&)> change;
    Lines lines;
  } cases[] = {
      {[](SearchImageRow& r) {
         r.stages = 0, r.error = "the file cannot be read", r.visionError = "no model";
       },
       {"2|a.jpg", "3|Metadata|the file cannot be read", "3|Kind|JPEG \xC2\xB7 jpg", "3|Analysis|no model"}},
      {[](SearchImageRow& r) { r.stages = 0, r.ext = ""; },
       {"2|a.jpg", "3|Metadata|waiting", "3|Kind|JPEG", "3|Analysis|waiting"}},
      {[](SearchImageRow& r) { r.visionVersion = 5, r.ocrText = "", r.label = ""; },
       {"2|a.jpg", "3|Metadata|read", "3|Kind|JPEG \xC2\xB7 jpg", "3|Analysis|done", "3|Similarity print|no",
        "3|Content labels|none", "3|Text read|none"}},
      {[](SearchImageRow& r) { r.visionVersion = 2; },
       {"2|a.jpg", "3|Metadata|read", "3|Kind|JPEG \xC2\xB7 jpg", "3|Analysis|done", "3|People|none",
        "3|Similarity print|no"}},
  };
  tab.start(counter());
  for (const auto& c : cases) {
    SearchImageRow r = row(8);
    c.change(r);
    search.rows["/p/a.jpg"] = r;
    // From the second case on this photo is already selected, so it is the event sent by choose
    // that makes the tab read the changed row.
    choose("/p/a.jpg");
    settleStatus(services);
    EXPECT_EQ(photoLines(), c.lines) << c.lines[1];
  }
}

TEST_F(SearchIndexTabTest, OnlyTheLastOfTwoQuickSelectionsIsApplied) {
  search.rows["/p/a.jpg"] = row(1);
  search.rows["/p/b.jpg"] = row(2);
  search.rows["/p/b.jpg"].keywordsText = "second";
  startAndSettle();
  const int before = changes;
  choose("/p/a.jpg");
  choose("/p/b.jpg");
  // Draining lets the worker finish both jobs but does not run the UI queue, so both answers are
  // still waiting when they are counted.
  drainWorker(postStatusWork);
  EXPECT_EQ(services.queue.pendingPosts(), 2u) << "both jobs answered";
  services.queue.run();
  EXPECT_EQ(changes, before + 1) << "the first snapshot was dropped";
  EXPECT_EQ(photoLines()[0], "2|b.jpg");
  EXPECT_EQ(photoLines()[3], "3|Keywords|second");
}

TEST_F(SearchIndexTabTest, TheStatusHandlerLivesFromStartToStop) {
  startAndSettle();
  EXPECT_EQ(search.handlerInstalls, 1);
  ASSERT_TRUE(search.handler);
  const int jobs = search.jobs;
  search.status = SearchIndexerStatus{5, 5, 5, 5, false, true, false};
  search.handler();
  drainWorker(postStatusWork);
  EXPECT_EQ(search.jobs, jobs + 1);
  tab.stop();
  // Clearing the handler goes through the same call as installing it, so stop raises the count to
  // 2.
  EXPECT_EQ(search.handlerInstalls, 2);
  EXPECT_FALSE(search.handler);
  // The snapshot arrives after stop: dropped.
  services.queue.run();
  // The waiting snapshot holds five files; had it been applied after stop, the badge would no
  // longer say empty.
  EXPECT_EQ(tab.badgeText(), "empty");
}

} // namespace
} // namespace pm::test
