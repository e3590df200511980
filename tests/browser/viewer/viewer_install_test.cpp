// SPDX-License-Identifier: GPL-3.0-or-later
// Installing the one viewer: the stage's viewer host, the grid coordinator's two hooks and the
// shell's questions through the controllers' object.
#include "browser/controllers/grid_coordinator.h"
#include "browser/viewer/viewer_install.h"
#include "tests/browser/viewer/viewer_fakes.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

struct InstallWindowHost : PMNanoHost {
  void chromeAction(int64_t, nui::Rect) override {}
  void setThumbnailSize(double) override {}
  void panelWidthsChanged(double, double) override {}
  void nanoWindowDidLayout() override {}
};

TEST(ViewerInstall, TheViewerBecomesTheStagesViewerAndTheGridsHooksReachIt) {
  FakeViewerWorld world;
  world.images = {"/p/a.jpg", "/p/b.jpg"};
  InstallWindowHost host;
  PMNanoWindowStage stage(&host, 300, 300);
  pm::browser::ViewerControllerSet controllers;

  // Without a grid coordinator there is no stage to install on.
  controllers.installViewer();
  EXPECT_EQ(pm::browser::sharedViewer(), nullptr);
  EXPECT_FALSE(controllers.isViewerShowing());
  EXPECT_FALSE(controllers.viewerPerformsCommand("go.forward"));

  pm::browser::installViewer(stage);
  pm::browser::FullscreenViewer* viewer = pm::browser::sharedViewer();
  ASSERT_NE(viewer, nullptr);
  pm::browser::installViewer(stage); // once per process
  EXPECT_EQ(pm::browser::sharedViewer(), viewer);
  EXPECT_FALSE(stage.viewerShown());
  EXPECT_FALSE(pm::browser::viewerTakesRotation());

  JWGridItem item;
  item.path = "/p/b.jpg";
  ASSERT_TRUE(pm::browser::viewerHooks().open);
  pm::browser::viewerHooks().open(item);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->currentPath, "/p/b.jpg");
  EXPECT_TRUE(stage.viewerShown());
  EXPECT_TRUE(pm::browser::viewerTakesRotation());
  EXPECT_TRUE(controllers.isViewerShowing());
  EXPECT_TRUE(controllers.viewerPerformsCommand("go.back"));
  world.settle();
  EXPECT_EQ(world.selected, "/p/a.jpg");
  EXPECT_FALSE(controllers.viewerPerformsCommand("photo.duplicate"));

  pm::browser::closeViewer();
  EXPECT_FALSE(controllers.isViewerShowing());
  EXPECT_FALSE(pm::browser::viewerTakesRotation());
  EXPECT_FALSE(controllers.viewerPerformsCommand("go.back"));
}

} // namespace
} // namespace pm::test
