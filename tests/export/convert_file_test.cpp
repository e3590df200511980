// SPDX-License-Identifier: GPL-3.0-or-later
// The one-file conversion: a step that throws leaves no file and says why, the notes are logged,
// the formats without metadata are never handed a metadata source, and a photo gets its neutral
// sidecar beside a same-stem picture only when the caller asks for it (a PDF never).
#include "export/export_metadata.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/export_test_support.h"
#include "win/app/layer_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace pm::exportsvc;
using namespace pm::exportsvc::testing;

std::atomic<int> metadataReads{0};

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
  }

  std::string dir, source;
};

TEST_F(ConvertFileTest, AStepThatThrowsLeavesNoFileAndSaysWhy) {
  for (ConvertStep step : {ConvertStep::Render, ConvertStep::Prepare, ConvertStep::Write}) {
    SCOPED_TRACE(int(step));
    setConvertStepHook([step](ConvertStep now) {
      if (now == step) throw std::runtime_error("out of luck");
    });
    const std::string out = pm::test::makeTempDir("out");
    const auto destination = findFreeName(out, "photo", "jpg", source);
    ASSERT_TRUE(destination);
    const size_t mark = logMark();
    std::string error;
    const ConvertSettings settings = settingsFor(FormatId::jpeg);
    EXPECT_FALSE(convertFile(source, *destination, ExportKind::photo, &settings, false, &error));
    EXPECT_EQ(error, "the conversion stopped: out of luck");
    EXPECT_FALSE(pm::path::exists(*destination));
    EXPECT_EQ(linesSince(mark), std::vector<std::string>{
                                    "export: photo.jpg not converted — the conversion stopped: out of luck"});
  }
}

TEST_F(ConvertFileTest, FormatsWithoutMetadataAreNeverHandedASource) {
  setMetadataFaultHook(countReads);
  const struct {
    FormatId id;
    int reads;
  } cases[] = {{FormatId::gif, 0}, {FormatId::bmp, 0}, {FormatId::tga, 0}, {FormatId::jpeg, 1}};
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
    const auto destination = findFreeName(dir, pm::path::stem(c.source), settings.format.extension, c.source);
    ASSERT_TRUE(destination);
    std::string error;
    ASSERT_TRUE(convertFile(c.source, *destination, c.kind, &settings, c.flag, &error)) << error;
    EXPECT_EQ(pm::path::exists(*destination + ".xmp"), c.sidecar);
  }
}

} // namespace
