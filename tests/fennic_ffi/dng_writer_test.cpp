// SPDX-License-Identifier: GPL-3.0-or-later
// The DNG writer's directories: colour tags, levels, pattern phase, crops, tiles, preview and
// thumbnail, and the inputs it refuses.
#include "fennic_ffi/dng_source.h"
#include "tests/fennic_ffi/dng_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fennic {
namespace {

using testing::makeBayer;
using testing::values;

// Writes synthetic mosaics to temporary files, reads the directories back and compares their tags
// with expected values. Most tests take an image from makeBayer, change a few fields and pass it
// to writeAndRead, which returns the file's bytes and parsed directories together. Colour and
// thumbnail tags are then looked up in ifd0(), the raw image and the preview through sub(0) and
// sub(1). Other tests call the writer's steps directly, unpack the result with LibRaw, or expect a
// refusal with an error text.
struct Written {
  std::string bytes;
  TiffDirectories dirs;
  const DngDirectory& ifd0() const { return dirs.images[0]; }
  // Starts at 1 because IFD0 itself has NewSubFileType 1 when it holds the thumbnail, so a search
  // for the preview would otherwise stop there. The pointer refers into dirs and lives no longer
  // than this object.
  const DngDirectory* sub(uint32_t type) const {
    for (size_t i = 1; i < dirs.images.size(); ++i)
      if (const DngEntry* e = dirs.images[i].find(tag::kNewSubFileType); e && e->uintAt(0) == type)
        return &dirs.images[i];
    return nullptr;
  }
};

// Records a test failure with the writer's message when the write is refused, and returns nothing
// when writing or reading back fails, so callers assert on the result before using it.
std::optional<Written> writeAndRead(const DngRawImage& img, const DngRgbImage* preview = nullptr) {
  const std::string path = pm::test::makeTempDir() + "/w.dng";
  std::string error;
  if (!testing::writeMosaicFile(path, img, preview, &error)) {
    ADD_FAILURE() << error;
    return std::nullopt;
  }
  Written w;
  // Keeps the raw bytes next to the directories, since strip offsets are positions in the file and
  // the preview test follows them.
  auto dirs = testing::readDirectories(path, w.bytes);
  if (!dirs) return std::nullopt;
  w.dirs = std::move(*dirs);
  return w;
}

TEST(DngWriter, AsShotNeutralIsTheReciprocalOrLeftOutForUnusableCoefficients) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> wb;
    std::vector<uint8_t> pattern;
    std::vector<int64_t> expected; // numerators; empty: no tag
  };
  // Each value is the reciprocal of the coefficient over 100000, truncated: 1 / 1.5 gives 66666
  // and 1 / 2 gives 50000. The second case has four colours in its pattern and so four values. A
  // single zero, NaN, negative or infinite coefficient drops the whole tag.
  const Case cases[] = {
      {{2.0f, 1.0f, 1.5f, 1.0f}, {0, 1, 1, 2}, {50000, 100000, 66666}},
      {{1.0f, 1.0f, 1.0f, 2.0f}, {0, 1, 3, 2}, {100000, 100000, 100000, 50000}},
      {{0.0f, 1.0f, 1.0f, 1.0f}, {0, 1, 1, 2}, {}},
      {{nan, 1.0f, 1.0f, 1.0f}, {0, 1, 1, 2}, {}},
      {{1.0f, -1.0f, 1.0f, 1.0f}, {0, 1, 1, 2}, {}},
      {{1.0f, 1.0f, inf, 1.0f}, {0, 1, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    DngRawImage img = makeBayer(256, 32, 12);
    std::copy(c.wb.begin(), c.wb.end(), img.wb);
    img.cfaPattern = c.pattern;
    // The plane list has to match the colours in the pattern; a 3 in third place marks the
    // four-colour case.
    img.planeColours = c.pattern[2] == 3 ? std::vector<uint8_t>{0, 1, 2, 3} : std::vector<uint8_t>{0, 1, 2};
    const auto w = writeAndRead(img);
    ASSERT_TRUE(w);
    const DngEntry* e = w->ifd0().find(tag::kAsShotNeutral);
    if (c.expected.empty()) {
      EXPECT_EQ(e, nullptr) << "wb " << c.wb[0] << " " << c.wb[1] << " " << c.wb[2];
      continue;
    }
    ASSERT_NE(e, nullptr);
    std::vector<int64_t> expect;
    // values() lists a rational as numerator then denominator, so every expected numerator is
    // paired with 100000.
    for (int64_t n : c.expected) expect.insert(expect.end(), {n, 100000});
    EXPECT_EQ(values(e), expect);
  }
}

TEST(DngWriter, ColourMatricesPreferStandardLightAThenD65ThenD50) {
  struct Case {
    std::vector<uint16_t> illuminants;
    uint32_t first;
    uint32_t second; // 0: none
  };
  // The order is 17, 21, 23, whatever order the matrices arrive in: {23, 17} is written as 17 then
  // 23. With all three present, 23 is left out because there are two slots.
  const Case cases[] = {
      {{17, 21}, 17, 21}, {{21, 23}, 21, 23}, {{17, 21, 23}, 17, 21}, {{21}, 21, 0}, {{23, 17}, 17, 23}};
  for (const Case& c : cases) {
    DngRawImage img = makeBayer(256, 16, 12);
    img.colourMatrices.clear();
    // The last matrix element holds the illuminant's own code, so the checks can tell that each
    // matrix went into the slot of its illuminant: 17 comes back as 170000 over 10000.
    for (uint16_t i : c.illuminants)
      img.colourMatrices.push_back({i, {0.51234f, -0.00004f, 0, 0, 1, 0, 0, 0, float(i)}});
    const auto w = writeAndRead(img);
    ASSERT_TRUE(w);
    EXPECT_EQ(values(w->ifd0().find(tag::kCalibrationIlluminant1)), std::vector<int64_t>{c.first});
    const auto m1 = values(w->ifd0().find(tag::kColorMatrix1));
    // Nine rationals give 18 numbers, numerators at the even positions, so m1[16] is the ninth
    // element's numerator. The first, 0.51234, is cut to 5123 over 10000.
    ASSERT_EQ(m1.size(), 18u);
    EXPECT_EQ(m1[0], 5123);
    EXPECT_EQ(m1[1], 10000);
    EXPECT_EQ(m1[2], 0); // -0.4 truncates toward zero
    EXPECT_EQ(m1[16], int64_t(c.first) * 10000);
    if (c.second == 0) {
      EXPECT_EQ(w->ifd0().find(tag::kCalibrationIlluminant2), nullptr);
      EXPECT_EQ(w->ifd0().find(tag::kColorMatrix2), nullptr);
    } else {
      EXPECT_EQ(values(w->ifd0().find(tag::kCalibrationIlluminant2)), std::vector<int64_t>{c.second});
      EXPECT_EQ(values(w->ifd0().find(tag::kColorMatrix2))[16], int64_t(c.second) * 10000);
    }
  }
}

TEST(DngWriter, LevelTypesFollowTheirValues) {
  struct Case {
    uint32_t white;
    std::vector<URational> black;
    uint16_t whiteType, blackType;
  };
  // A level is stored as SHORT while it fits in 16 bits and as LONG above that, as with 70000. A
  // black level that is not whole, such as 1025/2 = 512.5, needs a RATIONAL.
  const Case cases[] = {
      {16383, {{512, 1}}, kTypeShort, kTypeShort},
      {70000, {{512, 1}}, kTypeLong, kTypeShort},
      {16383, {{1025, 2}}, kTypeShort, kTypeRational},
      {16383, {{70000, 1}}, kTypeShort, kTypeLong},
  };
  for (const Case& c : cases) {
    DngRawImage img = makeBayer(256, 16, 14);
    img.whiteLevels = {c.white};
    img.blackLevels = c.black;
    const auto w = writeAndRead(img);
    ASSERT_TRUE(w);
    const DngDirectory* raw = w->sub(0);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->find(tag::kWhiteLevel)->type, c.whiteType);
    EXPECT_EQ(raw->find(tag::kWhiteLevel)->uintAt(0), c.white);
    EXPECT_EQ(raw->find(tag::kBlackLevel)->type, c.blackType);
    // 512.5 is exact in binary floating point, so plain equality holds for the fractional case
    // too.
    EXPECT_EQ(raw->find(tag::kBlackLevel)->realAt(0), double(c.black[0].num) / c.black[0].den);
  }
}

TEST(DngWriter, PatternAndBlackLevelsArePhasedToTheActiveAreaAndCropsFollowTheMode) {
  DngRawImage img = makeBayer(300, 200, 14);
  img.blackRows = img.blackCols = 2;
  // Two rows of two, counted from the image's origin: 500 501 above 502 503.
  img.blackLevels = {{500, 1}, {501, 1}, {502, 1}, {503, 1}};
  // The rectangle is x, y, width, height, while the ActiveArea tag holds top, left, bottom, right:
  // 2, 1, 2 + 190 = 192, 1 + 290 = 291.
  img.activeArea = Rect{1, 2, 290, 190};
  img.cropArea = Rect{5, 6, 280, 180};
  const auto w = writeAndRead(img);
  ASSERT_TRUE(w);
  const DngDirectory* raw = w->sub(0);
  ASSERT_NE(raw, nullptr);
  const DngEntry* pattern = raw->find(tag::kCfaPattern);
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->bytes, (std::vector<uint8_t>{1, 0, 2, 1})); // RGGB from x = 1: GRBG
  // The active area starts at an odd column and an even row, so the columns swap and the rows
  // stay: 500 501 502 503 becomes 501 500 503 502.
  EXPECT_EQ(values(raw->find(tag::kBlackLevel)), (std::vector<int64_t>{501, 500, 503, 502}));
  EXPECT_EQ(values(raw->find(tag::kActiveArea)), (std::vector<int64_t>{2, 1, 192, 291}));
  // The crop origin is relative to the active area: 5 - 1 and 6 - 2 both give 4.
  EXPECT_EQ(values(raw->find(tag::kDefaultCropOrigin)), (std::vector<int64_t>{4, 4}));
  EXPECT_EQ(values(raw->find(tag::kDefaultCropSize)), (std::vector<int64_t>{280, 180}));
  EXPECT_EQ(values(raw->find(tag::kCfaPlaneColor)), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(values(raw->find(tag::kPhotometric)), std::vector<int64_t>{32803});
  EXPECT_EQ(values(raw->find(tag::kCompression)), std::vector<int64_t>{7});
  // 300 x 200 gives 2 x 1 tiles of 256, each starting on a 4-byte boundary.
  const auto offsets = values(raw->find(tag::kTileOffsets));
  ASSERT_EQ(offsets.size(), 2u);
  for (int64_t o : offsets) EXPECT_EQ(o % 4, 0);
  EXPECT_EQ(values(raw->find(tag::kTileByteCounts)).size(), 2u);
  EXPECT_EQ(values(raw->find(tag::kTileWidth)), std::vector<int64_t>{256});
  EXPECT_EQ(values(raw->find(tag::kTileLength)), std::vector<int64_t>{256});

  // Crop mode none: the whole image is active and no default-crop tags are written.
  DngFile f;
  const std::string path = pm::test::makeTempDir() + "/n.dng";
  ASSERT_TRUE(f.open(path) && dng_create(f));
  // Writes straight into IFD0, so the raw tags are found in images[0] instead of a sub-directory.
  // The image still carries its smaller active area and crop, which this mode has to ignore.
  ASSERT_TRUE(dng_write_raw_image(f, f.ifd0, img, DngCropMode::none));
  // The file must be closed before it is read back below.
  ASSERT_TRUE(dng_close(f));
  std::string bytes;
  const auto dirs = testing::readDirectories(path, bytes);
  ASSERT_TRUE(dirs);
  EXPECT_EQ(values(dirs->images[0].find(tag::kActiveArea)), (std::vector<int64_t>{0, 0, 200, 300}));
  EXPECT_FALSE(dirs->images[0].has(tag::kDefaultCropOrigin));
  EXPECT_FALSE(dirs->images[0].has(tag::kDefaultCropSize));
}

TEST(DngWriter, SamplesAboveTheDeclaredDepthWidenThePrecisionInsteadOfBeingLost) {
  DngRawImage img = makeBayer(256, 24, 14);
  // 14 bits end at 16383, so 19557 needs 15. Getting the same samples back from LibRaw shows that
  // the value was neither clipped nor masked.
  img.samples[5] = 19557; // an edited highlight above a 14-bit white
  const std::string path = pm::test::makeTempDir() + "/h.dng";
  ASSERT_TRUE(testing::writeMosaicFile(path, img));
  const auto u = testing::unpackWithLibRaw(path);
  ASSERT_TRUE(u.ok);
  EXPECT_EQ(u.samples, img.samples);
}

TEST(DngWriter, RefusesImagesItCannotDescribe) {
  struct Case {
    const char* what;
    void (*change)(DngRawImage&);
  };
  // Each change starts from a fresh 256 x 16 image and is meant to break one rule, so that a
  // refusal can be traced to that rule.
  const Case cases[] = {
      {"white levels differ from components",
       [](DngRawImage& i) {
         i.whiteLevels = {1, 2};
       }},
      {"active area outside",
       [](DngRawImage& i) {
         // Starting at 10 with a width of 256, the area would end at 266, beyond the image's 256
         // columns.
         i.activeArea = Rect{10, 0, 256, 16};
       }},
      {"crop left of active",
       [](DngRawImage& i) {
         i.activeArea = Rect{4, 0, 200, 16};
         i.cropArea = Rect{2, 0, 100, 16};
       }},
      {"two-colour pattern",
       [](DngRawImage& i) {
         i.cfaPattern = {0, 1, 1, 0};
       }},
      {"empty pattern", [](DngRawImage& i) { i.cfaPattern.clear(); }},
      {"mosaic with 3 components",
       [](DngRawImage& i) {
         i.cpp = 3;
         // Supplies one white level per component, so that the refusal comes from the
         // three-component mosaic and not from the level count tested in the first case.
         i.whiteLevels.assign(3, 4095);
       }},
      {"too few samples", [](DngRawImage& i) { i.samples.resize(10); }},
      {"one bit per sample",
       [](DngRawImage& i) {
         i.bits = 1;
         // Zeroed samples fit in one bit; larger ones would call for a wider precision and hide
         // the rule under test.
         std::fill(i.samples.begin(), i.samples.end(), 0);
       }},
  };
  for (const Case& c : cases) {
    DngRawImage img = makeBayer(256, 16, 12);
    c.change(img);
    std::string error;
    EXPECT_FALSE(testing::writeMosaicFile(pm::test::makeTempDir() + "/bad.dng", img, nullptr, &error))
        << c.what;
    // A refusal has to explain itself: returning false with an empty message also fails the test.
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

DngRgbImage gradient(uint32_t w, uint32_t h) {
  DngRgbImage img;
  img.width = w;
  img.height = h;
  img.rgb.resize(size_t(w) * h * 3);
  // i / 3 is the pixel index and its remainder by w the column, so the three channels are equal
  // and brighten from left to right. With w = 100 the last column gets 99 * 255 / 100 = 252.
  for (size_t i = 0; i < img.rgb.size(); ++i) img.rgb[i] = uint8_t((i / 3 % w) * 255 / w);
  return img;
}

TEST(DngWriter, PreviewAndThumbnailSizes) {
  struct Case {
    uint32_t w, h, previewW, previewH, thumbW, thumbH;
  };
  // 2048 x 4096 shrinks by 768 / 4096 to 384 x 768, and 3000 x 2000 by 1024 / 3000 to 1024 x 683.
  // 1000 x 3000 keeps its size although it is taller than 768, its width being below 1024. The
  // thumbnail is 120 high in each case with the width in proportion, so 100 x 50 is enlarged to
  // 240 x 120.
  const Case cases[] = {{2048, 4096, 384, 768, 60, 120},
                        {1000, 3000, 1000, 3000, 40, 120},
                        {3000, 2000, 1024, 683, 180, 120},
                        {100, 50, 100, 50, 240, 120}};
  for (const Case& c : cases) {
    const DngRgbImage src = gradient(c.w, c.h);
    const auto w = writeAndRead(makeBayer(256, 16, 12), &src);
    ASSERT_TRUE(w);
    const DngDirectory* p = w->sub(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->find(tag::kImageWidth)->uintAt(0), c.previewW);
    EXPECT_EQ(p->find(tag::kImageLength)->uintAt(0), c.previewH);
    EXPECT_EQ(values(p->find(tag::kPhotometric)), std::vector<int64_t>{6});
    EXPECT_EQ(values(p->find(tag::kPreviewColorSpace)), std::vector<int64_t>{2});
    const uint32_t at = p->find(tag::kStripOffsets)->uintAt(0),
                   len = p->find(tag::kStripByteCounts)->uintAt(0);
    // Must hold before the pointer below is used. The sum is taken in 64 bits because two 32-bit
    // values could wrap and pass the check.
    ASSERT_LE(uint64_t(at) + len, w->bytes.size());
    const auto* jpeg = reinterpret_cast<const uint8_t*>(w->bytes.data()) + at;
    const auto decoded = decodeJpegRgb(jpeg, len);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, c.previewW);
    // Baseline, 4:4:4, quality 75 (first luminance quantiser 16 * 50 / 100 = 8).
    const std::string stream(reinterpret_cast<const char*>(jpeg), len);
    // FF C0 opens a baseline frame header. Marker, length, precision, height, width and component
    // count take 10 bytes, then each component has three: its id, its sampling and its table.
    // Offset 11 is thus the first sampling byte, and 0x11 in all three means no chroma
    // subsampling.
    const size_t sof = stream.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    for (int comp = 0; comp < 3; ++comp) EXPECT_EQ(uint8_t(stream[sof + 11 + comp * 3]), 0x11);
    const size_t dqt = stream.find("\xFF\xDB");
    ASSERT_NE(dqt, std::string::npos);
    // Marker, length and the table's precision and id byte take five bytes, so the first quantiser
    // is at offset 5.
    EXPECT_EQ(uint8_t(stream[dqt + 5]), 8);

    const DngDirectory& ifd0 = w->ifd0();
    EXPECT_EQ(values(ifd0.find(tag::kNewSubFileType)), std::vector<int64_t>{1});
    EXPECT_EQ(ifd0.find(tag::kImageWidth)->uintAt(0), c.thumbW);
    EXPECT_EQ(ifd0.find(tag::kImageLength)->uintAt(0), c.thumbH);
    EXPECT_EQ(values(ifd0.find(tag::kCompression)), std::vector<int64_t>{1});
    EXPECT_EQ(values(ifd0.find(tag::kPhotometric)), std::vector<int64_t>{2});
    EXPECT_EQ(values(ifd0.find(tag::kBitsPerSample)), (std::vector<int64_t>{8, 8, 8}));
    // The thumbnail is uncompressed 8-bit RGB, so its size follows from the dimensions: 60 x 120 x
    // 3 = 21600 bytes.
    EXPECT_EQ(values(ifd0.find(tag::kStripByteCounts)),
              std::vector<int64_t>{int64_t(c.thumbW) * c.thumbH * 3});
    EXPECT_EQ(ifd0.find(tag::kStripOffsets)->uintAt(0) % 4, 0u);
  }
}

TEST(DngWriter, OutputErrorsAreReported) {
  // /dev/full accepts the open and fails every write with ENOSPC.
  DngFile f;
  ASSERT_TRUE(f.open("/dev/full"));
  bool ok = dng_create(f);
  DngSubIfd raw = dng_new_subifd(f, 0);
  // The steps run in the order that a normal write uses, and the chain stops at the first that
  // fails. The test does not fix which step reports the full device, but the combined result must
  // be false and the error text set.
  ok = ok && dng_write_raw_image(f, raw.dir, makeBayer(600, 300, 14), DngCropMode::best) &&
       dng_finish_subifd(f, raw) && dng_close(f);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(f.error.empty());

  DngFile missing;
  EXPECT_FALSE(missing.open(pm::test::makeTempDir() + "/no/such/folder/x.dng"));
  EXPECT_FALSE(missing.error.empty());
}

} // namespace
} // namespace fennic
