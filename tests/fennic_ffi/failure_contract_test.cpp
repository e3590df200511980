// SPDX-License-Identifier: GPL-3.0-or-later
// Every entry point's failure contract: bad paths, missing files, folders, FIFOs, text files and
// truncated DNGs give the documented failure results, never a crash or a half-filled record.
#include "tests/fennic_ffi/fixture_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Hands unusable paths, null handles and odd options to the C entry points and checks both the
// return values and the records passed for output. SetUp creates the special files for each test,
// and inputs() pairs their paths with labels for the failure messages. Records are filled with
// non-zero bytes before a call, which tells a record that was left alone from one that was
// cleared.
struct BadInput {
  std::string label;
  const char* path; // null for the null-path case
};

bool allZero(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

class FennicFailureContract : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = pm::test::makeTempDir("bad");
    fifo_ = dir_ + "/pipe.dng";
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    text_ = dir_ + "/notes.txt";
    ASSERT_TRUE(pm::test::writeFile(text_, "this is not a raw file at all, only some words\n"));
    empty_ = dir_ + "/empty.dng";
    ASSERT_TRUE(pm::test::writeFile(empty_, ""));
    const std::string full = fennic_test::makeDng("full.dng", {"--size", "64x48"});
    ASSERT_FALSE(full.empty());
    const std::string bytes = pm::test::readFile(full);
    // 6 bytes end inside the 8-byte TIFF header, 200 keep the header but little else, and half the
    // file loses whatever is stored towards its end.
    for (size_t keep : {size_t(6), size_t(200), bytes.size() / 2}) {
      truncated_.push_back(dir_ + "/cut" + std::to_string(keep) + ".dng");
      ASSERT_TRUE(pm::test::writeFile(truncated_.back(), bytes.substr(0, keep)));
    }
  }

  // The entries point into the fixture's own strings, so they stay valid while those members are
  // unchanged. The loop below takes t by reference for that reason: a copy's c_str() would dangle.
  std::vector<BadInput> inputs() const {
    std::vector<BadInput> v = {{"null", nullptr},
                               {"empty path", ""},
                               {"not UTF-8", "/tmp/\xff\xfe.dng"},
                               {"missing", "/nonexistent/folder/file.dng"},
                               {"folder", dir_.c_str()},
                               {"fifo", fifo_.c_str()},
                               {"text file", text_.c_str()},
                               {"empty file", empty_.c_str()}};
    for (const std::string& t : truncated_) v.push_back({"truncated " + t, t.c_str()});
    return v;
  }

  std::string dir_, fifo_, text_, empty_;
  std::vector<std::string> truncated_;
};

TEST_F(FennicFailureContract, EveryEntryPointFailsCleanly) {
  for (const BadInput& in : inputs()) {
    SCOPED_TRACE(in.label);
    // Six characters are compared, so the FF byte after "/tmp/" counts and an ordinary file under
    // /tmp is not taken for a bad path.
    const bool bad_path =
        in.path == nullptr || in.path[0] == '\0' || std::strncmp(in.path, "/tmp/\xff", 6) == 0;

    EXPECT_EQ(fennic_is_supported(in.path), 0);

    FennicHotPixelStats stats;
    std::memset(&stats, 0xAB, sizeof stats);
    const FennicDecodeOptions options{0, 1, 7.0f};
    EXPECT_EQ(fennic_decode_path_ex(in.path, &options, &stats), nullptr);
    // Two contracts meet here: a path that is null, empty or not UTF-8 leaves stats untouched,
    // while a usable path that leads to no raw image clears them.
    if (bad_path) {
      unsigned char marker[sizeof stats];
      std::memset(marker, 0xAB, sizeof marker);
      EXPECT_EQ(std::memcmp(&stats, marker, sizeof stats), 0) << "stats must stay untouched for a bad path";
    } else {
      EXPECT_TRUE(allZero(&stats, sizeof stats)) << "stats must be zero when the file is no raw";
    }
    EXPECT_EQ(fennic_decode_path(in.path, 1), nullptr);

    size_t len = 4242;
    EXPECT_EQ(fennic_thumbnail_jpeg(in.path, &len), nullptr);
    // On failure the length is not written, so the caller's earlier value is still there.
    EXPECT_EQ(len, 4242u);
    EXPECT_EQ(fennic_thumbnail_jpeg(in.path, nullptr), nullptr);

    FennicMosaicInfo info;
    std::memset(&info, 0xCD, sizeof info);
    // Starts at a value other than the expected 1, which proves that the error is written. Unlike
    // stats above, info is cleared for bad paths as well.
    int32_t error = -7;
    EXPECT_EQ(fennic_mosaic_open(in.path, &info, &error), nullptr);
    EXPECT_EQ(error, 1);
    EXPECT_TRUE(allZero(&info, sizeof info));
    EXPECT_EQ(fennic_mosaic_open(in.path, nullptr, nullptr), nullptr);

    FennicCameraColor colour;
    std::memset(&colour, 0xEE, sizeof colour);
    // Failure still leaves a usable record: white balance factors of 1, zero matrices and an empty
    // make, with none of the EE filling in the fields checked.
    EXPECT_EQ(fennic_camera_color(in.path, &colour), 1);
    EXPECT_EQ(colour.count, 0);
    EXPECT_EQ(colour.is_dng, 0);
    EXPECT_EQ(colour.illuminant[0], 0);
    EXPECT_EQ(colour.make[0], '\0');
    for (double w : colour.wb) EXPECT_EQ(w, 1.0);
    for (const auto& m : colour.matrix)
      for (double v : m) EXPECT_EQ(v, 0.0);
  }
}

TEST_F(FennicFailureContract, NullHandlesAndRecordsAreHarmless) {
  fennic_free_image(nullptr);
  fennic_free_bytes(nullptr);
  fennic_mosaic_free(nullptr);
  EXPECT_EQ(fennic_mosaic_pixels(nullptr), nullptr);
  EXPECT_EQ(fennic_camera_color(text_.c_str(), nullptr), 1);
  EXPECT_EQ(fennic_linear_write_dng(nullptr), 1);
  const float sample = 0.5f;
  // Pixels and path are given, so the missing handle is what gets refused.
  EXPECT_EQ(fennic_mosaic_write_dng(nullptr, &sample, (dir_ + "/out.dng").c_str(), nullptr, nullptr), 1);
}

TEST_F(FennicFailureContract, HotPixelOptionsAreReadAsDocumented) {
  const std::string dng = fennic_test::makeDng("opts.dng", {"--size", "64x48", "--noise", "5"});
  ASSERT_FALSE(dng.empty());
  struct Case {
    uint32_t hot_pixels;
    float k;
    int ran;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Of the values tried, 2 switches the hot pixel pass off, while 1 and 3 let it run. A zero,
  // negative, infinite or NaN k does not prevent the pass or the decode.
  const Case cases[] = {{2, 5.0f, 0}, {1, 0.0f, 1},          {1, -3.0f, 1},
                        {1, inf, 1},  {1, std::nanf(""), 1}, {3, 7.0f, 1}};
  for (const Case& k : cases) {
    FennicHotPixelStats stats{};
    const FennicDecodeOptions options{0, k.hot_pixels, k.k};
    fennic_test::ImagePtr image(fennic_decode_path_ex(dng.c_str(), &options, &stats));
    ASSERT_TRUE(image);
    EXPECT_EQ(stats.ran, k.ran) << "hot_pixels " << k.hot_pixels << " k " << k.k;
    // Each direction counts six samples fewer than the image has: 58 x 42 = 2436 for 64 x 48.
    if (k.ran)
      EXPECT_EQ(stats.examined, uint64_t(64 - 6) * (48 - 6));
    else
      EXPECT_TRUE(allZero(&stats, sizeof stats));
  }
}

} // namespace
