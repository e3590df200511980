// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer tool over a real folder model with a fake viewer: every action, the refusals, and
// opening a photo of another folder.
#include "mcp/viewer_tools.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/mcp/view_tools_fixture.h"

namespace pm::mcp {
namespace {

using test::viewJson;
using test::viewText;
using vxjson::JsonValue;

class ViewerTool : public test::ViewToolsTest {
protected:
  ToolResult run(const std::string& json) {
    return answer(tools.call("viewer", Args(test::parseJson(json)), responder()));
  }
  ViewerTools tools;
};

TEST_F(ViewerTool, StatusWhileClosedHasOnlyTwoMembers) {
  const ToolResult r = run(R"({"action":"status"})");
  EXPECT_FALSE(r.isError);
  EXPECT_EQ(viewText(r), "Status. The viewer is closed.");
  EXPECT_EQ(viewText(r, 1), "{\n  \"photo\" : \"\",\n  \"presented\" : false\n}");
}

TEST_F(ViewerTool, EveryActionWhileClosedAndOpen) {
  const std::string folder = test::makePhotos("viewer", {"a.jpg", "b.jpg"});
  openFolder(folder, 2);
  const std::string list = "viewer: action is status, open, close, next, previous, page, sheet, zoom_in, "
                           "zoom_out, toggle_mask or faces.";
  const std::string faces =
      "viewer faces: the face boxes are not in Plovermark for Linux (people are not recognised).";
  const std::string sheet =
      "viewer sheet: the IDML contact sheet is not in Plovermark for Linux yet (an IDML has no pages here).";
  struct Case {
    const char* args;
    bool error;
    std::string text; // the whole text of a refusal, the lead of an answer
  };
  // While closed.
  const Case closed[] = {
      {R"({"action":"NEXT"})", true, list},
      {R"({})", true, list},
      {R"({"action":"faces"})", true, faces},
      {R"({"action":"sheet"})", true, sheet},
      {R"({"action":"next"})", true, "viewer next: the viewer is closed (action open first)."},
      {R"({"action":"open"})", true, "viewer open: no `path` given and no photo selected in the grid."},
      {R"({"action":"open","path":"relative.jpg"})", true,
       "viewer open: `relative.jpg` is not an absolute path (or ~)."},
  };
  for (const Case& c : closed) {
    const ToolResult r = run(c.args);
    EXPECT_TRUE(r.isError) << c.args;
    EXPECT_EQ(r.content.size(), 1u) << c.args;
    EXPECT_EQ(viewText(r), c.text) << c.args;
  }
  // A photo the grid lists opens at once.
  host.grid = true;
  ToolResult r = run(R"({"action":"open","path":")" + folder + "/a.jpg\"}");
  EXPECT_EQ(viewText(r), "Opened. The viewer shows a.jpg.");
  EXPECT_TRUE(viewJson(r).find("presented")->boolean);
  host.pages = 3;
  const Case open[] = {
      {R"({"action":"faces"})", true, faces},
      {R"({"action":"sheet"})", true, sheet},
      {R"({"action":"toggle_mask"})", true, "viewer toggle_mask: this photo has no camera mask."},
      {R"({"action":"page"})", true, "viewer page: `page` is 1…3 for this document."},
      {R"({"action":"page","page":4})", true, "viewer page: `page` is 1…3 for this document."},
      {R"({"action":"page","page":0})", true,
       "viewer page 0: the IDML contact sheet is not in Plovermark for Linux yet."},
      {R"({"action":"page","page":3})", false, "Did page. The viewer shows a.jpg."},
      {R"({"action":"next"})", false, "Did next. The viewer shows a.jpg."},
      {R"({"action":"previous"})", false, "Did previous. The viewer shows a.jpg."},
      {R"({"action":"zoom_in"})", false, "Did zoom_in. The viewer shows a.jpg."},
      {R"({"action":"zoom_in"})", false, "Did zoom_in. The viewer shows a.jpg."},
      {R"({"action":"zoom_out"})", false, "Did zoom_out. The viewer shows a.jpg."},
  };
  for (const Case& c : open) {
    r = run(c.args);
    EXPECT_EQ(r.isError, c.error) << c.args;
    EXPECT_EQ(viewText(r), c.text) << c.args;
    EXPECT_EQ(r.content.size(), c.error ? 1u : 2u) << c.args;
  }
  EXPECT_EQ(host.page, 3);
  EXPECT_EQ(host.nexts, 1);
  EXPECT_EQ(host.previous, 1);
  host.hasMask = true;
  r = run(R"({"action":"toggle_mask"})");
  const JsonValue state = viewJson(r);
  EXPECT_TRUE(state.find("mask")->boolean);
  EXPECT_TRUE(state.find("hasMask")->boolean);
  EXPECT_EQ(state.find("zoom")->number, 2);
  EXPECT_FALSE(state.find("atFit")->boolean);
  EXPECT_EQ(state.find("page")->number, 3);
  EXPECT_EQ(state.find("pages")->number, 3);
  EXPECT_EQ(state.getString("photo"), folder + "/a.jpg");
  r = run(R"({"action":"close"})");
  EXPECT_EQ(viewText(r), "Closed. The viewer is closed.");
  EXPECT_FALSE(host.presented);
}

TEST_F(ViewerTool, APhotoOfAnotherFolderOpensItsFolderFirst) {
  const std::string first = test::makePhotos("first", {"a.jpg"});
  const std::string second = test::makePhotos("second", {"x.jpg", "y.jpg"});
  openFolder(first, 1);
  host.grid = true;
  const ToolResult r = run(R"({"action":"open","path":")" + second + "/y.jpg\"}");
  EXPECT_FALSE(r.isError) << viewText(r);
  EXPECT_EQ(viewText(r), "Opened its folder, then the viewer. The viewer shows y.jpg.");
  EXPECT_EQ(model->currentFolder().value_or(""), second);
  EXPECT_EQ(host.shown, second + "/y.jpg");
}

TEST_F(ViewerTool, ABrowserStoppingDuringTheOpenGetsOneNotReadyAnswer) {
  // A large folder keeps the model listing while the browser stops.
  const std::string big = pm::test::makeTempDir("big");
  for (int i = 0; i < 3000; ++i) {
    FILE* f = std::fopen((big + "/p" + std::to_string(i) + ".jpg").c_str(), "w");
    if (f) std::fclose(f);
  }
  host.grid = true;
  Outcome o = tools.call("viewer", Args(test::parseJson(R"({"action":"open","path":")" + big + "/p1.jpg\"}")),
                         responder());
  ASSERT_EQ(o.kind, Outcome::Kind::pending);
  host.running = false;
  const ToolResult r = answer(std::move(o));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(viewText(r), "Plovermark's window is not ready yet: try again in a moment.");
  test::pumpUi(0.3);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(tools.call("Viewer", Args(), {}).kind, Outcome::Kind::notHandled);
  EXPECT_EQ(viewText(tools.call("viewer", Args(), {}).result),
            "Plovermark's window is not ready yet: try again in a moment.");
}

} // namespace
} // namespace pm::mcp
