// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start fills the decode layer's colour slots with the metadata layer's readers.
#include "decode/colour_services.h"
#include "model/image_metadata_slot.h"
#include "win/app/layer_services.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class LayerServicesTest : public ::testing::Test {
protected:
  void TearDown() override { pm::decode::detail::resetColourServicesForTesting(); }
};

TEST_F(LayerServicesTest, ImageFactsComeFromTheMetadataReader) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string dir = pm::test::makeTempDir("facts");
  const std::string jpeg = dir + "/p.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "60x40", "xc:red", jpeg}), 0);
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", jpeg}), 0);

  // Before the wiring the stand-in answers nothing.
  EXPECT_FALSE(pm::decode::colour::readImageFacts(jpeg));
  pm::app::installLayerServices();
  const auto facts = pm::decode::colour::readImageFacts(jpeg);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->width, 60);
  EXPECT_EQ(facts->height, 40);
  EXPECT_EQ(facts->orientation, 6);
  EXPECT_FALSE(pm::decode::colour::readImageFacts(dir + "/missing.jpg"));
}

TEST_F(LayerServicesTest, ColourDescriptionFollowsTheRecord) {
  pm::app::installLayerServices();
  pm::model::ImageMetadataRecord pq;
  pq.colorSpaceCode = 5; // PQ
  const auto hdr = pm::decode::colour::describeImageColor(pq, "/x/a.avif");
  ASSERT_TRUE(hdr);
  EXPECT_TRUE(hdr->hdrTransfer);
  // A RAW source has no raster colour description.
  EXPECT_FALSE(pm::decode::colour::describeImageColor(pq, "/x/a.cr3"));
  EXPECT_FALSE(pm::decode::colour::installedProfilePath("No Such Profile Anywhere"));
}

} // namespace

namespace {

TEST(LayerServicesModel, SortingAndFiltersReadWithTheMetadataReader) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string dir = pm::test::makeTempDir("slot");
  const std::string jpeg = dir + "/p.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "30x20", "xc:blue", jpeg}), 0);
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2024:05:01 10:20:30",
                           "-Model=Test Body", jpeg}),
            0);
  pm::app::installLayerServices();
  const auto record = pm::model::slotReadImageMetadata(jpeg);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pixelWidth, 30);
  EXPECT_EQ(record->tiff.model, "Test Body");
  EXPECT_TRUE(pm::model::slotParseExifDateTime("2024:05:01 10:20:30"));
  EXPECT_FALSE(pm::model::slotParseExifDateTime("not a date"));
  pm::model::setImageMetadataSlot({});
}

} // namespace
