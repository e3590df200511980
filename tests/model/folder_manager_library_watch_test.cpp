// SPDX-License-Identifier: GPL-3.0-or-later
// The library watch of the folder model, on the fake clock and the fake directory watcher: a
// recursive watch per favourite, changes handed to the search hooks as paths after a quiet
// period (the open folder's too), a lost watch or a flood turned into a walk, and the walk the
// search hooks ask for.
#include "tests/model/fake_directory_watcher.h"
#include "tests/model/folder_manager_fixture.h"

namespace {

using pm::model::FolderManager;
using pm::model::testing::FakeDirectoryWatcher;
using pm::model::testing::makePhotoFolder;
using Action = pm::platform::DirectoryChange::Action;

// Keeps what the model hands to the search index.
struct RecordingSearchHooks : pm::model::FolderManagerSearchHooks {
  std::vector<std::vector<std::string>> changed;
  int reconciles = 0;
  std::function<void()> walker;
  void setLibraryRoots(const std::vector<std::string>&, bool) override {}
  void prioritize(const std::string&, const std::vector<pm::model::SearchFileStub>&) override {}
  void setRootAvailable(const std::string&, bool) override {}
  void setVolumeAvailable(const std::string&, bool) override {}
  void discover(const std::vector<pm::model::SearchFileStub>&, const std::string&) override {}
  void reconcile(const std::vector<pm::model::SearchFileStub>&, const std::vector<std::string>&) override {
    ++reconciles;
  }
  void filesChanged(const std::vector<std::string>& paths) override { changed.push_back(paths); }
  void setLibraryWalker(std::function<void()> walk) override { walker = std::move(walk); }
};

class LibraryWatch : public pm::model::testing::ModelFixture {
protected:
  void SetUp() override {
    library = makePhotoFolder("library", 2, {"trip"});
    ModelFixture::SetUp();
    drainAll();
  }
  void configure(FolderManager::Dependencies& deps) override {
    deps.directoryWatcher = &watcher;
    deps.searchHooks = &search;
    deps.favorites = {library};
  }
  // The live recursive watch of the folder; 0 when there is none.
  uint64_t watchOf(const std::string& folder) const {
    for (const auto& [id, w] : watcher.watches)
      if (w.live && w.folder == folder && w.options.recursive) return id;
    return 0;
  }

  std::string library;
  FakeDirectoryWatcher watcher;
  RecordingSearchHooks search;
};

TEST_F(LibraryWatch, ChangesAnywhereUnderAFavouriteReachTheIndexAfterAQuietPeriod) {
  const uint64_t id = watchOf(library);
  ASSERT_NE(id, 0u) << "a recursive watch on the favourite, open or not";
  watcher.fireEntries(id, {"trip/IMG_9.jpg", "IMG_0001.xmp"}, Action::Added);
  watcher.fireEntries(id, {"trip/IMG_9.jpg"}, Action::Modified);
  drainAll();
  clock.advance(0.1);
  drainAll();
  EXPECT_TRUE(search.changed.empty()) << "the disk is not quiet yet";
  clock.advance(0.3);
  drainAll();
  ASSERT_EQ(search.changed.size(), 1u);
  EXPECT_EQ(search.changed[0], (std::vector<std::string>{library + "/IMG_0001.xmp", library + "/trip/IMG_9.jpg"}));
}

TEST_F(LibraryWatch, TheOpenFolderOutsideTheLibraryIsFollowedToo) {
  const std::string elsewhere = makePhotoFolder("elsewhere", 1);
  model->navigateTo(elsewhere);
  settle();
  ASSERT_NE(model->watchToken(), 0u);
  search.changed.clear();
  watcher.fireEntries(model->watchToken(), {"IMG_0001.jpg"}, Action::Removed);
  drainAll();
  clock.advance(0.5);
  drainAll();
  ASSERT_FALSE(search.changed.empty());
  EXPECT_EQ(search.changed.back(), std::vector<std::string>{elsewhere + "/IMG_0001.jpg"});
}

TEST_F(LibraryWatch, ALostWatchOrAnOverflowWalksTheLibraryAndTheIndexCanAskForAWalk) {
  const uint64_t id = watchOf(library);
  ASSERT_NE(id, 0u);
  const int before = search.reconciles;
  pm::platform::DirectoryChange overflow;
  overflow.kind = pm::platform::DirectoryChange::Kind::Overflow;
  watcher.fire(id, overflow);
  drainAll();
  clock.advance(0.3);
  settle();
  EXPECT_TRUE(search.changed.empty()) << "no list of paths when changes were lost";
  EXPECT_GT(search.reconciles, before) << "a walk of the library instead";

  ASSERT_TRUE(search.walker);
  const int walked = search.reconciles;
  search.walker();
  settle();
  EXPECT_GT(search.reconciles, walked);
}

} // namespace
