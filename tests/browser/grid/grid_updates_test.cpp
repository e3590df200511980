// SPDX-License-Identifier: GPL-3.0-or-later
// In-place updates of single photos: what they select, what counts as a change, and calls from
// worker threads that are carried out on the UI thread (or dropped once the grid is gone).
#include "tests/browser/grid/grid_fakes.h"

#include <cmath>
#include <limits>
#include <thread>

namespace {

using pm::test::gridItem;
using pm::test::gridItems;

// The four cells differ in what identifies them: two photos share a path but not an identifier,
// and the folder shares that path as well. An update can thus be seen to hit too many cells or too
// few.
class GridUpdates : public pm::test::GridTest {
protected:
  // Two photos of /p/a (the same file shown twice), a folder of that path, and /p/b.
  void showTwins() {
    std::vector<JWGridItem> items = {gridItem("a"), gridItem("a"), gridItem("a", true), gridItem("b")};
    // The second photo gets its own identifier while its path stays /p/a, so lookups by identifier
    // can still tell the twins apart.
    items[1].url = "image-/p/a#2";
    show(1000, 600, items);
  }
  // Fetches the list anew at each call, because setItems_sections replaces it and a kept reference
  // could dangle.
  const JWGridItem& at(size_t i) { return grid->items()[i]; }
};

TEST_F(GridUpdates, PathsSelectEveryPhotoAndNoFolder) {
  showTwins();
  // Redraws are compared with a count taken after the setup, as showing the list may itself have
  // requested some.
  const int before = redraws();
  grid->setRating_forURL(3, "/p/a");
  EXPECT_EQ(at(0).rating, 3);
  EXPECT_EQ(at(1).rating, 3);
  EXPECT_EQ(at(2).rating, 0) << "a folder of that path is no photo";
  EXPECT_EQ(at(3).rating, 0);
  EXPECT_EQ(redraws(), before + 1) << "one redraw per call";
  grid->setRating_forURL(3, "/p/a");
  grid->setRating_forURL(3, "");
  grid->setRating_forURL(3, "/p/unknown");
  EXPECT_EQ(redraws(), before + 1) << "equal values, empty and unknown paths change nothing";

  // A new list is looked up afresh.
  grid->setItems_sections({gridItem("b"), gridItem("a")}, {});
  // The new list has b at index 0 and a at index 1. Positions remembered from the old list, where
  // 0 and 1 were both photos of /p/a, would wrongly rate b as well.
  grid->setRating_forURL(5, "/p/a");
  EXPECT_EQ(at(1).rating, 5);
  EXPECT_EQ(at(0).rating, 0);
}

// Steps on one grid, each with whether it redraws and what it leaves behind.
TEST_F(GridUpdates, WhatCountsAsAChange) {
  // NaN is unequal even to itself, so a colour containing one never matches the stored colour.
  // Setting it twice therefore counts as two changes.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  showTwins();
  // The steps build on one another: each starts from what the previous one left, so their order
  // matters. Some setters are given a path such as /p/b, others an identifier such as image-/p/b.
  // An empty holds means that only the redraw is checked.
  struct Step {
    const char* name;
    std::function<void(PMNanoGridView&)> act;
    bool redraws;
    std::function<bool(const JWGridItem& b)> holds;
  } steps[] = {
      {"no label onto no label", [](PMNanoGridView& g) { g.setLabelColor_forURL(std::nullopt, "/p/b"); }, false,
       [](const JWGridItem& b) { return !b.labelColor; }},
      {"a label", [](PMNanoGridView& g) { g.setLabelColor_forURL(NVGcolor{1, 0, 0, 1}, "/p/b"); }, true,
       [](const JWGridItem& b) { return b.labelColor && b.labelColor->r == 1; }},
      {"the same label", [](PMNanoGridView& g) { g.setLabelColor_forURL(NVGcolor{1, 0, 0, 1}, "/p/b"); }, false,
       nullptr},
      {"a NaN component", [nan](PMNanoGridView& g) { g.setLabelColor_forURL(NVGcolor{nan, 0.27f, 0.23f, 1}, "/p/b"); },
       true, [](const JWGridItem& b) { return std::isnan(b.labelColor->r); }},
      {"the NaN again is a change still",
       [nan](PMNanoGridView& g) { g.setLabelColor_forURL(NVGcolor{nan, 0.27f, 0.23f, 1}, "/p/b"); }, true, nullptr},
      {"preview-only on", [](PMNanoGridView& g) { g.applyPreviewOnlyByPath({{"/p/b", true}, {"/p/none", true}}); },
       true, [](const JWGridItem& b) { return b.previewOnly && b.onShadowedVolume; }},
      {"preview-only on again", [](PMNanoGridView& g) { g.applyPreviewOnlyByPath({{"/p/b", true}}); }, false, nullptr},
      {"an empty map", [](PMNanoGridView& g) { g.applyPreviewOnlyByPath({}); }, false, nullptr},
      {"sidecar facts with a black label",
       [](PMNanoGridView& g) { g.setSidecarFacts_forURL(0, 0, false, NVGcolor{0, 0, 0, 1}, "image-/p/b"); }, true,
       [](const JWGridItem& b) { return !b.isEdited; }},
      {"rated 2, no edits", [](PMNanoGridView& g) { g.setSidecarFacts_forURL(2, 0, false, std::nullopt, "image-/p/b"); },
       true, [](const JWGridItem& b) { return b.rating == 2 && !b.isEdited && !b.labelColor; }},
      {"edit stamp 12", [](PMNanoGridView& g) { g.setSidecarFacts_forURL(2, 12, true, std::nullopt, "image-/p/b"); },
       true, [](const JWGridItem& b) { return b.isEdited && b.hasSettings && b.editKinds == 12; }},
      {"the same facts", [](PMNanoGridView& g) { g.setSidecarFacts_forURL(2, 12, true, std::nullopt, "image-/p/b"); },
       false, nullptr},
      {"an alias", [](PMNanoGridView& g) { g.setAliasName_origin_forURL("alias of x", "/o/x", "image-/p/b"); }, true,
       [](const JWGridItem& b) { return b.isAlias && b.displayName == "alias of x" && b.aliasOrigin == "/o/x"; }},
      {"the same alias", [](PMNanoGridView& g) { g.setAliasName_origin_forURL("alias of x", "/o/x", "image-/p/b"); },
       false, nullptr},
      {"an unknown identifier", [](PMNanoGridView& g) { g.setFolderItemCount_forURL(3, "folder-/p/none"); }, false,
       nullptr},
      {"a still picture's duration", [](PMNanoGridView& g) { g.setMediaDuration_forURL(12.5, "/p/b"); }, false,
       [](const JWGridItem& b) { return b.duration == 0; }},
      {"a video's duration",
       [](PMNanoGridView& g) {
         // The cell is turned into a video directly, because a duration is ignored for a still
         // picture, as the step before shows. Zero and NaN are ignored afterwards too, so 12.5
         // remains.
         g.items_[3].mediaKind = 1;
         g.setMediaDuration_forURL(12.5, "/p/b");
       },
       true, [](const JWGridItem& b) { return b.duration == 12.5; }},
      {"no duration", [](PMNanoGridView& g) { g.setMediaDuration_forURL(0, "/p/b"); }, false,
       [](const JWGridItem& b) { return b.duration == 12.5; }},
      {"a NaN duration", [nan](PMNanoGridView& g) { g.setMediaDuration_forURL(double(nan), "/p/b"); }, false, nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const int before = redraws();
    s.act(*grid);
    // The difference has to be exactly 0 or 1: a step that changes several fields at once, like
    // the edit stamp, still asks for a single redraw.
    EXPECT_EQ(redraws() - before, s.redraws ? 1 : 0);
    if (s.holds) {
      EXPECT_TRUE(s.holds(at(3)));
    }
  }
  // The folder's identifier reaches index 2 alone, although the two photos share its path.
  grid->setFolderItemCount_forURL(12, "folder-/p/a");
  EXPECT_EQ(at(2).folderItemCount, 12);
}

// A worker's update is carried out on the UI thread; once the grid is gone it does nothing.
TEST_F(GridUpdates, FromAWorkerThread) {
  showTwins();
  // Joining the thread before checking makes the result certain: all its calls have returned, and
  // whatever they posted is waiting in the queue.
  std::thread([this] {
    grid->setRating_forURL(4, "/p/a");
    grid->setLabelColor_forURL(NVGcolor{0, 0, 1, 1}, "/p/b");
    grid->applyPreviewOnlyByPath({{"/p/b", true}});
    grid->setRating_forURL(4, ""); // posts nothing
  }).join();
  // Four calls leave three entries, since the empty path is turned away before anything is posted.
  EXPECT_EQ(queue->postedCount(), 3u);
  EXPECT_EQ(at(0).rating, 0) << "nothing is touched off the UI thread";
  // Runs the posted updates on the test's thread, which plays the UI thread here. Only now may the
  // cells change.
  queue->pump();
  EXPECT_EQ(at(0).rating, 4);
  EXPECT_EQ(at(1).rating, 4);
  EXPECT_TRUE(at(3).labelColor.has_value());
  EXPECT_TRUE(at(3).previewOnly);

  std::thread([this] { grid->setRating_forURL(1, "/p/a"); }).join();
  // One entry shows that the pump above emptied the queue and that this update is still
  // outstanding when the grid is destroyed.
  ASSERT_EQ(queue->postedCount(), 1u);
  // The grid goes before the queue is pumped, so the posted call outlives its target and has to
  // notice that by itself.
  grid.reset();
  queue->pump(); // the posted call finds the grid gone (a use after free would abort here)
}

} // namespace
