// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of text recognition: real text drawn by ImageMagick, the picture checks, the language
// tags and choice, and a process without any recognition data.
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_encoder.h"
#include "platform/text_recognition.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Hands rgba8 pixels to the recognizer and checks both the text and the error it gives back.
// Output strings start out as "stale" where a test must show that a call overwrites them. The
// recognizer's language and engine are state kept for the whole process, so cases that need
// another environment start pmtool as a child with its own variables. The rules for tags, language
// choice and kept words are checked directly through the functions in ocr_detail, without any
// picture.
constexpr const char* kOcrFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNoLanguage =
    "No OCR language is installed: install a Tesseract language package such as tesseract-ocr-eng.";

// "HELLO" above "WORLD" in black on white, decoded to rgba8.
vxlib::imageio::Image helloWorld() {
  vxlib::imageio::Image image;
  if (!pm::test::haveProgram("convert")) return image;
  const std::string path = pm::test::makeTempDir("ocr") + "/hello.png";
  std::string output;
  // Both words are placed relative to the centre, 50 pixels above and 50 below it, which gives two
  // separate lines for the recognizer to join.
  if (pm::test::run({"convert", "-size", "600x240", "xc:white", "-font", kOcrFont, "-pointsize", "56",
                     "-fill", "black", "-gravity", "center", "-annotate", "+0-50", "HELLO", "-annotate",
                     "+0+50", "WORLD", path},
                    &output) != 0) {
    ADD_FAILURE() << output;
    return image;
  }
  std::string error;
  EXPECT_TRUE(vxlib::imageio::decodeFile(path, {}, image, &error)) << error;
  return image;
}

TEST(TextRecognition, ReadsTwoLinesJoinedBySpaceWhateverThePaddingAndFourthByte) {
  const vxlib::imageio::Image image = helloWorld();
  if (image.pixels.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  ASSERT_EQ(image.format, vxlib::imageio::PixelFormat::rgba8);
  const size_t row = size_t(image.width) * 4;

  // Padded rows with junk in the padding, and every fourth byte zero.
  const uint64_t padded = row + 52;
  std::vector<uint8_t> paddedPixels(padded * image.height, 0x5A);
  std::vector<uint8_t> clearAlpha(row * image.height);
  for (int y = 0; y < image.height; ++y) {
    // The source is stepped by the decoder's own stride and only the pixel bytes of a row are
    // copied, so padding in the decoded image would not reach either copy.
    std::memcpy(paddedPixels.data() + padded * y, image.pixels.data() + image.rowBytes * y, row);
    std::memcpy(clearAlpha.data() + row * y, image.pixels.data() + image.rowBytes * y, row);
  }
  // A reader that applied the fourth byte as alpha would see a fully transparent picture here and
  // lose the text.
  for (size_t i = 3; i < clearAlpha.size(); i += 4) clearAlpha[i] = 0;

  const struct {
    const char* name;
    const uint8_t* pixels;
    uint64_t rowBytes;
  } cases[] = {
      {"tight rows", image.pixels.data(), image.rowBytes},
      {"padded rows", paddedPixels.data(), padded},
      {"fourth byte zero", clearAlpha.data(), row},
  };
  for (const auto& c : cases) {
    std::string text = "stale";
    std::string error;
    ASSERT_TRUE(pm::platform::recognizeText(c.pixels, image.width, image.height, c.rowBytes, text, error))
        << c.name << ": " << error;
    EXPECT_EQ(text, "HELLO WORLD") << c.name;
  }
}

TEST(TextRecognition, BlankPictureGivesEmptyText) {
  const std::vector<uint8_t> white(200 * 80 * 4, 255);
  std::string text = "stale";
  std::string error;
  // A picture without text is a success with an empty result, not an error; callers can tell it
  // from a failed reading by the return value.
  ASSERT_TRUE(pm::platform::recognizeText(white.data(), 200, 80, 200 * 4, text, error)) << error;
  EXPECT_EQ(text, "");
}

TEST(TextRecognition, RefusesEmptyAndOversizedPicturesAndStillWorksAfterwards) {
  const int32_t maxSide = pm::platform::ocr_detail::kMaxImageDimension;
  // One buffer serves all cases. It fits the widest picture, maxSide + 1 by 40, and equally the
  // tallest, 40 by maxSide + 1 with 160 bytes a row. The size_t cast keeps the product from being
  // computed in 32 bits.
  const std::vector<uint8_t> white(size_t(maxSide + 1) * 40 * 4, 255);
  const struct {
    const char* name;
    const uint8_t* pixels;
    int32_t width;
    int32_t height;
    uint64_t rowBytes;
    // The limit is inclusive: maxSide itself is accepted and maxSide + 1 refused. Ten pixels need
    // 40 bytes, so a stride of 39 counts as an empty image. The last case comes after the refusals
    // to show that they leave the recognizer usable.
    const char* error; // null: succeeds with no text
  } cases[] = {
      {"no pixels", nullptr, 10, 10, 40, "empty image"},
      {"zero width", white.data(), 0, 10, 40, "empty image"},
      {"negative height", white.data(), 10, -1, 40, "empty image"},
      {"rows one byte short", white.data(), 10, 10, 39, "empty image"},
      {"widest accepted", white.data(), maxSide, 40, uint64_t(maxSide) * 4, nullptr},
      {"one pixel too wide", white.data(), maxSide + 1, 40, uint64_t(maxSide + 1) * 4,
       "the image is larger than the OCR engine accepts"},
      {"one pixel too high", white.data(), 40, maxSide + 1, 160,
       "the image is larger than the OCR engine accepts"},
      {"good after failures", white.data(), 100, 40, 400, nullptr},
  };
  for (const auto& c : cases) {
    std::string text = "stale";
    std::string error;
    const bool ok = pm::platform::recognizeText(c.pixels, c.width, c.height, c.rowBytes, text, error);
    EXPECT_EQ(ok, c.error == nullptr) << c.name << ": " << error;
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.name;
    }
    // Holds for refused pictures too: the old text is cleared, so a caller that overlooks the
    // error does not show a previous result.
    EXPECT_EQ(text, "") << c.name;
  }
}

TEST(TextRecognition, InstalledLanguagesAndTheRecognizersLanguage) {
  std::vector<std::string> languages;
  std::string error;
  ASSERT_TRUE(pm::platform::ocrAvailable(&error, &languages)) << error;
  // The packages this project installs; the test environment's locale is C.UTF-8, read as "en".
  EXPECT_NE(std::find(languages.begin(), languages.end(), "en"), languages.end());
  EXPECT_NE(std::find(languages.begin(), languages.end(), "it"), languages.end());
  // "osd" is Tesseract's data for orientation and script detection. It lies beside the language
  // files but cannot be offered as a language.
  EXPECT_EQ(std::find(languages.begin(), languages.end(), "osd"), languages.end());
  EXPECT_EQ(pm::platform::ocrLanguage(), "en");
  EXPECT_TRUE(pm::platform::ocrAvailable());
}

// Asking whether text can be read (the search index does at every status) leaves the engine
// unmade; the first recognition makes it in the language named before.
TEST(TextRecognition, TheEngineIsMadeAtTheFirstRecognitionNotWhenAsked) {
  ASSERT_TRUE(pm::platform::ocrAvailable());
  const std::string named = pm::platform::ocrLanguage();
  // This holds only while nothing in the process has recognized a picture yet, so the test depends
  // on starting in a fresh process.
  EXPECT_FALSE(pm::platform::ocr_detail::engineLoaded());
  std::vector<uint8_t> white(size_t(100) * 40 * 4, 255);
  std::string text, error;
  ASSERT_TRUE(pm::platform::recognizeText(white.data(), 100, 40, 400, text, error)) << error;
  EXPECT_TRUE(pm::platform::ocr_detail::engineLoaded());
  EXPECT_EQ(pm::platform::ocrLanguage(), named);
  EXPECT_TRUE(pm::platform::ocrAvailable());
}

TEST(TextRecognition, UserLanguageChoosesTheRecognizerInAFreshProcess) {
  const std::string pmtool = pm::test::binPath("pmtool");
  std::string output;
  // LANGUAGE is a colon-separated list in order of preference. "it_IT" matches the installed "it"
  // once the region is dropped, so "en" is not reached.
  ASSERT_EQ(pm::test::run({"env", "LANGUAGE=it_IT:en", pmtool, "ocr", "--languages"}, &output), 0) << output;
  EXPECT_NE(output.find("recognizer: it\n"), std::string::npos) << output;
  // The variables that rank above LANG are set to empty, which counts as not set, so LANG alone
  // decides. French then falls back to English.
  ASSERT_EQ(pm::test::run({"env", "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=fr_FR.UTF-8", pmtool, "ocr",
                           "--languages"},
                          &output),
            0)
      << output;
  EXPECT_NE(output.find("recognizer: en\n"), std::string::npos) << "French is not installed: " << output;
}

TEST(TextRecognition, WithoutRecognitionDataEveryCallGivesTheNoLanguageText) {
  // The state is built once per process, so an empty data folder is tried in a child.
  const std::string empty = pm::test::makeTempDir("tessdata");
  const std::string picture = pm::test::makeTempDir("picture") + "/white.png";
  const std::vector<uint8_t> white(8 * 8 * 4, 255);
  vxlib::imageio::EncodeOptions png;
  png.format = vxlib::imageio::EncodeFormat::png;
  ASSERT_TRUE(vxlib::imageio::encodeToFile(
      picture, vxlib::imageio::PixelView{white.data(), 32, 8, 8, vxlib::imageio::PixelFormat::rgba8}, png));
  const std::string pmtool = pm::test::binPath("pmtool");
  std::string output;
  EXPECT_EQ(pm::test::run({"env", "TESSDATA_PREFIX=" + empty, pmtool, "ocr", picture}, &output), 1);
  EXPECT_EQ(output, "pmtool: ocr: " + picture + ": " + kNoLanguage + "\n");
  // The heading is printed even though the list under it is empty; the error follows and the exit
  // status is still 1.
  EXPECT_EQ(pm::test::run({"env", "TESSDATA_PREFIX=" + empty, pmtool, "ocr", "--languages"}, &output), 1);
  EXPECT_EQ(output, std::string("languages:\npmtool: ocr: ") + kNoLanguage + "\n");
}

TEST(TextRecognition, LanguageTagsOfRecognitionDataNames) {
  const struct {
    const char* name;
    const char* tag;
  } cases[] = {
      {"eng", "en"},
      {"ita", "it"},
      {"deu", "de"},
      {"chi_sim", "zh-Hans"},
      {"chi_tra_vert", "zh-Hant-x-vert"},
      {"srp_latn", "sr-Latn"},
      {"aze_cyrl", "az-Cyrl"},
      {"jpn_vert", "ja-x-vert"},
      {"ita_old", "it-x-old"},
      {"frk", "frk"},
      {"enm", "enm"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pm::platform::ocr_detail::languageTagOfDataName(c.name), c.tag) << c.name;
}

TEST(TextRecognition, RecognizerLanguageChoice) {
  using pm::platform::ocr_detail::chooseRecognizerLanguage;
  const std::vector<std::string> installed = {"de", "en", "it", "zh-Hans"};
  const struct {
    std::vector<std::string> installed;
    std::vector<std::string> user;
    // An index into installed, not into the user's list; -1 when nothing is installed.
    int chosen;
  } cases[] = {
      {installed, {"it-IT", "en"}, 2}, // the first user language with its region
      {installed, {"fr-FR", "de"}, 0}, // the first one that is installed
      {installed, {"zh-Hans"}, 3},     // the same tag
      {installed, {"fr"}, 1},          // none installed: English
      {{"de", "it"}, {"fr"}, 0},       // no English either: the first
      {{"de", "it"}, {}, 0},           {{}, {"en"}, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseRecognizerLanguage(c.installed, c.user), c.chosen) << ::testing::PrintToString(c.user);
}

TEST(TextRecognition, UserLanguagesFromTheEnvironment) {
  // LANGUAGE gives pt-PT, with "@euro" dropped, and de. The empty LC_ALL is passed over,
  // LC_MESSAGES=C adds "en", and LANG is not consulted because LC_MESSAGES already supplied the
  // locale.
  setenv("LANGUAGE", "pt_PT@euro:de", 1);
  setenv("LC_ALL", "", 1);
  setenv("LC_MESSAGES", "C", 1);
  setenv("LANG", "it_IT.UTF-8", 1);
  EXPECT_EQ(pm::platform::ocr_detail::userLanguageTags(), (std::vector<std::string>{"pt-PT", "de", "en"}));
  unsetenv("LANGUAGE");
  unsetenv("LC_MESSAGES");
  // The variables are read anew at each call. With the higher-ranking ones gone LANG supplies the
  // only tag, without its ".UTF-8".
  EXPECT_EQ(pm::platform::ocr_detail::userLanguageTags(), (std::vector<std::string>{"it-IT"}));
}

// Which words read in a picture are kept: any word of two letters or digits, a single digit only
// beside such a word (a lone one is read on its own instead), never a single letter or mark.
TEST(TextRecognition, WordsKeptFromAReading) {
  const struct {
    const char* word;
    bool besideAWord;
    bool kept;
  } cases[] = {
      {"HARBOUR", false, true}, {"ab", false, true},  {"42", false, true},   {"2026", false, true},
      {"a1", false, true},      {"12,", false, true}, {"日本", false, true}, {"7", true, true},
      {"5.", true, true},       {"7", false, false},  {"A", true, false},    {"é", true, false},
      {"—", true, false},       {"\"", false, false}, {"", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pm::platform::ocr_detail::keepsReadWord(c.word, c.besideAWord), c.kept)
        << c.word << " beside a word: " << c.besideAWord;
  for (const char* number : {"7", "0", "42", "1234567890"})
    EXPECT_TRUE(pm::platform::ocr_detail::isNumber(number));
  // Only an unbroken run of digits is a number; a sign, a point, a space or an empty string rules
  // it out.
  for (const char* other : {"", "7a", "4.5", " 7", "-3", "VII"})
    EXPECT_FALSE(pm::platform::ocr_detail::isNumber(other));
}

TEST(TextRecognition, PlatformFailureText) {
  // Trailing line breaks and spaces are cut before the code is appended. When nothing is left of
  // the message, the code stands alone without parentheses.
  EXPECT_EQ(pm::platform::winrtErrorText("Document is encrypted\r\n \n", 1),
            "Document is encrypted (code 1)");
  EXPECT_EQ(pm::platform::winrtErrorText(" \r\n", -5), "code -5");
}

} // namespace
