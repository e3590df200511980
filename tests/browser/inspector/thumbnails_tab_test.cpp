// SPDX-License-Identifier: GPL-3.0-or-later
// The Thumbnails tab over a fake cache, scheduler and governor on the test clock: idle and
// generating, a listing too long for the lane counts, the rows' tags and level texts, the rate
// after two samples 2 s apart, the cache size, the favourites' figures, absent neighbours, and
// the parsing of the cache's queue entries.
#include "browser/inspector/thumbnails_tab.h"
#include "tests/browser/inspector/status_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace pm::test {
namespace {

using namespace pm::browser::inspector;
using Lines = std::vector<std::string>;

// Runs the UI queue until done holds (the jobs of the concurrent queue post there).
void runQueueUntil(FakePanelServices& services, const std::function<bool()>& done) {
  // The queue runs again on every try, since a background job may post its result at any moment
  // and nothing else in the test would deliver it.
  pm::test::eventually([&] {
    services.queue.run();
    return done();
  });
}

// The sources are declared before the tab, so the tab is destroyed first and never outlives the
// fakes it reads.
class ThumbnailsTabTest : public InspectorTabFixture {
protected:
  FakeSources sources;
  NanoInspectorThumbnailsTab tab;

  // Stops the tab first so that it starts nothing new, then waits for the status worker and the
  // coverage worker. Both read the fakes, which must not go away while a job is still running.
  void TearDown() override {
    tab.stop();
    drainWorker(postStatusWork);
    runQueueUntil(services, [&] { return !tab.coverageWorker().isRunning(); });
    InspectorTabFixture::TearDown();
  }
  // Starts the tab and waits for its first snapshot, size and coverage.
  void startAndSettle() {
    tab.start(counter());
    settleStatus(services);
    runQueueUntil(services, [&] {
      // The line count is needed because a document without lines has no "measuring" line either
      // and would end the wait too early.
      return built(tab).lines.size() > 4 && !measuring() && !tab.coverageWorker().isRunning();
    });
  }
  bool measuring() {
    for (const PMNanoInspectorLine& l : built(tab).lines)
      if (l.title == "Cache" && l.value == "measuring\xE2\x80\xA6") return true;
    return false;
  }
  void advance(double seconds) {
    // Two clocks move together: the one the tab reads through its sources, and the UI queue's. The
    // sources' clock goes first, so that whatever the queue runs while advancing already sees the
    // new time.
    sources.clock = sources.clock + seconds;
    services.queue.advance(seconds);
    settleStatus(services);
  }
  // The lines after the "Queue" section.
  Lines queueLines() {
    const Lines all = lineTexts(built(tab));
    const auto at = std::find(all.begin(), all.end(), "0|Queue");
    // A missing section gives an empty list, so a comparison fails with readable output instead of
    // reading past the end. Everything up to the end belongs to the queue, as it is the last
    // section.
    return at == all.end() ? Lines{} : Lines(at + 1, all.end());
  }
  // The pointer goes into the given document and is valid as long as that lives; a temporary
  // document lasts just to the end of the full expression. Null when no line has the title.
  const PMNanoInspectorLine* line(const NanoInspectorDoc& doc, const std::string& title) {
    for (const PMNanoInspectorLine& l : doc.lines)
      if (l.title == title) return &l;
    return nullptr;
  }
};

TEST_F(ThumbnailsTabTest, IdleShowsAGreenDotAndNothingQueued) {
  // The size is shown in decimal units: 2,000,000,000 bytes read "2 GB".
  sources.cache.bytes = 2000000000;
  sources.cache.sources = 4321;
  startAndSettle();
  const NanoInspectorDoc doc = built(tab);
  EXPECT_EQ(lineTexts(doc),
            (Lines{"3|Status|Idle", "3|Governor|Active \xE2\x80\x94 one job at a time", "3|Rate|\xE2\x80\x94",
                   "3|Cache|2 GB \xC2\xB7 4,321 images", "0|Per Favorite",
                   "3||No favorite with a connected disk", "0|Queue", "3||Nothing queued"}));
  EXPECT_EQ(doc.lines[0].dotTint, tint::green);
  EXPECT_TRUE(doc.lines[0].valueBold);
  EXPECT_EQ(doc.lines[1].dotTint, tint::yellow);
  // The fake governor reports 3.4 s, and the help shows whole seconds.
  EXPECT_EQ(doc.lines[1].help, "No input for 3 s");
  EXPECT_EQ(doc.lines[2].valueTint, tint::secondary);
  EXPECT_EQ(doc.lines[3].help, "/cache/plovermark");
}

TEST_F(ThumbnailsTabTest, OnePhotoWaitingUsesTheSingularAndItsRowIsTaggedVisible) {
  // The count feeds the status line, while the lanes in the breakdown come from the tags in the
  // listing. Both have to be set for the two lines to agree.
  sources.cache.counts.single = 1;
  sources.cache.listing = {"/p/a.jpg \xE2\x86\x92 512 [visible]"};
  sources.governor.idle = true;
  startAndSettle();
  const NanoInspectorDoc doc = built(tab);
  EXPECT_EQ(lineText(doc.lines[0]), "3|Status|Generating \xC2\xB7 1 photo");
  EXPECT_EQ(doc.lines[0].dotTint, tint::orange);
  EXPECT_EQ(lineText(doc.lines[1]), "3||1 visible \xC2\xB7 0 prefetch \xC2\xB7 0 batch \xC2\xB7 0 running");
  EXPECT_EQ(lineText(doc.lines[2]), "3|Governor|Idle \xE2\x80\x94 full speed");
  EXPECT_EQ(doc.lines[2].dotTint, tint::green);
  EXPECT_EQ(queueLines(), (Lines{"4|a.jpg||512"}));
  const PMNanoInspectorLine& row = doc.lines.back();
  EXPECT_EQ(row.trailing, "visible");
  EXPECT_EQ(row.trailingTint, tint::orange);
  EXPECT_EQ(row.help, "/p/a.jpg");
  EXPECT_EQ(row.indent, 8);
  EXPECT_EQ(doc.copyTexts.at(row.id), "/p/a.jpg");
}

TEST_F(ThumbnailsTabTest, AListingOfMoreThan2000EntriesHidesTheBreakdownAndKeeps200Rows) {
  // One entry more than the tab asks for. The status still says 2,003, as it adds the counts, 2001
  // waiting and 2 running, and does not use the length of the listing.
  for (int i = 0; i < 2001; ++i)
    sources.cache.listing.push_back("/p/" + std::to_string(i) + ".jpg \xE2\x86\x92 256 [prefetch]");
  sources.cache.counts.single = 2001;
  sources.cache.counts.inFlight = 2;
  startAndSettle();
  const NanoInspectorDoc doc = built(tab);
  EXPECT_EQ(lineText(doc.lines[0]), "3|Status|Generating \xC2\xB7 2,003 photos");
  EXPECT_EQ(doc.lines[1].title, "Governor") << "no breakdown";
  const Lines rows = queueLines();
  ASSERT_EQ(rows.size(), 201u);
  EXPECT_EQ(rows[199], "4|199.jpg||256");
  // 2001 waiting less the 200 rows shown; the 2 running photos are not part of this figure.
  EXPECT_EQ(rows[200], "4|\xE2\x80\xA6"
                       "and 1801 more");
  EXPECT_EQ(tab.snapshot().prefetch, 2000) << "only the listed entries count";
}

TEST_F(ThumbnailsTabTest, RowsCarryTheirLaneAndLevelTexts) {
  // The waiting total is 4 batch, 1 single and the scheduler's 2 pending, so 7. Five entries parse
  // and the scheduler names one photo, which makes 6 rows and leaves "and 1 more".
  sources.cache.counts.batch = 4;
  sources.cache.counts.single = 1;
  sources.cache.listing = {"/p/v.jpg \xE2\x86\x92 256,512 [visible, batch]",
                           "/p/f.jpg \xE2\x86\x92 1024,256 [prefetch, batch]",
                           "/p/all.jpg \xE2\x86\x92 1024,2048,256,512 [visible, batch]",
                           "/p/doc.pdf \xE2\x86\x92 512,1024 [prefetch, batch]",
                           "broken entry",
                           "/p/one.jpg \xE2\x86\x92 1024 [prefetch]"};
  sources.scheduler.pending = 2;
  sources.scheduler.upcoming = {"/p/s.jpg"};
  startAndSettle();
  // Levels are shown in ascending order whatever their order in the entry, the full set of four
  // becomes "all levels", and a PDF reads "page sheet". The broken entry gets no row. The
  // scheduler's photo has a dash while no folder level is active.
  EXPECT_EQ(queueLines(), (Lines{"4|v.jpg||256+512", "4|f.jpg||256+1024", "4|all.jpg||all levels",
                                 "4|doc.pdf||page sheet", "4|one.jpg||1024", "4|s.jpg||\xE2\x80\x94",
                                 "4|\xE2\x80\xA6"
                                 "and 1 more"}));
  const NanoInspectorDoc doc = built(tab);
  std::vector<std::string> tags;
  for (const PMNanoInspectorLine& l : doc.lines)
    if (!l.trailing.empty()) tags.push_back(l.trailing);
  EXPECT_EQ(tags, (Lines{"visible", "prefetch", "visible", "prefetch", "prefetch", "batch"}));
  // The batch figure is the scheduler's pending count of 2, not the cache's batch count of 4;
  // visible and prefetch are counted from the five entries that parse.
  EXPECT_EQ(lineText(doc.lines[1]), "3||2 visible \xC2\xB7 3 prefetch \xC2\xB7 2 batch \xC2\xB7 0 running");

  // With an active level the scheduler's rows carry it.
  sources.scheduler.level = 256;
  advance(NanoInspectorThumbnailsTab::kTickInterval);
  EXPECT_EQ(queueLines()[5], "4|s.jpg||256");
}

TEST_F(ThumbnailsTabTest, TheRateWaitsForTwoSamplesTwoSecondsApart) {
  startAndSettle();
  const PMNanoInspectorLine* rate = nullptr;
  // The first sample is taken at the start with 0 completed. These two ticks come 0.8 s and 1.6 s
  // later, still under 2 s, so the dash stays although photos were completed.
  for (const uint64_t completed : {3u, 6u}) {
    sources.cache.counts.completed = completed;
    advance(NanoInspectorThumbnailsTab::kTickInterval);
    const NanoInspectorDoc doc = built(tab);
    rate = line(doc, "Rate");
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->value, "\xE2\x80\x94") << completed;
  }
  sources.cache.counts.completed = 12;
  advance(NanoInspectorThumbnailsTab::kTickInterval);
  const NanoInspectorDoc doc = built(tab);
  // The third tick is 2.4 s after the first sample, and 12 photos in 2.4 s make 5.0 a second.
  EXPECT_EQ(line(doc, "Rate")->value, "5.0 photos/s \xC2\xB7 last minute") << "12 in 2.4 s";
  EXPECT_EQ(line(doc, "Rate")->valueTint, tint::primary);
  // A new start begins the samples again.
  tab.stop();
  tab.start(counter());
  settleStatus(services);
  // The cache still reports 12 completed, but after the restart there is one sample, and a rate
  // needs two.
  EXPECT_EQ(line(built(tab), "Rate")->value, "\xE2\x80\x94");
}

TEST_F(ThumbnailsTabTest, AbsentNeighboursLeaveTheLastSnapshot) {
  sources.cache.counts.single = 1;
  sources.cache.listing = {"/p/a.jpg \xE2\x86\x92 512 [visible]"};
  startAndSettle();
  const Lines before = lineTexts(built(tab));
  // One neighbour is absent in each pass. It comes back only after the comparison, and the next is
  // taken away before the clock moves again, so no tick ever sees all three.
  for (bool* absent : {&sources.haveCache, &sources.haveScheduler, &sources.haveGovernor}) {
    *absent = false;
    // Would turn the status to idle if a new snapshot were taken, so unchanged lines prove that
    // the tick kept the old one.
    sources.cache.counts.single = 0;
    advance(NanoInspectorThumbnailsTab::kTickInterval);
    EXPECT_EQ(lineTexts(built(tab)), before);
    *absent = true;
  }
  // Without a cache the size is never measured.
  sources.haveCache = false;
  NanoInspectorThumbnailsTab fresh;
  fresh.start(counter());
  // Waits for the status work alone: startAndSettle() waits until the size is measured, which
  // cannot happen here.
  settleStatus(services);
  EXPECT_EQ(line(built(fresh), "Cache")->value, "measuring\xE2\x80\xA6");
  fresh.stop();
}

TEST_F(ThumbnailsTabTest, FavouritesShowTheirFiguresAndABarOnceATotalIsKnown) {
  const struct {
    CoverageRow row;
    Lines lines;
    double bar;
    PMInspectorTint barTint;
  } cases[] = {
      {{"/f/A", "A", 10, 4, false}, {"4|A||4 / 10 at 1024 px", "6|"}, 0.4, tint::orange},
      {{"/f/B", "B", 10, 10, false}, {"4|B||10 / 10 at 1024 px", "6|"}, 1.0, tint::green},
      {{"/f/C", "C", 0, 0, false}, {"4|C||0 / 0 at 1024 px"}, 0, 0},
      {{"/f/D", "D", std::nullopt, 0, true}, {"4|D||counting\xE2\x80\xA6"}, 0, 0},
      {{"/f/E", "E", std::nullopt, 0, false}, {"4|E||not indexed yet"}, 0, 0},
  };
  // The bar is covered divided by total, so 4 of 10 gives 0.4 in orange and 10 of 10 a full green
  // one. A total of 0 has no bar, which avoids dividing by zero; an unknown total reads as
  // counting or not indexed, by the row's last flag.
  for (const auto& c : cases) {
    NanoInspectorDoc doc;
    NanoInspectorThumbnailsTab::coverageRows(doc, {c.row}, 1024);
    EXPECT_EQ(lineTexts(doc), c.lines) << c.row.name;
    EXPECT_TRUE(doc.lines[0].titleBold);
    EXPECT_EQ(doc.lines[0].help, c.row.path);
    EXPECT_EQ(doc.lines[0].fontSize, 12);
    if (doc.lines.size() == 2) {
      EXPECT_DOUBLE_EQ(doc.lines[1].progress, c.bar);
      EXPECT_EQ(doc.lines[1].titleTint, c.barTint);
    }
  }
  NanoInspectorDoc none;
  NanoInspectorThumbnailsTab::coverageRows(none, {}, 512);
  EXPECT_EQ(lineTexts(none), (Lines{"3||No favorite with a connected disk"}));
}

TEST_F(ThumbnailsTabTest, ReachableFavouritesAreCountedAtTheGridLevel) {
  // Three favourites, one usable: a folder that exists, a path that was never created, and a plain
  // file, which exists but is no folder.
  const std::string a = makeTempDir("A"), gone = dir + "/gone";
  std::string out;
  ASSERT_EQ(run({"touch", dir + "/file.txt"}, &out), 0) << out;
  folder.model->setFavoritePaths({a, gone, dir + "/file.txt"});
  sources.scheduler.grid = 1024;
  sources.catalog.files[a] = {a + "/1.jpg", a + "/2.jpg", a + "/3.jpg"};
  // Photo 1 counts through its level file and photo 3 because it is decoded directly; photo 2 has
  // neither, hence 2 of 3. The key names 1024, so a count at another level would miss photo 1.
  sources.cache.covered = {a + "/1.jpg@1024"};
  sources.cache.direct = {a + "/3.jpg"};
  startAndSettle();
  // The coverage worker is also "not running" before it has begun, so the end of startAndSettle()
  // does not prove that the figures are there.
  runQueueUntil(services, [&] { return !tab.coverage().empty(); });
  ASSERT_EQ(tab.coverage().size(), 1u) << "only the folder that is there";
  EXPECT_EQ(tab.coverage()[0].path, a);
  EXPECT_EQ(tab.coverage()[0].total, 3);
  EXPECT_EQ(tab.coverage()[0].covered, 2);
  const Lines all = lineTexts(built(tab));
  EXPECT_NE(std::find(all.begin(), all.end(), "4|" + pm::path::lastComponent(a) + "||2 / 3 at 1024 px"),
            all.end());
}

TEST(QueueEntries, ParseTheirPathLevelsAndLane) {
  const struct {
    const char* text;
    bool parses;
    const char* path;
    std::vector<int32_t> levels;
    bool visible;
  } cases[] = {
      {"/p/a.jpg \xE2\x86\x92 256 [visible]", true, "/p/a.jpg", {256}, true},
      {"/p/a.jpg \xE2\x86\x92 1024,256 [prefetch, batch]", true, "/p/a.jpg", {1024, 256}, false},
      {"/p/a.jpg \xE2\x86\x92 512 [visible, batch]", true, "/p/a.jpg", {512}, true},
      {"/p/x \xE2\x86\x92 y.jpg \xE2\x86\x92 512 [visible]", true, "/p/x \xE2\x86\x92 y.jpg", {512}, true},
      {"/p/a.jpg \xE2\x86\x92 [prefetch]", true, "/p/a.jpg", {}, false},
      {"/p/a.jpg 256 [visible]", false, "", {}, false},
      {"/p/a [1].jpg \xE2\x86\x92 256", false, "", {}, false},
      {"/p/a.jpg \xE2\x86\x92 256 visible", false, "", {}, false},
  };
  // The last arrow separates path and levels, so a file name may contain one itself. An entry
  // needs the arrow and a closing tag in brackets; brackets inside the name do not count as the
  // tag. An empty level list still parses, and the levels keep the order of the text.
  for (const auto& c : cases) {
    const std::optional<QueueEntry> e = parseQueueEntry(c.text);
    ASSERT_EQ(e.has_value(), c.parses) << c.text;
    // An entry that was rightly refused has no value to look into.
    if (!e) continue;
    EXPECT_EQ(e->path, c.path) << c.text;
    EXPECT_EQ(e->levels, c.levels) << c.text;
    EXPECT_EQ(e->visible, c.visible) << c.text;
  }
  // The levels are sorted and the repeated 512 is shown once.
  EXPECT_EQ(queueLevelText("/p/a.jpg", {512, 256, 512}), "256+512");
  EXPECT_EQ(queueLevelText("/p/a.svg", {}), "page sheet");
}

} // namespace
} // namespace pm::test
