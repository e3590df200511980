// SPDX-License-Identifier: GPL-3.0-or-later
// The file host with the real develop renderer: frames of an ImageMagick JPEG and a mkrawfixture
// DNG equal the editor's develop function's output (a host without its own render function
// develops as the editor does), edits re-render and undo restores the key, and the
// full-size render's size and failures.
#include "tests/editor/file_host_test_support.h"

#include "editor/develop_function.h"
#include "editor/render_pixels.h"

#include <cstdlib>

using namespace host_test;

namespace {

const std::string& fixtureDir() {
  static const std::string dir = pm::test::makeTempDir("renderer");
  return dir;
}

// A 2400 × 1600 JPEG drawn by ImageMagick: gradients and a few shapes, so that edits show.
std::string jpegFixture() {
  const std::string path = fixtureDir() + "/photo.jpg";
  if (pm::test::readFile(path).empty())
    pm::test::run({"convert", "-size", "2400x1600", "gradient:#3060a0-#e0c080", "-fill", "#c03020", "-draw",
                   "circle 800,800 800,400", "-fill", "#20a040", "-draw", "rectangle 1500,300 2200,1300",
                   "-quality", "92", path});
  return path;
}

std::string dngFixture() {
  const std::string path = fixtureDir() + "/photo.dng";
  if (pm::test::readFile(path).empty())
    pm::test::run({pm::test::binPath("mkrawfixture"), "--out", path, "--size", "2400x1600", "--fill",
                   "2000,4000,3000", "--noise", "300"});
  return path;
}

class RendererHostTest : public HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    host->renderFunction = nullptr; // the host's own develop
  }
};

// The largest per-channel difference of two 8-bit frames of the same size.
int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

} // namespace

TEST_F(RendererHostTest, FramesEqualTheEditorsDevelop) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  for (const std::string& photo : {jpegFixture(), dngFixture()}) {
    ASSERT_FALSE(pm::test::readFile(photo).empty()) << photo;
    ns::Dict d;
    pm::editor::writeNumberArray(std::vector<double>{0.3, 10}, d, "cr.adj.");
    host->openPath_develop_title(photo, d, std::nullopt);
    settle();
    const PMEditorPendingImage& frame = stage->pendingImage();
    ASSERT_FALSE(host->lastKey.empty()) << photo;
    EXPECT_EQ(std::max(frame.width, frame.height), 2048) << photo;
    ns::Error error;
    CFRef<const __CGImage> direct(pm::editor::developImageForDisplay(photo, host->develop, 2048, &error));
    ASSERT_TRUE(direct) << error.message;
    const auto pixels = pm::editor::rasterize(direct.get(), false);
    ASSERT_TRUE(pixels.has_value());
    ASSERT_EQ(pixels->width, frame.width);
    ASSERT_EQ(pixels->height, frame.height);
    EXPECT_LE(maxDifference(pixels->bytes, frame.pixels), 1) << photo;

    // An edit re-renders; undo restores the develop and with it the key.
    const std::string key = host->lastKey;
    const std::vector<uint8_t> before = frame.pixels;
    host->editorSetSlots_undoName({{0, 1.5}}, "Exposure");
    settle();
    EXPECT_NE(host->lastKey, key);
    EXPECT_GT(maxDifference(before, stage->pendingImage().pixels), 8) << "the exposure shows";
    host->undoStack.undo();
    settle();
    EXPECT_EQ(host->lastKey, key);
    EXPECT_LE(maxDifference(before, stage->pendingImage().pixels), 1);
    EXPECT_TRUE(stage->messages.empty());
  }
}

TEST_F(RendererHostTest, FullImageSizeAndFailure) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  const std::string text = fixtureDir() + "/notes.jpg";
  pm::test::writeFile(text, "not a picture");
  EXPECT_EQ(fullImageSize(jpegFixture()), 2400);
  EXPECT_EQ(fullImageSize(fixtureDir() + "/missing.jpg"), 8192);
  EXPECT_EQ(fullImageSize(text), 8192);
  struct Result {
    bool called = false, image = false, error = false;
    int64_t width = 0;
  };
  auto fullImage = [&](const std::string& photo) {
    host->openPath_develop_title(photo, ns::Dict(), std::nullopt);
    settle();
    Result r;
    host->developFullImageWithCompletion([&](CGImageRef image, const ns::Error* error) {
      r.called = true;
      r.image = image != nullptr;
      r.error = error != nullptr && !error->message.empty();
      r.width = image ? int64_t(image->width) : 0;
    });
    // The completion comes as a post to the UI thread.
    while (!r.called) {
      queue->waitForPosted(1);
      queue->pump();
    }
    return r;
  };
  const Result good = fullImage(jpegFixture());
  EXPECT_TRUE(good.called && good.image && !good.error);
  EXPECT_EQ(good.width, 2400);
  const Result bad = fullImage(text);
  EXPECT_TRUE(bad.called && !bad.image && bad.error);
}

TEST_F(RendererHostTest, PmtoolEditorRenderDrivesAHost) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  const std::string out = fixtureDir() + "/tier.png";
  std::string output;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "editor-render", jpegFixture(), "--slot", "0=1.5",
                           "--slot", "3=20", "--size", "600", "--out", out},
                          &output),
            0)
      << output;
  EXPECT_NE(output.find("rendered 600x400"), std::string::npos) << output;
  std::string identify;
  ASSERT_EQ(pm::test::run({"identify", "-format", "%w %h", out}, &identify), 0);
  EXPECT_EQ(identify, "600 400");
  EXPECT_NE(pm::test::run({pm::test::binPath("pmtool"), "editor-render", jpegFixture(), "--slot", "101=1",
                           "--out", out},
                          &output),
            0);
  EXPECT_NE(pm::test::run(
                {pm::test::binPath("pmtool"), "editor-render", fixtureDir() + "/missing.jpg", "--out", out},
                &output),
            0);
  EXPECT_NE(output.find("missing.jpg: open failed: No such file or directory"), std::string::npos) << output;
}
