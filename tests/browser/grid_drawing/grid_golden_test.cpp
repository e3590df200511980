// SPDX-License-Identifier: GPL-3.0-or-later
// The grid drawn off-screen at UI scale 1 and 2 against golden images: two sections of folders,
// photos, a video and an audio clip, with thumbnails made by ImageMagick, the selection, a hovered
// cell, the hover rating strip, ratings, colour labels, HDR and duration pills; and a frame in
// mid-zoom.
#include "browser/grid/grid_view.h"
#include "foundation/folders.h"
#include "tests/browser/grid/grid_fakes.h"
#include "tests/support/png_io.h"
#include "tests/support/test_support.h"

namespace grid_golden_test {

// A stage that draws the grid alone over the window's background.
class GridScene : public NUIStageDelegate {
public:
  // Outlives the grid's frames: the fonts loaded in attach() and the images held here serve each
  // later draw() until releaseTextures().
  pm::PMCtx ctx;
  PMNanoGridView* grid = nullptr;
  // Must be set before the first frame, because draw() reads the time from it without a null
  // check.
  pm::test::HeadlessStage* driver = nullptr;
  std::vector<std::string> evicted;

  void attach(NUIStageView*, NVGcontext* vg) override {
    ctx.vg = vg;
    ctx.loadFonts();
  }
  // The frame's time is the driver's clock, not the wall clock, so a test decides exactly how far
  // an animation has run when its picture is taken. The result of endFrame() goes back to the
  // stage.
  bool draw(NUIStageView*, NVGcontext* vg, double w, double h, double scale) override {
    ctx.beginFrame(vg, float(w), float(h), float(scale), driver->now, nvgRGB(24, 26, 30));
    // A null grid leaves just the background, so a frame drawn before the grid is set or after
    // TearDown() clears it touches no dead view.
    if (grid) grid->draw(ctx);
    return ctx.endFrame(evicted);
  }
  void releaseTextures(NUIStageView*) override { ctx.images.clear(ctx.vg); }
};

// The name does double duty: it ends the test's name and the golden image's name, so each scale is
// compared with its own picture.
struct GoldenCase {
  const char* name;
  double scale;
};

class GridGolden : public ::testing::TestWithParam<GoldenCase> {
protected:
  std::unique_ptr<pm::test::HeadlessStage> driver;
  std::unique_ptr<pm::test::UiQueue> queue;
  std::unique_ptr<PMNanoGridView> grid;
  GridScene scene;
  std::string dir;

  // A missing font, program or GL context skips the case instead of failing it. TearDown() still
  // runs after a skip, so the pointers may be null there; resetting those does nothing.
  void SetUp() override {
    if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
      GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
    if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
    ns::registerMainThread();
    driver = std::make_unique<pm::test::HeadlessStage>(760, 560, GetParam().scale);
    if (!driver->ok()) GTEST_SKIP() << "no off-screen GL context: " << driver->error();
    pm::test::freshGridClock(*driver);
    queue = std::make_unique<pm::test::UiQueue>(*driver);
    grid = std::make_unique<PMNanoGridView>();
    grid->stageView = &driver->view();
    scene.grid = grid.get();
    scene.driver = driver.get();
    driver->setStage(&scene);
    nui::accentColors.store(0x00FFFFFF00FF840Aull); // 10, 132, 255
    dir = pm::test::makeTempDir("thumbs");
    // Has to come before build(): thumbnail() uploads through the stage's NanoVG context.
    ASSERT_TRUE(driver->frame()); // attaches the stage: fonts and the GL context
  }
  // The scene lets go of the grid first, then the objects go in reverse order of creation, so the
  // grid is destroyed while its queue and stage still exist.
  void TearDown() override {
    scene.grid = nullptr;
    grid.reset();
    queue.reset();
    driver.reset();
  }

  // ImageMagick renders source (a built-in image or a pattern) as a 256-pixel thumbnail; its
  // pixels become the texture of path's 256 level, as an install leaves it.
  void thumbnail(const std::string& path, const std::vector<std::string>& source) {
    // The store grows by one with each new key, so successive thumbnails get different file names.
    const std::string png = dir + "/t" + std::to_string(grid->store.size()) + ".png";
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), source.begin(), source.end());
    // These follow the source's own arguments, so an operator in the source, such as a 400%
    // enlargement, runs first. The resize keeps proportions: a 320 × 180 pattern becomes 256 ×
    // 144.
    for (const char* a : {"-resize", "256x256", "-alpha", "off", "-depth", "8"}) argv.push_back(a);
    argv.push_back("PNG32:" + png);
    // A failed assertion leaves this helper alone; build() carries on with the next thumbnail, and
    // the test counts as failed.
    ASSERT_EQ(pm::test::run(argv), 0) << source[0];
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    ASSERT_TRUE(pm::test::readPng(png, &w, &h, &rgba));
    // Must have the same form as pmg::storeKey(path, 256), or the cell would not find its texture.
    const std::string key = path + "#256";
    grid->textures.put(driver->view().nanoVGContext(), key, rgba.data(), w, h, false);
    // Texture and store entry go together: with uploaded left false the cell would not use the
    // texture, and there is no other level here to fall back on.
    GridStoreEntry& e = grid->store[key];
    e.uploaded = true;
    e.lastUse = ++grid->useCounter;
    e.sequence = ++grid->installSequence;
  }
  static JWGridItem photo(const std::string& name, const std::string& type, uint32_t colour) {
    JWGridItem i = pm::test::gridItem(name);
    i.typeLabel = type;
    i.typeColor = colour;
    return i;
  }

  void build() {
    JWGridItem trips = pm::test::gridItem("Trips", true);
    trips.folderItemCount = 12;
    JWGridItem unsorted = pm::test::gridItem("Unsorted", true);
    unsorted.isShared = true;
    JWGridItem first = photo("IMG_0001.JPG", "JPG", 0xFF4A90E2);
    first.rating = 3;
    first.labelColor = nvgRGBf(1, 0.27f, 0.23f);
    JWGridItem raw = photo("DSC_0002.ARW", "ARW", 0xFFE2A04A);
    raw.isHDR = true;
    raw.editKinds = 1;
    raw.secondaryMark = true;
    JWGridItem clip = photo("clip.MP4", "MP4", 0xFF9B59B6);
    clip.mediaKind = 1;
    clip.duration = 75.4;
    JWGridItem song = photo("song.m4a", "M4A", 0xFF1ABC9C);
    song.mediaKind = 2;
    song.duration = 3725;
    JWGridItem hover = photo("P1000123.RW2", "RW2", 0xFFE74C3C);
    hover.rating = 2;
    hover.labelColor = nvgRGBf(0.2f, 0.84f, 0.29f);
    JWGridItem missing = photo("far_away_with_a_rather_long_name.jpg", "JPG", 0xFF4A90E2);
    missing.previewOnly = true;
    missing.sourceNotOnDevice = true;
    missing.alertMark = true;
    JWGridItem hdr = photo("sunset.jxl", "JXL", 0xFF2ECC71);
    hdr.isHDR = true;
    hdr.publishedOnline = true;
    hdr.rating = 5;

    grid->setFrame({0, 0, 760, 560});
    grid->setThumbnailSize(170);
    // The section counts take the items in order and add up to all nine: the first four go under
    // the first header, the other five under the second.
    grid->setItems_sections({trips, unsorted, first, raw, clip, song, hover, missing, hdr},
                            {{"Lake \xC2\xB7 Morning", 4}, {"Evening", 5}});
    grid->folderIconPixels = [] {
      // A plain folder shape: a tab and a body, premultiplied.
      auto p = std::make_shared<pmg::Pixels>();
      p->width = 128;
      p->height = 104;
      p->rgba.assign(size_t(128) * 104 * 4, 0);
      for (int y = 0; y < 104; y++)
        for (int x = 0; x < 128; x++) {
          // Tab and body overlap in rows 12 to 15, which joins them without a gap. Pixel (60, 5)
          // is in neither and stays transparent; (60, 12) is in the body.
          const bool tab = y < 16 && x < 52, body = y >= 12;
          if (!tab && !body) continue;
          unsigned char* q = &p->rgba[(size_t(y) * 128 + size_t(x)) * 4];
          q[0] = 70, q[1] = 130, q[2] = 190, q[3] = 255;
        }
      return std::shared_ptr<const pmg::Pixels>(p);
    }();
    // Unsorted and the missing photo get no thumbnail on purpose of contrast: the first shows the
    // folder icon without a preview, the second a placeholder.
    thumbnail(trips.path, {"-size", "256x256", "gradient:#3a6ea5-#f4d03f"});
    thumbnail(first.path, {"logo:"});
    thumbnail(raw.path, {"rose:"});
    thumbnail(clip.path, {"-size", "320x180", "pattern:checkerboard"});
    thumbnail(song.path, {"-size", "256x256", "radial-gradient:#e0e0e0-#303040"});
    thumbnail(hover.path, {"wizard:"});
    thumbnail(hdr.path, {"granite:", "-resize", "400%"});
    grid->currentURL = first.url;
    grid->selection = {first.url, raw.url};
    grid->hoverRevealURL = hover.url;
    grid->hoveredIndex = 5;
  }

  // Draws a fresh frame first, so state changed since the last one is in the picture. The golden
  // name joins both parts, for example grid_cells_2x.
  void expectGolden(const std::string& name) {
    ASSERT_TRUE(driver->frame());
    EXPECT_TRUE(pm::test::matchesGolden(name + "_" + GetParam().name, driver->pixelWidth(), driver->pixelHeight(),
                                        driver->pixels()));
  }
};

TEST_P(GridGolden, TwoSectionsOfMarkedCells) {
  build();
  expectGolden("grid_cells");
}

TEST_P(GridGolden, MidZoom) {
  build();
  // A steady frame at the old size comes before the zoom starts.
  ASSERT_TRUE(driver->frame());
  grid->animateZoomToSize(120);
  queue->advance(0.1);
  // Guards the comparison: a zoom that had already ended would be compared as a steady grid.
  ASSERT_TRUE(grid->isZooming());
  expectGolden("grid_zoom");
}

INSTANTIATE_TEST_SUITE_P(Scales, GridGolden,
                         ::testing::Values(GoldenCase{"1x", 1.0}, GoldenCase{"2x", 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace grid_golden_test
