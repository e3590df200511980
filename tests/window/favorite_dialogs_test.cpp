// SPDX-License-Identifier: GPL-3.0-or-later
// Favourites through the picker: several folders added in order, a moved favourite re-located
// with a file or folder picker, cancelling changes nothing. The picker is a scripted stand-in.
#include "win/window/favorite_dialogs.h"

#include "tests/window/main_stage_fakes.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using pm::app::FileDialogRequest;
using pm::test::calls;
using pm::test::ServiceFakes;

// Answers every picker with the scripted paths and keeps the requests it saw.
struct ScriptedPicker {
  std::vector<std::string> answer;
  std::vector<FileDialogRequest> seen;
  // The hook captures this, so the picker must stay at one address while installed; the destructor
  // removes the hook before the members go. An empty answer makes the hook return false, which
  // stands for a cancelled dialog.
  ScriptedPicker() {
    pm::browser::setFavoritesDialogForTesting(
        [this](const FileDialogRequest& r, std::vector<std::string>& out) {
          seen.push_back(r);
          out = answer;
          return !out.empty();
        });
  }
  ~ScriptedPicker() { pm::browser::setFavoritesDialogForTesting({}); }
};

// Builds a favourite that is missing although its volume is reachable. The identity is an
// arbitrary number that comes back in the call log, as in "relocate 7 ...".
pm::model::Favorite favorite(uintptr_t identity, const std::string& path, bool isFile) {
  pm::model::Favorite f;
  f.identity = identity;
  f.path = path;
  f.isFile = isFile;
  f.volumeReachable = true;
  f.missing = true;
  return f;
}

TEST(FavoriteDialogs, PickedFoldersAreAddedInThePickersOrder) {
  ServiceFakes fakes;
  ScriptedPicker picker;
  picker.answer = {"/data/z", "/data/a", "/data/m"};
  pm::browser::addFavoritesFromPicker();
  // The paths are deliberately unsorted (z, a, m), so sorting them on the way would fail here.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"addFavorite /data/z", "addFavorite /data/a", "addFavorite /data/m"}));
  ASSERT_EQ(picker.seen.size(), 1u);
  EXPECT_TRUE(picker.seen[0].pickFolders);
  EXPECT_TRUE(picker.seen[0].allowMultiple);
  EXPECT_EQ(picker.seen[0].title, "");
  EXPECT_EQ(picker.seen[0].okLabel, "");
  EXPECT_EQ(picker.seen[0].initialFolder, "");
}

TEST(FavoriteDialogs, AddingDoesNothingWhenCancelledOrStopped) {
  ServiceFakes fakes;
  ScriptedPicker picker;
  pm::browser::addFavoritesFromPicker(); // cancelled
  EXPECT_TRUE(calls().empty());
  fakes.browser.running = false;
  picker.answer = {"/data/a"};
  pm::browser::addFavoritesFromPicker();
  EXPECT_TRUE(calls().empty());
  // The one request is from the cancelled run above; the stopped run added none, although an
  // answer was ready.
  EXPECT_EQ(picker.seen.size(), 1u) << "no picker while the browser is stopped";
}

TEST(FavoriteDialogs, LocatingPicksAFileOrAFolderAndMovesTheFavourite) {
  struct Case {
    const char* name;
    // Passed to locateFavorite as written. "/data/trips/" still finds the favourite "/data/trips",
    // while "/data/trips2" does not match it by prefix.
    std::string argument;
    // Only the first path is used: "/mnt/ignored" never shows up in the expected calls.
    std::vector<std::string> answer;
    std::optional<bool> pickFolders; // none: no picker at all
    std::string title;
    // The whole expected log, in order. The nearest folder is looked up before the picker opens,
    // so a cancelled case still has "nearest 7" but no relocate.
    std::vector<std::string> calls;
  } cases[] = {
      {"folder favourite",
       "/data/trips/",
       {"/mnt/new/trips", "/mnt/ignored"},
       true,
       "Where is “trips” now? Choose it and the favourite follows it.",
       {"nearest 7", "relocate 7 /mnt/new/trips"}},
      {"file favourite",
       "/data/edits/look.cube",
       {"/mnt/look.cube"},
       false,
       "Where is “look.cube” now? Choose it and the favourite follows it.",
       {"nearest 9", "relocate 9 /mnt/look.cube"}},
      {"cancelled",
       "/data/trips",
       {},
       true,
       "Where is “trips” now? Choose it and the favourite follows it.",
       {"nearest 7"}},
      {"unknown favourite", "/data/elsewhere", {"/x"}, std::nullopt, "", {}},
      {"a longer path is another favourite", "/data/trips2", {"/x"}, std::nullopt, "", {}},
  };
  for (const Case& c : cases) {
    // Fakes and picker are made anew for each case because the call log and the seen requests are
    // compared as a whole.
    ServiceFakes fakes;
    fakes.model.favoriteList = {favorite(7, "/data/trips", false),
                                favorite(9, "/data/edits/look.cube", true)};
    fakes.model.nearest = "/data";
    ScriptedPicker picker;
    picker.answer = c.answer;
    pm::browser::locateFavorite(c.argument);
    EXPECT_EQ(calls(), c.calls) << c.name;
    if (!c.pickFolders) {
      EXPECT_TRUE(picker.seen.empty()) << c.name;
      continue;
    }
    // Fatal on purpose, since the next line indexes the first request.
    ASSERT_EQ(picker.seen.size(), 1u) << c.name;
    const FileDialogRequest& r = picker.seen[0];
    // The kind of picker follows the favourite's isFile: identity 7 is a folder and picks folders,
    // identity 9 is a file and picks files.
    EXPECT_EQ(r.pickFolders, *c.pickFolders) << c.name;
    EXPECT_FALSE(r.allowMultiple) << c.name;
    EXPECT_EQ(r.title, c.title) << c.name;
    EXPECT_EQ(r.okLabel, "Choose") << c.name;
    // This is the scripted nearest folder, passed on unchanged.
    EXPECT_EQ(r.initialFolder, "/data") << c.name;
  }
}

TEST(FavoriteDialogs, LocatingDoesNothingWithoutTheBrowser) {
  ServiceFakes fakes;
  fakes.model.favoriteList = {favorite(7, "/data/trips", false)};
  ScriptedPicker picker;
  picker.answer = {"/x"};
  fakes.browser.running = false;
  pm::browser::locateFavorite("/data/trips");
  // Running again, so that the second call meets the null model alone and not the stopped browser.
  fakes.browser.running = true;
  fakes.browser.model = nullptr;
  pm::browser::locateFavorite("/data/trips");
  EXPECT_TRUE(picker.seen.empty());
  EXPECT_TRUE(calls().empty());
}

TEST(FavoriteDialogs, DisplayNameIsThePathsLastPart) {
  // A trailing slash does not count as an empty last part, and "/" has no other part, so it is
  // shown as itself.
  const std::pair<const char*, const char*> cases[] = {{"/data/trips", "trips"},
                                                       {"/data/trips/", "trips"},
                                                       {"/", "/"},
                                                       {"/a.jpg", "a.jpg"},
                                                       {"relative", "relative"}};
  for (const auto& [path, name] : cases) {
    pm::model::Favorite f;
    f.path = path;
    EXPECT_EQ(f.displayName(), name) << path;
  }
}

} // namespace
