// SPDX-License-Identifier: GPL-3.0-or-later
// The favourite dialogs over the real folder model: folders picked are added in order, and a
// missing favourite is relocated from a picker that starts at its nearest existing folder.
#include "model/folder_manager.h"
#include "tests/model/model_test_support.h"
#include "tests/support/test_support.h"
#include "tests/window/main_stage_fakes.h"
#include "win/window/favorite_dialogs.h"

#include <gtest/gtest.h>

namespace {

// Runs the favourite dialogs against a real FolderManager and real folders on disk, with the
// picker replaced by a hook. The fixture installs the browser and the model as services, and the
// hook records each request and hands back whatever the test put in answer. The tests then read
// the result from the model's favourite list and current folder.
struct RunningBrowserForFavorites : pm::services::Browser {
  bool isRunning() override { return true; }
};

class FavoriteDialogsModel : public ::testing::Test {
protected:
  void SetUp() override {
    pm::services::install(static_cast<pm::services::Browser*>(&browser));
    pm::model::FolderManager::Dependencies deps;
    deps.postMain = main.poster();
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
    pm::services::install(static_cast<pm::model::FolderManagerBase*>(model.get()));
    // Expected paths are compared as exact strings, so the root is normalized before any path is
    // built from it.
    root = pm::path::normalized(pm::test::makeTempDir("photos"));
    ASSERT_EQ(pm::test::run({"mkdir", "-p", root + "/a", root + "/b", root + "/moved"}), 0);
    pm::browser::setFavoritesDialogForTesting(
        [this](const pm::app::FileDialogRequest& r, std::vector<std::string>& out) {
          requests.push_back(r);
          out = answer;
          return !out.empty();
        });
  }
  void TearDown() override {
    pm::browser::setFavoritesDialogForTesting({});
    // The service slot is cleared before the model is destroyed, so it is not left pointing at a
    // dead object.
    pm::services::install(static_cast<pm::model::FolderManagerBase*>(nullptr));
    model.reset();
    main.discard();
  }

  pm::test::ServiceFakes fakes;
  RunningBrowserForFavorites browser;
  pm::model::testing::ManualMainQueue main;
  std::unique_ptr<pm::model::FolderManager> model;
  std::string root;
  std::vector<std::string> answer;
  std::vector<pm::app::FileDialogRequest> requests;
};

TEST_F(FavoriteDialogsModel, PickedFoldersBecomeFavouritesInOrder) {
  // The first and last picks are the same folder, one with a trailing slash. Three picks therefore
  // give two favourites, b then a.
  answer = {root + "/b/", root + "/a", root + "/b"};
  pm::browser::addFavoritesFromPicker();
  EXPECT_EQ(model->favoritePaths(), (std::vector<std::string>{root + "/b", root + "/a"}));
  EXPECT_EQ(model->currentFolder(), root + "/b") << "the first favourite of an empty centre opens";
}

TEST_F(FavoriteDialogsModel, AMissingFavouriteIsRelocatedThroughThePicker) {
  model->setFavoritePaths({root + "/gone/deeper", root + "/a"});
  answer = {root + "/moved"};
  pm::browser::locateFavorite(root + "/gone/deeper");
  ASSERT_EQ(requests.size(), 1u);
  // Neither gone/deeper nor gone exists, so the nearest existing folder is the root.
  EXPECT_EQ(requests[0].initialFolder, root);
  EXPECT_TRUE(requests[0].pickFolders);
  // The new path takes the old entry's place at the front instead of being appended.
  EXPECT_EQ(model->favoritePaths(), (std::vector<std::string>{root + "/moved", root + "/a"}));
  EXPECT_EQ(model->currentFolder(), root + "/moved");

  answer = {root + "/a"}; // onto a favourite: the relocated entry goes
  pm::browser::locateFavorite(root + "/moved");
  EXPECT_EQ(model->favoritePaths(), (std::vector<std::string>{root + "/a"}));
  EXPECT_EQ(model->currentFolder(), root + "/a");
}

} // namespace
