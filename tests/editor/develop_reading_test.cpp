// SPDX-License-Identifier: GPL-3.0-or-later
// The editor reads a photo's develop once when it opens it: its sidecar's, else a picture's
// embedded packet's (which exiftool wrote), one reading, whose values the editor then holds.
#include "editor/develop_map.h"
#include "tests/editor/controller_test_support.h"
#include "tests/support/develop_readings.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <filesystem>

namespace {

using namespace controller_test;

TEST_F(ControllerTest, AnOpenReadsThePhotosDevelopOnce) {
  // convert makes the picture and exiftool writes its packet; without either the test is skipped,
  // not failed.
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick or exiftool is missing";
  installRealDevelopFiles();
  const std::string dir = pm::test::makeTempDir("open-reading");
  const std::string model = dir + "/model.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "96x64", "gradient:orange-navy", model}), 0);
  // Each photo below is a copy of this model, so even the one with a sidecar carries -1.5 in its
  // packet. The sidecar says +0.6, and the value the editor ends up with shows which source it
  // used.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-XMP-crs:Exposure2012=-1.5", model}), 0);
  const std::string exposure = "cr.adj." + std::to_string(pm::editor::slotForFieldName("Exposure2012"));
  const std::string sidecar = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                              "rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
                              "crs:Exposure2012=\"+0.6\" crs:Contrast2012=\"+20\"/></rdf:RDF></x:xmpmeta>\n";
  const struct {
    const char* name;
    bool withSidecar;
    double exposure; // the develop the editor then holds
  } cases[] = {{"with a sidecar", true, 0.6}, {"with only its packet", false, -1.5}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file name, so the second photo does not find the first one's sidecar
    // beside it.
    const std::string photo = dir + "/p" + std::to_string(n++) + ".jpg";
    std::filesystem::copy_file(model, photo);
    if (c.withSidecar) ASSERT_TRUE(pm::test::writeFile(dir + "/" + pm::path::stem(photo) + ".xmp", sidecar));
    // The counter starts after the files are in place and just before the open, so it hears only
    // what the open causes.
    pm::test::DevelopReadings readings;
    controller->openPhoto(photo);
    settle();
    // The total covers every text read: taking the packet as well as the sidecar would make it 2.
    EXPECT_EQ(readings.total(), 1) << readings.listed();
    if (c.withSidecar) EXPECT_EQ(readings.of(sidecar), 1) << readings.listed();
    EXPECT_NEAR(valueOf(controller->develop, exposure.c_str()), c.exposure, 1e-9);
  }
}

} // namespace
