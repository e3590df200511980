// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a folder of every kind it shows, used as a photographer would: every
// photo's cached 256 level is a picture of that photo (the JPEGs close to ImageMagick's resize of
// the oriented source, the one with an embedded develop a stop brighter, the DNG portrait), rotating turns
// the photo's sidecar and its cached levels, and undo walks back the user's steps in order, across a rename
// and a move to the Trash.
#include "foundation/imageio/image_decoder.h"
#include "foundation/path.h"
#include "tests/app/app_harness.h"
#include "tests/support/large_images.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using pm::test::app::decodeLevel;
using pm::test::app::levelFiles;
using pm::test::app::linearLight;
using pm::test::app::meanLight;
using pm::test::app::newestLevel256;
using pm::test::app::Picture;
using pm::test::app::readPicture;
using pm::test::app::screenshot;
using pm::test::app::sidecarOf;
using pm::test::app::sidecarValue;

// ImageMagick's Mitchell resize of the source, turned upright, to exactly width × height.
std::optional<Picture> referenceOf(const std::string& source, int width, int height) {
  const std::string png = pm::test::makeTempDir("reference") + "/reference.png";
  const std::string size = std::to_string(width) + "x" + std::to_string(height) + "!";
  if (pm::test::run({"convert", source, "-auto-orient", "-colorspace", "sRGB", "-filter", "Mitchell",
                     "-resize", size, "PNG32:" + png}) != 0)
    return std::nullopt;
  return readPicture(png);
}

double channelStdDev(const Picture& p) {
  double sum = 0, squares = 0;
  size_t n = 0;
  for (size_t i = 0; i + 3 < p.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c, ++n) {
      sum += p.rgba[i + c];
      squares += double(p.rgba[i + c]) * p.rgba[i + c];
    }
  if (n == 0) return 0;
  const double mean = sum / double(n);
  return std::sqrt(std::max(0.0, squares / double(n) - mean * mean));
}

// Peak signal-to-noise ratio over R, G and B, in dB.
double psnr(const Picture& a, const Picture& b) {
  if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 0;
  double squares = 0;
  size_t n = 0;
  for (size_t i = 0; i + 3 < a.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c, ++n) {
      const double d = double(a.rgba[i + c]) - double(b.rgba[i + c]);
      squares += d * d;
    }
  const double mse = squares / double(n);
  return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The correlation of two pictures' linear light.
double lightCorrelation(const Picture& a, const Picture& b) {
  if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 0;
  const double ma = meanLight(a), mb = meanLight(b);
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i + 3 < a.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c) {
      const double x = linearLight(a.rgba[i + c]) - ma, y = linearLight(b.rgba[i + c]) - mb;
      ab += x * y, aa += x * x, bb += y * y;
    }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

bool exists(const std::string& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0;
}

using pm::test::app::kLookInterval;
using pm::test::app::kLookLimit;
using pm::test::app::kTypeSelectPause;

TEST(BrowserEndToEnd, PicturesRotationAndUndoThroughTheRealProgram) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  if (!pm::test::haveProgram("djxl")) GTEST_SKIP() << "missing: djxl";
  std::string error;
  const pm::test::app::PhotoFolder photos = pm::test::app::makePhotoFolder(&error);
  ASSERT_FALSE(photos.folder.empty()) << error;
  pm::test::TestDisplay display(1920, 1080, true);
  ASSERT_TRUE(display.ok()) << display.error();

  pm::test::app::AppRun app({photos.folder});
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(app.windowId().empty()) << app.output();
  ASSERT_TRUE(app.waitForCacheIdle("photos", 400s)) << app.output();
  const std::string cache = app.cacheFolder();
  // The scheduler's last pass may still be writing the final levels.
  EXPECT_TRUE(pm::test::eventually(
      [&] {
        for (const std::string& photo : photos.files())
          if (newestLevel256(cache, photo).empty()) return false;
        return true;
      },
      kLookInterval, 120s));

  // Every photo's 256 level is a picture, none uniform; the JPEGs look like their sources.
  for (const std::string& photo : photos.files()) {
    SCOPED_TRACE(photo);
    const std::string level = newestLevel256(cache, photo);
    ASSERT_FALSE(level.empty()) << "no 256 level in " << cache << "; what the log says of it:" << [&] {
      std::string lines;
      for (const std::string& m : app.logMessages())
        if (m.find(pm::path::lastComponent(photo)) != std::string::npos) lines += "\n  " + m;
      return lines;
    }();
    const std::optional<Picture> picture = decodeLevel(level);
    ASSERT_TRUE(picture) << level << " does not decode";
    EXPECT_EQ(std::max(picture->width, picture->height), 256);
    EXPECT_GT(channelStdDev(*picture), 4.0) << level << " is uniform";
    if (photo == photos.jpeg || photo == photos.ratedJpeg || photo == photos.developedJpeg) {
      const std::optional<Picture> reference = referenceOf(photo, picture->width, picture->height);
      ASSERT_TRUE(reference);
      if (photo == photos.developedJpeg) {
        // Its embedded develop asks a stop more: the same picture, brighter.
        EXPECT_GT(meanLight(*picture), meanLight(*reference) * 1.5);
        EXPECT_GT(lightCorrelation(*picture, *reference), 0.9);
      } else {
        EXPECT_GE(psnr(*picture, *reference), 28.0);
      }
    }
    if (photo == photos.dng) {
      EXPECT_GT(picture->height, picture->width) << "the orientation-6 DNG is portrait";
    }
  }

  // Rotate: type-select the plain JPEG, Ctrl+R. The sidecar says 90° clockwise and the cached
  // 256 level of the new state stands up.
  const std::string plainSidecar = sidecarOf(photos.jpeg);
  // Ctrl+R, like Delete below, carries no text: it ends the type-select at once, so it need not
  // wait out the type-select second as a digit does.
  ASSERT_TRUE(app.sendKeys({}));
  ASSERT_TRUE(app.typeText("plain"));
  ASSERT_TRUE(app.sendKeys({"ctrl+r"}));
  ASSERT_TRUE(app.waitForLog(
      [](const std::string& m) { return m.find("ROTATE: plain.jpg") != std::string::npos; }, 60s))
      << app.output();
  ASSERT_TRUE(pm::test::eventually([&] { return sidecarValue(plainSidecar, "XMP-tiff:Orientation") == "6"; },
                                   kLookInterval, kLookLimit));
  ASSERT_TRUE(pm::test::eventually(
      [&] {
        const std::string level = newestLevel256(cache, photos.jpeg);
        const std::optional<Picture> turned = level.empty() ? std::nullopt : decodeLevel(level);
        return turned && turned->height == 256 && turned->width < 256;
      },
      kLookInterval, kLookLimit))
      << "the cached level was not turned";
  // The rotation is the first step of the history; undo puts the sidecar's orientation back. Its
  // step is filed once the turned levels are written, which on a busy machine can be after the
  // level file shows: until then Ctrl+Z finds nothing to undo, so it is pressed again meanwhile.
  auto upright = [&] {
    const std::string o = sidecarValue(plainSidecar, "XMP-tiff:Orientation");
    return o.empty() || o == "1";
  };
  ASSERT_TRUE(pm::test::eventually(
      [&] {
        if (upright()) return true;
        (void)app.sendKeys({"ctrl+z"}, 0ms);
        return pm::test::eventually(upright, kLookInterval, 2s);
      },
      kLookInterval, 60s));

  // The steps of a photographer: rate one photo, label the next, rate a third, rename that one,
  // move a fourth to the Trash.
  const std::string dngSidecar = sidecarOf(photos.dng);
  const std::string heicSidecar = sidecarOf(photos.heic);
  ASSERT_TRUE(app.typeText("plain"));
  std::this_thread::sleep_for(kTypeSelectPause); // the user's pause: type-to-select ends
  ASSERT_TRUE(app.sendKeys({"3"}));
  ASSERT_TRUE(pm::test::eventually([&] { return sidecarValue(plainSidecar, "XMP-xmp:Rating") == "3"; },
                                   kLookInterval, kLookLimit));
  ASSERT_TRUE(app.sendKeys({"Right", "6"})); // plain.jpg, then portrait.dng (name order)
  ASSERT_TRUE(pm::test::eventually([&] { return !sidecarValue(dngSidecar, "XMP-xmp:Label").empty(); },
                                   kLookInterval, kLookLimit));
  ASSERT_TRUE(app.typeText("phone"));
  std::this_thread::sleep_for(kTypeSelectPause); // the user's pause: type-to-select ends
  ASSERT_TRUE(app.sendKeys({"2"}));
  ASSERT_TRUE(pm::test::eventually([&] { return sidecarValue(heicSidecar, "XMP-xmp:Rating") == "2"; },
                                   kLookInterval, kLookLimit));

  ASSERT_TRUE(app.sendKeys({"F2"}));
  // The rename question is a dialog of the program's own title, its message "Rename File".
  ASSERT_TRUE(app.waitForFocusedDialog()) << app.output();
  ASSERT_TRUE(app.sendKeysToFocused({"ctrl+a"}));
  ASSERT_TRUE(app.typeText("holiday"));
  ASSERT_TRUE(app.sendKeysToFocused({"Return"}));
  const std::string holiday = photos.folder + "/holiday.heic";
  const std::string holidaySidecar = photos.folder + "/holiday.xmp";
  ASSERT_TRUE(
      pm::test::eventually([&] { return exists(holiday) && exists(holidaySidecar) && !exists(photos.heic); },
                           kLookInterval, kLookLimit))
      << "the rename did not take the photo and its sidecar along";
  EXPECT_EQ(sidecarValue(holidaySidecar, "XMP-xmp:Rating"), "2");

  // The dialog has gone, but the desktop may not have given the main window its focus back yet:
  // typed keys would go nowhere.
  ASSERT_TRUE(app.sendKeys({}));
  ASSERT_TRUE(app.typeText("rated"));
  ASSERT_TRUE(app.sendKeys({"Delete"}));
  ASSERT_TRUE(pm::test::eventually([&] { return !exists(photos.ratedJpeg) && !exists(photos.ratedSidecar); },
                                   kLookInterval, kLookLimit))
      << "the Trash did not take the photo and its sidecar\n"
      << pm::test::readFile(app.logPath());
  // The desktop's Trash holds both, each recorded with the path it came from.
  const std::string trash = app.root() + "/data/Trash";
  for (const std::string& original : {photos.ratedJpeg, photos.ratedSidecar}) {
    const std::string name = pm::path::lastComponent(original);
    EXPECT_TRUE(exists(trash + "/files/" + name)) << name;
    const std::string info = pm::test::readFile(trash + "/info/" + name + ".trashinfo");
    EXPECT_NE(info.find("Path=" + original), std::string::npos) << info;
  }

  // Right after the Delete, Undo says that the Trash is kept out of undo and takes nothing back;
  // then it walks back the rating of the renamed photo (under its new name), then the label, then
  // the first rating. Neither the rename nor the Trash is a step of the history: the desktop's
  // Trash restores, rename renames back.
  ASSERT_TRUE(app.sendKeys({"ctrl+z"}));
  EXPECT_TRUE(app.waitForLog(
      [](const std::string& m) { return m.find("note: Can't undo Move to Trash: ") != std::string::npos; },
      60s))
      << pm::test::readFile(app.logPath());
  EXPECT_EQ(sidecarValue(holidaySidecar, "XMP-xmp:Rating"), "2")
      << "the undo after the Delete took a step back";
  ASSERT_TRUE(app.sendKeys({"ctrl+z"}));
  EXPECT_TRUE(pm::test::eventually(
      [&] {
        return !exists(holidaySidecar) || sidecarValue(holidaySidecar, "XMP-xmp:Rating").empty() ||
               sidecarValue(holidaySidecar, "XMP-xmp:Rating") == "0";
      },
      kLookInterval, kLookLimit))
      << "the last rating was not undone";
  EXPECT_EQ(sidecarValue(plainSidecar, "XMP-xmp:Rating"), "3");
  ASSERT_TRUE(app.sendKeys({"ctrl+z"}));
  EXPECT_TRUE(pm::test::eventually([&] { return sidecarValue(dngSidecar, "XMP-xmp:Label").empty(); },
                                   kLookInterval, kLookLimit))
      << "the label was not undone";
  EXPECT_EQ(sidecarValue(plainSidecar, "XMP-xmp:Rating"), "3");
  ASSERT_TRUE(app.sendKeys({"ctrl+z"}));
  EXPECT_TRUE(pm::test::eventually(
      [&] {
        const std::string rating = sidecarValue(plainSidecar, "XMP-xmp:Rating");
        return rating.empty() || rating == "0";
      },
      kLookInterval, kLookLimit))
      << "the first rating was not undone";
  EXPECT_TRUE(exists(holiday));

  EXPECT_EQ(app.stop(), 0) << app.output();
}

// Undo after the photo of the last step has gone to the Trash: the program first says that the
// Trash is kept out of undo, then why the step brings nothing back before it drops it; Edit ▸
// Delete is the Delete key's command.
TEST(BrowserEndToEnd, UndoingAStepOfAPhotoInTheTrashSaysSo) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  std::string error;
  const pm::test::app::PhotoFolder photos = pm::test::app::makePhotoFolder(&error);
  ASSERT_FALSE(photos.folder.empty()) << error;
  pm::test::TestDisplay display(1920, 1080, true);
  ASSERT_TRUE(display.ok()) << display.error();

  pm::test::app::AppRun app({photos.folder});
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(app.windowId().empty()) << app.output();
  ASSERT_TRUE(app.waitForCacheIdle("photos", 400s)) << app.output();

  const std::string plainSidecar = sidecarOf(photos.jpeg);
  ASSERT_TRUE(app.sendKeys({}));
  ASSERT_TRUE(app.typeText("plain"));
  std::this_thread::sleep_for(kTypeSelectPause); // the user's pause: type-to-select ends
  ASSERT_TRUE(app.sendKeys({"3"}));
  ASSERT_TRUE(pm::test::eventually([&] { return sidecarValue(plainSidecar, "XMP-xmp:Rating") == "3"; },
                                   kLookInterval, kLookLimit));
  ASSERT_TRUE(app.sendKeys({"Delete"}));
  ASSERT_TRUE(pm::test::eventually([&] { return !exists(photos.jpeg); }, kLookInterval, kLookLimit))
      << pm::test::readFile(app.logPath());

  // An undo right after Delete says that the Trash is kept out of undo instead of taking a step
  // back; the undo after it reaches the rating, whose photo has gone.
  auto trashNotes = [&app] {
    int n = 0;
    for (const std::string& m : app.logMessages())
      n += m.find("note: Can't undo Move to Trash: the Trash is kept out of undo. \xE2\x80\x9C") !=
               std::string::npos &&
           m.find("\xE2\x80\x9D is in the Trash; put it back from there.") != std::string::npos;
    return n;
  };
  ASSERT_TRUE(app.sendKeys({"ctrl+z"}));
  EXPECT_TRUE(pm::test::eventually([&] { return trashNotes() == 1; }, kLookInterval, kLookLimit))
      << pm::test::readFile(app.logPath());
  ASSERT_TRUE(app.sendKeys({"ctrl+z"}));
  EXPECT_TRUE(app.waitForLog(
      [](const std::string& m) {
        return m.find("note: Can't undo Set Rating: the photo is no longer in this folder") !=
               std::string::npos;
      },
      60s))
      << pm::test::readFile(app.logPath());
  // With nothing left to undo, the undo after another Delete says the same again.
  auto trashed = [&app] {
    int n = 0;
    for (const std::string& m : app.logMessages()) n += m.rfind("[app] TRASH: ", 0) == 0;
    return n;
  };
  ASSERT_TRUE(app.sendKeys({"Home", "Delete"}));
  ASSERT_TRUE(pm::test::eventually([&] { return trashed() == 2; }, kLookInterval, kLookLimit))
      << pm::test::readFile(app.logPath());
  ASSERT_TRUE(app.sendKeys({"ctrl+z"}));
  EXPECT_TRUE(pm::test::eventually([&] { return trashNotes() == 2; }, kLookInterval, kLookLimit))
      << pm::test::readFile(app.logPath());
  EXPECT_EQ(app.stop(), 0) << app.output();
}

// The most near-white pixels any one row of the picture holds; `rowsOver`, when given, gets how
// many rows hold more than that many.
int widestWhiteRow(const Picture& p, int* rowsOver = nullptr, int over = 600) {
  int best = 0;
  if (rowsOver) *rowsOver = 0;
  for (int y = 0; y < p.height; ++y) {
    int run = 0;
    for (int x = 0; x < p.width; ++x) {
      const unsigned char* px = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
      if (px[0] > 200 && px[1] > 200 && px[2] > 200) ++run;
    }
    best = std::max(best, run);
    if (rowsOver && run > over) ++*rowsOver;
  }
  return best;
}

// A JPEG cut off part way shows the rows it has, like ImageMagick's decode of it, not a
// placeholder; another editor's sidecars: settings already in the pixels are not applied again,
// a standard-only curve is; the viewer opens a 60000 × 1 picture without harm;
// Home and End move the selection (the rating keys then rate the first and the last photo).
TEST(BrowserEndToEnd, PartialPicturesOtherEditorsSidecarsOneRowPicturesAndHomeAndEnd) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  if (!pm::test::haveProgram("djxl") || !pm::test::haveProgram("import"))
    GTEST_SKIP() << "missing: djxl or import";
  const std::string folder = pm::test::makeTempDir("partial") + "/partial";
  std::filesystem::create_directories(folder);
  const std::string first = folder + "/a-first.jpg", line = folder + "/b-line.png";
  const std::string baked = folder + "/c-baked.jpg", curved = folder + "/d-curve.jpg";
  const std::string truncated = folder + "/truncated.jpg", last = folder + "/z-last.jpg";
  const std::string whole = pm::test::makeTempDir("whole") + "/whole.jpg";
  // A picture of fine detail, so that its file is large enough for the cache to keep its levels.
  ASSERT_EQ(pm::test::run({"convert", "-seed", "7", "-size", "1200x900", "plasma:fractal", "-quality", "92", whole}),
            0);
  const std::string bytes = pm::test::readFile(whole);
  ASSERT_GT(bytes.size(), 300000u);
  pm::test::writeFile(truncated, bytes.substr(0, bytes.size() * 6 / 10)); // 60 %: no end marker
  ASSERT_EQ(pm::test::run({"convert", "logo:", "-resize", "400x300!", first}), 0);
  ASSERT_EQ(pm::test::run({"convert", "rose:", "-resize", "300x200!", last}), 0);
  ASSERT_TRUE(pm::test::writeGreyPng(line, 60000, 1, 255));
  // Two sidecars exiftool writes as another editor would: one whose strong settings are already
  // in the pixels, one with only the standard master curve (inverting) and crop angle.
  for (const std::string& photo : {baked, curved}) ASSERT_TRUE(pm::test::writeFile(photo, bytes));
  std::string out;
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-XMP-crs:AlreadyApplied=True", "-XMP-crs:Exposure2012=+3",
                           "-XMP-crs:Contrast2012=+80", "-o", sidecarOf(baked), baked},
                          &out),
            0)
      << out;
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-XMP-crs:ToneCurvePV2012=0, 255", "-XMP-crs:ToneCurvePV2012+=255, 0",
                           "-o", sidecarOf(curved), curved},
                          &out),
            0)
      << out;
  pm::test::TestDisplay display(1920, 1080, true);
  ASSERT_TRUE(display.ok()) << display.error();

  pm::test::app::AppRun app({folder});
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(app.windowId().empty()) << app.output();
  ASSERT_TRUE(app.waitForCacheIdle("partial", 400s)) << app.output();
  const std::string cache = app.cacheFolder();
  ASSERT_TRUE(pm::test::eventually(
      [&] {
        return !newestLevel256(cache, truncated).empty() && !newestLevel256(cache, baked).empty() &&
               !newestLevel256(cache, curved).empty();
      },
      kLookInterval, 120s))
      << pm::test::readFile(app.logPath());

  // The baked photo is its own pixels; the curved one their negative.
  const std::optional<Picture> bakedLevel = decodeLevel(newestLevel256(cache, baked));
  const std::optional<Picture> curvedLevel = decodeLevel(newestLevel256(cache, curved));
  ASSERT_TRUE(bakedLevel && curvedLevel);
  const std::optional<Picture> plain = referenceOf(whole, bakedLevel->width, bakedLevel->height);
  ASSERT_TRUE(plain);
  EXPECT_GE(psnr(*bakedLevel, *plain), 28.0) << "the baked settings were applied again";
  Picture negative = *plain;
  for (size_t i = 0; i + 3 < negative.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c) negative.rgba[i + size_t(c)] = 255 - negative.rgba[i + size_t(c)];
  ASSERT_EQ(curvedLevel->rgba.size(), negative.rgba.size());
  EXPECT_GE(psnr(*curvedLevel, negative), 20.0) << "the standard curve was not applied";

  // The truncated JPEG: the rows that were read, grey below, as ImageMagick shows it.
  const std::optional<Picture> partial = decodeLevel(newestLevel256(cache, truncated));
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->width, 256);
  const std::optional<Picture> reference = referenceOf(truncated, partial->width, partial->height);
  ASSERT_TRUE(reference);
  EXPECT_GE(psnr(*partial, *reference), 28.0);
  Picture top = *partial;
  top.height = partial->height / 4;
  top.rgba.resize(size_t(top.width) * size_t(top.height) * 4);
  EXPECT_GT(channelStdDev(top), 20.0) << "the top of the picture is there";

  // Home, End and the rating keys (a digit after a pause, so type-to-select leaves it alone).
  ASSERT_TRUE(app.sendKeys({"End"}));
  std::this_thread::sleep_for(kTypeSelectPause); // the user's pause: type-to-select ends
  ASSERT_TRUE(app.sendKeys({"2"}));
  EXPECT_TRUE(pm::test::eventually([&] { return sidecarValue(sidecarOf(last), "XMP-xmp:Rating") == "2"; },
                                   kLookInterval, kLookLimit))
      << "End did not select the last photo";
  ASSERT_TRUE(app.sendKeys({"Home"}));
  std::this_thread::sleep_for(kTypeSelectPause); // the user's pause: type-to-select ends
  ASSERT_TRUE(app.sendKeys({"3"}));
  EXPECT_TRUE(pm::test::eventually([&] { return sidecarValue(sidecarOf(first), "XMP-xmp:Rating") == "3"; },
                                   kLookInterval, kLookLimit))
      << "Home did not select the first photo";
  EXPECT_FALSE(exists(sidecarOf(line)));

  // The viewer on the one-row picture (the second in name order) does not crash; that it draws
  // the picture as a line is the test below.
  ASSERT_TRUE(app.sendKeys({"Right", "Return"}));
  std::this_thread::sleep_for(kTypeSelectPause); // the user's pause: type-to-select ends
  EXPECT_TRUE(app.running()) << app.output();
  EXPECT_EQ(app.stop(), 0) << app.output();
}

// The viewer draws a 60000 x 1 picture as a white line across the screen, also once it shows the
// 2048 level, which fits less than a pixel tall on this screen (drawn as it was, it fell between
// the pixel rows and nothing showed). The file is far below the cache's size threshold, so its
// levels are decoded when the viewer asks and never written to the cache.
TEST(BrowserEndToEnd, TheViewerDrawsAOneRowPictureAsALine) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  const std::string folder = pm::test::makeTempDir("oneRow") + "/oneRow";
  std::filesystem::create_directories(folder);
  const std::string first = folder + "/a-first.jpg", line = folder + "/b-line.png";
  ASSERT_EQ(pm::test::run({"convert", "logo:", "-resize", "400x300!", first}), 0);
  ASSERT_TRUE(pm::test::writeGreyPng(line, 60000, 1, 255));
  pm::test::TestDisplay display(1920, 1080, true);
  ASSERT_TRUE(display.ok()) << display.error();
  pm::test::app::AppRun app({folder});
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(app.windowId().empty()) << app.output();
  ASSERT_TRUE(app.waitForCacheIdle("oneRow", 400s)) << app.output();
  // Nothing here is cached (every file is below the cache's threshold), so the cache is idle at
  // once: the keys wait for the end of the start-up.
  ASSERT_TRUE(app.waitForLogPrefix("[app] stand-ins at start (", 180s)) << app.output();
  // Home and Right choose the one-row picture (the second in name order) and Return opens it. On a
  // loaded machine these keys have gone astray once (the viewer never opened); they are sent
  // again, after an Escape that leaves a viewer opened meanwhile, until the viewer says it shows
  // the picture.
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    ASSERT_TRUE(app.sendKeys(attempt == 0 ? std::vector<std::string>{"Home", "Right", "Return"}
                                          : std::vector<std::string>{"Escape", "Home", "Right", "Return"}));
    shown = app.waitForLog(
                   [](const std::string& m) {
                     return m.find("VIEWER: b-line.png shown at once") != std::string::npos;
                   },
                   20s)
                .has_value();
  }
  ASSERT_TRUE(shown) << app.output() << pm::test::readFile(app.logPath());
  // The smaller levels draw the line several rows thick; the viewer's ladder ends on the 2048
  // level, one row thick.
  EXPECT_TRUE(pm::test::eventually(
      [&] {
        const std::optional<Picture> screen = screenshot();
        int rows = 0;
        return screen && widestWhiteRow(*screen, &rows) > 600 && rows == 1;
      },
      kLookInterval, 60s))
      << "no line one pixel thick in the viewer\n"
      << pm::test::readFile(app.logPath());
  // And it stays: nothing after the 2048 level replaces it.
  std::this_thread::sleep_for(kTypeSelectPause); // the user's pause: type-to-select ends
  const std::optional<Picture> later = screenshot();
  ASSERT_TRUE(later);
  EXPECT_GT(widestWhiteRow(*later), 600) << "the line went";
  EXPECT_EQ(app.stop(), 0) << app.output();
}

} // namespace
