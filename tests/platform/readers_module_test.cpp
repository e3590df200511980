// SPDX-License-Identifier: GPL-3.0-or-later
// The readers module: FFmpeg, Poppler and Tesseract come with the first call of a reader, not
// with the program, and a module that cannot be loaded makes every reader fail with a text that
// says so. Each test runs in a process of its own, so each starts with the module not loaded.
#include "platform/media_frames.h"
#include "platform/pdf_pages.h"
#include "platform/readers_module.h"
#include "platform/text_recognition.h"
#include "tests/support/ffmpeg_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <link.h>

#include <string>

namespace {

// Whether a shared library whose file name starts with prefix is loaded in this process.
bool loaded(const std::string& prefix) {
  struct Search {
    const std::string* prefix;
    bool found;
  } search{&prefix, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        const size_t slash = name.rfind('/');
        if (name.compare(slash == std::string::npos ? 0 : slash + 1, s->prefix->size(), *s->prefix) == 0)
          s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

TEST(ReadersModule, TheMediaLibrariesComeWithTheFirstRead) {
  if (!pm::test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string path = pm::test::makeVideo("short.mp4", "64x48", 0.2);
  EXPECT_FALSE(loaded("libavformat.so")) << "the program itself does not need FFmpeg";
  EXPECT_FALSE(loaded("libtesseract.so"));
  EXPECT_FALSE(loaded("libpoppler"));
  pm::platform::MediaFacts facts;
  std::string error;
  ASSERT_TRUE(pm::platform::probeMedia(path, facts, &error)) << error;
  EXPECT_EQ(facts.width, 64u);
  EXPECT_TRUE(loaded("libpm_platform_readers.so"));
  EXPECT_TRUE(loaded("libavformat.so"));
  EXPECT_EQ(pm::platform::readersModuleError(), "");
}

TEST(ReadersModule, AMissingModuleFailsEveryReaderWithItsReason) {
  const std::string missing = pm::test::makeTempDir("module") + "/libpm_platform_readers.so";
  pm::platform::setReadersModulePathForTesting(missing);
  const std::string why = pm::platform::readersModuleError();
  EXPECT_NE(why.find("the media and document readers could not be loaded"), std::string::npos) << why;
  EXPECT_NE(why.find(missing), std::string::npos) << why;

  pm::platform::MediaFacts facts;
  facts.width = 9;
  std::string error;
  EXPECT_FALSE(pm::platform::probeMedia("/any/clip.mp4", facts, &error));
  EXPECT_EQ(error, why);
  EXPECT_EQ(facts.width, 0u) << "a failed call leaves empty results";
  int32_t pages = 3;
  error.clear();
  EXPECT_FALSE(pm::platform::pdfPageCount("/any/doc.pdf", pages, &error));
  EXPECT_EQ(error, why);
  EXPECT_EQ(pages, 0);
  std::string text = "old", ocrError;
  const uint8_t pixel[4] = {0, 0, 0, 255};
  EXPECT_FALSE(pm::platform::recognizeText(pixel, 1, 1, 4, text, ocrError));
  EXPECT_EQ(ocrError, why);
  EXPECT_EQ(text, "");
  error.clear();
  EXPECT_FALSE(pm::platform::ocrAvailable(&error));
  EXPECT_EQ(error, why);
}

} // namespace
