// SPDX-License-Identifier: GPL-3.0-or-later
// An export reads a photo's develop once: the sidecar manager's reading of the text the develop
// comes from (the sidecar, else a picture's embedded packet) is the one the develop state, the
// request and the develop itself are built from, and a packet whose sidecar's develop stands is
// not read for its develop. Counted for Export and Quick Export of DNGs and JPEGs whose embedded
// packets exiftool wrote.
#include "tests/export/quick_export_test_support.h"
#include "tests/support/develop_readings.h"
#include "win/app/layer_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace develop_reading_test {

using namespace pm::exportsvc;
using namespace pm::exportsvc::testing;

std::string sidecarText(const char* exposure) {
  return std::string(
             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
             "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
             "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" crs:ProcessVersion=\"11.0\" "
             "crs:Exposure2012=\"") +
         exposure +
         "\" crs:Contrast2012=\"+20\" crs:HasCrop=\"True\" crs:CropTop=\"0.1\" crs:CropLeft=\"0.1\" "
         "crs:CropBottom=\"0.9\" crs:CropRight=\"0.9\"/></rdf:RDF></x:xmpmeta>\n";
}

class DevelopReadingTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!haveTools({"convert", "exiftool"})) GTEST_SKIP() << "ImageMagick or exiftool is missing";
    pm::app::installLayerServices();
    setDevelopStateSource(sidecarDevelopState());
    host.install();
    dir = pm::test::makeTempDir("reading");
    tool({"convert", "-size", "600x400", "-seed", "5", "plasma:fractal", "-depth", "8", path("plasma.ppm")});
    tool({pm::test::binPath("mkrawfixture"), "--out", path("model.dng"), "--size", "600x400", "--picture",
          path("plasma.ppm"), "--neutral", "0.5,1,0.6667"});
    tool({"convert", path("plasma.ppm"), "-quality", "92", path("model.jpg")});
    // Both carry a develop in their own packet, as other editors write it.
    for (const char* model : {"model.dng", "model.jpg"})
      tool({"exiftool", "-q", "-overwrite_original", "-XMP-crs:Exposure2012=-1.5", "-XMP-crs:Saturation=-40",
            path(model)});
  }
  void TearDown() override {
    RecordingHost::uninstall();
    setDevelopStateSource({});
  }

  std::string path(const std::string& name) const { return pm::path::join(dir, name); }

  // A copy of a model under its own name (so that no cache of another case answers for it), with
  // the sidecar beside it when given.
  std::string copyOf(const std::string& model, const std::string& name, const std::string& sidecar) {
    const std::string copy = path(name + "." + pm::path::lowercaseExtension(model));
    std::filesystem::copy_file(path(model), copy, std::filesystem::copy_options::overwrite_existing);
    if (!sidecar.empty()) EXPECT_TRUE(pm::test::writeFile(path(name + ".xmp"), sidecar));
    return copy;
  }

  RecordingHost host;
  std::string dir;
};

TEST_F(DevelopReadingTest, AnExportReadsThePhotosDevelopOnce) {
  struct Case {
    const char* name;
    const char* model;
    bool sidecar;
  };
  const Case cases[] = {
      {"a DNG with a sidecar and a packet", "model.dng", true},
      {"a DNG with only its packet", "model.dng", false},
      {"a JPEG with a sidecar and a packet", "model.jpg", true},
      {"a JPEG with only its packet", "model.jpg", false},
  };
  int n = 0;
  for (const Case& c : cases)
    for (const bool quick : {false, true}) {
      const std::string label = std::string(c.name) + (quick ? ", Quick Export" : ", Export");
      const std::string sidecar = c.sidecar ? sidecarText("+0.8") : std::string();
      const std::string photo = copyOf(c.model, "p" + std::to_string(n++), sidecar);
      const std::string out = pm::test::makeTempDir("reading-out");
      pm::test::DevelopReadings readings;
      if (quick) {
        Values values = fullSizeJpeg();
        values.longEdge = 1024;
        values.destination = 2;
        values.folder = out;
        Delivery<detail::Outcome> delivery;
        ASSERT_EQ(detail::startQuickExport({photo}, values, delivery.receiver()), "") << label;
        EXPECT_EQ(delivery.wait().exported.size(), 1u) << label;
      } else {
        ConvertSettings settings = settingsFor(FormatId::jpeg);
        settings.longEdge = 1024;
        std::string error;
        EXPECT_TRUE(
            convertFile(photo, pm::path::join(out, "p.jpg"), ExportKind::photo, &settings, false, &error))
            << label << ": " << error;
      }
      EXPECT_EQ(readings.total(), 1) << label << "\n" << readings.listed();
      // With a sidecar, the sidecar's develop is the one read: the packet's is not.
      if (c.sidecar) EXPECT_EQ(readings.of(sidecar), 1) << label << "\n" << readings.listed();
    }
}

} // namespace develop_reading_test
