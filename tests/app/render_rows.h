// SPDX-License-Identifier: GPL-3.0-or-later
// The rows that hold a render to the export of the same sidecar: a real photo as a JPEG and as a
// DNG made from another by mkrawfixture, each turned a quarter or cropped tall, square, wide or
// straightened, and what the two pictures must share (the size, and the road table's agreement).
#pragma once

#include "foundation/path.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pm::test::render_rows {

// Two roads that agree differ by rounding only (the road table's bound: 8 against 16 bits on the
// way); a picture turned, cropped or sized otherwise falls far below it.
constexpr double kAgreeingDb = 45;

// Two real photos of 3088 × 2056, so that one set of crop fractions cuts the same pixels of both.
constexpr const char* kJpegPhoto = "/usr/share/backgrounds/aitzgorri_by_Aitzol_Berasategi.jpg";
constexpr const char* kRawPhoto = "/usr/share/backgrounds/life_by_Aitzol_Berasategi.jpg";
constexpr int32_t kPhotoWidth = 3088, kPhotoHeight = 2056;

struct Edit {
  const char* name;
  std::string attributes; // of the sidecar's description
  bool turned = false;    // the photo is turned a quarter clockwise (Rotate Right) before it is shown
};

inline std::vector<Edit> edits() {
  return {
      {"turned", "", true},
      // 987 × 1932 pixels: asked 523 wide, the picture is 1024 high, as an export at 1024 is.
      {"tall", pm::test::cropAttributes(0.03, 0.31, 0.97, 0.6295)},
      // 1644 × 1644 pixels of the photo: 618..2262 across, 206..1850 down.
      {"square", pm::test::cropAttributes(0.1, 0.2, 0.9, 0.7325)},
      {"wide", pm::test::cropAttributes(0.3, 0.02, 0.62, 0.98)},
      {"straightened", pm::test::cropAttributes(0.1, 0.1, 0.85, 0.8) + R"( crs:CropAngle="4")"},
  };
}

// A sidecar of the edit's attributes, with the turn as Rotate Right writes it when `turn` is set.
// A JPEG's carries an exposure as well, so that its export is developed as its render is (a JPEG
// with nothing to develop is exported as decoded, with another scaling filter).
inline std::string sidecarText(const Edit& edit, bool jpeg, bool turn) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
         "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
         "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
         "crs:ProcessVersion=\"11.0\" " +
         std::string(jpeg ? "crs:Exposure2012=\"+0.30\" " : "") +
         std::string(turn ? "tiff:Orientation=\"6\" " : "") + edit.attributes + "/></rdf:RDF></x:xmpmeta>\n";
}

// The two sources in dir: "photo.jpg" and "photo.dng" (its mosaic made once per build tree);
// empty when one could not be made.
inline std::vector<std::string> makeSources(const std::string& dir) {
  const std::string jpeg = pm::path::join(dir, "photo.jpg"), dng = pm::path::join(dir, "photo.dng");
  for (const char* photo : {kJpegPhoto, kRawPhoto})
    if (!pm::path::exists(photo)) {
      ADD_FAILURE() << photo << " is missing (scripts/setup.sh installs it)";
      return {};
    }
  std::filesystem::copy_file(kJpegPhoto, jpeg, std::filesystem::copy_options::overwrite_existing);
  std::string why;
  const bool made = pm::test::copyKeptFixture(
      "render-rows-dng-3088x2056", dir,
      [](const std::string& folder) {
        const std::string picture = pm::path::join(folder, "picture.ppm");
        const std::string out = pm::path::join(folder, "photo.dng");
        const bool ok =
            pm::test::run({"convert", kRawPhoto, "-depth", "8", picture}) == 0 &&
            pm::test::run({pm::test::binPath("mkrawfixture"), "--out", out, "--size", "3088x2056",
                           "--picture", picture, "--neutral", "0.5,1,0.6667", "--noise", "8"}) == 0;
        std::filesystem::remove(picture);
        return ok && pm::path::exists(out);
      },
      &why);
  EXPECT_TRUE(made) << why;
  if (!made || !pm::path::exists(jpeg)) return {};
  return {jpeg, dng};
}

// A copy of the source for the edit ("<ext>-<edit>.<ext>") with the edit's sidecar beside it, the
// turn written into it when `turn` is set (else the test turns the photo itself).
inline std::string editedCopy(const std::string& source, const Edit& edit, bool turn) {
  const std::string ext = pm::path::lowercaseExtension(source);
  const std::string copy = pm::path::join(pm::path::parent(source), ext + "-" + edit.name + "." + ext);
  std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(pm::test::writeFile(pm::path::join(pm::path::parent(source), pm::path::stem(copy) + ".xmp"),
                                  sidecarText(edit, ext == "jpg", turn && edit.turned)));
  return copy;
}

struct Size {
  int32_t width = 0, height = 0;
};

// The edit's crop of the photo at full size, upright: its edges rounded to whole pixels.
inline Size fullSizeCrop(const Edit& edit) {
  const int32_t w = edit.turned ? kPhotoHeight : kPhotoWidth, h = edit.turned ? kPhotoWidth : kPhotoHeight;
  double top = 0, left = 0, bottom = 1, right = 1;
  const size_t at = edit.attributes.find("crs:CropTop");
  if (at != std::string::npos)
    std::sscanf(edit.attributes.c_str() + at,
                R"(crs:CropTop="%lf" crs:CropLeft="%lf" crs:CropBottom="%lf" crs:CropRight="%lf")", &top,
                &left, &bottom, &right);
  auto length = [](double from, double to, int32_t side) {
    return int32_t(std::lround(to * side) - std::lround(from * side));
  };
  return {length(left, right, w), length(top, bottom, h)};
}

// The picture's size as identify reads it; zero when it does not read it.
inline Size sizeOf(const std::string& picture) {
  std::string out;
  Size size;
  if (pm::test::run({"identify", "-format", "%w %h", picture}, &out) == 0)
    std::sscanf(out.c_str(), "%d %d", &size.width, &size.height);
  return size;
}

// The peak signal-to-noise ratio of two pictures of one size as ImageMagick's compare gives it
// (99 for equal pictures); 0 when it cannot compare them.
inline double psnr(const std::string& a, const std::string& b) {
  std::string out;
  pm::test::run({"compare", "-metric", "PSNR", a, b, "null:"}, &out);
  if (out.rfind("inf", 0) == 0) return 99;
  char* end = nullptr;
  const double db = std::strtod(out.c_str(), &end);
  return end == out.c_str() ? 0 : db;
}

// What a render and the export of the same sidecar at the render's long edge must share; label
// names the row in a failure.
inline void expectSamePicture(const std::string& render, const std::string& exported,
                              const std::string& label) {
  const Size r = sizeOf(render), e = sizeOf(exported);
  EXPECT_EQ(r.width, e.width) << label << ": render " << r.width << "x" << r.height << ", export " << e.width
                              << "x" << e.height;
  EXPECT_EQ(r.height, e.height) << label;
  if (r.width == e.width && r.height == e.height) {
    EXPECT_GE(psnr(render, exported), kAgreeingDb) << label;
  }
}

} // namespace pm::test::render_rows
