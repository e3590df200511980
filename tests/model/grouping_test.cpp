// SPDX-License-Identifier: GPL-3.0-or-later
// Sections of the grid: folder order and titles, edited and date sections, the stored mode and
// the date-received cache.
#include "foundation/path.h"
#include "foundation/time.h"
#include "model/calendar.h"
#include "model/grouping.h"
#include "model/prefs_store.h"
#include "tests/model/folder_manager_fixture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>

namespace {

using pm::model::BrowserItem;
using pm::model::GridGrouping;
using pm::model::GridSection;
using pm::model::GroupingHooks;
using pm::model::ImageFile;

// The photo carries only what grouping can read here: a path and a modification time. The other
// constructor arguments stand for an unknown file size, no sidecar, no metadata and no stored
// pixel size.
BrowserItem groupedPhoto(const std::string& path, double mtime = 0) {
  return BrowserItem(ImageFile(path, 1, mtime, std::nullopt, false, nullptr, std::nullopt));
}

std::vector<std::string> groupedPaths(const std::vector<BrowserItem>& items) {
  std::vector<std::string> out;
  for (const BrowserItem& i : items) out.push_back(i.path());
  return out;
}

TEST(GridGroupingTest, EmptyListHasNoSectionsInEveryMode) {
  for (GridGrouping mode : pm::model::allGridGroupings()) {
    GroupingHooks hooks;
    // The probe is supplied so that the edited mode cannot come back empty merely for want of one.
    // In every mode the empty result then follows from the empty list.
    hooks.editedProbe = [](const ImageFile&) { return true; };
    const auto grouped = pm::model::groupItems({}, mode, std::string("/a"), {}, hooks);
    EXPECT_TRUE(grouped.items.empty());
    EXPECT_TRUE(grouped.sections.empty());
  }
}

TEST(GridGroupingTest, ByFolderOrdersComponentsNaturallyAndTitlesBelowTheRoot) {
  const std::vector<BrowserItem> items = {groupedPhoto("/a/10/x.jpg"), groupedPhoto("/a/2/y.jpg"), BrowserItem("/a/2"),
                                          groupedPhoto("/a/z.jpg"), groupedPhoto("/a/2/w.jpg")};
  const auto grouped = pm::model::groupItems(items, GridGrouping::folder, std::string("/a"), {}, {});
  // A folder item belongs to its parent's section, so "/a/2" is counted with z.jpg under "a".
  // Digits compare as numbers: "2" comes before "10", where a plain text comparison would put "10"
  // first.
  EXPECT_EQ(grouped.sections, (std::vector<GridSection>{{"a", 2}, {"2", 2}, {"10", 1}}));
  // Inside a section the items keep the order of the input, so y.jpg stays ahead of w.jpg.
  EXPECT_EQ(groupedPaths(grouped.items),
            (std::vector<std::string>{"/a/2", "/a/z.jpg", "/a/2/y.jpg", "/a/2/w.jpg", "/a/10/x.jpg"}));

  struct Case {
    std::vector<std::string> photos;
    std::optional<std::string> root;
    std::vector<GridSection> sections;
  };
  // Without a root the titles are full paths. With one, the root's own section is named by its
  // last component, and a trailing slash, as in "/a/", makes no difference to the titles.
  const std::vector<Case> cases = {
      // One folder: no sections.
      {{"/a/x.jpg", "/a/y.jpg"}, std::string("/a"), {}},
      // Letter case makes two folders on Linux.
      {{"/p/A/x.jpg", "/p/a/y.jpg"}, std::nullopt, {{"/p/A", 1}, {"/p/a", 1}}},
      // Deeper folders joined below the root; a folder outside it keeps its full path.
      {{"/b/c/x.jpg", "/a/2024/Trip/y.jpg", "/a/q.jpg"},
       std::string("/a/"),
       {{"a", 1}, {"2024 \u203A Trip", 1}, {"/b/c", 1}}},
      // The parent folder before its children; compared case-insensitively first.
      {{"/m/b/c/x.jpg", "/m/B/y.jpg", "/m/b/z.jpg"}, std::nullopt, {{"/m/B", 1}, {"/m/b", 1}, {"/m/b/c", 1}}},
  };
  for (const Case& c : cases) {
    std::vector<BrowserItem> list;
    for (const std::string& p : c.photos) list.push_back(groupedPhoto(p));
    const auto g = pm::model::groupItems(list, GridGrouping::folder, c.root, {}, {});
    EXPECT_EQ(g.sections, c.sections) << c.photos.front();
    // This holds for the case without sections too: leaving out the headings must not leave out
    // photos.
    EXPECT_EQ(g.items.size(), list.size());
  }
}

TEST(GridGroupingTest, EditedNeedsTheProbeAndLogsOncePerPass) {
  const std::vector<BrowserItem> items = {groupedPhoto("/e/1.jpg"), BrowserItem("/e/sub"), groupedPhoto("/e/2.jpg"),
                                          groupedPhoto("/e/3.jpg")};
  {
    // The tail counts log messages from here on. Two passes over three photos must give two
    // messages: one for each call of groupItems, not one for each photo.
    pm::model::testing::LogTail tail;
    const auto g = pm::model::groupItems(items, GridGrouping::edited, std::nullopt, {}, {});
    EXPECT_TRUE(g.sections.empty());
    EXPECT_EQ(groupedPaths(g.items), groupedPaths(items));
    pm::model::groupItems(items, GridGrouping::edited, std::nullopt, {}, {});
    EXPECT_EQ(tail.count("\"Edited\" grouping needs the develop-state probe, which was not provided: the list "
                         "is left ungrouped",
                         "grouping"),
              2u);
  }
  GroupingHooks hooks;
  hooks.editedProbe = [](const ImageFile& f) { return f.path == "/e/2.jpg"; };
  const auto g = pm::model::groupItems(items, GridGrouping::edited, std::nullopt, {}, hooks);
  // The probe takes an ImageFile, so the subfolder cannot be put to it and gets a leading section
  // of its own. Photos 1 and 3 fail the probe and keep their input order under "Not edited".
  EXPECT_EQ(g.sections, (std::vector<GridSection>{{"Folders", 1}, {"Edited", 1}, {"Not edited", 2}}));
  EXPECT_EQ(groupedPaths(g.items), (std::vector<std::string>{"/e/sub", "/e/2.jpg", "/e/1.jpg", "/e/3.jpg"}));
}

TEST(GridGroupingTest, SupersededPassComesBackUngrouped) {
  std::vector<BrowserItem> items;
  // The 600 items are enough for three questions to the still-wanted callback. Their modification
  // times run up to 599000 seconds, almost seven days, so the list has different days to tell
  // apart in the date mode.
  for (int i = 0; i < 600; ++i) items.push_back(groupedPhoto("/s/" + std::to_string(i) + ".jpg", 1000.0 * i));
  GroupingHooks hooks;
  hooks.editedProbe = [](const ImageFile&) { return true; };
  for (GridGrouping mode : {GridGrouping::edited, GridGrouping::dateReceived}) {
    int asked = 0;
    // The callback answers true twice and false the third time. By then 512 items have been
    // passed, and that partial work must be dropped: the caller gets the input order back and no
    // sections, never half a grouping.
    const auto g = pm::model::groupItems(items, mode, std::nullopt, [&] { return ++asked < 3; }, hooks);
    EXPECT_TRUE(g.sections.empty());
    EXPECT_EQ(groupedPaths(g.items), groupedPaths(items));
    EXPECT_EQ(asked, 3); // before items 0, 256 and 512
  }
}

TEST(GridGroupingTest, DateReceivedSectionsNewestFirst) {
  // "Today" and "Yesterday" are relative to the clock, so the test days are derived from the
  // current time. Each value is the start of a day, and the seconds added below place a photo
  // inside that day.
  const double today = pm::model::startOfDay(pm::time::now());
  const double yesterday = pm::model::startOfDayPlus(today, -1);
  const double older = pm::model::startOfDayPlus(today, -40);
  const double oldest = pm::model::startOfDayPlus(today, -400);
  const std::map<std::string, double> received = {{"/d/today.jpg", today + 60},
                                                   {"/d/yesterday.jpg", yesterday + 7200},
                                                   {"/d/older.jpg", older + 10},
                                                   {"/d/oldest.jpg", oldest + 10},
                                                   {"/d/today2.jpg", today + 30}};
  std::vector<BrowserItem> items = {groupedPhoto("/d/oldest.jpg"), groupedPhoto("/d/today.jpg"), BrowserItem("/d/f"),
                                    groupedPhoto("/d/older.jpg"), groupedPhoto("/d/yesterday.jpg"), groupedPhoto("/d/today2.jpg")};
  GroupingHooks hooks;
  // std::map::at throws for an unknown path. The map has no entry for the folder "/d/f", so the
  // test would also fail if the hook were asked about a folder.
  hooks.dateReceived = [&](const std::string& p) -> std::optional<double> { return received.at(p); };
  auto g = pm::model::groupItems(items, GridGrouping::dateReceived, std::nullopt, {}, hooks);
  EXPECT_EQ(g.sections, (std::vector<GridSection>{{"Folders", 1},
                                                  {"Today", 2},
                                                  {"Yesterday", 1},
                                                  {pm::model::longDateText(older), 1},
                                                  {pm::model::longDateText(oldest), 1}}));
  EXPECT_EQ(groupedPaths(g.items), (std::vector<std::string>{"/d/f", "/d/today.jpg", "/d/today2.jpg", "/d/yesterday.jpg",
                                                      "/d/older.jpg", "/d/oldest.jpg"}));
  // The day-title hook names older days; the dates are cached, so a changed source is not asked.
  hooks.dateReceived = [](const std::string&) -> std::optional<double> { return 0.0; };
  hooks.dayTitle = [](double day) { return "day " + std::to_string(static_cast<long long>(day)); };
  g = pm::model::groupItems(items, GridGrouping::dateReceived, std::nullopt, {}, hooks);
  ASSERT_EQ(g.sections.size(), 5u);
  EXPECT_EQ(g.sections[1].title, "Today");
  // The title hook receives the start of the day, not the photo's own time: the photo was received
  // at older + 10, yet the title is built from older. "Today" above keeps its fixed title in spite
  // of the hook.
  EXPECT_EQ(g.sections[3].title, "day " + std::to_string(static_cast<long long>(older)));
}

TEST(GridGroupingTest, DateReceivedFallsBackToModificationTime) {
  // Received dates are cached beyond a single call, as the test before this one relies on. The
  // paths here lie in a folder that no other test uses, so no earlier answer can stand in for the
  // fallback.
  GroupingHooks hooks;
  hooks.dateReceived = [](const std::string&) -> std::optional<double> { return std::nullopt; };
  EXPECT_EQ(pm::model::dateReceivedOf(ImageFile("/fallback/a.jpg", 1, 12345.0, std::nullopt, false, nullptr,
                                                std::nullopt),
                                      hooks),
            12345.0);
  // Without a hook a missing file has no creation time either.
  EXPECT_EQ(pm::model::dateReceivedOf(ImageFile("/fallback/missing.jpg", 1, 777.0, std::nullopt, false, nullptr,
                                                std::nullopt),
                                      GroupingHooks{}),
            777.0);
}

TEST(GridGroupingTest, DateReceivedCacheStartsAgainPastItsBound) {
  GroupingHooks hooks;
  hooks.dateReceived = [](const std::string&) -> std::optional<double> { return 1.0; };
  int i = 0;
  // The loop ends as soon as the size is above the limit, whatever earlier tests left in the
  // cache. It needs a new path each time: a repeated one would add no entry and the loop would not
  // end.
  while (pm::model::dateReceivedCacheSizeForTesting() <= pm::model::kDateReceivedCacheLimit)
    pm::model::dateReceivedOf(ImageFile("/bound/" + std::to_string(i++), 1, 0, std::nullopt, false, nullptr,
                                        std::nullopt),
                              hooks);
  // The cache is now one entry past its limit, so this lookup empties it before storing its own
  // date. That leaves a size of 1, not limit + 2.
  pm::model::dateReceivedOf(ImageFile("/bound/last", 1, 0, std::nullopt, false, nullptr, std::nullopt), hooks);
  EXPECT_EQ(pm::model::dateReceivedCacheSizeForTesting(), 1u);
}

TEST(GridGroupingTest, StoredModeAndNames) {
  auto prefs = pm::model::makeMemoryPrefsStore();
  EXPECT_EQ(pm::model::loadGridGrouping(*prefs), GridGrouping::none);
  // Stored text that is not accepted as a mode name reads as none instead of failing. Here a
  // capital letter is used to get such a text.
  prefs->setString(pm::model::kGridGroupingKey, "Folder");
  EXPECT_EQ(pm::model::loadGridGrouping(*prefs), GridGrouping::none);
  for (GridGrouping mode : pm::model::allGridGroupings()) {
    pm::model::saveGridGrouping(*prefs, mode);
    EXPECT_EQ(pm::model::loadGridGrouping(*prefs), mode);
  }
  // This relies on the loop above: the last mode it saves is dateReceived, so allGridGroupings
  // must end with that mode for the check to hold.
  EXPECT_EQ(prefs->getString(pm::model::kGridGroupingKey), std::optional<std::string>("dateReceived"));
  // Numbers outside the enumeration, such as 9 or -1, also get the names of the none mode, so a
  // bad value can still be named and shown.
  EXPECT_EQ(pm::model::groupKeyName(static_cast<GridGrouping>(9)), "none");
  EXPECT_EQ(pm::model::groupingDisplayName(GridGrouping::folder), "By folder");
  EXPECT_EQ(pm::model::groupingDisplayName(static_cast<GridGrouping>(-1)), "None");
  EXPECT_EQ(pm::model::groupingFromKeyName("edited"), GridGrouping::edited);
  // Any other mode value gives the items unchanged.
  const std::vector<BrowserItem> items = {groupedPhoto("/o/b/1.jpg"), groupedPhoto("/o/a/2.jpg")};
  // The two photos lie in different folders, so a grouping by folder would give two sections. The
  // empty result shows that 7 is not treated as that mode.
  EXPECT_TRUE(pm::model::groupItems(items, static_cast<GridGrouping>(7), std::nullopt, {}, {}).sections.empty());
}

} // namespace
