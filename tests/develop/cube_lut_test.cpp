// SPDX-License-Identifier: GPL-3.0-or-later
// .cube LUT files: the grammar over files the test writes, the atlas's pixels, the cache's
// reloading and its bound, and the bounded whole-file read under them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "develop/cube_lut.h"
#include "develop/float_half.h"
#include "develop/image_utilities.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using pm::develop::RasterRef;

// N³ lines in .cube order with values that tell the nodes apart.
std::vector<std::string> latticeLines(int n) {
  // Red runs fastest, then green, then blue. For n = 2 the first line is "0.000000 0.000000
  // 1.000000" and the last "1.000000 0.500000 0.750000". n must be at least 2, since each channel
  // is divided by n - 1.
  std::vector<std::string> lines;
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%.6f %.6f %.6f", double(r) / (n - 1), double(g) / (n - 1) * 0.5,
                      1.0 - double(b) / (n - 1) * 0.25);
        lines.push_back(buf);
      }
  return lines;
}

// The terminator follows every line, the last one too, so joined pieces can be appended to each
// other directly.
std::string joined(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

// All calls share one folder, made on the first call. A name used twice overwrites the earlier
// file, which only the cache tests want. The check is EXPECT because ASSERT can't be used in a
// function that returns a value.
std::string lutFile(const std::string& name, const std::string& text) {
  static const std::string dir = pm::test::makeTempDir("cube");
  const std::string path = dir + "/" + name;
  EXPECT_TRUE(pm::test::writeFile(path, text));
  return path;
}

TEST(CubeLUT, GrammarOverFiles) {
  const std::vector<std::string> two = latticeLines(2);
  // Seven of the eight rows. In the case with two rows ahead of the size, 2 + 7 = 9 would be
  // enough if early rows counted; it must fail, which shows that they are dropped.
  std::vector<std::string> twoBut(two.begin(), two.end() - 1);
  std::string noFinalFeed = "LUT_3D_SIZE 2\n" + joined(two);
  noFinalFeed.pop_back();
  // Takes the place of the first row, so the count stays at eight and only the sign is unusual.
  std::string negative =
      "LUT_3D_SIZE 2\n-0.5 0.25 2\n" + joined(std::vector<std::string>(two.begin() + 1, two.end()));
  struct Case {
    const char* what;
    std::string text;
    int n; // 0: fails
  } cases[] = {
      {"33 nodes", "TITLE \"t\"\nLUT_3D_SIZE 33\n" + joined(latticeLines(33)), 33},
      {"size 1", "LUT_3D_SIZE 1\n0 0 0\n", 0},
      {"size 257", "LUT_3D_SIZE 257\n" + joined(two), 0},
      {"tab after the keyword", "LUT_3D_SIZE\t2\n" + joined(two), 0},
      {"one-dimensional", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n", 0},
      {"no size", joined(two), 0},
      {"data before the size", "0.9 0.9 0.9\n0.8 0.8 0.8\nLUT_3D_SIZE 2\n" + joined(two), 2},
      {"data before the size, short after",
       joined(std::vector<std::string>(two.begin(), two.begin() + 2)) + "LUT_3D_SIZE 2\n" + joined(twoBut),
       0},
      {"one line short", "LUT_3D_SIZE 2\n" + joined(twoBut), 0},
      {"extra lines", "LUT_3D_SIZE 2\n" + joined(two) + "0.5 0.5 0.5\n0.1 0.1 0.1\n", 2},
      {"no final line feed", noFinalFeed, 2},
      {"CR LF", "LUT_3D_SIZE 2\r\n" + joined(two, "\r\n"), 2},
      {"keywords, comments, spaces",
       "# made by hand\n  LUT_3D_SIZE   2  \nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n"
       "LUT_3D_INPUT_RANGE 0 1\nFOO bar\n\t" +
           two[0] + " # first\n" + joined(std::vector<std::string>(two.begin() + 1, two.end())),
       2},
      {"a negative stored as 0", negative, 2},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = lutFile(std::string(c.what) + ".cube", c.text);
    // Starts at -1 so that a refused file must actively write 0; a size left untouched would show.
    int32_t size = -1;
    const RasterRef atlas = pm::develop::JWLoadCubeLUT(path, &size);
    EXPECT_EQ(size, c.n);
    // Fatal, because the lines below either skip a null atlas or read through it.
    ASSERT_EQ(atlas != nullptr, c.n != 0);
    if (!atlas) continue;
    // The lattice lies as n tiles side by side, one for each blue value, each n by n with red
    // across and green down. 33 nodes give 1089 by 33 pixels.
    EXPECT_EQ(atlas->width(), c.n * c.n);
    EXPECT_EQ(atlas->height(), c.n);
  }
  // The negative value reads 0; the rest of its line is kept.
  int32_t size = 0;
  const RasterRef atlas = pm::develop::JWLoadCubeLUT(lutFile("neg.cube", negative), &size);
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->valueAt(0, 0, 0), 0.0f);
  EXPECT_EQ(atlas->valueAt(0, 0, 1), 0.25f);
  EXPECT_EQ(atlas->valueAt(0, 0, 2), 2.0f);
  // A missing size pointer is fine; a missing file gives null.
  EXPECT_TRUE(pm::develop::JWLoadCubeLUT(lutFile("nosize.cube", "LUT_3D_SIZE 2\n" + joined(two)), nullptr));
  EXPECT_FALSE(pm::develop::JWLoadCubeLUT(pm::test::sandbox() + "/missing.cube", &size));
  // The size still held 2 from the load before, so this also shows that a failure resets it.
  EXPECT_EQ(size, 0);
}

// A LUT that cannot be used is refused with its reason, and the renderer's cache logs it once.
TEST(CubeLUT, RefusalsSayWhy) {
  const std::vector<std::string> two = latticeLines(2);
  const std::string folder = pm::test::makeTempDir("refused");
  // The name ends in .cube, so the refusal has to come from the kind of file. Nothing ever writes
  // to the pipe, so a blocking open for reading would hang here.
  const std::string fifo = folder + "/pipe.cube";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string toZero = folder + "/zero.cube";
  ASSERT_EQ(symlink("/dev/zero", toZero.c_str()), 0);
  // The link has the right ending and its target has not, so this passes only if the target's name
  // is the one judged.
  const std::string toSecret = folder + "/secret.cube";
  ASSERT_TRUE(pm::test::writeFile(folder + "/secret", "root:x:0:0\n"));
  ASSERT_EQ(symlink((folder + "/secret").c_str(), toSecret.c_str()), 0);
  const std::string huge = folder + "/huge.cube";
  ASSERT_TRUE(pm::test::writeFile(huge, "LUT_3D_SIZE 2\n"));
  // Extends the file to one byte over the limit without writing the data. The header is valid, so
  // the size of the file is the reason expected.
  ASSERT_EQ(truncate(huge.c_str(), off_t(pm::decode::kMaxLutFileBytes + 1)), 0);
  std::string nan =
      "LUT_3D_SIZE 2\nnan nan nan\n" + joined(std::vector<std::string>(two.begin() + 1, two.end()));
  struct Case {
    const char* what;
    std::string path;
    std::string reason;
  } cases[] = {
      {"a FIFO", fifo, "not a regular file"},
      {"a link to /dev/zero", toZero, "lies in /dev"},
      {"a file in /proc", "/proc/self/status", "lies in /proc"},
      {"a link to a file of another kind", toSecret, "not a .cube file"},
      {"not a .cube file", folder + "/secret", "not a .cube file"},
      {"relative", "../../etc/shadow", "not an absolute path"},
      {"missing", folder + "/gone.cube", "cannot be found"},
      {"too large", huge, "larger than the largest LUT"},
      {"256 nodes holding 10 rows",
       lutFile("big.cube", "LUT_3D_SIZE 256\n" + joined(latticeLines(2)) + "0 0 0\n0 0 0\n"),
       "declares 256 nodes a side (2 to 65 are read)"},
      {"short", lutFile("short.cube", "LUT_3D_SIZE 3\n" + joined(two)), "holds 8 of the 27 entries"},
      {"NaN entries", lutFile("nan.cube", nan), "entry on line 2 is not a finite number"},
      {"an infinite entry",
       lutFile("inf.cube", "LUT_3D_SIZE 2\n" + joined(std::vector<std::string>(two.begin(), two.end() - 1)) +
                               "1 inf 0\n"),
       "line 9 is not a finite number"},
      {"no size", lutFile("nosize2.cube", joined(two)), "declares no LUT_3D_SIZE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string refusal;
    int32_t size = -1;
    EXPECT_FALSE(pm::develop::JWLoadCubeLUT(c.path, &size, &refusal));
    EXPECT_EQ(size, 0);
    // Only a part of the message is compared, so wording around the reason may change freely.
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
    // The renderer's road says it in the log, once however often it is asked.
    EXPECT_FALSE(pm::develop::JWCubeLUTFor(c.path, &size));
    // The second request must give the same answer without a second log line; the search below
    // starts one character past the first match to find a repeat.
    EXPECT_FALSE(pm::develop::JWCubeLUTFor(c.path, &size));
    const std::string log = pm::test::readFile(pm::log::filePath());
    // The log line carries the path, and each case has its own, so one case can't be satisfied by
    // the line of another.
    const std::string line = "LUT " + c.path + " not used: " + refusal;
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
  }
}

TEST(CubeLUT, AtlasPixelsAreTheHalfValues) {
  const int n = 5;
  std::vector<float> values;
  std::string text = "LUT_3D_SIZE 5\n";
  for (int i = 0; i < n * n * n; ++i) {
    // Values that are not half-exact, above 65504 and negative, to see the conversion.
    float rgb[3] = {0.1f + 0.0137f * float(i), i == 7 ? 70000.0f : 0.333f * float(i % 3),
                    i == 9 ? -0.2f : 0.9f};
    char line[96];
    // Nine significant digits bring a float back exactly from text, so the atlas can be compared
    // bit for bit with the values kept in memory.
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", double(rgb[0]), double(rgb[1]), double(rgb[2]));
    text += line;
    for (float v : rgb) values.push_back(v);
  }
  int32_t size = 0;
  const RasterRef atlas = pm::develop::JWLoadCubeLUT(lutFile("pixels.cube", text), &size);
  ASSERT_TRUE(atlas);
  // Built from the same numbers without going through text, so a difference between the two images
  // points to the parsing.
  const RasterRef strip = pm::develop::JWLUTStripImage(values, n);
  ASSERT_TRUE(strip);
  ASSERT_TRUE(atlas->isHalf());
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        // Node r 2, g 1, b 3 is entry 2 + 5 + 75 = 82, so its floats start at 246. In the image it
        // is pixel 3 * 5 + 2 = 17 of row 1.
        const size_t t = size_t(r + g * n + b * n * n) * 3;
        const uint16_t* px = atlas->halfRow(g) + size_t(b * n + r) * 4;
        const uint16_t* sx = strip->halfRow(g) + size_t(b * n + r) * 4;
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(px[c], pm::develop::floatToHalf(values[t + size_t(c)])) << r << g << b << c;
          EXPECT_EQ(sx[c], px[c]);
        }
        // Alpha is 1.0 as a half in both images.
        EXPECT_EQ(px[3], 0x3C00);
        EXPECT_EQ(sx[3], 0x3C00);
      }
  EXPECT_EQ(atlas->valueAt(2, 1, 1), 65504.0f); // node 7: r 2, g 1, b 0
  EXPECT_EQ(atlas->valueAt(4, 1, 2), 0.0f);     // node 9: r 4, g 1, b 0
  // The atlas maker refuses counts that do not fit the lattice.
  EXPECT_FALSE(pm::develop::JWLUTStripImage(std::vector<float>(values.begin(), values.end() - 1), n));
  EXPECT_FALSE(pm::develop::JWLUTStripImage(values, 0));
  // The maker takes a single node, although the file reader refuses a size of 1.
  EXPECT_TRUE(pm::develop::JWLUTStripImage({0.5f, 0.25f, 2.0f}, 1));
}

void touchAt(const std::string& path, const char* when) {
  // A fatal failure here leaves only this helper; the calling test goes on.
  ASSERT_EQ(pm::test::run({"touch", "-d", when, path}), 0);
}

TEST(CubeLUT, CacheReloadsWhenTheFileChangesItsSecond) {
  const std::string path = lutFile("cached.cube", "LUT_3D_SIZE 2\n" + joined(latticeLines(2)));
  // Times are set by hand so that the test doesn't depend on when it runs or on how fast.
  touchAt(path, "2024-05-01 10:00:00.100");
  int32_t size = 0;
  const RasterRef first = pm::develop::JWCubeLUTFor(path, &size);
  ASSERT_TRUE(first);
  EXPECT_EQ(size, 2);
  // New contents within the same second are not looked at.
  pm::test::writeFile(path, "LUT_3D_SIZE 3\n" + joined(latticeLines(3)));
  // Writing the file stamps it with the current time, so the touch must come before the next
  // lookup or the cache would see a new second.
  touchAt(path, "2024-05-01 10:00:00.900");
  EXPECT_EQ(pm::develop::JWCubeLUTFor(path, &size), first);
  EXPECT_EQ(size, 2);
  // A newer second is.
  touchAt(path, "2024-05-01 10:00:01");
  const RasterRef second = pm::develop::JWCubeLUTFor(path, &size);
  ASSERT_TRUE(second);
  // The first image is still held here, so the ids of two living images are compared.
  EXPECT_NE(second->uniqueId(), first->uniqueId());
  EXPECT_EQ(size, 3);
  // A failure is remembered until the file changes too.
  pm::test::writeFile(path, "LUT_3D_SIZE 1\n");
  touchAt(path, "2024-05-01 10:00:02");
  EXPECT_FALSE(pm::develop::JWCubeLUTFor(path, &size));
  EXPECT_EQ(size, 0);
  pm::test::writeFile(path, "LUT_3D_SIZE 2\n" + joined(latticeLines(2)));
  touchAt(path, "2024-05-01 10:00:02");
  // The file is good by now, but its second is the one the failure was stored under, so the answer
  // stays null until the next touch.
  EXPECT_FALSE(pm::develop::JWCubeLUTFor(path, &size));
  touchAt(path, "2024-05-01 10:00:03");
  EXPECT_TRUE(pm::develop::JWCubeLUTFor(path, &size));
  EXPECT_EQ(size, 2);
}

TEST(CubeLUT, CacheKeepsTheEightMostRecentPaths) {
  const std::string text = "LUT_3D_SIZE 2\n" + joined(latticeLines(2));
  std::vector<std::string> paths;
  std::vector<RasterRef> first;
  for (int i = 0; i < 12; ++i) {
    // Path 3 fails to load, to have a failure among the entries while the bound is checked after
    // each lookup.
    paths.push_back(lutFile("bound" + std::to_string(i) + ".cube", i == 3 ? "broken" : text));
    first.push_back(pm::develop::JWCubeLUTFor(paths.back(), nullptr));
    EXPECT_LE(pm::develop::cubeLUTCacheEntryCount(), pm::develop::kCubeLUTCacheEntries);
  }
  EXPECT_EQ(pm::develop::cubeLUTCacheEntryCount(), pm::develop::kCubeLUTCacheEntries);
  // Paths 4..11 are cached: the same image again. Touching 4 makes 5 the oldest.
  EXPECT_EQ(pm::develop::JWCubeLUTFor(paths[4], nullptr), first[4]);
  // A ninth path evicts the least recently used (5), not the one just used.
  pm::develop::JWCubeLUTFor(paths[0], nullptr);
  EXPECT_EQ(pm::develop::JWCubeLUTFor(paths[4], nullptr), first[4]);
  const RasterRef again5 = pm::develop::JWCubeLUTFor(paths[5], nullptr);
  ASSERT_TRUE(again5);
  EXPECT_NE(again5->uniqueId(), first[5]->uniqueId());
  // Loading 0 pushed out 5, and loading 5 again pushes out 6, so the cache is still exactly full.
  EXPECT_EQ(pm::develop::cubeLUTCacheEntryCount(), pm::develop::kCubeLUTCacheEntries);
}

TEST(ReadWholeFile, RefusesEmptyTooLargeAndFifoAtOnce) {
  const std::string dir = pm::test::makeTempDir("whole");
  // Filled beforehand so that the check below shows a refused read empties the buffer.
  std::vector<uint8_t> bytes = {1, 2, 3};
  EXPECT_FALSE(pm::develop::JWReadWholeFile("", bytes));
  EXPECT_TRUE(bytes.empty());

  const std::string empty = dir + "/empty";
  ASSERT_TRUE(pm::test::writeFile(empty, ""));
  bytes = {1};
  EXPECT_FALSE(pm::develop::JWReadWholeFile(empty, bytes));
  EXPECT_TRUE(bytes.empty());

  const std::string big = dir + "/big";
  // One byte over 64 MiB is refused; exactly 64 MiB, 67108864 bytes, is still read in full.
  ASSERT_EQ(pm::test::run({"truncate", "-s", "67108865", big}), 0);
  EXPECT_FALSE(pm::develop::JWReadWholeFile(big, bytes));
  EXPECT_TRUE(bytes.empty());
  ASSERT_EQ(pm::test::run({"truncate", "-s", "67108864", big}), 0);
  EXPECT_TRUE(pm::develop::JWReadWholeFile(big, bytes));
  EXPECT_EQ(bytes.size(), 67108864u);
  bytes = {};

  const std::string fifo = dir + "/fifo.cube";
  ASSERT_EQ(pm::test::run({"mkfifo", fifo}), 0);
  // Opening a pipe that has no writer normally blocks, so the read has to turn it down without
  // waiting.
  EXPECT_FALSE(
      pm::test::withinTime("reading a FIFO", [&] { return pm::develop::JWReadWholeFile(fifo, bytes); }));
  EXPECT_TRUE(bytes.empty());
  // Nor does a LUT named by a sidecar hang the develop when it is a FIFO.
  int32_t size = -1;
  EXPECT_FALSE(
      pm::test::withinTime("a FIFO as a LUT", [&] { return pm::develop::JWCubeLUTFor(fifo, &size); }));
  EXPECT_EQ(size, 0);

  const std::string small = dir + "/small";
  ASSERT_TRUE(pm::test::writeFile(small, "abc"));
  EXPECT_TRUE(pm::develop::JWReadWholeFile(small, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
  EXPECT_FALSE(pm::develop::JWReadWholeFile(dir, bytes)); // a folder
}

} // namespace
