// SPDX-License-Identifier: GPL-3.0-or-later
// The long edge asked is the written picture's: Export and Quick Export of cropped, straightened
// and turned photos (a DNG made by mkrawfixture, a JPEG made by ImageMagick) write, at each of the
// sheet's long edges, a picture of that long edge in the crop's shape (a square crop square), or
// the crop at full size where that is shorter (never a larger one).
#include "export/convert_file.h"
#include "tests/export/quick_export_test_support.h"
#include "win/app/layer_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace long_edge_test {

using namespace pm::exportsvc;
using namespace pm::exportsvc::testing;

// The sheet's long edges; 0 is full size.
constexpr int32_t kLongEdges[] = {4096, 2048, 1024, 0};

struct Edit {
  const char* name;
  std::string attributes; // of the sidecar's description
  // The crop in the upright frame (the whole frame without one), and whether the sidecar turns the
  // photo a quarter.
  double top = 0, left = 0, bottom = 1, right = 1;
  bool turned = false;
};

struct Source {
  const char* name;
  const char* file;
  int32_t width, height; // the picture's size as stored
};
// A JPEG larger than every long edge, and a DNG of a smaller sensor, whose crops at 4096 are
// written at their full size.
const Source kSources[] = {{"jpeg", "photo.jpg", 5000, 3000}, {"dng", "photo.dng", 3000, 2000}};

// A square of 0.8 of the picture's height in its middle, its edges on whole pixels.
Edit squareCrop(const Source& source) {
  const double half = 0.4 * source.height / source.width;
  return {"square crop", pm::test::cropAttributes(0.1, 0.5 - half, 0.9, 0.5 + half), 0.1, 0.5 - half, 0.9,
          0.5 + half};
}

std::vector<Edit> edits(const Source& source) {
  return {
      squareCrop(source),
      {"crop", pm::test::cropAttributes(0.08, 0.05, 0.92, 0.95), 0.08, 0.05, 0.92, 0.95},
      {"crop and straighten", pm::test::cropAttributes(0.1, 0.1, 0.85, 0.8) + R"( crs:CropAngle="4")", 0.1,
       0.1, 0.85, 0.8},
      {"straighten", R"(crs:CropAngle="-3")"},
      // Upright in a landscape frame: its height is the long edge.
      {"tall crop", pm::test::cropAttributes(0.03, 0.31, 0.97, 0.63), 0.03, 0.31, 0.97, 0.63},
      {"turned and cropped", pm::test::cropAttributes(0.12, 0.07, 0.88, 0.61) + R"( tiff:Orientation="6")",
       0.12, 0.07, 0.88, 0.61, true},
  };
}

std::string sidecarText(const Edit& edit) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
         "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
         "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
         "crs:ProcessVersion=\"11.0\" " +
         edit.attributes + "/></rdf:RDF></x:xmpmeta>\n";
}

struct Size {
  int32_t width = 0, height = 0;
};

// The crop's size at full size: its edges rounded to whole pixels of the upright frame.
Size fullSizeCrop(const Source& source, const Edit& edit) {
  const int32_t w = edit.turned ? source.height : source.width,
                h = edit.turned ? source.width : source.height;
  auto length = [](double from, double to, int32_t side) {
    return int32_t(std::lround(to * side) - std::lround(from * side));
  };
  return {length(edit.left, edit.right, w), length(edit.top, edit.bottom, h)};
}

Size sizeOf(const std::string& path) {
  const std::string text = identifyOf(path); // "JPEG 2048x1276"
  Size size;
  std::sscanf(text.c_str(), "%*s %dx%d", &size.width, &size.height);
  return size;
}

class LongEdgeTest : public ::testing::TestWithParam<Source> {
protected:
  void SetUp() override {
    if (!haveTools({"convert", "identify"})) GTEST_SKIP() << "ImageMagick is missing";
    pm::app::installLayerServices();
    setDevelopStateSource(sidecarDevelopState());
    host.install();
    dir = pm::test::makeTempDir("long-edge");
  }
  void TearDown() override {
    RecordingHost::uninstall();
    setDevelopStateSource({});
  }

  // The source, made once per build tree: a plasma fractal with grain, as a JPEG or through
  // mkrawfixture as a camera's mosaic.
  std::string makeSource(const Source& source) {
    std::string why;
    const std::string size = std::to_string(source.width) + "x" + std::to_string(source.height);
    EXPECT_TRUE(pm::test::copyKeptFixture(
        std::string("long-edge-") + source.name + "-" + size, dir,
        [&](const std::string& folder) {
          const std::string out = pm::path::join(folder, source.file);
          const std::string picture = pm::path::join(folder, std::string(source.name) + ".ppm");
          tool({"convert", "-size",
                std::to_string(source.width / 4) + "x" + std::to_string(source.height / 4), "-seed", "11",
                "plasma:fractal", "-resize", size + "!", "-attenuate", "0.2", "+noise", "Gaussian",
                std::string(source.name) == "jpeg" ? out : picture});
          if (std::string(source.name) == "dng") {
            tool({pm::test::binPath("mkrawfixture"), "--out", out, "--size", size, "--picture", picture,
                  "--neutral", "0.5,1,0.6667", "--matrix", "1,-0.3,-0.1,-0.4,1.2,0.2,-0.05,0.15,0.6"});
            std::filesystem::remove(picture);
          }
          return pm::path::exists(out);
        },
        &why))
        << why;
    return pm::path::join(dir, source.file);
  }

  // A copy of the source for each edit, its sidecar beside it.
  std::vector<std::string> editedCopies(const std::string& source) {
    std::vector<std::string> copies;
    int n = 0;
    for (const Edit& edit : edits(GetParam())) {
      const std::string copy =
          pm::path::join(dir, "e" + std::to_string(n++) + "." + pm::path::lowercaseExtension(source));
      std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
      EXPECT_TRUE(pm::test::writeFile(pm::path::join(dir, pm::path::stem(copy) + ".xmp"), sidecarText(edit)));
      copies.push_back(copy);
    }
    return copies;
  }

  // Each copy exported by the sheet's conversion into folder, under the copy's stem.
  void exportAll(const std::vector<std::string>& copies, int32_t longEdge, const std::string& folder) {
    ConvertSettings settings = settingsFor(FormatId::jpeg);
    settings.longEdge = longEdge;
    for (const std::string& copy : copies) {
      std::string error;
      EXPECT_TRUE(convertFile(copy, pm::path::join(folder, pm::path::stem(copy) + ".jpg"), ExportKind::photo,
                              &settings, false, &error))
          << copy << ": " << error;
    }
  }

  // One quick-export run of every copy into folder.
  void quickExportAll(const std::vector<std::string>& copies, int32_t longEdge, const std::string& folder) {
    Values values = fullSizeJpeg();
    values.longEdge = longEdge;
    values.destination = 2; // the chosen folder
    values.folder = folder;
    values.suffix = "";
    Delivery<detail::Outcome> delivery;
    ASSERT_EQ(detail::startQuickExport(copies, values, delivery.receiver()), "");
    const detail::Outcome outcome = delivery.wait();
    EXPECT_EQ(outcome.exported.size(), copies.size());
  }

  RecordingHost host;
  std::string dir;
};

TEST_P(LongEdgeTest, EachLongEdgeIsTheWrittenPictures) {
  const Source& source = GetParam();
  const std::vector<std::string> copies = editedCopies(makeSource(source));
  const std::vector<Edit> table = edits(source);
  for (const int32_t longEdge : kLongEdges)
    for (const bool quick : {false, true}) {
      const std::string folder =
          pm::test::makeTempDir(std::string(quick ? "quick-" : "export-") + std::to_string(longEdge));
      if (quick)
        quickExportAll(copies, longEdge, folder);
      else
        exportAll(copies, longEdge, folder);
      for (size_t i = 0; i < table.size(); ++i) {
        const std::string label = std::string(source.name) + " " + table[i].name +
                                  (quick ? ", Quick Export" : ", Export") + " at " +
                                  (longEdge ? std::to_string(longEdge) : std::string("full size"));
        const Size full = fullSizeCrop(source, table[i]);
        const int32_t fullLong = std::max(full.width, full.height);
        const int32_t wanted = longEdge > 0 ? std::min(longEdge, fullLong) : fullLong;
        const Size written = sizeOf(pm::path::join(folder, pm::path::stem(copies[i]) + ".jpg"));
        EXPECT_EQ(std::max(written.width, written.height), wanted) << label;
        // In the crop's shape: the crop at full size scaled, its short side rounded to a pixel.
        const double scale = double(wanted) / fullLong;
        const double shortSide = double(std::min(full.width, full.height)) * scale;
        EXPECT_NEAR(std::min(written.width, written.height), shortSide, 0.5) << label;
        EXPECT_EQ(written.width >= written.height, full.width >= full.height) << label;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, LongEdgeTest, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<Source>& info) {
                           return std::string(info.param.name);
                         });

} // namespace long_edge_test
