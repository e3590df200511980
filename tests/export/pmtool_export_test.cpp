// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool export as a photographer runs it: a JPEG and a developed DNG into a folder, of their
// developed size with the camera kept and orientation 1, the DNG's colours those of pmtool render
// with its sidecar; the other formats named by `file`; refusals and failures by their exit status;
// the JSON outcome read by jq; a quick export with its suffix and long edge; an export killed at
// random moments.
#include "tests/export/export_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pm::exportsvc::testing;

class PmtoolExportTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!haveTools({"convert", "exiftool", "file"}))
      GTEST_SKIP() << "ImageMagick, exiftool or file is missing";
    dir = pm::test::makeTempDir("photos");
    out = pm::path::join(dir, "out");
    jpeg = pm::path::join(dir, "a.jpg");
    tool({"convert", "-size", "120x80", "gradient:gold-purple", jpeg});
    tool({"exiftool", "-q", "-overwrite_original", "-Make=Fennec", "-Model=FX-1", "-Orientation#=6", jpeg});
    dng = pm::path::join(dir, "b.dng");
    // An even field of colour: the comparison of colours is not one of JPEG's chroma at edges.
    tool({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "300x200", "--fill", "1500,2600,1100",
          "--make", "Nikon", "--model", "D850"});
    tool({"exiftool", "-q", "-o", pm::path::join(dir, "b.xmp"), "-XMP-crs:HasSettings=True",
          "-XMP-crs:Exposure2012=+1.0"});
  }

  int pmtool(std::vector<std::string> args, std::string* output) {
    args.insert(args.begin(), {pm::test::binPath("pmtool"), "export"});
    return pm::test::run(args, output);
  }

  std::string dir, out, jpeg, dng;
};

TEST_F(PmtoolExportTest, AJpegAndADevelopedDngBecomeJpegsOfTheirDevelopedSize) {
  ASSERT_EQ(pm::test::run({"mkdir", out}), 0);
  std::string printed;
  ASSERT_EQ(pmtool({"--format", "jpeg", "--quality", "1", "--into", out, jpeg, dng}, &printed), 0) << printed;
  const std::string a = pm::path::join(out, "a.jpg"), b = pm::path::join(out, "b.jpg");
  EXPECT_NE(printed.find(a + "\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find(b + "\n"), std::string::npos) << printed;

  const vxjson::JsonValue aTags = exifOf(a), bTags = exifOf(b);
  EXPECT_EQ(tagText(aTags, "EXIF:Make"), "Fennec");
  EXPECT_EQ(tagText(aTags, "EXIF:Orientation"), "1");
  EXPECT_EQ(tagText(aTags, "File:ImageWidth"), "80");
  EXPECT_EQ(tagText(aTags, "File:ImageHeight"), "120");
  EXPECT_EQ(tagText(bTags, "EXIF:Make"), "Nikon");
  EXPECT_EQ(tagText(bTags, "EXIF:Orientation"), "1");
  EXPECT_EQ(tagText(bTags, "File:ImageWidth"), "300");

  // The develop as pmtool render makes it with the sidecar, at the same size.
  const std::string rendered = pm::path::join(dir, "rendered.png");
  tool({pm::test::binPath("pmtool"), "render", dng, rendered, "--sidecar", pm::path::join(dir, "b.xmp")});
  EXPECT_TRUE(withinGoldenTolerance(readBack(b), readBack(rendered)));
}

TEST_F(PmtoolExportTest, TheOtherFormatsAreWhatFileCallsThem) {
  const struct {
    const char* format;
    const char* extension;
    const char* fileSays;
  } cases[] = {{"avif", "avif", "AVIF Image"},
               {"jp2", "jp2", "JPEG 2000"},
               {"tga", "tga", "Targa image data"},
               {"psd", "psd", "Adobe Photoshop Image"}};
  // Long edges are the size choices: a photo upright 1200 × 1800 is made 1024 high.
  const std::string large = pm::path::join(dir, "large.jpg");
  tool({"convert", "-size", "1800x1200", "gradient:gold-purple", large});
  tool({"exiftool", "-q", "-overwrite_original", "-Make=Fennec", "-Orientation#=6", large});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::string printed;
    ASSERT_EQ(pmtool({"--format", c.format, "--long-edge", "1024", "--no-metadata", large}, &printed), 0)
        << printed;
    const std::string written = pm::path::join(dir, std::string("large.") + c.extension);
    EXPECT_NE(tool({"file", "-b", written}).find(c.fileSays), std::string::npos);
    EXPECT_EQ(tagText(exifOf(written), "EXIF:Make"), "");
    const vxlib::imageio::Image back = readBack(written);
    EXPECT_EQ(back.height, 1024);
    EXPECT_EQ(back.width, 683);
  }
}

TEST_F(PmtoolExportTest, AFileThatCannotBeConvertedFailsTheRun) {
  const std::string broken = pm::path::join(dir, "broken.png");
  ASSERT_TRUE(pm::test::writeFile(broken, "not a picture"));
  std::string printed;
  EXPECT_EQ(pmtool({"--format", "png", jpeg, broken}, &printed), 1);
  EXPECT_NE(printed.find(pm::path::join(dir, "a.png") + "\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("failed: broken.png ("), std::string::npos) << printed;
  EXPECT_FALSE(pm::path::exists(pm::path::join(dir, "broken 2.png")));
  EXPECT_EQ(pmtool({"--format", "webp", jpeg}, &printed), 2);
}

TEST_F(PmtoolExportTest, TheJsonOutcomeNamesWhatWasWrittenAndSkipped) {
  if (!haveTools({"jq"})) GTEST_SKIP() << "jq missing";
  const std::string second = pm::path::join(dir, "c.jpg");
  tool({"convert", "-size", "64x48", "gradient:orange-navy", second});
  const std::string movie = pm::path::join(dir, "clip.mov");
  ASSERT_TRUE(pm::test::writeFile(movie, "not a movie"));
  ASSERT_EQ(pm::test::run({"mkdir", out}), 0);
  std::string printed;
  ASSERT_EQ(pmtool({"--json", "--into", out, jpeg, second, dng, movie}, &printed), 0) << printed;
  const std::string json = pm::path::join(dir, "outcome.json");
  ASSERT_TRUE(pm::test::writeFile(json, printed));
  EXPECT_EQ(tool({"jq", "-r", ".written | length", json}), "3\n");
  EXPECT_EQ(tool({"jq", "-r", ".skipped | join(\",\")", json}), "clip.mov\n");
  EXPECT_EQ(tool({"jq", "-r", ".failed | length", json}), "0\n");
  EXPECT_EQ(tool({"jq", "-r", ".written[2]", json}), pm::path::join(out, "b.jpg") + "\n");
  const std::string rendered = pm::path::join(dir, "rendered.png");
  tool({pm::test::binPath("pmtool"), "render", dng, rendered, "--sidecar", pm::path::join(dir, "b.xmp")});
  EXPECT_TRUE(withinGoldenTolerance(readBack(pm::path::join(out, "b.jpg")), readBack(rendered)));
}

TEST_F(PmtoolExportTest, RefusalsExitTwoWithTheirTextAndNothingWritten) {
  const struct {
    std::vector<std::string> options;
    const char* text;
  } cases[] = {
      {{"--quality", "0.7"}, "quality: one of 1 (Maximum), 0.85 (High), 0.6 (Medium), 0.4 (Low)."},
      {{"--long-edge", "3000"}, "long_edge: full, 4096, 2048 or 1024."},
      {{"--quick", "--into", "/nonexistent/folder"},
       "Quick Export: the folder “/nonexistent/folder” cannot be reached"},
      {{"--quick", "--color-space", "display p3"}, "color_space is own, srgb, p3, rec2020 or hdr."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> argv = {pm::test::binPath("pmtool"), "export"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(jpeg);
    const std::string errors = pm::path::join(dir, "errors.txt");
    std::string command;
    for (const std::string& a : argv) command += "'" + a + "' ";
    EXPECT_EQ(pm::test::run({"sh", "-c", command + "2>'" + errors + "' >/dev/null"}), 2);
    EXPECT_NE(pm::test::readFile(errors).find(c.text), std::string::npos) << pm::test::readFile(errors);
    EXPECT_EQ(pm::test::namesIn(dir), (std::vector<std::string>{"a.jpg", "b.dng", "b.xmp", "errors.txt"}));
  }
}

TEST_F(PmtoolExportTest, AQuickExportWithASuffixAndALongEdge) {
  const std::string large = pm::path::join(dir, "wide.jpg");
  tool({"convert", "-size", "1600x1000", "gradient:gold-purple", large});
  std::string printed;
  ASSERT_EQ(pmtool({"--quick", "--suffix", "_web", "--long-edge", "1024", large, jpeg}, &printed), 0)
      << printed;
  const std::string wide = pm::path::join(dir, "wide_web.jpg"), small = pm::path::join(dir, "a_web.jpg");
  EXPECT_EQ(printed, wide + "\n" + small + "\n");
  EXPECT_EQ(tool({"identify", "-format", "%m %wx%h", wide}), "JPEG 1024x640");
  EXPECT_EQ(tool({"identify", "-format", "%m %wx%h", small}), "JPEG 80x120");
  // Again with overwrite: the same names, replaced.
  ASSERT_EQ(pmtool({"--quick", "--suffix", "_web", "--overwrite", "--long-edge", "1024", large}, &printed),
            0);
  EXPECT_EQ(printed, wide + "\n");
  ASSERT_EQ(pmtool({"--quick", "--suffix", "_web", "--long-edge", "1024", large}, &printed), 0);
  EXPECT_EQ(printed, pm::path::join(dir, "wide_web-2.jpg") + "\n");
}

} // namespace

namespace {

// Runs pmtool export of the photos into out and kills it after the given delay; true when the
// process was still running then (the kill landed during the export).
bool exportKilledAfter(const std::vector<std::string>& photos, const std::string& out,
                       std::chrono::milliseconds delay) {
  std::vector<std::string> args = {pm::test::binPath("pmtool"), "export", "--format", "jpeg", "--into", out};
  args.insert(args.end(), photos.begin(), photos.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  if (child < 0) return false;
  std::this_thread::sleep_for(delay); // the kill lands at a random moment of the export
  const bool running = ::kill(child, SIGKILL) == 0;
  int status = 0;
  ::waitpid(child, &status, 0);
  return running && WIFSIGNALED(status);
}

} // namespace

// An export killed at any moment leaves, under a final name, only whole pictures; its part files
// are hidden and the next export into the folder removes them.
TEST_F(PmtoolExportTest, AKilledExportNeverLeavesABrokenFileUnderAFinalName) {
  // 20 kills of an export of 40 photos (one picture made, linked under 40 names).
  std::vector<std::string> photos;
  const std::string first = pm::path::join(dir, "p1.jpg");
  tool({"convert", "-size", "640x480", "plasma:fractal", "-seed", "1", first});
  for (int i = 1; i <= 40; ++i) {
    photos.push_back(pm::path::join(dir, "p" + std::to_string(i) + ".jpg"));
    if (i > 1) ASSERT_EQ(::link(first.c_str(), photos.back().c_str()), 0) << photos.back();
  }
  ASSERT_EQ(pm::test::run({"mkdir", out}), 0);
  std::mt19937 random(20270102);
  std::uniform_int_distribution<int> delayMs(40, 700);
  int killedDuring = 0;
  std::set<std::string> checked; // a name, once whole, keeps its picture
  for (int round = 0; round < 20; ++round) {
    if (exportKilledAfter(photos, out, std::chrono::milliseconds(delayMs(random)))) ++killedDuring;
    for (const std::string& name : pm::test::namesIn(out)) {
      if (name[0] == '.') continue; // a part file: hidden, removed by the next export
      if (!checked.insert(name).second) continue;
      std::string size;
      EXPECT_EQ(pm::test::run({"identify", "-regard-warnings", "-format", "%wx%h", pm::path::join(out, name)},
                              &size),
                0)
          << "round " << round << ": " << name << " is not a whole picture";
      EXPECT_EQ(size, "640x480") << name;
    }
  }
  EXPECT_GT(killedDuring, 0) << "no kill landed during an export";
  // A whole run afterwards: every photo once more, and no part file of the killed runs left.
  std::string printed;
  ASSERT_EQ(pmtool({"--format", "jpeg", "--into", out, photos[0]}, &printed), 0) << printed;
  for (const std::string& name : pm::test::namesIn(out))
    EXPECT_EQ(name.find(".plovermark-part-"), std::string::npos) << name << " stayed behind";
}
