// SPDX-License-Identifier: GPL-3.0-or-later
// Renders and histograms started together: each answers its own picture, one develop at a time.
#include "tests/mcp/picture_tools_fixture.h"

namespace pm::mcp {
namespace {

// Starts three renders and one histogram without waiting between them, then runs the UI loop until
// the four answers have arrived through one shared callback. Answers carry no call id here, so
// they are told apart by content: whether there is an image, and which size the text names.
class RenderLock : public test::PictureToolsTest {};

TEST_F(RenderLock, RendersStartedTogetherDevelopOneAtATime) {
  const std::string folder = pm::test::makeTempDir("render-lock");
  const std::string a = photo(folder, "a.jpg", "800x500"), b = photo(folder, "b.jpg", "500x800");
  std::mutex m;
  std::vector<ToolResult> answers;
  auto respond = [&](ToolResult r) {
    std::lock_guard<std::mutex> g(m);
    answers.push_back(std::move(r));
  };
  const std::string calls[][2] = {{"render", a}, {"render", b}, {"histogram", a}, {"render", a}};
  for (const auto& [tool, path] : calls) {
    Outcome o = tools.call(tool, Args(test::parseJson("{\"path\":\"" + path + "\",\"long_edge\":512}")), respond);
    ASSERT_EQ(o.kind, Outcome::Kind::pending);
  }
  for (int i = 0; i < 12000; ++i) {
    {
      // The lock ends before pumpUi: respond takes the same mutex, so an answer delivered from
      // inside the loop would otherwise block.
      std::lock_guard<std::mutex> g(m);
      if (answers.size() == 4) break;
    }
    test::pumpUi(0.01);
  }
  std::lock_guard<std::mutex> g(m);
  ASSERT_EQ(answers.size(), 4u);
  int pictures = 0, wide = 0;
  for (const ToolResult& r : answers) {
    ASSERT_FALSE(r.isError) << test::viewText(r);
    if (test::imageOf(r)) {
      ++pictures;
      // An 800x500 photo at long edge 512 is 512×320 (500 * 512 / 800), so the two renders of a
      // count here and the portrait b does not.
      wide += r.content[0].text.find("(512×320, sRGB)") != std::string::npos;
    }
  }
  EXPECT_EQ(pictures, 3);
  EXPECT_EQ(wide, 2);
  EXPECT_EQ(rendersAtOnceForTesting(), 1);
}

} // namespace
} // namespace pm::mcp
