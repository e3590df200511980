// SPDX-License-Identifier: GPL-3.0-or-later
// The Convert run's progress window on a private display: the count and the bar as progress is
// posted, the stop request with its three ways in acting once, the stop notice under further
// progress, and bodies that close the window at once or never run.
#include "export/ui/export_progress_window.h"

#include "foundation/log.h"
#include "tests/native/dialog_test_support.h"
#include "tests/support/test_support.h"
#include "win/native/progress_panel.h"
#include "win/shell/ui_thread.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace pm::exportsvc;
using namespace std::chrono_literals;
using pm::test::accessibility;
using pm::test::closeBox;
using pm::test::keys;

constexpr const char* kTitle = "Exporting…";

// What the open window shows, read on the UI thread.
struct Shown {
  double fraction = -1;
  std::string detail;
  bool cancelEnabled = true;
  int32_t stopRequests = 0;
};
Shown shownNow() {
  Shown s;
  if (ExportProgressState* open = openExportProgress()) {
    s.fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(open->panel->state->bar));
    s.detail = gtk_label_get_text(GTK_LABEL(open->panel->state->detailLabel));
    s.cancelEnabled = gtk_widget_is_sensitive(GTK_WIDGET(open->panel->state->cancelButton));
    s.stopRequests = open->stopRequests;
  }
  return s;
}

class ExportProgressWindow : public ::testing::Test {
protected:
  void SetUp() override {
    if (!gtk.skipReason.empty()) GTEST_SKIP() << gtk.skipReason;
    ASSERT_TRUE(pm::installUiThread());
  }
  pm::test::GtkOnDisplay gtk;
};

TEST_F(ExportProgressWindow, TheCountAndTheBarFollowWhatTheWorkPosts) {
  const struct {
    int32_t total;
    std::vector<std::pair<int32_t, int32_t>> posts; // done, total
    std::string firstDetail, detail;
    double fraction;
  } cases[] = {
      {0, {}, "0 / 0", "0 / 0", 0.0}, // the range is 0 … 1
      {10, {{1, 10}, {4, 10}}, "0 / 10", "4 / 10", 0.4},
      {10, {{2, 10}, {3, 4}}, "0 / 10", "3 / 4", 0.75}, // a changed total is taken over
      {2, {{2, 2}, {5, 2}}, "0 / 2", "5 / 2", 1.0},     // drawn clamped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstDetail + " then " + c.detail);
    Shown first, last;
    bool closedAfter = false;
    runWithProgressWindow(kTitle, c.total, [&](ProgressWindow window, const std::atomic<bool>* stop) {
      ASSERT_NE(stop, nullptr);
      first = shownNow();
      // Posted from a work thread, read back on the UI thread after them (posts run in order).
      std::thread([&, window] {
        for (const auto& [done, total] : c.posts) postExportProgress(window, done, total);
        pm::runOnUiThread([&, window] {
          last = shownNow();
          postExportProgressClose(window);
          postExportProgress(window, 1, 1); // after the close: ignored
        });
      }).detach();
    });
    closedAfter = openExportProgress() == nullptr;
    EXPECT_EQ(first.detail, c.firstDetail);
    EXPECT_EQ(first.fraction, 0);
    EXPECT_EQ(last.detail, c.detail);
    EXPECT_DOUBLE_EQ(last.fraction, c.fraction);
    EXPECT_TRUE(closedAfter);
    pm::test::pumpMainContext(50ms); // the late post finds no window
  }
}

TEST_F(ExportProgressWindow, CancelEscapeAndTheCloseBoxAskForOneStopAndTheWindowStaysUntilTheWorkEnds) {
  Shown stopped, later;
  std::string output;
  int status = 0;
  bool flagSeen = false;
  runWithProgressWindow(kTitle, 10, [&](ProgressWindow window, const std::atomic<bool>* stop) {
    std::thread([&, window, stop] {
      pm::test::WindowDriver driver(gtk.display, kTitle,
                                    {accessibility({"click:" + std::string(kTitle) + ":Cancel"}),
                                     keys("Escape"), closeBox(),
                                     accessibility({"widgets:" + std::string(kTitle)})});
      driver.finish();
      output = driver.output();
      status = driver.accessibilityStatus();
      flagSeen = stop->load();
      pm::runOnUiThread([&] { stopped = shownNow(); });
      postExportProgress(window, 4, 10); // the file being converted when Cancel came
      pm::runOnUiThread([&, window] {
        later = shownNow();
        postExportProgressClose(window);
      });
    }).detach();
  });
  if (status == pm::test::kAccessibilitySkipped) GTEST_SKIP() << output;
  EXPECT_TRUE(flagSeen);
  EXPECT_EQ(stopped.stopRequests, 1) << "Cancel, Escape and the close box ask once";
  EXPECT_FALSE(stopped.cancelEnabled);
  EXPECT_EQ(stopped.detail, "Stopping after the current file…");
  EXPECT_EQ(later.detail, "Stopping after the current file…") << "the notice stays";
  EXPECT_DOUBLE_EQ(later.fraction, 0.4) << "while the bar moves on";
  EXPECT_EQ(openExportProgress(), nullptr);
  // What AT-SPI saw: the title, the notice, the disabled button.
  bool notice = false, disabledCancel = false;
  for (const pm::test::Widget& w : pm::test::parseWidgets(output)) {
    notice = notice || (w.role == "label" && w.name == "Stopping after the current file…");
    disabledCancel =
        disabledCancel || (w.role == "push_button" && w.name == "Cancel" && !w.hasState("sensitive"));
  }
  EXPECT_TRUE(notice) << output;
  EXPECT_TRUE(disabledCancel) << output;
}

// The program opens the window from a command, which runs as queued work: the posts still reach it.
TEST_F(ExportProgressWindow, OpenedFromQueuedWorkItStillHearsItsWork) {
  std::string detail;
  bool returned = false;
  pm::runOnUiThread([&] {
    runWithProgressWindow(kTitle, 2, [&](ProgressWindow window, const std::atomic<bool>*) {
      std::thread([&, window] {
        postExportProgress(window, 1, 2);
        postExportProgress(window, 2, 2);
        pm::runOnUiThread([&, window] {
          detail = shownNow().detail;
          postExportProgressClose(window);
        });
      }).detach();
    });
    returned = true;
  });
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return returned; }, 60s));
  EXPECT_EQ(detail, "2 / 2");
}

TEST_F(ExportProgressWindow, ABodyThatCannotStartItsWorkOrNoBodyClosesTheWindowAtOnce) {
  int calls = 0;
  runWithProgressWindow(kTitle, 3, [&](ProgressWindow window, const std::atomic<bool>*) {
    ++calls;
    postExportProgressClose(window); // as a body whose thread did not start
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(openExportProgress(), nullptr);
  runWithProgressWindow(kTitle, 3, {});
  EXPECT_EQ(openExportProgress(), nullptr);
  pm::test::pumpMainContext(100ms);
  EXPECT_TRUE(gtk.display.waitForWindow(kTitle, 0.5).empty()) << "no window is left behind";
}

TEST(ExportProgressWindowAlone, WithoutADisplayTheBodyNeverRuns) {
  if (gdk_display_get_default()) GTEST_SKIP() << "GTK already runs in this process";
  bool ran = false;
  runWithProgressWindow(kTitle, 2, [&](ProgressWindow, const std::atomic<bool>*) { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_NE(
      pm::test::readFile(pm::log::filePath()).find("[app] export: the progress window could not be created"),
      std::string::npos);
}

} // namespace
