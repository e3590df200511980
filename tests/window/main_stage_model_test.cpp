// SPDX-License-Identifier: GPL-3.0-or-later
// The main stage's back, forward and enclosing-folder commands reach the folder model that the
// browser services installed, and their states follow its history.
#include "model/folder_manager.h"
#include "tests/model/model_test_support.h"
#include "tests/support/test_support.h"
#include "tests/window/main_stage_fakes.h"
#include "win/window/main_stage_commands.h"

#include <gtest/gtest.h>

namespace {

// The stage's state of a command.
pm::app::CommandState stateOf(const std::string& id) {
  // A default state goes in and the command fills it. If the id is not answered, the failure is
  // recorded with the id and the untouched default is still returned, so the caller's own checks
  // run too.
  pm::app::CommandState state;
  EXPECT_TRUE(pm::stage::commandState(id, state)) << id;
  return state;
}

// A running browser whose folder model is the installed one.
struct RunningBrowser : pm::services::Browser {
  bool isRunning() override { return true; }
};

TEST(MainStageModel, BackForwardAndUpReachTheInstalledModel) {
  pm::test::ServiceFakes fakes;
  RunningBrowser browser;
  // The cast chooses the overload, since install() takes several service types through one name.
  pm::services::install(static_cast<pm::services::Browser*>(&browser));
  pm::model::testing::ManualMainQueue main;
  pm::model::FolderManager::Dependencies deps;
  deps.postMain = main.poster();
  auto model = std::make_unique<pm::model::FolderManager>(std::move(deps));
  pm::services::install(static_cast<pm::model::FolderManagerBase*>(model.get()));

  const std::string root = pm::path::normalized(pm::test::makeTempDir("photos"));
  ASSERT_EQ(pm::test::run({"mkdir", "-p", root + "/2024/May"}), 0);
  // The favourite bounds the way up: from root/2024/May, two steps reach root and the command is
  // then disabled.
  model->setFavoritePaths({root});
  // Two visits give the history one entry behind and none ahead, which the three states below rely
  // on.
  model->navigateTo(root + "/2024");
  model->navigateTo(root + "/2024/May");

  EXPECT_TRUE(stateOf("go.back").enabled);
  EXPECT_FALSE(stateOf("go.forward").enabled);
  EXPECT_TRUE(stateOf("go.enclosingFolder").enabled);

  EXPECT_TRUE(pm::stage::performCommand("go.back"));
  EXPECT_EQ(model->currentFolder(), root + "/2024");
  // Going back also leaves the folder just left, May, as the one to select in its parent.
  EXPECT_EQ(model->pendingSelection(), root + "/2024/May");
  EXPECT_TRUE(stateOf("go.forward").enabled);

  EXPECT_TRUE(pm::stage::performCommand("go.forward"));
  EXPECT_EQ(model->currentFolder(), root + "/2024/May");

  EXPECT_TRUE(pm::stage::performCommand("go.enclosingFolder"));
  EXPECT_EQ(model->currentFolder(), root + "/2024");
  EXPECT_TRUE(pm::stage::performCommand("go.enclosingFolder"));
  EXPECT_EQ(model->currentFolder(), root);
  EXPECT_FALSE(stateOf("go.enclosingFolder").enabled) << "the favourite is the top";

  // The service is cleared before the model is destroyed, so no command can reach a dead pointer.
  // The queue the model posts to goes last.
  pm::services::install(static_cast<pm::model::FolderManagerBase*>(nullptr));
  model.reset();
  main.discard();
}

} // namespace
