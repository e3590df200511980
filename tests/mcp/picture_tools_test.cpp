// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures family: thumbnails of levels a real cache made, contact sheets, renders and
// histograms of a JPEG and a test-made DNG, the resource URIs and the prompt.
#include "editor/develop_sidecar.h"
#include "mcp/develop_pixels.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/mcp/picture_tools_fixture.h"
#include "xmp/sidecar_lookup.h"

#include <filesystem>

namespace pm::mcp {
namespace {

using test::identifyBytes;
using test::imageOf;
using test::parseJson;
using test::viewText;
using vxjson::JsonValue;
using Res = pm::cache::Resolution;

// Checks the picture tools from the outside: a call goes in as JSON, and the answer's text and
// image bytes are compared, with ImageMagick's identify reading the images. Contact sheets and
// histograms are also built directly from small inputs, so that single pixels and bins can be
// checked. Exact sizes follow from the photo sizes and the sheet's gap and band, and renders run
// on a JPEG and, where the fixture program was built, a DNG.
class PictureTools_ : public test::PictureToolsTest {};

// The length test comes first because size() - tail.size() would wrap around for a text shorter
// than the tail.
bool answerEndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(PictureTools_, ThumbnailArgumentsLevelsAndTheCacheState) {
  if (!pm::test::haveProgram("identify")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string folder = pm::test::makeTempDir("thumbs");
  const std::string a = photo(folder, "a.jpg", "600x400"), b = photo(folder, "b.jpg", "2400x1600");
  // Each photo gets one level: a has 256 but not 512, b has 2048. The missing 512 of a is what the
  // cache-state answer and the later wait: true call rely on.
  ASSERT_TRUE(makeLevel(a, Res::r256));
  ASSERT_TRUE(makeLevel(b, Res::r2048));
  const std::string pa = "\"path\":\"" + a + "\"";

  // Refusals, answered at once.
  const std::pair<std::string, std::string> refused[] = {
      {"{" + pa + ",\"size\":768}", "thumbnail: size is 256, 512, 1024 or 2048."},
      {"{" + pa + ",\"size\":4096}", "thumbnail: size is 256, 512, 1024 or 2048."},
      {"{" + pa + ",\"page\":0}",
       "thumbnail: only page 1 from here in Plovermark for Linux (the viewer shows a "
       "document's other pages: viewer action=page)."},
      {"{" + pa + ",\"page\":-1}",
       "thumbnail: only page 1 from here in Plovermark for Linux (the viewer shows a "
       "document's other pages: viewer action=page)."},
      {"{" + pa + ",\"width\":63}", "thumbnail: width is 64…4096 pixels."},
      {"{" + pa + ",\"format\":\"webp\"}", "thumbnail: format is jpeg or png."},
      {R"({"path":"a.jpg"})", "thumbnail: `a.jpg` is not an absolute path (or ~)."},
      {"{\"path\":\"" + folder + "\"}", "thumbnail: " + test::refusedPath(folder, "a folder, not a photo")},
      {R"({})", "thumbnail: no `path` given and no photo selected in the grid."},
  };
  for (const auto& [args, text] : refused) {
    // Called directly instead of through run(), so that the Outcome stays visible: a refusal has
    // to be in it already, not arrive later through the responder.
    Outcome o = tools.call("thumbnail", Args(parseJson(args)), responder());
    ASSERT_EQ(o.kind, Outcome::Kind::answered) << args;
    EXPECT_TRUE(o.result.isError) << args;
    EXPECT_EQ(viewText(o.result), text) << args;
  }

  // "512" as text is the 512 level, which is not cached: the cache's counters.
  ToolResult r = run("thumbnail", "{" + pa + ",\"size\":\"512\",\"page\":1}");
  EXPECT_TRUE(r.isError);
  // rfind from position 0 can match at the very start and nowhere else, so a result of 0 means
  // "starts with". The counters between this beginning and the ending checked next are not
  // compared.
  EXPECT_EQ(viewText(r).rfind("thumbnail: a.jpg has no valid cached picture at 512 for its develop now (the cache: ", 0),
            0u)
      << viewText(r);
  EXPECT_TRUE(answerEndsWith(viewText(r), " in flight). wait: true makes it, behind the open folder.")) << viewText(r);

  // Level 256 without `width` is never enlarged; 2048 is shrunk to the default 1024.
  r = run("thumbnail", "{" + pa + ",\"size\":256}");
  ASSERT_FALSE(r.isError) << viewText(r);
  ASSERT_NE(imageOf(r), nullptr);
  // The size is read from the returned bytes and put into the expected sentence, so text and
  // picture have to agree with each other.
  const std::string size256 = identifyBytes(imageOf(r)->text, "%w×%h");
  EXPECT_EQ(viewText(r), "The grid's cached picture of a.jpg (level 256, " + size256 + ").");
  EXPECT_EQ(identifyBytes(imageOf(r)->text, "%m %w"), "JPEG 256");
  EXPECT_EQ(imageOf(r)->mimeType, "image/jpeg");
  r = run("thumbnail", "{\"path\":\"" + b + "\",\"size\":2048,\"format\":\"png\"}");
  ASSERT_FALSE(r.isError) << viewText(r);
  // A 2400x1600 photo has a 3:2 shape, and 1024 * 2 / 3 is 682.67, which comes out as 682 rows.
  EXPECT_EQ(identifyBytes(imageOf(r)->text, "%m %w %h"), "PNG 1024 682");
  EXPECT_EQ(imageOf(r)->mimeType, "image/png");

  // With `wait`, the missing level is made and answered; the selection note comes first.
  selectPhoto(a);
  // No path is given, so the selected photo a is used. The answer then has three items: the note
  // about the selection, the usual sentence, and the image at index 2.
  r = run("thumbnail", R"({"size":512,"wait":true,"width":300})");
  ASSERT_FALSE(r.isError) << viewText(r, 1);
  ASSERT_EQ(r.content.size(), 3u);
  EXPECT_EQ(viewText(r), "No path given: used the selected photo " + a + ".");
  EXPECT_EQ(identifyBytes(r.content[2].text, "%w"), "300");
  // The level made for the answer stays in the cache, where a later call finds it without waiting.
  EXPECT_FALSE(cache->cachedLevelPath(a, Res::r512).empty());
}

// Needs no cache or folder: readResource just turns a URI into a tool name and its arguments, and
// getPrompt fills in a template.
TEST(PictureToolsFrame, ResourceUrisAndThePrompt) {
  PictureTools tools;
  struct Case {
    const char* uri;
    bool ok;
    const char* tool;
    std::string path;
  };
  // The path is what stands between "photo/" and the last "/"-separated word. Lower-case hex
  // works, "+" stays a plus, and an escape cut short, as in "%4" or "%2", stays as written. Two
  // characters that are not hex still count as an escape: "%zz" becomes a zero byte, "%-1" becomes
  // 0xFF and "% a" becomes 0x0A. An empty path is refused, while a lone "/" is taken.
  const Case cases[] = {
      {"plovermark://photo/%2Fp%2Fa%20b.jpg/thumbnail", true, "thumbnail", "/p/a b.jpg"},
      {"plovermark://photo/%2fp%2fa.jpg/render", true, "render", "/p/a.jpg"},
      {"plovermark://photo//p/a+b.jpg/render", true, "render", "/p/a+b.jpg"},
      {"plovermark://photo/%zz%4/thumbnail", true, "thumbnail", std::string("\0%4", 3)},
      {"plovermark://photo/%2/thumbnail", true, "thumbnail", "%2"},
      {"plovermark://photo/%-1x/render", true, "render", "\xffx"},
      {"plovermark://photo/% ax/render", true, "render", "\x0ax"},
      {"plovermark://photo//thumbnail", false, "", ""},
      {"plovermark://photo/thumbnail", false, "", ""},
      {"plovermark://photo//render", false, "", ""},
      {"plovermark://photo///render", true, "render", "/"},
      {"plovermark://photo/p/develop", false, "", ""},
      {"plovermark://folder/p/render", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string tool;
    JsonValue arguments;
    EXPECT_EQ(tools.readResource(c.uri, &tool, &arguments), c.ok) << c.uri;
    if (!c.ok) continue;
    EXPECT_EQ(tool, c.tool) << c.uri;
    EXPECT_EQ(arguments.getString("path"), c.path) << c.uri;
    // A thumbnail read carries path and wait, a render read the path alone. With wait: true,
    // reading the resource makes a level that is not cached yet instead of failing.
    EXPECT_EQ(arguments.members.size(), tool == "thumbnail" ? 2u : 1u) << c.uri;
    if (tool == "thumbnail") EXPECT_EQ(*arguments.find("wait"), JsonValue::fromBool(true)) << c.uri;
  }
  std::string tool;
  JsonValue arguments;
  EXPECT_FALSE(tools.readResource("plovermark://photo/thumbnail", &tool, &arguments)); // nothing between

  const std::vector<PromptInfo> prompts = tools.listPrompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].name, "develop_with_previews");
  ASSERT_EQ(prompts[0].arguments.size(), 2u);
  EXPECT_TRUE(prompts[0].arguments[0].required);
  EXPECT_FALSE(prompts[0].arguments[1].required);
  std::string text;
  // Prompt names are matched with their case.
  EXPECT_FALSE(tools.getPrompt("Develop_with_previews", JsonValue::object(), &text));
  ASSERT_TRUE(tools.getPrompt("develop_with_previews", JsonValue::object(), &text));
  EXPECT_EQ(text.rfind("Develop <the photo's path> towards: a natural, well-exposed photo. Work like", 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_NE(text.find("(menu \"Edit>Undo\")"), std::string::npos);
  // {path} first, then {goal}: a path holding "{goal}" is filled in by the second pass.
  ASSERT_TRUE(tools.getPrompt("develop_with_previews", parseJson(R"({"path":"/p/{goal}.jpg","goal":"warm"})"), &text));
  EXPECT_EQ(text.rfind("Develop /p/warm.jpg towards: warm.", 0), 0u);
  EXPECT_NE(text.find("thumbnail path=/p/warm.jpg (the grid's picture), then render path=/p/warm.jpg for"),
            std::string::npos);
}

// The sheet's pixel at (x, y) as R, G, B.
std::array<int, 3> sheetPixel(const BgraPicture& p, int x, int y) {
  // Pixels are four bytes in the order B, G, R, A, with no padding between rows. The factors are
  // widened to size_t before they are multiplied, and the channels are swapped to R, G, B on
  // return.
  const uint8_t* px = p.bgra.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 4;
  return {px[2], px[1], px[0]};
}

// Pins the sheet's size formula. The numbers fit a gap of 6 around and between cells and a label
// band of 20 under each row.
TEST(PictureToolsSheet, GeometryTable) {
  struct Case {
    int tiles, columns, cell;
    bool labels;
    int width, height;
  };
  // First row: six columns are 6 * 256 + 7 * 6 = 1578 wide, and seven tiles need two rows, 2 *
  // (256 + 20) + 3 * 6 = 570 high. Without labels the two bands go and 530 is left. Thirteen tiles
  // in four columns need four rows: 4 * 84 + 5 * 6 = 366.
  const Case cases[] = {
      {7, 6, 256, true, 1578, 570}, {7, 6, 256, false, 1578, 530}, {1, 1, 64, false, 76, 76},
      {6, 6, 100, true, 642, 132},  {13, 4, 64, true, 286, 366},
  };
  for (const Case& c : cases) {
    // The photos do not exist. A tile without a picture still takes its full cell, so the size
    // depends on the count and the layout numbers alone.
    std::vector<SheetTile> tiles(size_t(c.tiles), SheetTile{"/nowhere/x.jpg", "", 0});
    BgraPicture sheet;
    const ToolResult r = buildContactSheet(tiles, c.columns, c.cell, c.labels, 4096, true, "the given list", &sheet);
    ASSERT_FALSE(r.isError) << viewText(r);
    EXPECT_EQ(sheet.width, c.width) << c.tiles << " " << c.columns;
    EXPECT_EQ(sheet.height, c.height) << c.tiles << " " << c.columns;
  }
}

// Walks over each pixel of a finished sheet and sorts it into label band, tile or background; text
// may change pixels in the bands and nowhere else.
TEST(PictureToolsSheet, LabelsOnlyInTheBandsAndStarsFromTheSidecar) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  const std::string dir = pm::test::makeTempDir("sheet-labels");
  std::vector<SheetTile> tiles;
  // The files hold one letter and no picture, so the tiles stay plain grey. Their star count is
  // passed as 0, which leaves the sidecars as the source of any rating.
  for (const char* name : {"five.jpg", "seven.jpg", "none.jpg", "minus.jpg"}) {
    const std::string photo = dir + "/" + name;
    ASSERT_TRUE(pm::test::writeFile(photo, "x"));
    tiles.push_back({photo, "", 0});
  }
  // ASSERT works here because the lambda returns nothing; a failure leaves the lambda but not the
  // test.
  auto rate = [&](const std::string& stem, const std::string& rating) {
    ASSERT_EQ(pm::test::run({"exiftool", "-q", "-o", dir + "/" + stem + ".xmp", "-XMP-xmp:Rating=" + rating}), 0);
  };
  rate("five", "5"), rate("seven", "7"), rate("minus", "-1");
  const int cell = 128, columns = 2;
  BgraPicture sheet;
  ASSERT_FALSE(buildContactSheet(tiles, columns, cell, true, 4096, true, "x", &sheet).isError);
  int inBand = 0;
  for (int y = 0; y < sheet.height; ++y)
    for (int x = 0; x < sheet.width; ++x) {
      const std::array<int, 3> px = sheetPixel(sheet, x, y);
      // The sheet is opaque everywhere, gaps and bands included.
      ASSERT_EQ(sheet.bgra[(size_t(y) * size_t(sheet.width) + size_t(x)) * 4 + 3], 255);
      // Column and row come from dividing by the pitch of a cell. In the left and top margin the
      // numerator is negative and the division still gives 0, which is why band and tile below
      // also ask for x and y of at least kSheetGap.
      const int col = (x - kSheetGap) / (cell + kSheetGap), row = (y - kSheetGap) / (cell + kSheetBand + kSheetGap);
      // Offsets inside the cell. With a gap of 6, x = 134 gives column 0 and bx = 128, which is
      // already the gap, while x = 140 gives column 1 and bx = 0, the first pixel of the next
      // tile.
      const int bx = x - kSheetGap - col * (cell + kSheetGap), by = y - kSheetGap - row * (cell + kSheetBand + kSheetGap);
      const bool band = x >= kSheetGap && y >= kSheetGap && bx < cell && by >= cell && by < cell + kSheetBand;
      if (band) {
        // Counts band pixels that differ from the background, that is, pixels touched by the label
        // text.
        inBand += px != std::array<int, 3>{22, 24, 28};
        continue;
      }
      const bool tile = x >= kSheetGap && y >= kSheetGap && bx < cell && by < cell;
      ASSERT_EQ(px, (tile ? std::array<int, 3>{58, 58, 58} : std::array<int, 3>{22, 24, 28})) << x << "," << y;
    }
  // Guards against an empty pass: without drawn labels the loop above would succeed as well.
  EXPECT_GT(inBand, 50);

  // Seven stars draw as five: the two labels differ only by the name; no stars for 0 and -1.
  auto band = [&](const BgraPicture& s, int tile) {
    std::vector<std::array<int, 3>> out;
    // The same pitch as in the loop above, turned round: from a tile's index to the top left
    // corner of its label band.
    const int x0 = kSheetGap + (tile % columns) * (cell + kSheetGap);
    const int y0 = kSheetGap + (tile / columns) * (cell + kSheetBand + kSheetGap) + cell;
    for (int y = y0; y < y0 + kSheetBand; ++y)
      for (int x = x0; x < x0 + cell; ++x) out.push_back(sheetPixel(s, x, y));
    return out;
  };
  BgraPicture five, seven, drawnSeven;
  std::vector<SheetTile> asFive = {{dir + "/same.jpg", "", 5}}, asSeven = {{dir + "/same.jpg", "", 7}},
                         asNone = {{dir + "/same.jpg", "", 0}};
  // Three canvases of one tile each, filled with one even value, so that any difference between
  // them comes from the label drawn on them.
  for (auto* p : {&five, &seven, &drawnSeven}) {
    p->width = cell + 2 * kSheetGap, p->height = cell + kSheetBand + 2 * kSheetGap;
    p->bgra.assign(size_t(p->width) * size_t(p->height) * 4, 40);
  }
  drawSheetLabels(five, asFive, 1, cell, kSheetGap, kSheetBand);
  drawSheetLabels(seven, asSeven, 1, cell, kSheetGap, kSheetBand);
  // The same name with rating 0, so drawnSeven holds a label without stars and serves as the
  // contrast to the other two.
  drawSheetLabels(drawnSeven, asNone, 1, cell, kSheetGap, kSheetBand);
  EXPECT_EQ(five.bgra, seven.bgra);
  EXPECT_NE(five.bgra, drawnSeven.bgra);
  // In the sheet, the sidecar's 7 drew like the sidecar's 5 would for a name of the same length.
  EXPECT_NE(band(sheet, 0), band(sheet, 2));
}

// Photo b gets no cache level on purpose and becomes the missing tile. The refusals have to run
// before openFolder, since "{}" is refused only while no folder is open in the grid.
TEST_F(PictureTools_, ContactSheetOfFoldersAndListsWithMissingTiles) {
  if (!pm::test::haveProgram("identify")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string folder = pm::test::makeTempDir("sheet");
  const std::string a = photo(folder, "a.jpg", "600x400"), b = photo(folder, "b.jpg", "300x500");
  // A subfolder beside the photos must not become a tile; the answer below counts 2 photos.
  std::filesystem::create_directory(folder + "/sub");
  ASSERT_TRUE(makeLevel(a, Res::r256));
  // This folder exists but is not open in the grid, so its refusal is about the grid and not about
  // a missing folder.
  const std::string other = pm::test::makeTempDir("sheet-other");

  const std::pair<std::string, std::string> refused[] = {
      {"{}", "contact_sheet needs `folder` (absolute or ~) or `paths` (or a folder open in the grid)."},
      {"{\"folder\":\"" + other + "\"}",
       "contact_sheet: only the folder open in the grid from `folder` in Plovermark for Linux (navigate to " +
           other + " first), or give `paths` (list_items lists a folder's photos)."},
      {R"({"folder":"rel/dir"})",
       "contact_sheet needs `folder` (absolute or ~) or `paths` (or a folder open in the grid)."},
      {"{\"paths\":[\"" + folder + "/gone.jpg\"]}",
       "contact_sheet: " + test::refusedPath(folder + "/gone.jpg", "no such file")},
      {"{\"paths\":[\"" + a + "\"],\"width\":20}", "contact_sheet: width is 64…4096 pixels."},
  };
  for (const auto& [args, text] : refused) {
    const ToolResult r = run("contact_sheet", args);
    EXPECT_TRUE(r.isError) << args;
    EXPECT_EQ(viewText(r), text) << args;
  }

  // From here on a call with neither folder nor paths takes the open folder.
  openFolder(folder, 2);
  ToolResult r = run("contact_sheet", R"({"labels":false,"format":"png"})");
  ASSERT_FALSE(r.isError) << viewText(r);
  // The items are the sentence, the sheet and a JSON list of the tiles.
  ASSERT_EQ(r.content.size(), 3u);
  EXPECT_EQ(viewText(r), "A contact sheet of 2 photos of " + folder +
                             ", 6 columns; 1 grey tiles are not cached (thumbnail wait: true makes one).");
  // The six default columns keep their width with just two photos: 6 * 256 + 7 * 6 = 1578. One row
  // without labels is 256 + 2 * 6 = 268 high. The second tile spans x from 268 to 523, so the
  // pixel read next at (400, 100) lies inside it.
  EXPECT_EQ(identifyBytes(r.content[1].text, "%m %w %h"), "PNG 1578 268");
  // The tile without a level is grey; the JSON lists the tiles in grid order.
  EXPECT_EQ(identifyBytes(r.content[1].text, "%[pixel:p{400,100}]"), "srgb(58,58,58)");
  EXPECT_EQ(parseJson(r.content[2].text),
            parseJson("[{\"cached\":true,\"path\":\"" + a + "\"},{\"cached\":false,\"path\":\"" + b + "\"}]"));

  // Clamps: 50 columns are 20, a 10 px cell is 64, limit 0 is 1.
  r = run("contact_sheet", "{\"paths\":[\"" + a + "\",\"" + b + "\"],\"columns\":50,\"cell\":10,\"limit\":0,"
                           "\"labels\":false}");
  ASSERT_FALSE(r.isError) << viewText(r);
  EXPECT_EQ(viewText(r), "A contact sheet of 1 photo of the given list, 20 columns.");
  // 20 * 64 + 21 * 6 = 1406 and 64 + 2 * 6 = 76. Columns are not reduced to the number of photos.
  // The single photo is a, which is cached, so the sentence does not mention grey tiles.
  EXPECT_EQ(identifyBytes(r.content[1].text, "%m %w %h"), "JPEG 1406 76");
  r = run("contact_sheet", R"({"width":700})");
  ASSERT_FALSE(r.isError) << viewText(r);
  // With labels, the default, the sheet is 1578 by 256 + 20 + 12 = 288. Shrunk to 700 wide, its
  // height is 288 * 700 / 1578 = 127.76, cut to 127.
  EXPECT_EQ(identifyBytes(r.content[1].text, "%w %h"), "700 127");
}

// Makes the photos that the render tests loop over. The DNG depends on a fixture program that may
// not have been built; without it dng stays empty and photos() returns the JPEG alone.
class Renders : public test::PictureToolsTest {
protected:
  void SetUp() override {
    test::PictureToolsTest::SetUp();
    folder = pm::test::makeTempDir("render");
    jpeg = photo(folder, "j.jpg", "640x400");
    if (std::filesystem::exists(pm::test::binPath("mkrawfixture"))) {
      dng = folder + "/d.dng";
      std::string out;
      ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "320x240"}, &out), 0)
          << out;
    }
  }
  std::vector<std::string> photos() const {
    std::vector<std::string> out = {jpeg};
    if (!dng.empty()) out.push_back(dng);
    return out;
  }
  std::string folder, jpeg, dng;
};

// The mean brightness over all channels, from 0 to 1. It is 0 as well when identify prints
// nothing, because atof finds no number.
double pictureMean(const std::string& bytes) {
  return std::atof(identifyBytes(bytes, "%[fx:mean]").c_str());
}

TEST_F(Renders, LongEdgeOutputsAndRefusals) {
  if (!pm::test::haveProgram("identify")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string pj = "\"path\":\"" + jpeg + "\"";
  // Output names are matched with their case. An override is checked against the slot's range, and
  // the refusal names the slot, the value and the range.
  const std::pair<std::string, std::string> refused[] = {
      {"{" + pj + ",\"output\":\"P3-D65\"}", "render: output: srgb | p3-d65 | hdr"},
      {"{" + pj + ",\"width\":4097}", "render: width is 64…4096 pixels."},
      {"{" + pj + ",\"develop_override\":{\"slots\":{\"Exposure\":9}}}",
       "render: develop_override — slots.Exposure (Exposure, slot 0) = 9 is outside -5…5."},
      {"{\"path\":\"" + folder + "/none.jpg\"}",
       "render: " + test::refusedPath(folder + "/none.jpg", "no such file")},
  };
  for (const auto& [args, text] : refused) {
    const ToolResult r = run("render", args);
    EXPECT_TRUE(r.isError) << args;
    EXPECT_EQ(viewText(r), text) << args;
  }
  // The file holds a single letter, so the refusal has to come from its name and not from its
  // content.
  const std::string video = folder + "/clip.mp4";
  ASSERT_TRUE(pm::test::writeFile(video, "x"));
  EXPECT_EQ(viewText(run("histogram", "{\"path\":\"" + video + "\"}")),
            "histogram: The editor does not open videos or audio files.");
  EXPECT_EQ(viewText(run("histogram", "{\"path\":\"" + jpeg + "\",\"format\":\"gif\"}")),
            "histogram: format is jpeg or png.");

  for (const std::string& p : photos()) {
    SCOPED_TRACE(p);
    const std::string pp = "\"path\":\"" + p + "\"";
    const std::string name = fileName(p);
    // 10 is raised to 64, and the long edge is measured because the smaller side comes out below
    // that.
    ToolResult r = run("render", "{" + pp + ",\"long_edge\":10}");
    ASSERT_FALSE(r.isError) << viewText(r);
    EXPECT_EQ(identifyBytes(imageOf(r)->text, "%[fx:max(w,h)]"), "64");
    EXPECT_TRUE(answerEndsWith(viewText(r), ", sRGB) as its sidecar says.")) << viewText(r);
    // The two limits work one after the other: long_edge bounds the render and width then shrinks
    // the answered picture to 300.
    r = run("render", "{" + pp + ",\"long_edge\":10000,\"width\":300,\"output\":\"p3-d65\",\"format\":\"png\"}");
    ASSERT_FALSE(r.isError) << viewText(r);
    EXPECT_EQ(identifyBytes(imageOf(r)->text, "%m %w"), "PNG 300");
    EXPECT_NE(viewText(r).find("the p3-d65 door, shown converted to 8-bit sRGB"), std::string::npos);
    // An empty override counts as none: the sentence still ends with "as its sidecar says".
    r = run("render", "{" + pp + ",\"output\":\"hdr\",\"develop_override\":{}}");
    ASSERT_FALSE(r.isError) << viewText(r);
    EXPECT_EQ(viewText(r).rfind(name + " developed by the editor's engine (", 0), 0u);
    EXPECT_TRUE(answerEndsWith(viewText(r), "(the Mac answers a 16-bit PQ PNG)) as its sidecar says.")) << viewText(r);
  }
  // 10000 is 4096 on the long edge (of a photo longer than that).
  const std::string wide = photo(folder, "wide.jpg", "4400x100", "xc:gray");
  // The other photos are shorter than 4096 and could not show the upper limit, hence a strip 4400
  // pixels long.
  const ToolResult big = run("render", "{\"path\":\"" + wide + "\",\"long_edge\":10000}");
  ASSERT_FALSE(big.isError) << viewText(big);
  EXPECT_EQ(identifyBytes(imageOf(big)->text, "%w"), "4096");
}

TEST_F(Renders, AnOverrideRendersDifferentlyAndWritesNothing) {
  if (!pm::test::haveProgram("identify") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick or exiftool is not installed";
  for (const std::string& p : photos()) {
    SCOPED_TRACE(p);
    // A sidecar of its own, which the override must leave byte for byte.
    ASSERT_EQ(pm::test::run({"exiftool", "-q", "-o", pm::xmp::sidecarPathFor(p), "-XMP-crs:Exposure2012=0.25"}), 0);
    // The text is kept as it is, so the later comparisons also notice a sidecar that was rewritten
    // with the same values.
    const std::optional<std::string> before = pm::editor::readSidecarText(p);
    ASSERT_TRUE(before);
    const std::string pp = "\"path\":\"" + p + "\"";
    const ToolResult plain = run("render", "{" + pp + ",\"long_edge\":256}");
    ASSERT_FALSE(plain.isError) << viewText(plain);
    const ToolResult changed =
        run("render", "{" + pp + ",\"long_edge\":256,\"develop_override\":{\"slots\":{\"Exposure\":2,\"Contrast\":40}}}");
    ASSERT_FALSE(changed.isError) << viewText(changed);
    // Exposure goes from 0.25 to 2, so the picture must be clearly brighter; a margin of 0.05 on a
    // scale of 0 to 1 rules out encoding noise.
    EXPECT_GT(pictureMean(imageOf(changed)->text), pictureMean(imageOf(plain)->text) + 0.05);
    // The changes are listed under the sidecar's names, old value first. Contrast is not in the
    // sidecar and therefore starts from 0.
    EXPECT_NE(viewText(changed).find(" with the override — NOTHING was written: Exposure2012 0.25 → 2; Contrast2012 0 → "
                                     "40;"),
              std::string::npos)
        << viewText(changed);
    EXPECT_EQ(pm::editor::readSidecarText(p), before);
    // The histogram of the same override says so; of no override, "of its develop now".
    const ToolResult h = run("histogram", "{" + pp + ",\"develop_override\":{\"slots\":{\"Exposure\":0.25}}}");
    ASSERT_FALSE(h.isError) << viewText(h);
    EXPECT_TRUE(answerEndsWith(viewText(h), " sRGB render of its develop now.")) << viewText(h);
    // Item 1 is the histogram as JSON, with one bin for each 8-bit value.
    EXPECT_EQ(parseJson(viewText(h, 1)).find("luminance")->elements.size(), 256u);
    EXPECT_EQ(pm::editor::readSidecarText(p), before);
  }
}

// The histogram by the book, in doubles, for a few pixels.
JsonValue histogramByTheBook(const std::vector<std::array<int, 3>>& pixels) {
  std::vector<double> bins[4];
  for (auto& b : bins) b.assign(256, 0);
  double sum = 0, black = 0, white = 0;
  for (const auto& [r, g, b] : pixels) {
    // Luminance is rounded half up to a whole bin: (10, 200, 30) gives 2.126 + 143.04 + 2.166 =
    // 147.33, so bin 147. The mean is later built from these rounded values, not from the exact
    // ones.
    const double l = std::min(255.0, std::max(0.0, std::floor(0.2126 * r + 0.7152 * g + 0.0722 * b + 0.5)));
    bins[0][size_t(l)]++, bins[1][size_t(r)]++, bins[2][size_t(g)]++, bins[3][size_t(b)]++;
    sum += l;
    black += r == 0 && g == 0 && b == 0;
    // One channel at 255 is enough for clipped white, while clipped black asks for all three
    // channels at 0.
    white += !(r == 0 && g == 0 && b == 0) && (r == 255 || g == 255 || b == 255);
  }
  JsonValue out = JsonValue::object();
  const char* names[] = {"luminance", "red", "green", "blue"};
  for (int c = 0; c < 4; ++c) {
    const double peak = *std::max_element(bins[c].begin(), bins[c].end());
    JsonValue a = JsonValue::array();
    // Bins are scaled to the highest bin of their own channel and rounded to three decimals. In
    // the last test case red has two pixels at 0 and one at 7, giving 1 and 0.5.
    for (double v : bins[c]) a.push(JsonValue::fromNumber(std::floor(v / peak * 1000 + 0.5) / 1000));
    out.set(names[c], a);
  }
  const double n = double(pixels.size());
  // For the last case the luminances are 18, 182 and 7, so the mean is 207 / 3 / 255 = 0.2706,
  // written as 0.271. The two clipped shares below are not rounded.
  out.set("meanLuminance", JsonValue::fromNumber(std::floor(sum / n / 255 * 1000 + 0.5) / 1000));
  out.set("clippedBlack", JsonValue::fromNumber(black / n));
  out.set("clippedWhite", JsonValue::fromNumber(white / n));
  out.set("pixels", JsonValue::fromNumber(n));
  return out;
}

TEST(PictureHistogram, AgainstAReference) {
  const std::vector<std::vector<std::array<int, 3>>> cases = {
      {{0, 0, 0}},
      {{255, 0, 0}},
      {{255, 0, 0}, {0, 0, 0}, {10, 200, 30}, {128, 128, 128}, {255, 255, 255}, {1, 2, 3}},
      {{0, 0, 255}, {0, 255, 0}, {7, 7, 7}},
  };
  for (const auto& pixels : cases) {
    std::vector<uint8_t> rgba;
    // Alpha gets the odd value 77, which would show up in the result if it were counted as a
    // colour or used as a weight.
    for (const auto& [r, g, b] : pixels) rgba.insert(rgba.end(), {uint8_t(r), uint8_t(g), uint8_t(b), 77});
    const JsonValue h = histogramJson(rgba.data(), int64_t(pixels.size()), 1);
    // Compared as text with sorted keys, so the order in which the members were set plays no part,
    // but the numbers have to match as they are printed.
    EXPECT_EQ(h.dumpSorted(), histogramByTheBook(pixels).dumpSorted()) << pixels.size();
  }
  // Pure black: all of it clipped black, bin 0 alone.
  std::vector<uint8_t> black(64 * 4, 0);
  const JsonValue h = histogramJson(black.data(), 8, 8);
  EXPECT_EQ(h.find("clippedBlack")->number, 1);
  EXPECT_EQ(h.find("clippedWhite")->number, 0);
  EXPECT_EQ(h.find("meanLuminance")->number, 0);
  EXPECT_EQ(h.find("luminance")->elements[0].number, 1);
  EXPECT_EQ(h.find("luminance")->elements[1].number, 0);
  // (255, 0, 0) is white and adds 54 to the sum: a mean of 54 / 255.
  std::vector<uint8_t> red = {255, 0, 0, 255};
  const JsonValue hr = histogramJson(red.data(), 1, 1);
  EXPECT_EQ(hr.find("clippedWhite")->number, 1);
  EXPECT_EQ(hr.find("meanLuminance")->number, 0.212);
  EXPECT_EQ(hr.find("luminance")->elements[54].number, 1);
  // A null pointer with size 0 must give zeros; a division by the pixel count would not.
  const JsonValue none = histogramJson(nullptr, 0, 0);
  EXPECT_EQ(none.find("pixels")->number, 0);
  EXPECT_EQ(none.find("meanLuminance")->number, 0);
}

} // namespace
} // namespace pm::mcp
