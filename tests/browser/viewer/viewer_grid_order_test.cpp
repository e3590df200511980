// SPDX-License-Identifier: GPL-3.0-or-later
// Next and previous in the viewer over a real folder model: they walk the photos in the order the
// grid shows them (its sort and its filters), not the order the folder was read in.
#include "tests/browser/viewer/grid_fakes.h"
#include "tests/browser/viewer/viewer_fakes.h"
#include "tests/model/folder_manager_fixture.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

using pm::browser::FullscreenViewer;

class ViewerGridOrder : public pm::model::testing::ModelFixture {
protected:
  FakeViewerWorld world;
  GridPanelServices panels;

  // The viewer's own table but for what it reads of the grid: the program's defaults, over the
  // fixture's model.
  void useTheModelsListAndSelection() {
    panels.model = model.get();
    pm::browser::ViewerServices fakes = pm::browser::viewerServices();
    pm::browser::resetViewerServices();
    const pm::browser::ViewerServices defaults = pm::browser::viewerServices();
    fakes.imagePaths = defaults.imagePaths;
    fakes.selectedPath = defaults.selectedPath;
    fakes.selectImage = defaults.selectImage;
    pm::browser::viewerServices() = std::move(fakes);
  }
  std::string selectedName() {
    return pm::path::lastComponent(model->selection().selectedImage().value_or(""));
  }
};

TEST_F(ViewerGridOrder, NextAndPreviousFollowTheGridsSortAndFilters) {
  const std::string dir = pm::path::normalized(pm::test::makeTempDir("order"));
  // A PNG among the JPEGs, hidden by a file-type filter below.
  for (const char* name :
       {"IMG_101.jpg", "IMG_102.jpg", "IMG_103.jpg", "IMG_103b.png", "IMG_104.jpg", "IMG_105.jpg"})
    ASSERT_TRUE(pm::test::writeFile(dir + "/" + name, pm::model::testing::jpegBytes()));
  model->navigateTo(dir);
  settle();
  model->sortPreference().setAscending(false); // names descending
  settle();
  auto& rows = model->filterState().fileType;
  const auto jpeg = std::find_if(rows.begin(), rows.end(), [](const pm::model::FileTypeFilter& r) {
    return r.kind.find("JPEG") != std::string::npos;
  });
  ASSERT_NE(jpeg, rows.end());
  model->filterState().setRowEnabled(pm::model::FilterSection::fileType, size_t(jpeg - rows.begin()), true);
  model->applyFiltersAsync();
  settle();
  std::vector<std::string> shown;
  for (const pm::model::BrowserItem& item : model->displayedItems()) shown.push_back(item.fileName());
  ASSERT_EQ(shown, (std::vector<std::string>{"IMG_105.jpg", "IMG_104.jpg", "IMG_103.jpg", "IMG_102.jpg",
                                             "IMG_101.jpg"}));

  useTheModelsListAndSelection();
  auto viewer = std::make_unique<FullscreenViewer>(nullptr);
  model->selection().selectImage(dir + "/IMG_104.jpg");
  viewer->open(dir + "/IMG_104.jpg");
  world.settle();
  struct Step {
    bool forward;
    const char* to;
  };
  // From IMG_104: the next is IMG_103 (the folder's own order gave IMG_105), past the hidden PNG;
  // the last photo wraps to the first.
  const Step steps[] = {{true, "IMG_103.jpg"},  {true, "IMG_102.jpg"},  {false, "IMG_103.jpg"},
                        {false, "IMG_104.jpg"}, {false, "IMG_105.jpg"}, {false, "IMG_101.jpg"},
                        {true, "IMG_105.jpg"}};
  for (const Step& step : steps) {
    const std::string from = selectedName();
    if (step.forward)
      viewer->navigateNext();
    else
      viewer->navigatePrevious();
    world.settle();
    EXPECT_EQ(selectedName(), step.to) << from << (step.forward ? " next" : " previous");
  }
  viewer.reset();
  world.settle();
}

} // namespace
} // namespace pm::test
