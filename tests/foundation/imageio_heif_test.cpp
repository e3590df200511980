// SPDX-License-Identifier: GPL-3.0-or-later
// libheif binding and HEIC encoding tests: the version gate, the resolution item, and files our
// encoder writes as libheif's own tools and exiftool read them.
#include "foundation/imageio/heif_api.h"
#include "foundation/imageio/heif_encoder.h"
#include "foundation/imageio/image_encoder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vxlib::imageio;

TEST(HeifBinding, VersionGateAcceptsOneFifteenOnwardsAndRefusesTwo) {
  struct Case {
    uint32_t packed;
    bool accepted;
  };
  // The top byte is the major number and the next one the minor, in hexadecimal: 0x010E0000 is
  // 1.14 and 0x010F0100 is 1.15 with a patch number. 0x00FF0000 has minor 255 under major 0, which
  // a gate looking at the minor alone would let in.
  const Case cases[] = {{0x010E0000, false}, {0x010F0100, true},  {0x01140000, true},
                        {0x01150300, true},  {0x02000000, false}, {0x00FF0000, false}};
  for (const Case& c : cases)
    EXPECT_EQ(pm::heif::versionAccepted(c.packed), c.accepted) << std::hex << c.packed;
  // The text is built from whatever number is given, without asking the gate: 0x13 prints as
  // decimal 19, although 1.19 lies in the accepted range.
  EXPECT_EQ(pm::heif::versionRefusal(0x01130000),
            "libheif.so.1 is libheif 1.19: libheif 1.15 or later is needed");
  EXPECT_EQ(pm::heif::versionRefusal(0x02000000),
            "libheif.so.1 is libheif 2.0: libheif 1.15 or later is needed");
}

// The two numeric codes never reach the text. An empty message and a null one both drop the colon
// as well.
TEST(HeifBinding, FailureTextsNameTheStepAndLibheifsMessage) {
  EXPECT_EQ(pm::heif::failureText("encode", {1, 2, "Unsupported"}), "libheif encode failed: Unsupported");
  EXPECT_EQ(pm::heif::failureText("write", {1, 2, ""}), "libheif write failed");
  EXPECT_EQ(pm::heif::failureText("read", {1, 2, nullptr}), "libheif read failed");
}

TEST(HeifBinding, ResolutionBlockHoldsHundredthsOfDotsPerInch) {
  struct Case {
    double dpi;
    uint32_t n;
  };
  // 72.005 times 100 is 7200.5 and rounds up to 7201. The largest case is capped at 65535 dpi,
  // giving 6553500, and 0.001 is raised from 0.1 to 1 so that the numerator is not zero.
  for (Case c : {Case{300, 30000}, Case{72.005, 7201}, Case{1000000, 6553500}, Case{0.001, 1}}) {
    const std::string b = pm::heif::exifResolutionBlock(c.dpi);
    // An 8-byte header, a 2-byte entry count, three 12-byte entries and a 4-byte next offset make
    // 50; two 8-byte rationals follow at 50 and 58, ending at 66.
    ASSERT_EQ(b.size(), 66u);
    EXPECT_EQ(b.substr(0, 8), std::string("MM\x00\x2A\x00\x00\x00\x08", 8));
    // Each char goes through uint8_t first, because a signed char of 0x80 or more would otherwise
    // spread its sign bit over the higher bytes.
    auto be32 = [&](size_t at) {
      return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
             uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
    };
    EXPECT_EQ(be32(50), c.n) << c.dpi;
    EXPECT_EQ(be32(54), 100u);
    EXPECT_EQ(be32(58), c.n);
    EXPECT_EQ(be32(38), 1u);                                        // ResolutionUnit count
    EXPECT_EQ(b.substr(42, 4), std::string("\x00\x02\x00\x00", 4)); // inches
  }
}

// A HEIC we write opens in libheif's own tools at its size, and carries the asked resolution.
TEST(HeifEncode, WritesFilesLibheifToolsAndExiftoolRead) {
  if (!pm::heif::hasHevcEncoder()) GTEST_SKIP() << "libheif or its HEVC encoder missing";
  if (!pm::test::haveProgram("heif-info") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "tools missing";
  const std::string dir = pm::test::makeTempDir();
  std::vector<uint8_t> px(64 * 48 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
  // Both passes encode the same bytes, whose fourth channel varies, and differ only in the view's
  // alpha flag; the file's alpha must follow that flag, not the pixels.
  for (bool alpha : {false, true}) {
    PixelView view{px.data(), 64 * 4, 64, 48, PixelFormat::rgba8, alpha, false};
    EncodeOptions o;
    o.format = EncodeFormat::heic;
    o.dpi = 300;
    o.quality = 0.9;
    const std::string path = dir + "/a.heic";
    std::string error;
    ASSERT_TRUE(encodeToFile(path, view, o, &error)) << error;
    std::string info;
    ASSERT_EQ(pm::test::run({"heif-info", path}, &info), 0) << info;
    EXPECT_NE(info.find("64x48"), std::string::npos) << info;
    EXPECT_EQ(info.find("alpha channel: yes") != std::string::npos, alpha) << info;
    std::string res;
    // With -s3 and -n exiftool prints bare numbers, one per line in the order asked, so the whole
    // output can be compared.
    ASSERT_EQ(pm::test::run({"exiftool", "-s3", "-n", "-XResolution", "-YResolution", path}, &res), 0);
    EXPECT_EQ(res, "300\n300\n");
  }
}
