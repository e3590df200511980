// SPDX-License-Identifier: GPL-3.0-or-later
// Files dragged over the stage from another program: the stage's operation decides whether the
// drag may drop, a refused or abandoned drag ends with draggingExited, a taken drop with
// performDrop and no draggingExited.
#include "tests/support/test_support.h"
#include "tests/window/stage_test_window.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Opened = pm::test::StageTestWindow::Opened;

struct JudgingStage : NUIStageDelegate {
  int operation = 1;
  int updates = 0, exits = 0, drops = 0;
  std::vector<std::string> seen; // paths as draggingUpdated saw them
  std::vector<std::string> dropped;
  int draggingUpdated(NUIStageView*, const PMDragInfo& info, NUIPoint) override {
    ++updates;
    seen = info.paths;
    return operation;
  }
  void draggingExited(NUIStageView*) override { ++exits; }
  bool performDrop(NUIStageView*, const PMDragInfo& info, NUIPoint) override {
    ++drops;
    dropped = info.paths;
    return true;
  }
};

bool sourceEnded = false, sourceFailed = false;

void onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  const char* uris[] = {"file:///tmp/one.jpg", "file:///tmp/two%20words.png", nullptr};
  gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
}

struct OverCase {
  int operation;
  bool release; // on the stage; else the drag goes back to its source and is released there
  bool taken;
};

class StageDragOver : public ::testing::TestWithParam<OverCase> {};

TEST_P(StageDragOver, TheStageDecides) {
  const OverCase c = GetParam();
  JudgingStage stage;
  stage.operation = c.operation;
  pm::test::StageTestWindow w(1200, 800);
  const Opened opened = w.open(&stage, "Drag over stage", 300, 200);
  if (opened == Opened::skipped) GTEST_SKIP() << w.why();
  ASSERT_EQ(opened, Opened::ok) << w.why();

  GtkWidget* source = nullptr;
  const std::string from = pm::test::openPlainWindow(w.display(), "Drag source", &source);
  ASSERT_FALSE(from.empty());
  static const GtkTargetEntry kUris[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, kUris, 1, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(source, "drag-data-get", G_CALLBACK(onDragDataGet), nullptr);
  g_signal_connect(source, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*) { sourceEnded = true; }),
                   nullptr);
  g_signal_connect(source, "drag-failed",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult) -> gboolean {
                     sourceFailed = true;
                     return TRUE;
                   }),
                   nullptr);
  w.xdotool("windowmove --sync " + from + " 50 100");
  w.xdotool("windowmove --sync " + w.id() + " 500 100");
  pm::test::pumpMainContext(300ms);

  std::string script = "xdotool mousemove --window " + from + " 100 100 sleep 0.3 mousedown 1 sleep 0.2 " +
                       "mousemove --window " + from + " 130 110 sleep 0.2 " + w.pointAt(50, 60) +
                       " sleep 0.3 " + w.pointAt(60, 70) + " sleep 0.4 ";
  if (c.release)
    script += "mouseup 1";
  else
    script += "mousemove --window " + from + " 100 120 sleep 0.3 mousemove --window " + from +
              " 110 130 sleep 0.3 mouseup 1";
  ASSERT_TRUE(g_spawn_command_line_async(script.c_str(), nullptr));
  EXPECT_TRUE(pm::test::pumpMainContextUntil([&] { return sourceEnded; }, 15s));
  pm::test::pumpMainContext(300ms);

  const std::vector<std::string> paths{"/tmp/one.jpg", "/tmp/two words.png"};
  EXPECT_GE(stage.updates, 1);
  EXPECT_EQ(stage.seen, paths);
  EXPECT_EQ(sourceFailed, !c.taken);
  if (c.taken) {
    EXPECT_EQ(stage.drops, 1);
    EXPECT_EQ(stage.dropped, paths);
    EXPECT_EQ(stage.exits, 0) << "a taken drop does not also leave";
  } else {
    EXPECT_EQ(stage.drops, 0);
    EXPECT_EQ(stage.exits, 1);
  }
}

std::string overName(const ::testing::TestParamInfo<OverCase>& info) {
  return "Operation" + std::to_string(info.param.operation) + (info.param.release ? "Released" : "Abandoned");
}

INSTANTIATE_TEST_SUITE_P(Answers, StageDragOver,
                         ::testing::Values(OverCase{1, true, true},    // copy: dropped and taken
                                           OverCase{2, true, true},    // link is allowed too
                                           OverCase{0, true, false},   // refused: no drop
                                           OverCase{1, false, false}), // over and away again
                         overName);

} // namespace
