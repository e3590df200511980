// SPDX-License-Identifier: GPL-3.0-or-later
// Camera-specific corrections and the radial distortion step: Panasonic crop and distortion
// tags, Hasselblad levels and matrices from the file's own tags, and the resampling itself.
#include "fennic_ffi/camera_corrections.h"
#include "fennic_ffi/distortion.h"
#include "fennic_ffi/mapped_file.h"
#include "tests/fennic_ffi/fixture_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// A minimal Panasonic-style header: "IIU\0", first IFD at 8, the given 12-byte entries, then
// the 32-byte distortion block at `block_at`.
std::string rw2(const std::vector<std::array<uint32_t, 4>>& entries, const std::string& block = {},
                uint32_t ifd_at = 8) {
  std::string b(std::max<size_t>(ifd_at + 2 + 12 * entries.size() + 4 + 64, 64), '\0');
  auto put16 = [&](size_t at, uint32_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  b[0] = 'I';
  b[1] = 'I';
  b[2] = 'U';
  put32(4, ifd_at);
  put16(ifd_at, uint32_t(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t e = ifd_at + 2 + 12 * i;
    put16(e, entries[i][0]);
    put16(e + 2, entries[i][1]);
    put32(e + 4, entries[i][2]);
    put32(e + 8, entries[i][3]);
  }
  b += block;
  return b;
}

std::string distortionBlock(int16_t p8, int16_t q, uint16_t control, int16_t p16, int16_t p22) {
  std::string d(32, '\0');
  auto put = [&](size_t at, uint16_t v) {
    d[at] = char(v & 0xFF);
    d[at + 1] = char(v >> 8);
  };
  put(8, uint16_t(p8));
  put(10, uint16_t(q));
  put(14, control);
  put(16, uint16_t(p16));
  put(22, uint16_t(p22));
  return d;
}

TEST(FennicCorrections, PanasonicDistortionCoefficients) {
  struct Case {
    const char* label;
    int16_t p8, q;
    uint16_t control;
    int16_t p16, p22;
    bool found;
  };
  const Case cases[] = {{"on", 100, 0, 0x0001, 200, -50, true},
                        {"switched off", 100, 0, 0x0010, 200, -50, false},
                        {"all zero", 0, 0, 0x0001, 0, 0, false},
                        {"infinite scale", 100, -32768, 0x0001, 200, -50, false}};
  const std::string dir = pm::test::makeTempDir("rw2");
  for (const Case& c : cases) {
    const std::string head = rw2({{281, 7, 32, 0}});
    std::string file = head;
    const uint32_t block_at = uint32_t(file.size());
    file = rw2({{281, 7, 32, block_at}}) + distortionBlock(c.p8, c.q, c.control, c.p16, c.p22);
    const std::string path = dir + "/d.rw2";
    ASSERT_TRUE(pm::test::writeFile(path, file));
    const auto k = fennic::readRw2Distortion(path);
    EXPECT_EQ(k.has_value(), c.found) << c.label;
    if (k) {
      EXPECT_FLOAT_EQ((*k)[0], 200.0f / 32768.0f) << c.label;
      EXPECT_FLOAT_EQ((*k)[1], 100.0f / 32768.0f) << c.label;
      EXPECT_FLOAT_EQ((*k)[2], -50.0f / 32768.0f) << c.label;
    }
  }
  ASSERT_TRUE(pm::test::writeFile(dir + "/far.rw2", rw2({}, {}, 65535)));
  EXPECT_FALSE(fennic::readRw2Distortion(dir + "/far.rw2"));
}

TEST(FennicCorrections, PanasonicCropTagsNarrowTheActiveArea) {
  struct Case {
    const char* label;
    uint32_t top, left, bottom, right;
    bool has_active;
    bool cropped;
  };
  const Case cases[] = {{"equal to the active area", 4, 8, 404, 608, true, false},
                        {"eight more columns cropped", 4, 8, 404, 600, true, true},
                        {"no active area", 4, 8, 404, 600, false, false},
                        {"outside the active area", 0, 8, 404, 600, true, false}};
  const std::string dir = pm::test::makeTempDir("rw2crop");
  for (const Case& c : cases) {
    const std::string path = dir + "/c.rw2";
    ASSERT_TRUE(pm::test::writeFile(
        path, rw2({{47, 3, 1, c.top}, {48, 3, 1, c.left}, {49, 4, 1, c.bottom}, {50, 4, 1, c.right}})));
    fennic::RawImage raw;
    raw.width = 620;
    raw.height = 410;
    if (c.has_active) raw.active_area = fennic::Rect{8, 4, 600, 400};
    fennic::readRw2Crop(path, raw);
    EXPECT_EQ(raw.crop_area.has_value(), c.cropped) << c.label;
    if (raw.crop_area) {
      EXPECT_EQ(raw.crop_area->x, 8u);
      EXPECT_EQ(raw.crop_area->width, 592u);
      EXPECT_EQ(raw.crop_area->height, 400u);
    }
  }
}

TEST(FennicCorrections, HasselbladTagsReplaceLevelsAndMatricesOnlyForTheirExtensions) {
  const std::string dng = fennic_test::makeDng(
      "h.dng", {"--white", "16383", "--black", "256", "--matrix", "1,0,0,0,1,0,0,0,1", "--illuminant", "17",
                "--matrix2", "0.5,0,0,0,0.5,0,0,0,0.5", "--illuminant2", "255"});
  ASSERT_FALSE(dng.empty());
  fennic::MappedFile file;
  ASSERT_TRUE(file.open(dng));
  struct Case {
    const char* name;
    bool applies;
  };
  for (const Case& c : {Case{"/x/IMG.3FR", true}, Case{"/x/img.fff", true}, Case{"/x/img.tif", false}}) {
    fennic::RawImage raw;
    raw.white_levels = {65535, 65535};
    raw.black_levels = {fennic::URational{256, 1}};
    raw.colour_matrices[21] = std::vector<float>(9, 0.1f);
    fennic::fix3frWhiteLevel(c.name, file.data(), file.size(), raw);
    fennic::fix3frColourMatrices(c.name, file.data(), file.size(), raw);
    if (c.applies) {
      EXPECT_EQ(raw.white_levels, (std::vector<uint32_t>{16383, 16383})) << c.name;
      ASSERT_EQ(raw.colour_matrices.size(), 2u) << c.name;
      EXPECT_FLOAT_EQ(raw.colour_matrices.at(17)[0], 1.0f);
      EXPECT_FLOAT_EQ(raw.colour_matrices.at(21)[0], 0.5f) << "illuminant 255 is stored as D65";
    } else {
      EXPECT_EQ(raw.white_levels, (std::vector<uint32_t>{65535, 65535})) << c.name;
      EXPECT_FLOAT_EQ(raw.colour_matrices.at(21)[0], 0.1f) << c.name;
    }
  }
}

TEST(FennicDistortion, ZeroCoefficientsKeepThePictureAndTheCentreStays) {
  const size_t w = 31, h = 21;
  std::vector<float> in(w * h * 3);
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(i % 97) / 97.0f;
  EXPECT_EQ(fennic::correctRadialDistortion(in, w, h, 0, 0, 0), in);
  for (float k1 : {-0.2f, 0.15f}) {
    const auto out = fennic::correctRadialDistortion(in, w, h, k1, 0.01f, 0.0f);
    const size_t centre = (h / 2 * w + w / 2) * 3;
    for (size_t c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(out[centre + c], in[centre + c]);
    // Barrel correction samples beyond the border near the corners: clamped to edge pixels.
    EXPECT_NE(out, in);
  }
  const auto table = fennic::buildRadialScaleTable(0, 0, 0);
  for (float v : table) EXPECT_FLOAT_EQ(v, 1.0f);
}

} // namespace
