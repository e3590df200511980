// SPDX-License-Identifier: GPL-3.0-or-later
// negative: the photo checks answered at once, and a run on the open photo that waits for the
// editor on UI-thread timers and answers its state through the respond function.
#include "editor/develop_function.h"
#include "mcp/develop_changes.h"
#include "tests/editor/negative_test_support.h"
#include "tests/mcp/develop_test_support.h"
#include "tests/mcp/mcp_test_support.h"
#include "win/shell/ui_thread.h"

#include <gtest/gtest.h>

namespace {

using controller_test::Controller;
using pm::mcp::ToolResult;
using vxjson::JsonValue;

// Adds a UI thread to the shared develop fixture, because a pending outcome is answered from
// UI-thread timers. The tests make a call, check whether its outcome was answered or pending, and
// compare the exact text or the JSON state.
class DevelopNegativeTest : public develop_test::DevelopToolsTest {
protected:
  void SetUp() override {
    DevelopToolsTest::SetUp();
    ASSERT_TRUE(pm::installUiThread());
  }
  void TearDown() override {
    // Posted work gets one last turn while the UI thread and the base fixture's objects still
    // exist; stopping the thread and the base teardown follow in that order.
    pm::mcp::test::pumpUi(0.05);
    pm::stopUiThread();
    DevelopToolsTest::TearDown();
  }
  // The outcome's kind, and the answer once it came (pumping the UI thread meanwhile).
  std::optional<ToolResult> run(const std::string& fields, pm::mcp::Outcome::Kind& kind,
                                const std::string& tool = "negative") {
    JsonValue a;
    EXPECT_TRUE(vxjson::parse(fields, &a)) << fields;
    // The answer is shared with the callback, so one that comes after the loop below has given up
    // writes into memory that still exists.
    auto answer = std::make_shared<std::optional<ToolResult>>();
    pm::mcp::DevelopTools tools;
    pm::mcp::Outcome o =
        tools.call(tool, pm::mcp::Args(a), [answer](ToolResult r) { *answer = std::move(r); });
    kind = o.kind;
    if (o.kind == pm::mcp::Outcome::Kind::answered) return o.result;
    // Both queues need turns here, the UI thread's timers and the fixture's own queue. After 600
    // rounds without an answer the optional comes back empty, which the tests report as "no answer
    // came".
    for (int i = 0; i < 600 && !*answer; ++i) {
      pm::mcp::test::pumpUi(0.05);
      queue->pump();
    }
    return *answer;
  }
};

TEST_F(DevelopNegativeTest, RefusalsComeAtOnceAndARunAnswersTheEditorsState) {
  pm::mcp::Outcome::Kind kind;
  std::optional<ToolResult> r = run(R"({"path": ")" + photo + R"(", "enabled": true})", kind);
  ASSERT_TRUE(r);
  EXPECT_EQ(kind, pm::mcp::Outcome::Kind::answered);
  EXPECT_TRUE(r->isError);
  EXPECT_EQ(text(*r), "Negative Development measures the editor's develop: open a.jpg in the editor first "
                      "(editor_open), then call negative again");
  r = run(R"({"path": ")" + dir + R"(/gone.dng"})", kind);
  EXPECT_EQ(text(*r), "negative: " + pm::mcp::test::refusedPath(dir + "/gone.dng", "no such file"));
  // No path and no open photo is a refusal; the same empty arguments after openInEditor fall back
  // to the photo in the editor and are left pending.
  r = run("{}", kind);
  EXPECT_EQ(text(*r), "negative: no photo");

  openInEditor(photo);
  r = run("{}", kind);
  EXPECT_EQ(kind, pm::mcp::Outcome::Kind::pending);
  ASSERT_TRUE(r) << "no answer came";
  EXPECT_FALSE(r->isError) << text(*r);
  EXPECT_EQ(text(*r), "No path given: used the photo of the open editor window, " + photo + ".");
  EXPECT_EQ(text(*r, 1), "Negative Development on a.jpg: off.");
  // The note about the photo used takes content 0 and the headline content 1, which moves the
  // state to 2; with an explicit path the headline comes first.
  const JsonValue state = json(*r, 2);
  EXPECT_FALSE(state.find("enabled")->boolean);
  EXPECT_FALSE(state.find("busy")->boolean);
  EXPECT_EQ(state.find("state")->kind, JsonValue::Kind::Null);
}

TEST_F(DevelopNegativeTest, AutoWhiteBalanceNeedsOnePhotoOpenInTheEditor) {
  const std::string b = dir + "/b.jpg";
  ASSERT_TRUE(pm::test::writeFile(b, "x"));
  const std::string refusal =
      "auto_white_balance: in Plovermark for Linux the measure is the RAW editor's — open the "
      "photo there first (editor_open), one photo at a time.";
  pm::mcp::DevelopTools tools;
  JsonValue closed = JsonValue::object();
  closed.set("path", JsonValue::fromString(photo));
  pm::mcp::Outcome o = tools.call("auto_white_balance", pm::mcp::Args(closed), [](ToolResult) {});
  ASSERT_EQ(o.kind, pm::mcp::Outcome::Kind::answered);
  EXPECT_EQ(text(o.result), refusal);
  openInEditor(photo);
  JsonValue two = JsonValue::object();
  JsonValue list = JsonValue::array();
  list.push(JsonValue::fromString(photo));
  list.push(JsonValue::fromString(b));
  two.set("paths", list);
  // One of the two paths is the open photo, yet the call gets the same refusal: a second path is
  // enough for it.
  o = tools.call("auto_white_balance", pm::mcp::Args(two), [](ToolResult) {});
  ASSERT_EQ(o.kind, pm::mcp::Outcome::Kind::answered);
  EXPECT_TRUE(o.result.isError);
  EXPECT_EQ(text(o.result), refusal);
}

TEST_F(DevelopNegativeTest, AutoWhiteBalanceAnswersOnceTheEditorsMeasureIsWritten) {
  // The measure's neutral render: a warm picture, which the measure cools.
  pm::editor::DevelopRenderers renderers;
  // Whatever it is asked, it returns solid (200, 160, 120): red above blue, so the measured
  // temperature must come out below 0, as the last check demands.
  renderers.request = [](const std::string&, const ns::Dict&, int64_t, ns::Error*) {
    return host_test::solidImage(64, 48, 200, 160, 120);
  };
  pm::editor::setDevelopRenderersForTesting(std::move(renderers));
  openInEditor(photo);
  settle();
  pm::mcp::Outcome::Kind kind;
  const std::optional<ToolResult> r = run(R"({"path": ")" + photo + R"("})", kind, "auto_white_balance");
  // Taken out before the assertions, since a failing ASSERT returns from the test at once and
  // would leave the fake in place for later tests.
  pm::editor::setDevelopRenderersForTesting({});
  EXPECT_EQ(kind, pm::mcp::Outcome::Kind::pending);
  ASSERT_TRUE(r) << "no answer came";
  ASSERT_FALSE(r->isError) << text(*r);
  EXPECT_EQ(text(*r), "White Balance: Auto on a.jpg (one undo step in the editor).");
  Controller* editor = Controller::existing();
  ASSERT_EQ(editor->autoWhiteBalance.size(), 2u);
  EXPECT_EQ(editor->undoStack.lastUndoName(), "White Balance: Auto");
  const JsonValue values = json(*r);
  EXPECT_EQ(values.getString("temperature"), "0 → " + pm::mcp::numberText(editor->autoWhiteBalance[0]));
  EXPECT_EQ(values.getString("tint"), "0 → " + pm::mcp::numberText(editor->autoWhiteBalance[1]));
  EXPECT_LT(editor->autoWhiteBalance[0], 0);
}

TEST_F(DevelopNegativeTest, StepsRunInOrderOnTheOpenPhotoAndARefusedStepEndsTheRun) {
  // The editor's preview develop gives an orange film base, nothing clipped.
  pm::editor::setDevelopPreviewFunction(
      [](const std::string&, const ns::Dict&, int64_t, std::vector<uint8_t>& pixels, int64_t& w, int64_t& h) {
        pixels = negative_test::filmPicture(100, 100, 0);
        w = h = 100;
        return true;
      });
  openInEditor(photo);
  settle();
  pm::mcp::Outcome::Kind kind;
  // `enabled`, `positive` and `brightness` make three steps, the count in the log line. The
  // brightness of 250 is held to a limit, so the state answers 100.
  std::optional<ToolResult> r =
      run(R"({"path": ")" + photo + R"(", "enabled": true, "positive": true, "brightness": 250})", kind);
  ASSERT_TRUE(r) << "no answer came";
  EXPECT_EQ(kind, pm::mcp::Outcome::Kind::pending);
  ASSERT_FALSE(r->isError) << text(*r);
  EXPECT_EQ(text(*r), "Negative Development on a.jpg: on.");
  JsonValue state = json(*r);
  EXPECT_TRUE(state.find("enabled")->boolean);
  EXPECT_TRUE(state.find("positive")->boolean);
  EXPECT_EQ(state.find("brightness")->number, 100);
  EXPECT_EQ(state.find("state")->kind, JsonValue::Kind::Object);
  EXPECT_EQ(logCount("MCP: negative on a.jpg (3 step(s))"), 1u);

  // A step the editor refuses answers its refusal.
  gone.insert(photo);
  // The photo counts as missing only through `gone`; a.jpg itself is not deleted here. The refusal
  // names the step that failed ("negative positive"), unlike the refusals of the photo checks,
  // which begin with "negative:".
  r = run(R"({"path": ")" + photo + R"(", "positive": false})", kind);
  ASSERT_TRUE(r) << "no answer came";
  EXPECT_TRUE(r->isError);
  EXPECT_EQ(text(*r), "negative positive: the photo is no longer on disk.");
  // Queued work may still use the preview function, so the queue runs empty before the function is
  // replaced.
  pm::editor::detail::negativeQueue().waitUntilIdle();
  pm::editor::setDevelopPreviewFunction({});
}

} // namespace
