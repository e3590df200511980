// SPDX-License-Identifier: GPL-3.0-or-later
// The View menu's sort commands over a real folder model: they change the grid's order, the
// stored preference and which key the menu shows checked.
#include "tests/model/folder_manager_fixture.h"
#include "tests/window/main_stage_fakes.h"
#include "win/window/main_stage_commands.h"

#include <gtest/gtest.h>

namespace {

struct SortingBrowser : pm::services::Browser {
  bool isRunning() override { return true; }
};

// The fixture supplies the model and settle(). The empty subclass only gives these tests their own
// suite name.
class MainStageSort : public pm::model::testing::ModelFixture {};

pm::app::CommandState sortState(const std::string& id) {
  pm::app::CommandState state;
  EXPECT_TRUE(pm::stage::commandState(id, state)) << id;
  return state;
}

TEST_F(MainStageSort, ViewMenuSortCommandsReorderTheGrid) {
  pm::test::ServiceFakes fakes;
  SortingBrowser browser;
  pm::services::install(static_cast<pm::services::Browser*>(&browser));
  pm::services::install(static_cast<pm::model::FolderManagerBase*>(model.get()));

  const std::string dir = pm::path::normalized(pm::test::makeTempDir("sorted"));
  // The files share one image, so the padding alone sets them apart in size: 100 extra bytes for
  // img_2, 200 for IMG_3 and 300 for IMG_10.
  const std::string jpeg = pm::model::testing::jpegBytes();
  // Names and sizes in different orders; bytes after the image's end make a file bigger.
  const std::vector<std::pair<std::string, size_t>> files = {
      {"IMG_10.jpg", 300}, {"img_2.jpg", 100}, {"IMG_3.jpg", 200}};
  for (const auto& [name, padding] : files)
    ASSERT_TRUE(pm::test::writeFile(dir + "/" + name, jpeg + std::string(padding, '\0')));
  model->navigateTo(dir);
  // The displayed items are read only after settle(), here and after each sort command, so that
  // the model's pending work is done first.
  settle();
  const auto shown = [this] {
    std::vector<std::string> names;
    for (const pm::model::BrowserItem& item : model->displayedItems()) names.push_back(item.fileName());
    return names;
  };
  using Names = std::vector<std::string>;
  // Digits compare by value and case is ignored: 2, 3, 10. A plain byte comparison would give
  // IMG_10, IMG_3, img_2.
  EXPECT_EQ(shown(), (Names{"img_2.jpg", "IMG_3.jpg", "IMG_10.jpg"}));
  EXPECT_TRUE(sortState("view.sortName").checked);

  struct Step {
    const char* command;
    Names order;
    const char* checkedKey;
    bool ascending;
  };
  // The steps share one model, so each starts from the state the last one left and their order
  // matters. A newly chosen size key starts descending and a newly chosen name key ascending.
  // Ascending changes the direction but keeps the key, and choosing the checked name key again
  // flips it.
  const Step steps[] = {
      {"view.sortFileSize", {"IMG_10.jpg", "IMG_3.jpg", "img_2.jpg"}, "view.sortFileSize", false},
      {"view.sortAscending", {"img_2.jpg", "IMG_3.jpg", "IMG_10.jpg"}, "view.sortFileSize", true},
      {"view.sortFileSize", {"IMG_10.jpg", "IMG_3.jpg", "img_2.jpg"}, "view.sortFileSize", false},
      {"view.sortName", {"img_2.jpg", "IMG_3.jpg", "IMG_10.jpg"}, "view.sortName", true},
      {"view.sortName", {"IMG_10.jpg", "IMG_3.jpg", "img_2.jpg"}, "view.sortName", false},
  };
  for (const Step& step : steps) {
    EXPECT_TRUE(pm::stage::performCommand(step.command)) << step.command;
    settle();
    EXPECT_EQ(shown(), step.order) << step.command;
    // Rating is in the list though no step chooses it: it must stay unchecked throughout, so
    // exactly one of these keys is checked.
    for (const char* key : {"view.sortName", "view.sortFileSize", "view.sortRating"})
      EXPECT_EQ(sortState(key).checked, std::string(key) == step.checkedKey) << step.command << " " << key;
    EXPECT_EQ(sortState("view.sortAscending").checked, step.ascending) << step.command;
    EXPECT_EQ(sortState("view.sortDescending").checked, !step.ascending) << step.command;
  }
  // The stored values are those of the last step, name descending.
  EXPECT_EQ(model->prefs().getString("grid.sort.key"), "name");
  EXPECT_EQ(model->prefs().getBool("grid.sort.ascending"), false);

  // The browser is a local of this test, so both services are cleared before it goes out of scope.
  pm::services::install(static_cast<pm::model::FolderManagerBase*>(nullptr));
  pm::services::install(static_cast<pm::services::Browser*>(nullptr));
}

} // namespace
