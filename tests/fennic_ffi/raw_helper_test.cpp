// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge's LibRaw calls run in its RAW helper: a file that crashes LibRaw fails every entry
// point and leaves this process running; a helper killed mid-request or overrunning its time is
// replaced and the next request succeeds; the picture comes back in shared memory the helper
// wrote, mapped here without a copy, and a half-size picture's memory given back carries the next
// picture whole (a full-size picture's ends with it); a path naming one of this process's
// descriptors reaches the helper.
#include "fennic_ffi/helper_client.h"
#include "foundation/helper_process/helper_pool.h"
#include "tests/fennic_ffi/fixture_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace fennic_raw_helper_test {

using namespace std::chrono_literals;
using fennic_test::ImagePtr;

// The fuzz corpus's 64-byte DNG whose directory sends LibRaw 0.20's TIFF parser into unmapped
// memory.
std::string crashingDng() {
  std::string corpus = pm::test::dataPath("");
  corpus =
      corpus.substr(0, corpus.rfind("/data")) + "/fuzz/corpus/fennic_raw/libraw_fault_parse_tiff_ifd.dng";
  const std::string path = pm::test::makeTempDir("crash-dng") + "/crash.dng";
  pm::test::writeFile(path, pm::test::readFile(corpus));
  return path;
}

std::string goodDng() {
  return fennic_test::makeDng("good.dng", {"--size", "64x48"});
}

pm::helper::HelperPool& pool() {
  return fennic::detail::helperPoolForTesting();
}

TEST(FennicRawHelper, AFileThatCrashesLibRawFailsEveryCallAndNothingElse) {
  const std::string crash = crashingDng();
  FennicHotPixelStats stats;
  std::memset(&stats, 0x5a, sizeof stats);
  const FennicDecodeOptions options{1, 1, 7.0f};
  EXPECT_EQ(fennic_decode_path_ex(crash.c_str(), &options, &stats), nullptr);
  EXPECT_EQ(stats.ran, 0x5a5a5a5a) << "untouched, as after a fault in the library";
  EXPECT_EQ(fennic_decode_path(crash.c_str(), 0), nullptr);
  EXPECT_EQ(fennic_is_supported(crash.c_str()), 0);
  FennicCameraColor colour;
  EXPECT_EQ(fennic_camera_color(crash.c_str(), &colour), 1);
  EXPECT_EQ(colour.wb[0], 1.0);
  FennicMosaicInfo info;
  int32_t error = 0;
  EXPECT_EQ(fennic_mosaic_open(crash.c_str(), &info, &error), nullptr);
  EXPECT_EQ(error, 1);
  // The next file is read as ever.
  const std::string good = goodDng();
  ImagePtr image(fennic_decode_path(good.c_str(), 0));
  ASSERT_TRUE(image);
  EXPECT_EQ(fennic_is_supported(good.c_str()), 1);
}

TEST(FennicRawHelper, AHelperKilledOrOverrunningIsReplacedAndTheNextRequestSucceeds) {
  const std::string good = goodDng();
  ImagePtr first(fennic_decode_path(good.c_str(), 0));
  ASSERT_TRUE(first);
  for (const bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "overrunning");
    const unsigned started = pool().startedForTesting();
    pool().pauseRequestsForTesting(killed ? 30s : 3s);
    if (!killed) pool().setTimeLimitForTesting(300ms);
    auto decode = std::async(std::launch::async, [&] { return fennic_decode_path(good.c_str(), 0); });
    if (killed) {
      ASSERT_TRUE(pm::test::eventually([] { return !pool().busyHelpersForTesting().empty(); }, 5ms));
      const std::vector<int> busy = pool().busyHelpersForTesting();
      ASSERT_EQ(busy.size(), 1u);
      kill(busy[0], SIGKILL);
    }
    EXPECT_EQ(decode.get(), nullptr);
    pool().pauseRequestsForTesting(0ms);
    pool().setTimeLimitForTesting(0ms);
    ImagePtr next(fennic_decode_path(good.c_str(), 0));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->width, first->width);
    EXPECT_EQ(
        std::memcmp(next->pixels, first->pixels, size_t(first->width) * first->height * 3 * sizeof(float)),
        0);
    EXPECT_EQ(pool().startedForTesting(), started + 1) << "a new helper answered it";
  }
}

// The mapping's line in /proc/self/maps, empty when the address lies in none.
std::string mappingOf(const void* address) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  for (std::string line; std::getline(maps, line);) {
    uintptr_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && at >= from && at < to) return line;
  }
  return {};
}

long statusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  const size_t n = std::strlen(field);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
  return 0;
}

TEST(FennicRawHelper, ThePictureIsTheHelpersSharedMemoryMappedWithoutACopy) {
  const std::string dng = fennic_test::makeDng("large.dng", {"--size", "3000x2000", "--noise", "40"});
  ASSERT_FALSE(dng.empty());
  ImagePtr warm(fennic_decode_path(dng.c_str(), 1)); // the helper is started
  ASSERT_TRUE(warm);
  warm.reset();
  // The peak from here on: clear_refs 5 starts the high-water mark again at the current size.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long before = statusKilobytes("VmRSS:");
  ImagePtr image(fennic_decode_path(dng.c_str(), 0));
  ASSERT_TRUE(image);
  EXPECT_NE(mappingOf(image->pixels).find("/memfd:fennic picture"), std::string::npos)
      << mappingOf(image->pixels);
  const size_t floats = size_t(image->width) * size_t(image->height) * 3;
  double sum = 0;
  for (size_t i = 0; i < floats; ++i) sum += image->pixels[i];
  EXPECT_GT(sum, 0);
  const double raster = double(floats * sizeof(float));
  const double peak = double(statusKilobytes("VmHWM:") - before) * 1024.0;
  EXPECT_LE(peak, raster * 1.1) << "peak " << peak / 1e6 << " MB for a " << raster / 1e6 << " MB raster";
  EXPECT_GE(peak, raster * 0.9) << "the raster's pages are this process's once read";
}

// The memfd behind a mapping: the inode field of its /proc/self/maps line.
std::string memfdOf(const void* address) {
  std::istringstream line(mappingOf(address));
  std::string range, perms, offset, device, inode;
  line >> range >> perms >> offset >> device >> inode;
  return inode;
}

// A half-size picture given back stays mapped for the next decode; a full-size one's memory ends
// with it, so a one-photo render does not hold a second whole picture beside its develop.
TEST(FennicRawHelper, OnlyAHalfSizePictureGivenBackIsKept) {
  const std::string dng = fennic_test::makeDng("kept.dng", {"--size", "640x480", "--noise", "40"});
  ASSERT_FALSE(dng.empty());
  for (const uint32_t half : {1u, 0u}) {
    SCOPED_TRACE(half ? "half size" : "full size");
    ImagePtr image(fennic_decode_path(dng.c_str(), half));
    ASSERT_TRUE(image);
    const void* pixels = image->pixels;
    const std::string memfd = memfdOf(pixels);
    ASSERT_NE(mappingOf(pixels).find("/memfd:fennic picture"), std::string::npos);
    image.reset();
    const std::string after = mappingOf(pixels);
    const bool kept = after.find("/memfd:fennic picture") != std::string::npos && memfdOf(pixels) == memfd;
    EXPECT_EQ(kept, half != 0) << after;
  }
}

// A large full-size picture's memory ends on a thread of its own once given back: it is gone
// soon after, while the call giving it back returns at once.
TEST(FennicRawHelper, ALargeFullSizePictureGivenBackEndsAside) {
  const std::string dng = fennic_test::makeDng("large_full.dng", {"--size", "3000x2000"});
  ASSERT_FALSE(dng.empty());
  ImagePtr image(fennic_decode_path(dng.c_str(), 0));
  ASSERT_TRUE(image);
  const void* pixels = image->pixels;
  const std::string memfd = memfdOf(pixels);
  ASSERT_NE(mappingOf(pixels).find("/memfd:fennic picture"), std::string::npos);
  image.reset();
  EXPECT_TRUE(pm::test::eventually(
      [&] {
        return mappingOf(pixels).find("/memfd:fennic picture") == std::string::npos ||
               memfdOf(pixels) != memfd;
      },
      std::chrono::milliseconds(10)))
      << mappingOf(pixels);
}

// A picture given back is kept for the next decode, which writes its own picture into the same
// memory whether it is smaller or larger: nothing of the one before shows through.
TEST(FennicRawHelper, ARasterGivenBackCarriesTheNextPictureWhole) {
  const std::string small =
      fennic_test::makeDng("small.dng", {"--size", "320x240", "--noise", "40", "--fill", "900,2400,1500"});
  const std::string large =
      fennic_test::makeDng("large.dng", {"--size", "640x480", "--noise", "40", "--fill", "3000,1200,600"});
  ASSERT_FALSE(small.empty());
  ASSERT_FALSE(large.empty());
  const ImagePtr smallFirst(fennic_decode_path(small.c_str(), 1));
  const ImagePtr largeFirst(fennic_decode_path(large.c_str(), 1));
  ASSERT_TRUE(smallFirst);
  ASSERT_TRUE(largeFirst);
  struct Case {
    const char* name;
    const std::string& before; // decoded and given back
    const std::string& next;   // decoded into its memory
    const FennicImage* expected;
  };
  for (const Case& c : {Case{"a smaller picture after a larger", large, small, smallFirst.get()},
                        Case{"a larger picture after a smaller", small, large, largeFirst.get()}}) {
    SCOPED_TRACE(c.name);
    ImagePtr before(fennic_decode_path(c.before.c_str(), 1));
    ASSERT_TRUE(before);
    const std::string memfd = memfdOf(before->pixels);
    ASSERT_FALSE(memfd.empty());
    before.reset();
    ImagePtr next(fennic_decode_path(c.next.c_str(), 1));
    ASSERT_TRUE(next);
    EXPECT_EQ(memfdOf(next->pixels), memfd) << "the memory given back was used again";
    ASSERT_EQ(next->width, c.expected->width);
    ASSERT_EQ(next->height, c.expected->height);
    EXPECT_EQ(
        std::memcmp(next->pixels, c.expected->pixels, size_t(next->width) * next->height * 3 * sizeof(float)),
        0);
  }
}

TEST(FennicRawHelper, APathNamingOneOfThisProcesssDescriptorsReachesTheHelper) {
  const std::string good = goodDng();
  const int fd = open(good.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
  EXPECT_EQ(fennic_is_supported(byDescriptor.c_str()), 1);
  ImagePtr image(fennic_decode_path(byDescriptor.c_str(), 1));
  EXPECT_TRUE(image);
  FennicCameraColor colour;
  EXPECT_EQ(fennic_camera_color(byDescriptor.c_str(), &colour), 0);
  close(fd);
  // A relative path is this process's, whatever folder the helper started in.
  const std::string folder = good.substr(0, good.find_last_of('/'));
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  EXPECT_EQ(fennic_is_supported("good.dng"), 1);
  ASSERT_EQ(chdir(previous), 0);
}

} // namespace fennic_raw_helper_test
