// SPDX-License-Identifier: GPL-3.0-or-later
// Noise profiles: the region grid, the fit, the camera folder and the profile files.
#include "develop/noise_profiles.h"

#include "foundation/atomic_write.h"
#include "foundation/input_file.h"
#include "foundation/json.h"
#include "foundation/time.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

namespace {

using pm::develop::JWFitNoiseProfile;
using pm::develop::JWNoiseProfile;
using pm::develop::JWNoiseRecordSource;
using pm::develop::JWNRBlockRecord;

// Follows a noise profile from measurement layout to disk: which regions of a picture are
// measured, how block records become a line of variance against signal, and how profiles are
// averaged into a file per camera, ISO and size. The fit tests feed made-up records whose answer
// can be worked out by hand. The file tests merge planted profiles into temporary folders and read
// the JSON back. The last ones inject read and rename errors through global hooks, which have to
// be cleared again before the test ends.
TEST(NoiseRegionGrid, SizesGiveTheirGrids) {
  struct Case {
    int32_t width, height;
    size_t regions;
  };
  // A side below 16 gives no region at all. 511 × 512 has a second region because of its height
  // only, and a width of 100000 still gives 12, so the number of columns is capped.
  const Case cases[] = {{15, 400, 0},  {400, 15, 0},     {16, 16, 1},      {300, 200, 1},
                        {511, 512, 2}, {6000, 4000, 96}, {100000, 300, 12}};
  for (const Case& c : cases)
    EXPECT_EQ(pm::develop::JWNoiseRegionGrid(c.width, c.height).size(), c.regions)
        << c.width << "x" << c.height;
}

TEST(NoiseRegionGrid, RegionsAndBuffersStayInsideThePicture) {
  // 6000 × 4000: 12 × 8 regions of 64 × 64 centred in their cells, buffers reaching 64 further.
  const auto grid = pm::develop::JWNoiseRegionGrid(6000, 4000);
  ASSERT_EQ(grid.size(), 96u);
  // 6000 / 12 makes cells of 500 pixels: the centre is 250, and half of the 64-pixel region is
  // taken off, which gives 218.
  EXPECT_EQ(grid[0].x0, 250 - 32);
  EXPECT_EQ(grid[0].y0, 250 - 32);
  // Regions are stored row by row with 12 to a row, so index 13 is 1 × 12 + 1.
  EXPECT_EQ(grid[13].x0, 750 - 32); // row 1, column 1
  EXPECT_EQ(grid[13].y0, 750 - 32);
  // No buffer meets an edge here: the first starts at 218 - 64 = 154 and the last column's ends at
  // 5846 of 6000, so 64 + 64 + 64 = 192 holds for each region.
  for (const auto& r : grid) {
    EXPECT_EQ(r.width, 64);
    EXPECT_EQ(r.height, 64);
    EXPECT_EQ(r.bufferX0, r.x0 - 64);
    EXPECT_EQ(r.bufferWidth, 192);
  }
  // A picture just above 16 pixels: the region is the picture, the buffer adds nothing.
  const auto small = pm::develop::JWNoiseRegionGrid(20, 30);
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0].x0, 0);
  EXPECT_EQ(small[0].width, 20);
  EXPECT_EQ(small[0].height, 30);
  EXPECT_EQ(small[0].bufferWidth, 20);
  EXPECT_EQ(small[0].bufferHeight, 30);
  // 300 × 200: one region at the centre, its buffer clipped to the picture.
  const auto one = pm::develop::JWNoiseRegionGrid(300, 200);
  // The centre 150 less 32 gives 118, and 64 further left is 54. Down the picture the buffer runs
  // from 4 to 196 of 200 rows.
  EXPECT_EQ(one[0].x0, 118);
  EXPECT_EQ(one[0].y0, 68);
  EXPECT_EQ(one[0].bufferX0, 54);
  EXPECT_EQ(one[0].bufferY0, 4);
  EXPECT_EQ(one[0].bufferWidth, 192);
  EXPECT_EQ(one[0].bufferHeight, 192);
}

// Records whose detail variance of every level and channel is v at mean Y s.
JWNRBlockRecord noiseRecord(float s, float v) {
  // Slot 0 is the signal and the rest are variances. The fit returns them by level and channel,
  // entry e landing at [e / 3][e % 3].
  JWNRBlockRecord r{};
  r[0] = s;
  for (size_t i = 1; i < r.size(); ++i) r[i] = v;
  return r;
}

TEST(NoiseProfileFit, NoRecordsGiveZero) {
  const JWNoiseProfile p = JWFitNoiseProfile({});
  EXPECT_TRUE(pm::develop::JWNoiseProfileIsZero(p));
}

TEST(NoiseProfileFit, FewRecordsMakeOneFlatBin) {
  // 15 records: one bin whose value is the 20th percentile (index floor(14 × 0.2) = 2).
  std::vector<JWNRBlockRecord> records;
  // Signal rises while variance falls from 15e-4 to 1e-4, so the percentile needs the variances in
  // their own order: sorted they start 1e-4, 2e-4, 3e-4, and index 2 is 3e-4.
  for (int i = 0; i < 15; ++i) records.push_back(noiseRecord(0.1f * float(i), 1e-4f * float(15 - i)));
  const JWNoiseProfile p = JWFitNoiseProfile(records);
  EXPECT_EQ(p.cells, 15);
  EXPECT_EQ(p.bins, 1);
  for (int e = 0; e < 15; ++e) {
    EXPECT_EQ(p.a[e / 3][e % 3], 0.0f);
    EXPECT_FLOAT_EQ(p.b[e / 3][e % 3], 3e-4f);
  }
}

TEST(NoiseProfileFit, ExactLineIsRecoveredOverSixteenBins) {
  // 128 records in 16 groups of eight of equal signal, shuffled: one group per bin.
  std::vector<JWNRBlockRecord> records;
  for (int i = 0; i < 128; ++i) {
    // 5 and 128 share no factor, so i * 5 modulo 128 visits each number once and each group gets
    // exactly eight records. For example i = 1 gives 5 / 8 = 0 and i = 2 gives 10 / 8 = 1. The fit
    // has to sort by signal to bring the groups together.
    const int group = (i * 5) % 128 / 8; // 0..15
    const float s = 0.05f * float(group + 1);
    records.push_back(noiseRecord(s, 2e-3f * s + 1e-4f));
  }
  const JWNoiseProfile p = JWFitNoiseProfile(records);
  EXPECT_EQ(p.cells, 128);
  EXPECT_EQ(p.bins, 16);
  for (int e = 0; e < 15; ++e) {
    EXPECT_NEAR(p.a[e / 3][e % 3], 2e-3f, 2e-3f * 1e-4f);
    EXPECT_NEAR(p.b[e / 3][e % 3], 1e-4f, 1e-4f * 1e-3f);
  }
}

TEST(NoiseProfileFit, NegativeInterceptGoesThroughTheOrigin) {
  // v = 2s − 0.5 over s in 0.5..1.25: the fitted intercept is negative.
  std::vector<JWNRBlockRecord> records;
  std::vector<double> s, v;
  for (int bin = 0; bin < 4; ++bin)
    for (int k = 0; k < 8; ++k)
      records.push_back(noiseRecord(0.5f + 0.25f * float(bin), 2.0f * (0.5f + 0.25f * float(bin)) - 0.5f));
  // Expected slope of a least-squares line through the origin with weights 1 / v². The bins (0.5,
  // 0.5), (0.75, 1), (1, 1.5) and (1.25, 2) give Sxy of about 3.042 and Sxx of about 2.398, so a
  // is about 1.269 and not the 2 of the planted line.
  double Sxx = 0, Sxy = 0;
  for (int bin = 0; bin < 4; ++bin) {
    const double sj = 0.5f + 0.25f * float(bin), vj = 2.0f * (0.5f + 0.25f * float(bin)) - 0.5f;
    const double w = 1.0 / (vj * vj);
    Sxx += w * sj * sj;
    Sxy += w * vj * sj;
  }
  const JWNoiseProfile p = JWFitNoiseProfile(records);
  EXPECT_EQ(p.bins, 4);
  EXPECT_EQ(p.b[0][0], 0.0f);
  EXPECT_FLOAT_EQ(p.a[0][0], float(Sxy / Sxx));
}

TEST(NoiseProfileFit, NegativeSlopeGivesTheWeightedMean) {
  std::vector<JWNRBlockRecord> records;
  double S = 0, Sy = 0;
  for (int bin = 0; bin < 4; ++bin) {
    const float sj = 0.2f * float(bin + 1), vj = 1e-3f / float(bin + 1);
    for (int k = 0; k < 8; ++k) records.push_back(noiseRecord(sj, vj));
    // With weights 1 / v² the mean reduces to the sum of 1 / v over the sum of 1 / v². The
    // variances 1e-3, 5e-4, 3.33e-4 and 2.5e-4 give 10000 / 3e7, about 3.33e-4; the plain mean
    // would be about 5.2e-4.
    S += 1.0 / (double(vj) * vj);
    Sy += 1.0 / double(vj);
  }
  const JWNoiseProfile p = JWFitNoiseProfile(records);
  EXPECT_EQ(p.a[2][1], 0.0f);
  EXPECT_FLOAT_EQ(p.b[2][1], float(Sy / S));
}

TEST(NoiseProfileFit, EqualSignalsGiveAFlatLine) {
  // All bins at one signal: the system is singular, the fit is the weighted mean.
  std::vector<JWNRBlockRecord> records;
  for (int i = 0; i < 64; ++i) records.push_back(noiseRecord(0.3f, i < 32 ? 1e-3f : 2e-3f));
  const JWNoiseProfile p = JWFitNoiseProfile(records);
  EXPECT_EQ(p.a[0][0], 0.0f);
  // Only bounds are checked, because records of equal signal may fall into the bins in any order.
  // If four bins hold 1e-3 and four hold 2e-3, the weighted mean is 6000 / 5e6 = 1.2e-3.
  EXPECT_GT(p.b[0][0], 1e-3f * 0.99f);
  EXPECT_LT(p.b[0][0], 2e-3f);
}

TEST(NoiseProfileCamera, FolderNames) {
  struct Case {
    const char* camera;
    const char* folder;
  };
  // Blanks are trimmed before the dot names are tested, so " .. " can't slip through as a parent
  // folder. Slashes and colons become dashes, which turns "../.." into the single harmless name
  // "..-..", while "..." is an ordinary name and stays.
  const Case cases[] = {
      {"Foo/Bar: X ", "Foo-Bar- X"},
      {"", "Unknown"},
      {" \t ", "Unknown"},
      {".", "Unknown"},
      {"..", "Unknown"},
      {" .. ", "Unknown"},
      {"\t.\t", "Unknown"},
      {"...", "..."},
      {"../..", "..-.."},
      {"Canon EOS R5", "Canon EOS R5"},
      {".. ", "Unknown"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pm::develop::JWNoiseProfileCameraFolderName(c.camera), c.folder) << c.camera;
  // The ISO is rounded to a whole number: 99.6 is filed under 100.
  EXPECT_EQ(pm::develop::JWNoiseProfileFileName(99.6, 6000, 4000), "ISO100_6000x4000.json");
}

// Each of the 15 entries gets its own value, so a mix-up of levels or channels shows in the file.
// The intercept is a hundredth of the slope.
JWNoiseProfile plantedProfile(float scale) {
  JWNoiseProfile p;
  for (int e = 0; e < 15; ++e) {
    p.a[e / 3][e % 3] = scale * float(e + 1);
    p.b[e / 3][e % 3] = scale * 0.01f * float(e + 1);
  }
  p.cells = 40;
  p.bins = 5;
  return p;
}

// A text that doesn't parse fails the test but still returns a value, since ASSERT isn't possible
// in a function with a result.
vxjson::JsonValue readProfileFile(const std::string& path) {
  vxjson::JsonValue v;
  EXPECT_TRUE(vxjson::parse(pm::test::readFile(path), &v)) << path;
  return v;
}

TEST(NoiseProfileFile, TwoRecordingsMakeARunningMean) {
  const std::string folder = pm::test::makeTempDir("profiles");
  JWNoiseRecordSource source{"/photos/a.nef", "Foo/Bar: X ", 200.0};
  ASSERT_TRUE(pm::develop::JWNoiseProfileMergeIntoFile(plantedProfile(1e-3f), 640, 480, source, folder));
  source.path = "/photos/b.nef";
  JWNoiseProfile second = plantedProfile(3e-3f);
  // Differs from the 40 of the first recording, so lastBlocks = 77 shows that the block count is
  // replaced and neither summed nor averaged.
  second.cells = 77;
  ASSERT_TRUE(pm::develop::JWNoiseProfileMergeIntoFile(second, 640, 480, source, folder));

  const std::string file = folder + "/Foo-Bar- X/ISO200_640x480.json";
  const vxjson::JsonValue root = readProfileFile(file);
  EXPECT_EQ(root.getInteger("files"), 2);
  EXPECT_EQ(root.getString("camera"), "Foo-Bar- X");
  EXPECT_EQ(root.getString("lastFile"), "/photos/b.nef");
  EXPECT_EQ(root.getInteger("lastBlocks"), 77);
  EXPECT_EQ(root.getString("model"),
            "variance = a * signal + b per wavelet level (B3 a trous, 5 levels) and channel "
            "(Y, Cb = B - Y, Cr = R - Y; linear light, as decoded); signal = local luma");
  EXPECT_EQ(root.getString("source"),
            "measured on the decoded files (JWNREstimateProfile), running mean over them");
  EXPECT_EQ(root.getInteger("iso"), 200);
  EXPECT_EQ(root.getInteger("width"), 640);
  EXPECT_EQ(root.getInteger("height"), 480);
  EXPECT_TRUE(pm::time::parseIso(root.getString("updated")).has_value());
  // A date of 10 characters, the T, a time of 8 and the closing Z make 20: whole seconds, no
  // fraction.
  EXPECT_EQ(root.getString("updated").size(), 20u);
  const vxjson::JsonValue* levels = root.find("levels");
  ASSERT_TRUE(levels && levels->elements.size() == 5);
  const char* keys[] = {"Y", "Cb", "Cr"};
  for (int level = 0; level < 5; ++level)
    for (int c = 0; c < 3; ++c) {
      const vxjson::JsonValue* pair = levels->elements[size_t(level)].find(keys[c]);
      ASSERT_NE(pair, nullptr);
      const int e = level * 3 + c;
      // The planted scales 1e-3 and 3e-3 average to 2e-3, so entry e holds 2e-3 × (e + 1), and its
      // intercept 2e-5 × (e + 1).
      EXPECT_NEAR(pair->find("a")->number, 2e-3 * (e + 1), 1e-8 * (e + 1)) << e;
      EXPECT_NEAR(pair->find("b")->number, 2e-5 * (e + 1), 1e-10 * (e + 1)) << e;
    }

  // Compact, with sorted keys at every level, as another reader sees it.
  const std::string text = pm::test::readFile(file);
  // rfind from position 0 is a starts-with test. The literal has no blanks and its keys are in
  // alphabetical order.
  EXPECT_EQ(text.rfind(R"({"camera":"Foo-Bar- X","files":2,"height":480,"iso":200,)", 0), 0u) << text;
  // Skipped only after the checks above have run, so a machine without Python still covers the
  // values.
  if (!pm::test::haveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  // Python dictionaries keep insertion order, so comparing the key list with its sorted copy tests
  // the order in the file, down through nested objects and lists.
  const std::string script = "import json, sys\n"
                             "def check(v):\n"
                             "    if isinstance(v, list):\n"
                             "        return all(check(x) for x in v)\n"
                             "    if isinstance(v, dict):\n"
                             "        return list(v) == sorted(v) and all(check(x) for x in v.values())\n"
                             "    return True\n"
                             "root = json.load(open(sys.argv[1]), object_pairs_hook=dict)\n"
                             "print(check(root), root['files'], len(root['levels']))\n";
  std::string out;
  ASSERT_EQ(pm::test::run({"python3", "-c", script, file}, &out), 0) << out;
  EXPECT_EQ(out, "True 2 5\n");
}

TEST(NoiseProfileFile, StoredFileOfFourLevelsIsReplaced) {
  const std::string folder = pm::test::makeTempDir("profiles");
  std::filesystem::create_directories(folder + "/Cam");
  const std::string file = folder + "/Cam/ISO800_64x32.json";
  ASSERT_TRUE(pm::test::writeFile(file, R"({"files":9,"levels":[{},{},{},{}]})"));
  ASSERT_TRUE(
      pm::develop::JWNoiseProfileMergeIntoFile(plantedProfile(1e-3f), 64, 32, {"/p", "Cam", 800.0}, folder));
  const vxjson::JsonValue root = readProfileFile(file);
  // The stored count of 9 is dropped with its levels; had it been kept, this would be 10.
  EXPECT_EQ(root.getInteger("files"), 1);
  // Level 4, Cr is entry 4 × 3 + 2 = 14, planted as 15 × 1e-3.
  EXPECT_NEAR(root.find("levels")->elements[4].find("Cr")->find("a")->number, 15e-3, 1e-9);
}

TEST(NoiseProfileFile, UnreadableOrOddFilesStartAgain) {
  struct Case {
    const char* stored;
    int64_t files;
    double a0; // merged level 0 Y slope
  };
  // The merged value is (old × files + new) / (files + 1): three files at 0.005 and a new 0.001
  // give 0.016 / 4 = 0.004. Text that isn't a usable profile, or a count of 0, starts again at 1.
  // A damaged channel doesn't discard the file: the count still goes up to 2.
  const Case cases[] = {
      {"not json", 1, 1e-3},
      {"[1,2]", 1, 1e-3},
      {R"({"files":0,"levels":[{},{},{},{},{}]})", 1, 1e-3},
      // A level without the channel's object takes the new value; "a" missing counts as 0.
      {R"({"files":1,"levels":[{"Y":7},{},{},{},{}]})", 2, 1e-3},
      {R"({"files":1,"levels":[{"Y":{"b":1}},{},{},{},{}]})", 2, 0.5e-3},
      {R"({"files":3,"levels":[{"Y":{"a":0.005,"b":0}},{},{},{},{}]})", 4, (0.015 + 1e-3) / 4},
  };
  for (const Case& c : cases) {
    const std::string folder = pm::test::makeTempDir("profiles");
    std::filesystem::create_directories(folder + "/Cam");
    ASSERT_TRUE(pm::test::writeFile(folder + "/Cam/ISO100_8x8.json", c.stored));
    ASSERT_TRUE(
        pm::develop::JWNoiseProfileMergeIntoFile(plantedProfile(1e-3f), 8, 8, {"/p", "Cam", 100.0}, folder));
    const vxjson::JsonValue root = readProfileFile(folder + "/Cam/ISO100_8x8.json");
    EXPECT_EQ(root.getInteger("files"), c.files) << c.stored;
    EXPECT_NEAR(root.find("levels")->elements[0].find("Y")->find("a")->number, c.a0, 1e-9) << c.stored;
  }
}

TEST(NoiseProfileFile, DotNamesAreFiledAsUnknownInsideTheFolder) {
  for (const char* camera : {".", "..", " .. ", ""}) {
    // The extra folder level makes an escape visible: a camera named ".." would put its file
    // beside NoiseProfiles, and the parent listing below would show it.
    const std::string folder = pm::test::makeTempDir("profiles") + "/NoiseProfiles";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(
        pm::develop::JWNoiseProfileMergeIntoFile(plantedProfile(1e-3f), 8, 8, {"/p", camera, 100.0}, folder));
    EXPECT_EQ(pm::test::namesIn(folder), std::vector<std::string>{"Unknown"}) << camera;
    EXPECT_EQ(pm::test::namesIn(folder + "/Unknown"), std::vector<std::string>{"ISO100_8x8.json"}) << camera;
    EXPECT_EQ(pm::test::namesIn(folder + "/.."), std::vector<std::string>{"NoiseProfiles"}) << camera;
  }
}

TEST(NoiseProfileFile, NothingMeasuredWritesNothing) {
  // An all-zero profile is refused before anything is created, so not even the camera folder
  // appears.
  const std::string folder = pm::test::makeTempDir("profiles");
  EXPECT_FALSE(
      pm::develop::JWNoiseProfileMergeIntoFile(JWNoiseProfile{}, 8, 8, {"/p", "Cam", 100.0}, folder));
  EXPECT_TRUE(pm::test::namesIn(folder).empty());
}

// Returns an error number to make a step fail, or 0 to let it proceed. Matching the path limits
// the failure to the profile file.
int noiseProfileReadFails(pm::InputFileStep step, const std::string& path, size_t*) {
  return step == pm::InputFileStep::Read && path.find("ISO100_8x8.json") != std::string::npos ? EIO : 0;
}

// Failing at the rename is the late case: the new content is prepared, but the stored file has not
// been replaced yet.
int noiseProfileRenameFails(pm::AtomicWriteStep step, std::size_t*) {
  return step == pm::AtomicWriteStep::Rename ? EIO : 0;
}

TEST(NoiseProfileFile, FailedReadOrWriteKeepsTheStoredMeasurements) {
  const std::string folder = pm::test::makeTempDir("profiles");
  std::filesystem::create_directories(folder + "/Cam");
  const std::string file = folder + "/Cam/ISO100_8x8.json";
  const std::string stored = R"({"files":5,"levels":[{},{},{},{},{}]})";
  ASSERT_TRUE(pm::test::writeFile(file, stored));

  pm::setInputFileFaultHook(noiseProfileReadFails);
  // A file that can't be read is not treated like one with bad text: starting again here would
  // overwrite five measurements with one. EXPECT lets the test go on and clear the hook even when
  // this fails.
  EXPECT_FALSE(
      pm::develop::JWNoiseProfileMergeIntoFile(plantedProfile(1e-3f), 8, 8, {"/p", "Cam", 100.0}, folder));
  pm::setInputFileFaultHook(nullptr);
  EXPECT_EQ(pm::test::readFile(file), stored);

  pm::setAtomicWriteFaultHook(noiseProfileRenameFails);
  EXPECT_FALSE(
      pm::develop::JWNoiseProfileMergeIntoFile(plantedProfile(1e-3f), 8, 8, {"/p", "Cam", 100.0}, folder));
  pm::setAtomicWriteFaultHook(nullptr);
  EXPECT_EQ(pm::test::readFile(file), stored);
  // The failed rename must leave no temporary file beside the profile.
  EXPECT_EQ(pm::test::namesIn(folder + "/Cam"), std::vector<std::string>{"ISO100_8x8.json"});

  // Readable again: the five stored files count.
  ASSERT_TRUE(
      pm::develop::JWNoiseProfileMergeIntoFile(plantedProfile(1e-3f), 8, 8, {"/p", "Cam", 100.0}, folder));
  EXPECT_EQ(readProfileFile(file).getInteger("files"), 6);
}

} // namespace
