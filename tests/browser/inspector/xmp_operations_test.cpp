// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP operations log and its tab: the announcements the sidecar layer makes, what the log
// file and the tab say of them, the 500-entry cap, clearing, the badge, and a rating written
// through the grid's commands on a real sidecar.
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/sidecar_command_services.h"
#include "browser/grid/grid_view.h"
#include "browser/inspector/xmp_operations_log.h"
#include "browser/inspector/xmp_ops_tab.h"
#include "foundation/log.h"
#include "tests/browser/inspector/inspector_fixture.h"
#include "xmp/sidecar_edits.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

using namespace pm::browser::inspector;

// Follows an announced XMP operation from traceOperation through the fixture's queue to the log
// file, the entry list and the tab. An announcement becomes a record when services.queue.run() is
// called, so the tests run the queue before they look at results. Setup installs the log on top of
// the base fixture, and teardown drops both listeners before the base teardown, since one test's
// listener captures a local that is gone by then. The entry list holds the oldest record first,
// while the tab shows the newest first.
class XmpOperationsTest : public InspectorTabFixture {
protected:
  void SetUp() override {
    InspectorTabFixture::SetUp();
    xmpOperationsInstall();
  }
  void TearDown() override {
    pm::xmp::setOperationListener(nullptr);
    setXmpOperationsListener(nullptr);
    InspectorTabFixture::TearDown();
  }
  static std::vector<XMPOperationRecord>& entries() { return xmpOperationLog().entries; }
};

TEST_F(XmpOperationsTest, AnnouncementsReachTheLogFileAndTheTab) {
  const std::string logFile = pm::log::filePath();
  // The file may already hold lines, so only what is appended past this size is searched.
  const size_t before = readFile(logFile).size();
  pm::xmp::traceOperation("SET_RATING", "/P/a.jpg", "");
  pm::xmp::traceOperation("SET_RATING", "/P/a.jpg", "3");
  EXPECT_TRUE(entries().empty()) << "the records reach the log on the UI thread";
  services.queue.run();
  ASSERT_EQ(entries().size(), 2u);
  const std::string logged = readFile(logFile).substr(before);
  // The newline in the searched text matters: without it the line that ends in a detail would
  // match too, and the empty-detail form would go unchecked.
  EXPECT_NE(logged.find("[xmp] SET_RATING /P/a.jpg\n"), std::string::npos) << logged;
  // The three escaped bytes are a UTF-8 em dash. The log file uses it before the detail, while
  // text() below uses a plain hyphen.
  EXPECT_NE(logged.find("[xmp] SET_RATING /P/a.jpg \xE2\x80\x94 3\n"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("xmp-op"), std::string::npos) << "the layer's own line is not written";
  // hh:mm:ss.mmm of the local clock.
  const std::string& time = entries()[0].time;
  // Two digits, colon, two digits, colon, two digits, dot and three digits make 12. The assertion
  // stops the test before a shorter string is indexed.
  ASSERT_EQ(time.size(), 12u) << time;
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[8], '.');
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((XMPOperationRecord{"10:00:00.000", "SET_RATING", "/P/a.jpg", ""}.text()),
            "[10:00:00.000] SET_RATING: /P/a.jpg");
  EXPECT_EQ((XMPOperationRecord{"10:00:00.000", "SET_RATING", "/P/a.jpg", "3"}.text()),
            "[10:00:00.000] SET_RATING: /P/a.jpg - 3");
}

TEST_F(XmpOperationsTest, TheNewest500AreKeptAndTheBadgeCountsThem) {
  NanoInspectorXMPOpsTab tab;
  EXPECT_EQ(tab.badgeText(), "0 ops");
  pm::xmp::traceOperation("SET_LABEL", "/P/0.jpg", "");
  services.queue.run();
  EXPECT_EQ(tab.badgeText(), "1 op");
  // With /P/0.jpg already kept, these make 501 announcements, one over the cap, so exactly the
  // oldest has to go.
  for (int i = 1; i <= 500; ++i) pm::xmp::traceOperation("SET_LABEL", "/P/" + std::to_string(i) + ".jpg", "");
  services.queue.run();
  ASSERT_EQ(entries().size(), 500u);
  EXPECT_EQ(entries().front().path, "/P/1.jpg") << "the first kept is the second announced";
  EXPECT_EQ(entries().back().path, "/P/500.jpg");
  EXPECT_EQ(tab.badgeText(), "500 ops");
}

TEST_F(XmpOperationsTest, ClearingWithoutAListenerAndWithOne) {
  pm::xmp::traceOperation("SET_RATING", "/P/a.jpg", "");
  services.queue.run();
  xmpOperationsClear();
  EXPECT_EQ(entries().size(), 1u) << "on a later turn";
  services.queue.run();
  EXPECT_TRUE(entries().empty());
  int heard = 0;
  setXmpOperationsListener([&] { ++heard; });
  pm::xmp::traceOperation("SET_RATING", "/P/a.jpg", "");
  services.queue.run();
  xmpOperationsClear();
  services.queue.run();
  // One call for the new record and one for the clear; the earlier record and clear came before
  // the listener was set.
  EXPECT_EQ(heard, 2);
}

TEST_F(XmpOperationsTest, TheTabListsNewestFirstAndListensOnlyWhileShown) {
  NanoInspectorXMPOpsTab tab;
  // Hidden: the operation is kept and listed once the tab is shown.
  pm::xmp::traceOperation("SET_RATING", "/P/a.jpg", "");
  services.queue.run();
  tab.start(counter());
  pm::xmp::traceOperation("SET_ORIENTATION", "/P/b.jpg", "Orientation: 6\nfrom 1");
  services.queue.run();
  // The operation recorded before start() is not counted, only the one after it.
  EXPECT_EQ(changes, 1);
  NanoInspectorDoc doc = built(tab);
  std::vector<std::string> lines = lineTexts(doc);
  ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "4|XMP Operations Log");
  EXPECT_TRUE(doc.lines[0].titleBold);
  ASSERT_EQ(doc.lines[0].controls.size(), 1u);
  EXPECT_EQ(doc.lines[0].controls[0].key, "xmpops.clear");
  EXPECT_EQ(lines[1], "9|");
  // The newest operation is listed first but stored last, hence entries()[1] here and entries()[0]
  // further down.
  EXPECT_EQ(lines[2], "4|SET_ORIENTATION||" + entries()[1].time);
  EXPECT_EQ(doc.lines[2].titleTint, tint::orange);
  EXPECT_EQ(lines[3], "4|/P/b.jpg");
  EXPECT_TRUE(doc.lines[3].monospaced);
  EXPECT_EQ(doc.lines[3].maxLines, 1) << "a long path is shortened; Copy has it whole";
  EXPECT_EQ(lines[4], "4|Orientation: 6\nfrom 1");
  EXPECT_EQ(doc.lines[4].maxLines, 0);
  EXPECT_EQ(lines[6], "4|SET_RATING||" + entries()[0].time);
  EXPECT_EQ(lines[7], "4|/P/a.jpg");
  // The number in a copy key is the line's index. The operation's heading copies the whole record,
  // the lines below it just their own text.
  EXPECT_EQ(doc.copyTexts.at("L2"), entries()[1].text());
  EXPECT_EQ(doc.copyTexts.at("L3"), "/P/b.jpg");
  EXPECT_EQ(doc.copyTexts.at("L4"), "Orientation: 6\nfrom 1");
  // Clear: the title and the placeholder.
  doc.actions.at("xmpops.clear")();
  services.queue.run();
  EXPECT_EQ(changes, 2);
  doc = built(tab);
  EXPECT_EQ(lineTexts(doc),
            (std::vector<std::string>{"4|XMP Operations Log",
                                      "8|No XMP operations yet|||Rotate images to see XMP operations"}));
  EXPECT_EQ(doc.lines[1].symbol, "doc.text");
  // Stopped, it hears nothing more.
  tab.stop();
  pm::xmp::traceOperation("SET_RATING", "/P/a.jpg", "");
  services.queue.run();
  EXPECT_EQ(changes, 2);
  // The clear emptied the list, so this one record shows that logging goes on while the tab is
  // stopped.
  EXPECT_EQ(entries().size(), 1u);
}

TEST_F(XmpOperationsTest, ARatingWrittenThroughTheGridsCommandsIsListedFirst) {
  if (!haveImageTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  PanelStage driven;
  if (!driven.make()) GTEST_SKIP() << "no off-screen GL";
  const std::string a = makePhoto("a.jpg"), b = makePhoto("b.jpg");
  show({a, b});
  pm::browser::SidecarCommandServices commands;
  commands.rescanNow = [] {};
  commands.isUiThread = [] { return true; };
  commands.invalidateCache = [](const std::string&, bool, bool, const std::string&) {};
  pm::browser::installSidecarCommandServices(std::move(commands));
  PMNanoGridView grid;
  grid.setStage(driven.stage.get());
  {
    pm::browser::GridCoordinator coordinator(driven.stage.get(), &grid);
    pm::xmp::traceOperation("SET_LABEL", a, "earlier");
    coordinator.writeRating(4, {b});
    // The write has to finish first, or its announcement might not be queued yet when the queue
    // runs.
    pm::browser::sidecarWritesQueue().waitUntilIdle();
    services.queue.run();
  }
  // The inner block has ended, so the coordinator is destroyed before the services are reset.
  pm::browser::resetSidecarCommandServices();
  NanoInspectorXMPOpsTab tab;
  tab.start(counter());
  const std::vector<std::string> lines = lineTexts(built(tab));
  ASSERT_GE(lines.size(), 4u) << ::testing::PrintToString(lines);
  // "4|" is 2 characters, "SET_RATING" 10 and the bar 1, which makes 13 and leaves the varying
  // time out.
  EXPECT_EQ(lines[2].substr(0, 13), "4|SET_RATING|");
  // The rating is listed under the bare file name, unlike the full paths traced by hand above.
  EXPECT_EQ(lines[3], "4|b.jpg");
  std::string out;
  ASSERT_EQ(run({"exiftool", "-s3", "-XMP-xmp:Rating", dir + "/b.xmp"}, &out), 0) << out;
  EXPECT_EQ(out, "4\n") << "written to the sidecar";
  // The earlier label stays at the front of the list, so the rating heads the tab because of the
  // reversed order.
  EXPECT_EQ(entries().front().operation, "SET_LABEL");
}

} // namespace
} // namespace pm::test
