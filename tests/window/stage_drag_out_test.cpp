// SPDX-License-Identifier: GPL-3.0-or-later
// Files dragged out of the stage reach another program's drop target as file URIs; an Escape or
// a drop back onto the stage ends the drag as cancelled. Either way the stage hears one release
// and the log says how the drag ended.
#include "foundation/log.h"
#include "tests/support/test_support.h"
#include "tests/window/stage_test_window.h"
#include "win/window/drag_source.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace std::chrono_literals;
using Opened = pm::test::StageTestWindow::Opened;

// Starts a drag out of the paths on its first drag movement, as the grid does.
struct GridLikeStage : NUIStageDelegate {
  std::vector<std::string> paths;
  int downs = 0, ups = 0, drops = 0;
  bool started = false;
  int64_t mouseDown(NUIStageView*, NUIPoint, int64_t, uint64_t) override {
    ++downs;
    return 0;
  }
  void mouseDragged(NUIStageView*, NUIPoint, uint64_t) override {
    if (started) return;
    started = true;
    pmg::dragOutHook()(paths);
  }
  void mouseUp(NUIStageView*, NUIPoint, uint64_t) override { ++ups; }
  int draggingUpdated(NUIStageView*, const PMDragInfo&, NUIPoint) override { return 1; }
  bool performDrop(NUIStageView*, const PMDragInfo&, NUIPoint) override {
    ++drops;
    return true;
  }
};

std::vector<std::string> received;
bool sawOwnMark = false;

void onReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                gpointer) {
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
      received.push_back(path ? path : *u);
      g_free(path);
    }
    g_strfreev(uris);
  }
  for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(l->data));
    if (std::string(name) == pm::stage::kOwnDragTarget) sawOwnMark = true;
    g_free(name);
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
}

std::string lastDragOutLine() {
  std::ifstream in(pm::log::filePath());
  std::string line, last;
  while (std::getline(in, line))
    if (line.find("grid drag out: ") != std::string::npos) last = line;
  return last;
}

enum class End { dropOnTarget, escape, dropOnStage };

class StageDragOut : public ::testing::TestWithParam<End> {};

TEST_P(StageDragOut, FilesLeaveAsUrisAndTheStageHearsOneRelease) {
  const End end = GetParam();
  const std::string dir = pm::test::makeTempDir();
  const std::string a = dir + "/a photo.jpg", b = dir + "/caffè.png";
  for (const std::string& p : {a, b}) std::ofstream(p) << "x";

  GridLikeStage stage;
  stage.paths = {a, dir + "/missing.jpg", b}; // a file that does not exist is left out
  pm::test::StageTestWindow w(1200, 800);
  const Opened opened = w.open(&stage, "Drag from stage", 300, 200);
  if (opened == Opened::skipped) GTEST_SKIP() << w.why();
  ASSERT_EQ(opened, Opened::ok) << w.why();

  GtkWidget* box = nullptr;
  const std::string target = pm::test::openPlainWindow(w.display(), "Drop here", &box);
  ASSERT_FALSE(target.empty());
  static const GtkTargetEntry kUris[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(box, GTK_DEST_DEFAULT_ALL, kUris, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-received", G_CALLBACK(onReceived), nullptr);
  w.xdotool("windowmove --sync " + w.id() + " 50 100");
  w.xdotool("windowmove --sync " + target + " 600 100");
  pm::test::pumpMainContext(300ms);

  std::string script = "xdotool " + w.pointAt(100, 100) + " sleep 0.3 mousedown 1 sleep 0.2 " +
                       w.pointAt(130, 110) + " sleep 0.2 " + w.pointAt(150, 120) + " sleep 0.3 ";
  switch (end) {
  case End::dropOnTarget:
    script += "mousemove --window " + target + " 50 60 sleep 0.3 mousemove --window " + target +
              " 60 70 sleep 0.4 mouseup 1";
    break;
  case End::escape:
    script += "mousemove --window " + target + " 50 60 sleep 0.3 key Escape sleep 0.3 mouseup 1";
    break;
  case End::dropOnStage:
    script += w.pointAt(200, 150) + " sleep 0.3 " + w.pointAt(210, 160) + " sleep 0.4 mouseup 1";
    break;
  }
  ASSERT_TRUE(g_spawn_command_line_async(script.c_str(), nullptr));
  EXPECT_TRUE(pm::test::pumpMainContextUntil([&] { return !lastDragOutLine().empty(); }, 15s));
  pm::test::pumpMainContext(500ms);

  EXPECT_TRUE(stage.started);
  EXPECT_EQ(stage.downs, 1);
  EXPECT_EQ(stage.ups, 1);
  EXPECT_EQ(stage.drops, 0) << "the program's own drag is never taken by the stage";
  const std::string line = lastDragOutLine();
  EXPECT_NE(line.find("[app] grid drag out: 3 file(s), "), std::string::npos) << line;
  if (end == End::dropOnTarget) {
    EXPECT_EQ(received, (std::vector<std::string>{a, b}));
    EXPECT_TRUE(sawOwnMark);
    EXPECT_TRUE(line.ends_with("dropped")) << line;
  } else {
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(line.ends_with("cancelled")) << line;
  }
  EXPECT_FALSE(pm::stage::dragOutInProgress());
}

std::string endName(const ::testing::TestParamInfo<End>& info) {
  static const char* const kNames[] = {"DropOnTarget", "Escape", "DropOnStage"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ends, StageDragOut,
                         ::testing::Values(End::dropOnTarget, End::escape, End::dropOnStage), endName);

} // namespace
