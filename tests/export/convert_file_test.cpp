// SPDX-License-Identifier: GPL-3.0-or-later
// The one-file conversion: a step that throws leaves no file and says why, the notes are logged,
// the formats without metadata are never handed a metadata source, and a photo gets its neutral
// sidecar beside a same-stem picture only when the caller asks for it (a PDF never); and what a
// conversion holds, road by road.
#include "export/export_metadata.h"
#include "foundation/atomic_write.h"
#include "foundation/imageio/jpeg_transcode.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/export_test_support.h"
#include "tests/raw/icc_test_support.h"
#include "win/app/layer_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A new empty file of the free-name order for a conversion to write into.
std::optional<std::string> newDestination(const std::string& folder, const std::string& stem,
                                          const std::string& extension, const std::string& source) {
  for (int n = 1; n < 100; ++n) {
    const std::string path = folder + "/" + pm::exportsvc::freeNameCandidate(stem, extension, " ", n);
    if (pm::path::samePath(path, source) || pm::path::exists(path)) continue;
    if (pm::exportsvc::createNewFile(path, false)) return path;
  }
  return std::nullopt;
}

using namespace pm::exportsvc;
using namespace pm::exportsvc::testing;

std::atomic<int> metadataReads{0};

// The write calls into files: how many, the longest, and the one made to fail with ENOSPC (0 for
// none).
std::atomic<int> writeCalls{0}, failingWrite{0};
std::atomic<size_t> longestWrite{0};

int countWrites(pm::AtomicWriteStep step, size_t* length) {
  if (step != pm::AtomicWriteStep::Write) return 0;
  const int call = ++writeCalls;
  if (length && *length > longestWrite) longestWrite = *length;
  return call == failingWrite ? ENOSPC : 0;
}

bool countReads(MetadataStep step, const std::string&) {
  if (step == MetadataStep::Read) ++metadataReads;
  return false;
}

class ConvertFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!haveTools({"convert"})) GTEST_SKIP() << "ImageMagick is missing";
    pm::app::installLayerServices();
    setDevelopStateSource(sidecarDevelopState());
    dir = pm::test::makeTempDir("convert");
    source = pm::path::join(dir, "photo.jpg");
    tool({"convert", "-size", "40x30", "gradient:red-blue", source});
  }
  void TearDown() override {
    setDevelopStateSource({});
    setConvertStepHook({});
    setMetadataFaultHook(nullptr);
    pm::setAtomicWriteFaultHook(nullptr);
  }

  std::string dir, source;
};

// Both roads of a photo: converted here, and rendered and prepared ahead on another thread.
enum class Road { here, preparedAhead };

bool convertBy(Road road, const std::string& source, const std::string& destination,
               const ConvertSettings& settings, std::string* error) {
  if (road == Road::here) return convertFile(source, destination, ExportKind::photo, &settings, false, error);
  PreparedPhoto ahead;
  std::thread([&] { ahead = preparePhoto(source, settings); }).join();
  return convertPreparedPhoto(
      source, destination, settings, [&] { return std::move(ahead); }, false, error);
}

TEST_F(ConvertFileTest, AStepThatThrowsLeavesNoFileAndSaysWhy) {
  for (Road road : {Road::here, Road::preparedAhead})
    for (ConvertStep step : {ConvertStep::Render, ConvertStep::Prepare, ConvertStep::Write}) {
      SCOPED_TRACE(::testing::Message() << "road " << int(road) << ", step " << int(step));
      setConvertStepHook([step](ConvertStep now) {
        if (now == step) throw std::runtime_error("out of luck");
      });
      const std::string out = pm::test::makeTempDir("out");
      const auto destination = newDestination(out, "photo", "jpg", source);
      ASSERT_TRUE(destination);
      const size_t mark = logMark();
      std::string error;
      const ConvertSettings settings = settingsFor(FormatId::jpeg);
      EXPECT_FALSE(convertBy(road, source, *destination, settings, &error));
      EXPECT_EQ(error, "the conversion stopped: out of luck");
      EXPECT_FALSE(pm::path::exists(*destination));
      EXPECT_EQ(
          linesSince(mark),
          std::vector<std::string>{"export: photo.jpg not converted — the conversion stopped: out of luck"});
    }
}

TEST_F(ConvertFileTest, APhotoPreparedAheadIsWrittenAsIfConvertedHere) {
  // A picture with a wide-gamut profile written as GIF, which carries none: the preparation's
  // note comes with it. And a file that does not decode: its rendering fails and nothing else
  // begins.
  if (!haveTools({"exiftool"})) GTEST_SKIP() << "exiftool is missing";
  const std::string wide = pm::path::join(dir, "wide.jpg");
  tool({"convert", "-size", "40x30", "gradient:green-yellow", wide});
  const std::string profile = pm::path::join(dir, "p3.icc");
  ASSERT_TRUE(
      pm::test::writeFile(profile, icc_test::makeProfile(icc_test::Kind::displayP3, 4.3, "Test Display P3")));
  tool({"exiftool", "-q", "-overwrite_original", "-ICC_Profile<=" + profile, wide});
  const std::string broken = pm::path::join(dir, "broken.jpg");
  ASSERT_TRUE(pm::test::writeFile(broken, "not a picture"));
  for (const std::string& input : {wide, broken}) {
    SCOPED_TRACE(input);
    std::vector<std::string> results[2], lines[2], steps[2];
    std::string files[2];
    for (Road road : {Road::here, Road::preparedAhead}) {
      const int r = int(road);
      setConvertStepHook([&steps, r](ConvertStep now) { steps[r].push_back(std::to_string(int(now))); });
      const std::string out = pm::test::makeTempDir("out");
      const auto destination = newDestination(out, pm::path::stem(input), "gif", input);
      ASSERT_TRUE(destination);
      const size_t mark = logMark();
      std::string error;
      const bool ok = convertBy(road, input, *destination, settingsFor(FormatId::gif), &error);
      results[r] = {ok ? "written" : "failed: " + error};
      lines[r] = linesSince(mark);
      if (ok) files[r] = pm::test::readFile(*destination);
      setConvertStepHook({});
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(steps[1], steps[0]);
    EXPECT_EQ(files[1], files[0]) << "the same bytes either way";
    EXPECT_FALSE(lines[0].empty()) << "a note or the failure is logged";
  }
}

// What a conversion holds is counted by the road it takes: a plain photo re-coded as it decodes
// (into a TIFF, the whole coded file once, as it waits when coded ahead; decoded, beside its
// picture), a wide one converted to sRGB where
// its 8-bit picture lies, an edited one through the develop (its source and its noise reduction's result at
// once), each at the size written.
TEST_F(ConvertFileTest, WhatAConversionHoldsFollowsItsRoad) {
  if (!haveTools({"exiftool"})) GTEST_SKIP() << "exiftool is missing";
  auto photo = [&](const std::string& name) {
    const std::string file = pm::path::join(dir, name + ".jpg");
    tool({"convert", "-size", "600x400", "gradient:red-blue", "-quality", "90", file});
    return file;
  };
  const std::string plain = photo("plain"), wide = photo("wide"), edited = photo("edited");
  const std::string profile = pm::path::join(dir, "p3.icc");
  ASSERT_TRUE(pm::test::writeFile(profile, icc_test::makeProfile(icc_test::Kind::displayP3, 4.3, "Wide")));
  tool({"exiftool", "-q", "-overwrite_original", "-ICC_Profile<=" + profile, wide});
  tool({"exiftool", "-q", "-o", pm::path::join(dir, "edited.xmp"), "-XMP-crs:Exposure2012=+0.5"});
  const uint64_t pixels = 600 * 400, resized = 300 * 200;
  auto file = [](const std::string& path) { return pm::path::fileSize(path).value_or(0); };
  ConvertSettings small = settingsFor(FormatId::jpeg);
  small.longEdge = 300;
  ConvertSettings smallTiff = settingsFor(FormatId::tiff);
  smallTiff.longEdge = 300;
  const struct {
    const char* road;
    std::string source;
    ConvertSettings settings;
    uint64_t held;
  } cases[] = {
      {"re-coded", plain, settingsFor(FormatId::jpeg),
       vxlib::imageio::transcodeHeldBytes(600, file(plain)) + 2 * file(plain)},
      {"its own wide colours, re-coded", wide, settingsFor(FormatId::jpeg),
       vxlib::imageio::transcodeHeldBytes(600, file(wide)) + 2 * file(wide)},
      {"re-coded into a TIFF", plain, settingsFor(FormatId::tiff), pixels * 3 + file(plain)},
      {"decoded smaller", plain, small, resized * 4 + file(plain)},
      {"decoded smaller into a TIFF", plain, smallTiff, resized * (4 + 3) + file(plain)},
      {"wide colours to sRGB", wide, settingsFor(FormatId::jpeg, 0.85, int32_t(ColorSpace::srgb)),
       pixels * 4 + file(wide)},
      {"through the develop", edited, settingsFor(FormatId::jpeg), pixels * 16},
      {"through the develop, smaller", edited, small, resized * 16},
  };
  for (const auto& c : cases) EXPECT_EQ(conversionHeldBytes(c.source, c.settings), c.held) << c.road;
}

// A TIFF goes into its part file a strip at a time as the JPEG decodes, never whole in one piece;
// a write that fails stops it there, says why, and leaves no file.
TEST_F(ConvertFileTest, ATiffGoesToItsFileAsItIsCodedAndAFailedWriteLeavesNone) {
  const std::string photo = pm::path::join(dir, "large.jpg");
  tool({"convert", "-size", "600x400", "plasma:fractal", "-quality", "90", photo});
  pm::setAtomicWriteFaultHook(countWrites);
  for (const int failing : {0, 5}) {
    SCOPED_TRACE(failing ? "the fifth write fails" : "every write succeeds");
    writeCalls = 0;
    longestWrite = 0;
    failingWrite = failing;
    const std::string out = pm::test::makeTempDir("out");
    std::string error;
    const std::string written = convertInto(photo, out, settingsFor(FormatId::tiff), &error);
    if (!failing) {
      ASSERT_FALSE(written.empty()) << error;
      const uint64_t size = pm::path::fileSize(written).value_or(0);
      EXPECT_GT(size, uint64_t(600 * 400 * 3));
      EXPECT_LT(longestWrite * 8, size) << "written as it is coded, not whole at the end";
    } else {
      EXPECT_TRUE(written.empty());
      EXPECT_EQ(error,
                "writing the file failed (the destination file could not be written (error 28: No space "
                "left on device))");
      EXPECT_EQ(writeCalls.load(), failing) << "nothing more is written after the failure";
      EXPECT_TRUE(pm::test::namesIn(out).empty());
    }
  }
}

TEST_F(ConvertFileTest, FormatsWithoutMetadataAreNeverHandedASource) {
  setMetadataFaultHook(countReads);
  const struct {
    FormatId id;
    int reads;
  } cases[] = {
      {FormatId::gif, 0}, {FormatId::bmp, 0}, {FormatId::tga, 0}, {FormatId::jpeg, 1}, {FormatId::tiff, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(rowOf(c.id).name);
    metadataReads = 0;
    std::string error;
    std::vector<std::string> notes;
    EXPECT_FALSE(convertInto(source, pm::test::makeTempDir("out"), settingsFor(c.id), &error, &notes).empty())
        << error;
    EXPECT_EQ(metadataReads.load(), c.reads);
    EXPECT_TRUE(notes.empty());
  }
}

TEST_F(ConvertFileTest, NotesAreLoggedUnderTheFilesName) {
  if (rowOf(FormatId::heic).unwritableReason) GTEST_SKIP() << *rowOf(FormatId::heic).unwritableReason;
  const size_t mark = logMark();
  std::string error;
  EXPECT_FALSE(convertInto(source, pm::test::makeTempDir("out"), settingsFor(FormatId::heic), &error).empty())
      << error;
  EXPECT_EQ(linesSince(mark),
            std::vector<std::string>{"export: photo.jpg — HEIC: this encoder cannot hold EXIF / IPTC / GPS — "
                                     "metadata not kept"});
}

TEST_F(ConvertFileTest, ANeutralSidecarOnlyWhenAskedAndNeverForAPdf) {
  // photo.jpg already lies in dir: a PNG and a PDF of the same stem land beside it.
  const std::string svg = pm::path::join(dir, "drawing.svg");
  ASSERT_TRUE(pm::test::writeFile(svg, "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                                       "<rect width='20' height='10' fill='red'/></svg>"));
  tool({"convert", "-size", "8x8", "xc:white", pm::path::join(dir, "drawing.png")});
  const struct {
    const char* name;
    std::string source;
    ExportKind kind;
    FormatId id;
    bool flag;
    bool sidecar;
  } cases[] = {
      {"photo without the flag", source, ExportKind::photo, FormatId::png, false, false},
      {"photo with the flag", source, ExportKind::photo, FormatId::tiff, true, true},
      {"PDF with the flag", svg, ExportKind::vector, FormatId::pdf, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ConvertSettings settings = settingsFor(c.id);
    const auto destination =
        newDestination(dir, pm::path::stem(c.source), settings.format.extension, c.source);
    ASSERT_TRUE(destination);
    std::string error;
    ASSERT_TRUE(convertFile(c.source, *destination, c.kind, &settings, c.flag, &error)) << error;
    EXPECT_EQ(pm::path::exists(*destination + ".xmp"), c.sidecar);
  }
}

} // namespace
