// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's step into a neighbouring folder, searched in a temporary tree.
#include "foundation/path.h"
#include "model/folder_crossing.h"
#include "model/folder_manager.h"
#include "model/prefs_store.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace {

namespace fs = std::filesystem;

// Existing folders are accepted, so a folder and its subfolder can be filled in either order. The
// file holds plain text, so only its name can make it count as a photo. A failed ASSERT leaves
// only this helper: the caller runs on with the failure recorded.
void makePhotoIn(const std::string& folder, const std::string& name = "p.jpg") {
  fs::create_directories(folder);
  ASSERT_TRUE(pm::test::writeFile(folder + "/" + name, "not really a jpeg"));
}

// The favourite root/Photos with years and months:
//   2023: a photo; 2024/01, 2024/02: photos; 2024/03: only a subfolder with a photo;
//   2025: a photo directly and 2025/01 with a photo. Beside Photos: Other, with a photo.
struct Tree {
  Tree() {
    root = pm::test::makeTempDir("crossing");
    photos = root + "/Photos";
    makePhotoIn(photos + "/2023");
    makePhotoIn(photos + "/2024/01");
    makePhotoIn(photos + "/2024/02");
    makePhotoIn(photos + "/2024/03/deep");
    makePhotoIn(photos + "/2025");
    makePhotoIn(photos + "/2025/01");
    // "Other" sorts before "Photos" and "Zzz" after it, so a search that climbed past the
    // favourite would find a photo folder in both directions.
    makePhotoIn(root + "/Other");
    makePhotoIn(root + "/Zzz");
  }
  // The favourite itself counts as inside, so its key is among the parents, while the start
  // folder's own key is not.
  std::unordered_set<std::string> parentsOf(const std::string& start) const {
    const std::string favourite = photos;
    return pm::model::crossingParentKeys(
        start, [favourite](const std::string& p) { return pm::path::isInside(p, favourite, true); });
  }
  // The lister, noting each folder it lists.
  pm::platform::DirectoryLister lister() {
    pm::platform::DirectoryLister real = pm::platform::makeDirectoryLister();
    // The returned function keeps a pointer to this Tree, which must therefore outlive each search
    // that uses it.
    return [this, real](const std::string& folder, std::vector<pm::model::DirectoryEntryFacts>& entries) {
      {
        // The lock covers only the note in the list; the listing itself runs outside it.
        std::lock_guard<std::mutex> lock(mutex);
        // Paths are kept relative to the root: root + "/Photos/2024" is noted as "/Photos/2024". A
        // folder path shorter than the root would make substr throw.
        listed.push_back(folder.substr(root.size()));
      }
      return real(folder, entries);
    };
  }
  std::string root;
  std::string photos;
  std::mutex mutex;
  std::vector<std::string> listed;
};

const pm::model::GridSortOrder byName{pm::model::kSortByName, true, true};
const pm::model::GridSortOrder byNameDescending{pm::model::kSortByName, false, true};

TEST(FolderCrossing, ClimbsNoHigherThanTheFavourite) {
  Tree t;
  EXPECT_EQ(t.parentsOf(t.photos + "/2024/01"),
            (std::unordered_set<std::string>{pm::path::key(t.photos + "/2024"), pm::path::key(t.photos)}));
  // With an empty predicate no folder qualifies as a parent, so the result is an empty set rather
  // than a failed call.
  EXPECT_TRUE(pm::model::crossingParentKeys(t.photos + "/2024/01", {}).empty());
  // "/" has nothing above it, even when the predicate accepts every path.
  EXPECT_TRUE(pm::model::crossingParentKeys("/", [](const std::string&) { return true; }).empty());
  EXPECT_TRUE(pm::model::crossingParentKeys("/tmp", [](const std::string&) { return true; }).empty())
      << "the root is never a crossing parent";
}

TEST(FolderCrossing, FindsTheNeighbourWithPhotos) {
  struct Case {
    const char* name;
    const char* start;
    bool forward;
    bool descending;
    std::optional<std::string> expected; // below Photos
  };
  // From /2024/02 forwards, the only later month is 03, which has no photo of its own. The search
  // climbs to Photos, where the year after 2024 is 2025 with p.jpg directly in it.
  const std::vector<Case> cases = {
      {"the next month", "/2024/01", true, false, "/2024/02"},
      {"a month holding only subfolders is passed over; the next year holding photos directly", "/2024/02",
       true, false, "/2025"},
      {"backwards climbs to the previous year", "/2024/01", false, false, "/2023"},
      {"backwards to the previous month", "/2024/02", false, false, "/2024/01"},
      {"nothing beyond the favourite", "/2025", true, false, std::nullopt},
      {"nothing before the first", "/2023", false, false, std::nullopt},
      {"name descending: forwards is the month sorting after it in that order", "/2024/02", true, true,
       "/2024/01"},
      {"name descending: backwards", "/2024/01", false, true, "/2024/02"},
      {"name descending: forwards past the first month", "/2024/01", true, true, "/2023"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case starts with an empty record of listings, so the checks below see
    // this search alone.
    Tree t;
    const std::string start = t.photos + c.start;
    // The sort order holds at each level climbed. Descending from /2024/01, nothing follows 01 in
    // 03, 02, 01; among 2025, 2024, 2023 the folder after 2024 is 2023.
    const std::optional<std::string> found = pm::model::adjacentFolderWithPhotos(
        start, c.forward, t.parentsOf(start), c.descending ? byNameDescending : byName, t.lister());
    EXPECT_EQ(found, c.expected ? std::optional<std::string>(t.photos + *c.expected) : std::nullopt);
    for (const std::string& folder : t.listed) {
      // Searching backwards from position 0 makes rfind a prefix test: it gives 0 or npos.
      EXPECT_NE(folder.rfind("/Photos", 0), std::string::npos) << "listed outside the favourite: " << folder;
      EXPECT_EQ(folder.find("/2025/01"), std::string::npos) << "descended into a sibling";
      EXPECT_EQ(folder.find("/deep"), std::string::npos) << "descended into a sibling";
    }
  }
}

TEST(FolderCrossing, OnlyPlainFoldersAreCrossedIntoAndLinkedPhotosCount) {
  const std::string root = pm::test::makeTempDir("crossing-kinds");
  const std::string photos = root + "/Photos";
  makePhotoIn(photos + "/a");
  makePhotoIn(root + "/elsewhere");
  fs::create_directories(photos + "/b");
  // The link's target is never created, so /b has an entry with a photo's name but no file behind
  // it.
  fs::create_symlink(root + "/missing.jpg", photos + "/b/broken.jpg");
  makePhotoIn(photos + "/c.app");
  makePhotoIn(photos + "/.d");
  fs::create_directory_symlink(root + "/elsewhere", photos + "/e");
  fs::create_directories(photos + "/f");
  // The target lies outside Photos, which does not stop the link from counting as a photo of /f.
  fs::create_symlink(root + "/elsewhere/p.jpg", photos + "/f/linked.jpg");
  fs::create_directories(photos + "/g");
  ASSERT_TRUE(pm::test::writeFile(photos + "/g/notes.txt", "text"));

  const pm::platform::DirectoryLister lister = pm::platform::makeDirectoryLister();
  // /b and /g are returned although neither holds a usable photo: this step judges the folders
  // themselves, and their content is checked separately.
  EXPECT_EQ(pm::model::sortedSubfolders(photos, byName, lister),
            (std::vector<std::string>{photos + "/a", photos + "/b", photos + "/f", photos + "/g"}))
      << "no package, hidden or linked folders";
  EXPECT_TRUE(pm::model::sortedSubfolders(root + "/nowhere", byName, lister).empty());

  EXPECT_TRUE(pm::model::folderHasSupportedFile(photos + "/f", lister)) << "a link to an existing photo";
  EXPECT_FALSE(pm::model::folderHasSupportedFile(photos + "/b", lister)) << "a broken link";
  EXPECT_FALSE(pm::model::folderHasSupportedFile(photos + "/g", lister)) << "no supported file";
  EXPECT_FALSE(pm::model::folderHasSupportedFile(root + "/nowhere", lister)) << "cannot be listed";

  const auto parents = pm::model::crossingParentKeys(
      photos + "/a", [&](const std::string& p) { return pm::path::isInside(p, photos, true); });
  // Forwards from /a, the candidates are /b, /f and /g; /b is passed over for its broken link, so
  // /f is the answer.
  EXPECT_EQ(pm::model::adjacentFolderWithPhotos(photos + "/a", true, parents, byName, lister), photos + "/f");
  EXPECT_EQ(pm::model::adjacentFolderWithPhotos(photos + "/g", false, parents, byName, lister),
            photos + "/f");
}

TEST(FolderCrossing, NaturalOrderAndDateOrder) {
  const std::string root = pm::test::makeTempDir("crossing-order");
  for (const char* name : {"IMG_10", "img_2", "IMG_1"}) makePhotoIn(root + "/" + name);
  const pm::platform::DirectoryLister lister = pm::platform::makeDirectoryLister();
  // Digits compare as numbers and case is ignored. A bytewise order would give IMG_1, IMG_10,
  // img_2.
  EXPECT_EQ(pm::model::sortedSubfolders(root, byName, lister),
            (std::vector<std::string>{root + "/IMG_1", root + "/img_2", root + "/IMG_10"}));
  // By date modified: the oldest first.
  const auto stamp = [&](const char* name, int hoursAgo) {
    // The time set is the folder's own, not its photo's. It has to come after the photos are
    // written, because adding an entry to a folder renews its modification time.
    fs::last_write_time(root + "/" + name, fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
  };
  // The ages give the order 2, 10, 1, which differs from the name order, so a sort that ignored
  // the date key would fail.
  stamp("IMG_1", 1);
  stamp("img_2", 3);
  stamp("IMG_10", 2);
  EXPECT_EQ(pm::model::sortedSubfolders(
                root, pm::model::GridSortOrder{pm::model::kSortByDateModified, true, true}, lister),
            (std::vector<std::string>{root + "/img_2", root + "/IMG_10", root + "/IMG_1"}));
}

TEST(FolderCrossing, StartsOnlyWhenAllowed) {
  const std::string folder = pm::test::makeTempDir("crossing-start");
  struct Case {
    const char* name;
    bool continueToNext;
    bool subfolders;
    bool disk;
    std::optional<std::string> open;
    bool starts;
  };
  // Each refused row departs from the allowed one in a single condition, so a failure points at
  // that condition. The allowed row also has a trailing slash, which the expected normalized path
  // lacks.
  const std::vector<Case> cases = {
      {"allowed", true, false, true, folder + "/", true},
      {"turned off", false, false, true, folder, false},
      {"subfolders shown", true, true, true, folder, false},
      {"disk disconnected", true, false, false, folder, false},
      {"no folder open", true, false, true, std::nullopt, false},
      {"the folder is gone", true, false, true, folder + "/gone", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pm::model::viewerCrossingStart(c.continueToNext, c.subfolders, c.disk, c.open),
              c.starts ? std::optional<std::string>(pm::path::normalized(folder)) : std::nullopt);
  }
  pm::model::MemoryPrefsStore prefs;
  EXPECT_TRUE(pm::model::viewerContinuesToNextFolder(prefs)) << "on when not stored";
  // A stored false must win over the default of true that applies while the key is absent.
  prefs.setBool(pm::model::kViewerContinueKey, false);
  EXPECT_FALSE(pm::model::viewerContinuesToNextFolder(prefs));
}

} // namespace
