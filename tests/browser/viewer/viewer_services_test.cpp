// SPDX-License-Identifier: GPL-3.0-or-later
// The defaults of the viewer's neighbours' table that read files: the camera mask beside a photo
// (made by ImageMagick), a photo's pixel size as it is shown, and the stand-ins of the cache
// before the program hands it over.
#include "browser/viewer/viewer_services.h"
#include "model/orientation_service.h"
#include "tests/support/test_support.h"
#include "xmp/sidecar_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace pm::browser {
namespace {

namespace fs = std::filesystem;

TEST(ViewerServicesDefaults, TheCameraMaskBesideAPhoto) {
  resetViewerServices();
  const fs::path folder = fs::path(::testing::TempDir()) / ("viewer-mask-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string withMask = (folder / "IMG_1.CR3").string();
  const std::string damaged = (folder / "IMG_2.jpg").string();
  const std::string none = (folder / "IMG_3.jpg").string();
  ASSERT_EQ(pm::test::run({"convert", "-size", "40x30", "xc:red", (folder / "IMG_1.mask.png").string()}), 0)
      << "ImageMagick's convert is needed";
  std::ofstream(folder / "IMG_2.mask.png") << "not a picture";

  const auto read = viewerServices().readMaskFile;
  const std::optional<ViewerImagePtr> mask = read(withMask);
  ASSERT_TRUE(mask);
  ASSERT_TRUE(*mask);
  EXPECT_EQ((*mask)->width, 40);
  EXPECT_EQ((*mask)->height, 30);
  const std::optional<ViewerImagePtr> bad = read(damaged);
  ASSERT_TRUE(bad); // the file exists: the toggle is offered
  EXPECT_FALSE(*bad);
  EXPECT_FALSE(read(none));
  fs::remove_all(folder);
}

// The head-up display's size of a portrait photo is the shown one: the stored size turned by the
// file's orientation, or by its sidecar's when it has one (exiftool writes both).
TEST(ViewerServicesDefaults, APhotosPixelSizeIsTheShownOne) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string folder = pm::test::makeTempDir("shown");
  struct Case {
    const char* name;
    int fileOrientation;
    int sidecarOrientation; // 0: no sidecar
    std::pair<double, double> shown;
  };
  const Case cases[] = {
      {"upright", 1, 0, {60, 40}},
      {"portrait", 6, 0, {40, 60}},
      {"portrait by its sidecar", 1, 8, {40, 60}},
      {"stood up again by its sidecar", 6, 1, {60, 40}},
      {"upside down", 3, 0, {60, 40}},
  };
  for (const Case& c : cases) {
    const std::string photo = folder + "/" + c.name + ".jpg";
    ASSERT_EQ(pm::test::run({"convert", "-size", "60x40", "xc:teal", photo}), 0);
    ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original",
                             "-Orientation#=" + std::to_string(c.fileOrientation), photo}),
              0);
    if (c.sidecarOrientation != 0)
      ASSERT_EQ(pm::test::run({"exiftool", "-q", "-n",
                               "-XMP-tiff:Orientation=" + std::to_string(c.sidecarOrientation),
                               folder + "/" + c.name + ".xmp"}),
                0);
  }
  pm::xmp::forgetFolderIndex(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shownPixelSize(folder + "/" + c.name + ".jpg", 60, 40), c.shown);
  }
}

TEST(ViewerServicesDefaults, TheCacheStandInsAnswerNoAndARotationIsRefused) {
  resetViewerServices();
  ViewerServices& s = viewerServices();
  EXPECT_TRUE(s.cachedLevelPaths("/p/a.jpg", {pm::cache::Resolution::r512}).empty());
  bool answered = false, refused = false;
  s.loadIntoMemory("/p/a.jpg", pm::cache::Resolution::r512, pm::cache::Lane::visible, 1000,
                   [&](pm::cache::ImagePtr image, std::optional<std::string>) { answered = !image; });
  s.applyNondestructiveRotation("/p/a.jpg", 1, {},
                                [&](bool ok, const std::string& error) { refused = !ok && !error.empty(); });
  EXPECT_TRUE(answered);
  EXPECT_TRUE(refused);
}

} // namespace
} // namespace pm::browser
