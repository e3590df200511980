// SPDX-License-Identifier: GPL-3.0-or-later
// render in the running program, driven by the MCP TypeScript SDK's client
// (tests/mcp/client/render_client.mjs), is the picture pmtool export writes of the same sidecar:
// a real photo as a JPEG and as a DNG, turned by the rotate tool or cropped tall, square, wide and
// straightened, rendered at a long edge and at the width of the picture an export writes there.
#include "tests/app/mcp_client_scenario.h"
#include "tests/app/render_rows.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace rows = pm::test::render_rows;

// The long edge of every row's picture, one an export writes.
constexpr int32_t kEdge = 1024;

struct Row {
  std::string photo, out, label;
  const rows::Edit* edit = nullptr;
  std::string args;  // the render's arguments besides the path, as JSON members
  int32_t width = 0; // asked, when the row asks a width
};

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

TEST(McpRenderEndToEnd, RenderIsThePictureTheExportWritesOfTheSameSidecar) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  if (!pm::test::haveProgram("compare")) GTEST_SKIP() << "missing: ImageMagick's compare";
  if (const std::string missing = pm::test::app::mcpClientMissing(); !missing.empty()) FAIL() << missing;
  const std::string root = pm::test::makeTempDir("render-rows");
  const std::string photos = root + "/photos", renders = root + "/renders";
  std::filesystem::create_directories(photos);
  std::filesystem::create_directories(renders);
  const std::vector<std::string> sources = rows::makeSources(photos);
  ASSERT_EQ(sources.size(), 2u);

  const std::vector<rows::Edit> edits = rows::edits();
  std::vector<Row> table;
  std::string rotate, renderRows;
  for (const std::string& source : sources)
    for (const rows::Edit& edit : edits) {
      const std::string copy = rows::editedCopy(source, edit, false);
      if (edit.turned) rotate += (rotate.empty() ? "" : ",") + jsonText(copy);
      // At the long edge, and at the width of the picture an export at that long edge writes.
      const rows::Size crop = rows::fullSizeCrop(edit);
      const int32_t width =
          crop.width >= crop.height ? kEdge : int32_t(std::lround(double(kEdge) * crop.width / crop.height));
      for (const bool byWidth : {false, true}) {
        Row row;
        row.photo = copy;
        row.edit = &edit;
        row.width = byWidth ? width : 0;
        row.args = byWidth ? "\"width\":" + std::to_string(width) : "\"long_edge\":" + std::to_string(kEdge);
        row.label = pm::path::lastComponent(copy) + " {" + row.args + "}";
        row.out = renders + "/" + std::to_string(table.size()) + ".png";
        renderRows += std::string(renderRows.empty() ? "" : ",") + "{\"path\":" + jsonText(copy) +
                      ",\"args\":{" + row.args + "},\"out\":" + jsonText(row.out) + "}";
        table.push_back(row);
      }
    }
  const std::string rowsFile = root + "/rows.json";
  ASSERT_TRUE(
      pm::test::writeFile(rowsFile, "{\"rotate\":[" + rotate + "],\"renders\":[" + renderRows + "]}"));
  const size_t photoCount = sources.size() * (edits.size() + 1);
  pm::test::app::expectMcpClientScenario(photos, "render_client.mjs",
                                         {photos, std::to_string(photoCount), rowsFile});
  if (HasFailure()) return;

  // Each render as asked, and the export of its sidecar (turned by the rotate tool) the same
  // picture.
  const std::string exported = root + "/exported";
  std::filesystem::create_directories(exported);
  std::vector<std::string> argv = {pm::test::binPath("pmtool"), "export", "--format", "png", "--long-edge",
                                   std::to_string(kEdge),       "--into", exported};
  for (const Row& row : table)
    if (std::find(argv.begin(), argv.end(), row.photo) == argv.end()) argv.push_back(row.photo);
  std::string out;
  ASSERT_EQ(pm::test::run(argv, &out), 0) << out;
  for (const Row& row : table) {
    const rows::Size size = rows::sizeOf(row.out);
    EXPECT_EQ(std::max(size.width, size.height), kEdge) << row.label;
    if (row.width > 0) {
      EXPECT_EQ(size.width, row.width) << row.label;
    }
    const rows::Size crop = rows::fullSizeCrop(*row.edit);
    EXPECT_EQ(size.width < size.height, crop.width < crop.height)
        << row.label << ": " << size.width << "x" << size.height;
    if (crop.width == crop.height) {
      EXPECT_EQ(size.width, size.height) << row.label;
    }
    rows::expectSamePicture(row.out, exported + "/" + pm::path::stem(row.photo) + ".png", row.label);
  }
}

} // namespace
