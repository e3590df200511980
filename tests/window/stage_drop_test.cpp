// SPDX-License-Identifier: GPL-3.0-or-later
// A file dragged from a small GTK drag source onto the stage reaches the stage's drop operation
// as its path, on a private display driven by xdotool.
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/window/stage_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

using namespace std::chrono_literals;

struct DropStage : NUIStageDelegate {
  std::vector<std::string> paths;
  NUIPoint at;
  int draggingUpdated(NUIStageView*, const PMDragInfo&, NUIPoint) override { return 1; }
  bool performDrop(NUIStageView*, const PMDragInfo& info, NUIPoint p) override {
    paths = info.paths;
    at = p;
    return true;
  }
};

void onDropSourceDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  const char* uris[] = {"file:///tmp/caff%C3%A8%20photo.jpg", "file:///tmp/b.png", nullptr};
  gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
}

TEST(StageDrop, DroppedFilesArriveAsPaths) {
  if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool, xprop or import missing";
  pm::test::TestDisplay display(1200, 800, true);
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  DropStage stage;
  int attached = -1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drop target");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  auto* area = static_cast<GtkWidget*>(pm::stage::createStageWindow(&stage, [&](bool ok) { attached = ok; }));
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_widget_show_all(window);

  GtkWidget* sourceWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(sourceWindow), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(sourceWindow), 200, 200);
  GtkWidget* source = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(sourceWindow), source);
  static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(source, "drag-data-get", G_CALLBACK(onDropSourceDataGet), nullptr);
  gtk_widget_show_all(sourceWindow);

  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return attached != -1; }, 30s));
  if (!attached) GTEST_SKIP() << "no OpenGL 3.3 on this display: " << pm::stage::graphicsLastError();
  const std::string target = display.waitForWindow("Drop target");
  const std::string from = display.waitForWindow("Drag source");
  ASSERT_FALSE(target.empty());
  ASSERT_FALSE(from.empty());
  display.tool("xdotool windowmove --sync " + target + " 500 100");
  display.tool("xdotool windowmove --sync " + from + " 50 100");
  pm::test::pumpMainContext(300ms);

  // The drag runs while this thread serves both windows.
  const std::string script = "xdotool mousemove --window " + from +
                             " 100 100 sleep 0.3 mousedown 1 sleep 0.2 "
                             "mousemove --window " +
                             from + " 130 110 sleep 0.2 mousemove --window " + target +
                             " 50 60 sleep 0.3 mousemove --window " + target + " 60 70 sleep 0.4 mouseup 1";
  ASSERT_TRUE(g_spawn_command_line_async(script.c_str(), nullptr));
  EXPECT_TRUE(pm::test::pumpMainContextUntil([&] { return !stage.paths.empty(); }, 15s));
  EXPECT_EQ(stage.paths, (std::vector<std::string>{"/tmp/caffè photo.jpg", "/tmp/b.png"}));
  EXPECT_NEAR(stage.at.x, 60, 2);
  EXPECT_NEAR(stage.at.y, 70, 2);
  gtk_widget_destroy(sourceWindow);
  gtk_widget_destroy(window);
}

} // namespace
