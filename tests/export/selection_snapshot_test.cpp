// SPDX-License-Identifier: GPL-3.0-or-later
// The selection snapshot of a file command against a fake folder model.
#include "export/selection_snapshot.h"

#include "tests/export/export_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using pm::exportsvc::FolderView;
using pm::exportsvc::SelectionSnapshot;

// Plays a file command's life over a table of folder states: a snapshot is taken while the view is
// atStart, the view changes to atCheck, and selectionStillValid accepts or refuses. Both views
// reach the code under test through one local, shown, which the installed source returns. A
// refusal must come with its log line, an acceptance with none. The second test covers the state
// without a source, so this one has to remove its own at the end.
TEST(SelectionSnapshot, ACommandGoesOnOnlyWhileTheBrowserShowsWhatItShowedAtTheStart) {
  const std::string root = pm::test::makeTempDir("snapshot");
  // mkdir makes one level at a time, so "Holiday" has to come before its two days. "Gone" is left
  // out on purpose, for the row whose open folder does not exist.
  for (const char* sub : {"Holiday", "Holiday/Day 1", "Holiday/Day 2", "Work", "Other"})
    ASSERT_EQ(mkdir((root + "/" + sub).c_str(), 0755), 0);
  const std::string holiday = root + "/Holiday";
  const std::string work = root + "/Work";
  const FolderView none;
  const FolderView atHoliday{holiday};
  FolderView withSubfolders{holiday};
  withSubfolders.showsSubfolders = true;
  FolderView filtered{holiday};
  filtered.filtersOn = true;
  FolderView searching{holiday};
  searching.searchShown = true;
  const FolderView missingFolder{root + "/Gone"};

  const struct {
    const char* name;
    FolderView atStart;
    FolderView atCheck;
    std::vector<std::string> paths;
    // The expected looseListing. It is true with subfolders, a filter or a search shown, and when
    // the folder is missing or none is open; paths outside the folder then pass. When false, a
    // path from elsewhere refuses the command, as in the last row.
    bool loose;
    // The count in the text is of the whole command, not of the strays: the last row has two of
    // three files elsewhere, names just the first, "b.jpg", and still says 3.
    std::string refusal; // empty: accepted
  } cases[] = {
      {"all paths in the open folder",
       atHoliday,
       atHoliday,
       {holiday + "/a.jpg", holiday + "/b.jpg"},
       false,
       ""},
      {"the same folder written differently",
       atHoliday,
       FolderView{holiday + "/./"},
       {holiday + "/a.jpg"},
       false,
       ""},
      {"subfolders shown, paths in two of them",
       withSubfolders,
       withSubfolders,
       {holiday + "/Day 1/a.jpg", holiday + "/Day 2/b.jpg"},
       true,
       ""},
      {"a filter on", filtered, filtered, {root + "/Other/a.jpg"}, true, ""},
      {"a search result shown", searching, searching, {root + "/Other/a.jpg"}, true, ""},
      {"the open folder is gone", missingFolder, missingFolder, {root + "/Other/a.jpg"}, true, ""},
      {"no folder open then or now", none, none, {root + "/Other/a.jpg"}, true, ""},
      {"another folder opened meanwhile",
       atHoliday,
       FolderView{work},
       {holiday + "/a.jpg", holiday + "/b.jpg", holiday + "/c.jpg"},
       false,
       "command ignored: the folder changed from \"Holiday\" to \"Work\" — Export on 3 file(s) not run"},
      {"a folder opened after none",
       none,
       FolderView{work},
       {holiday + "/a.jpg"},
       true,
       "command ignored: the folder changed from \"none\" to \"Work\" — Export on 1 file(s) not run"},
      {"the folder closed meanwhile",
       withSubfolders,
       none,
       {holiday + "/a.jpg"},
       true,
       "command ignored: the folder changed from \"Holiday\" to \"none\" — Export on 1 file(s) not run"},
      {"the same name in other letters is another folder",
       atHoliday,
       FolderView{root + "/holiday"},
       {holiday + "/a.jpg"},
       false,
       "command ignored: the folder changed from \"Holiday\" to \"holiday\" — Export on 1 file(s) not run"},
      {"a file of another folder",
       atHoliday,
       atHoliday,
       {holiday + "/a.jpg", root + "/Other/b.jpg", root + "/Work/c.jpg"},
       false,
       "command ignored: \"b.jpg\" is not in \"Holiday\" but in \"Other\" — Export on 3 file(s) not run"},
  };
  FolderView shown;
  // The lambda holds a reference, so assigning to shown is enough to change what the browser seems
  // to show.
  pm::exportsvc::setFolderViewSource([&shown] { return shown; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must precede the constructor, which is given no folder and takes it from the source.
    shown = c.atStart;
    const SelectionSnapshot snapshot("Export", c.paths);
    EXPECT_EQ(snapshot.command, "Export");
    EXPECT_EQ(snapshot.paths, c.paths);
    EXPECT_EQ(snapshot.folder, c.atStart.folder);
    EXPECT_EQ(snapshot.looseListing, c.loose);
    shown = c.atCheck;
    // Taken right before the check, so that the comparison below sees the lines of this check and
    // none from earlier rows.
    const auto mark = pm::exportsvc::testing::logMark();
    EXPECT_EQ(pm::exportsvc::selectionStillValid(snapshot), c.refusal.empty());
    const std::vector<std::string> expected =
        c.refusal.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.refusal};
    EXPECT_EQ(pm::exportsvc::testing::linesSince(mark), expected);
  }
  // The source refers to a local of this test and must not outlive it; the next test also counts
  // on none being installed.
  pm::exportsvc::setFolderViewSource({});
}

// With no source there is no folder to compare the path with, so the listing counts as loose and
// the check accepts a path that was never created.
TEST(SelectionSnapshot, WithoutAFolderModelNothingIsOpen) {
  const SelectionSnapshot snapshot("Quick Export", {"/p/a.jpg"});
  EXPECT_FALSE(snapshot.folder);
  EXPECT_TRUE(snapshot.looseListing);
  EXPECT_TRUE(pm::exportsvc::selectionStillValid(snapshot));
}

} // namespace
