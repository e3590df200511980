// SPDX-License-Identifier: GPL-3.0-or-later
// The vision analysis of photos written by ImageMagick: text read by the real Tesseract, the
// recogniser's failures, the analysis picture, the two models (the tiny committed ones on the real
// runtime), their sticky errors and the check of a model file.
#include "ai/model_table.h"
#include "foundation/crypto.h"
#include "search/search_service.h"
#include "search/vision_analysis.h"
#include "search/vision_setup.h"
#include "tests/search/vision_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <thread>

namespace pm::search {
namespace {

namespace models = pm::ai::models;
using Analysis = SearchIndexer::Config::Analysis;
using models::Model;
using testing::stub;

constexpr const char* kOcrFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class VisionTest : public testing::VisionServiceTest {
protected:
  // A photo made by ImageMagick; empty (and the test skipped) without it.
  std::string photo(const std::string& name, const std::string& size = "64x48") {
    const std::string path = folder + "/" + name;
    std::string output;
    if (pm::test::run({"convert", "-size", size, "xc:#336699", path}, &output) != 0) {
      ADD_FAILURE() << output;
      return {};
    }
    return path;
  }
  // The committed test model placed where the program finds the model.
  static void install(Model model, const std::string& file) {
    std::error_code error;
    const std::string target = models::folder() + "/" + models::info(model).file;
    std::filesystem::copy_file(pm::test::dataPath("ai/" + file), target,
                               std::filesystem::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
  }
};

#define NEED_IMAGEMAGICK()                                                                                   \
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed"

TEST_F(VisionTest, TesseractReadsTheTextOfAPhoto) {
  NEED_IMAGEMAGICK();
  const std::string path = folder + "/hello.png";
  std::string output;
  ASSERT_EQ(0, pm::test::run({"convert", "-size", "600x240", "xc:white", "-font", kOcrFont, "-pointsize",
                              "56", "-fill", "black", "-gravity", "center", "-annotate", "+0-50", "HELLO",
                              "-annotate", "+0+50", "WORLD", path},
                             &output))
      << output;
  ASSERT_TRUE(vision::availableParts() & vision::kPartText) << "no OCR language installed";
  SearchVisionRecord record;
  std::string error;
  ASSERT_EQ(Analysis::done, vision::analyzePhoto(path, vision::kPartText, record, error)) << error;
  EXPECT_EQ(vision::kPartText, record.parts);
  EXPECT_NE(record.ocrText.find("HELLO"), std::string::npos) << record.ocrText;
  EXPECT_NE(record.ocrText.find("WORLD"), std::string::npos) << record.ocrText;
  std::string reason = "untouched";
  EXPECT_TRUE(searchServiceObject().ocrUnavailableReason(&reason));
  EXPECT_EQ("untouched", reason);
}

TEST_F(VisionTest, NothingWantedAMediaFileAndAnUnreadablePhoto) {
  const std::string junk = folder + "/junk.jpg";
  ASSERT_TRUE(pm::test::writeFile(junk, "not a picture"));
  int recognised = 0;
  vision::setTextRecognizerForTesting([&](const vxlib::imageio::Image&, std::string&, std::string&) {
    ++recognised;
    return true;
  });
  struct Case {
    std::string path;
    int32_t wanted;
    int32_t result;
    std::string error;
  } cases[] = {{junk, 0, Analysis::retryLater, ""},
               {folder + "/clip.mp4", 7, Analysis::failed, "media file"},
               {folder + "/song.MP3", 1, Analysis::failed, "media file"},
               {junk, 1, Analysis::retryLater, ""},
               {folder + "/missing.jpg", 1, Analysis::retryLater, ""}};
  for (const Case& c : cases) {
    SearchVisionRecord record;
    std::string error;
    EXPECT_EQ(c.result, vision::analyzePhoto(c.path, c.wanted, record, error)) << c.path;
    EXPECT_EQ(c.error, error) << c.path;
    EXPECT_EQ(0, record.parts) << c.path;
  }
  EXPECT_EQ(0, recognised);
}

TEST_F(VisionTest, TheFifthRecognitionFailureInARowTurnsTextOffUntilTheNextLaunch) {
  NEED_IMAGEMAGICK();
  const std::string path = photo("note.jpg");
  bool fail = true;
  vision::setTextRecognizerForTesting(
      [&](const vxlib::imageio::Image&, std::string& text, std::string& error) {
        if (fail) {
          error = "engine broke";
          return false;
        }
        text = "fine";
        return true;
      },
      [] { return true; });
  auto analyse = [&](int32_t& parts, std::string& text) {
    SearchVisionRecord record;
    std::string error;
    const int32_t result = vision::analyzePhoto(path, vision::kPartText, record, error);
    parts = record.parts;
    text = record.ocrText;
    return result;
  };
  int32_t parts = 0;
  std::string text;
  // A success between failures starts the count again.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Analysis::done, analyse(parts, text));
  fail = false;
  ASSERT_EQ(Analysis::done, analyse(parts, text));
  EXPECT_EQ("fine", text);
  fail = true;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(Analysis::done, analyse(parts, text)) << i;
    EXPECT_EQ(vision::kPartText, parts);
    EXPECT_EQ("", text);
  }
  EXPECT_TRUE(vision::availableParts() & vision::kPartText);
  EXPECT_EQ(Analysis::retryLater, analyse(parts, text));
  EXPECT_EQ(0, parts);
  EXPECT_TRUE(vision::visionState().ocrDisabled.load());
  EXPECT_FALSE(vision::availableParts() & vision::kPartText);
  EXPECT_EQ(9u, log.containing("search vision: OCR failed on note.jpg — engine broke").size());
  EXPECT_EQ(1u,
            log.containing("search vision: the OCR engine keeps failing — text is not read until the next "
                           "launch")
                .size());
  std::string reason;
  EXPECT_FALSE(searchServiceObject().ocrUnavailableReason(&reason));
  EXPECT_EQ("Text in photos is not being read: the OCR engine keeps failing. It is tried again at the next "
            "launch.",
            reason);
}

TEST_F(VisionTest, RecognisedTextIsCutAtACharacterBoundary) {
  NEED_IMAGEMAGICK();
  const std::string path = photo("long.jpg");
  struct Case {
    std::string text;
    size_t kept;
  } cases[] = {{std::string(3999, 'a') + "\xC3\xA9", 3999}, // 4001 bytes ending in a two-byte character
               {std::string(4000, 'b'), 4000},
               {std::string(3998, 'c') + "\xE2\x82\xAC", 3998}, // a three-byte character across the cut
               {"", 0}};
  for (const Case& c : cases) {
    vision::setTextRecognizerForTesting([&](const vxlib::imageio::Image&, std::string& text, std::string&) {
      text = c.text;
      return true;
    });
    SearchVisionRecord record;
    std::string error;
    ASSERT_EQ(Analysis::done, vision::analyzePhoto(path, vision::kPartText, record, error));
    EXPECT_EQ(c.text.substr(0, c.kept), record.ocrText) << c.text.size();
  }
}

TEST_F(VisionTest, ThePictureComesFromTheFirstCachedLevelThatReadsElseFromThePhotoTurnedByItsSidecar) {
  NEED_IMAGEMAGICK();
  const std::string level2048 = photo("level2048.jpg", "40x30");
  const std::string broken = folder + "/level512.jpg";
  ASSERT_TRUE(pm::test::writeFile(broken, "not a picture"));
  std::vector<int32_t> asked;
  vxlib::imageio::Image picture;
  ASSERT_TRUE(vision::loadAnalysisPicture("/photos/a.jpg", picture, [&](const std::string&, int32_t level) {
    asked.push_back(level);
    return level == 2048 ? level2048 : std::string();
  }));
  EXPECT_EQ((std::vector<int32_t>{1024, 2048}), asked);
  EXPECT_EQ(40, picture.width);
  EXPECT_EQ(30, picture.height);

  // No level reads: the photo itself, at most 1024 pixels, turned by what the sidecar adds.
  const std::string big = photo("big.jpg", "1600x800");
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "no exiftool";
  std::string output;
  ASSERT_EQ(0,
            pm::test::run({"exiftool", "-q", "-o", folder + "/big.xmp", "-XMP-tiff:Orientation#=6"}, &output))
      << output;
  asked.clear();
  ASSERT_TRUE(vision::loadAnalysisPicture(big, picture, [&](const std::string&, int32_t level) {
    asked.push_back(level);
    return level == 512 ? broken : std::string();
  }));
  EXPECT_EQ((std::vector<int32_t>{1024, 2048, 512, 256}), asked);
  EXPECT_EQ(512, picture.width);
  EXPECT_EQ(1024, picture.height);
  EXPECT_EQ(vxlib::imageio::PixelFormat::rgba8, picture.format);
}

TEST_F(VisionTest, AMissingFaceModelIsNoPartAndNoFailure) {
  NEED_IMAGEMAGICK();
  const std::string path = photo("people.jpg", "640x640"); // the encoded faces' own scale
  ASSERT_TRUE(pm::ai::runtimeLibrariesPresent());
  EXPECT_FALSE(vision::availableParts() & vision::kPartFaces);
  SearchVisionRecord record;
  std::string error;
  EXPECT_EQ(Analysis::retryLater, vision::analyzePhoto(path, vision::kPartFaces, record, error));
  EXPECT_EQ(0, record.parts);
  // Not sticky: the model installed meanwhile is found and counts the two faces it encodes.
  install(Model::yunet, "face_shaped.onnx");
  EXPECT_TRUE(vision::availableParts() & vision::kPartFaces);
  ASSERT_EQ(Analysis::done, vision::analyzePhoto(path, vision::kPartFaces, record, error)) << error;
  EXPECT_EQ(vision::kPartFaces, record.parts);
  EXPECT_EQ(2, record.faceCount);
  EXPECT_EQ(1u, log.containing("search vision: YuNet face detection (ONNX) opened on CPU").size());
  std::string reason = "untouched";
  EXPECT_TRUE(searchServiceObject().peopleUnavailableReason(&reason));
  EXPECT_EQ("untouched", reason);
}

TEST_F(VisionTest, AFailedModelRunIsStickyAndNamedByTheQuestions) {
  NEED_IMAGEMAGICK();
  const std::string path = photo("people.jpg");
  install(Model::yunet, "embedding_256.onnx"); // opens, but gives no face outputs
  vision::setTextRecognizerForTesting(
      [](const vxlib::imageio::Image&, std::string& text, std::string&) {
        text = "sign";
        return true;
      },
      [] { return true; });
  SearchVisionRecord record;
  std::string error;
  // Text done, faces failed: done with the text alone.
  ASSERT_EQ(Analysis::done,
            vision::analyzePhoto(path, vision::kPartText | vision::kPartFaces, record, error));
  EXPECT_EQ(vision::kPartText, record.parts);
  const std::string faceError = vision::visionState().faceError;
  EXPECT_FALSE(faceError.empty());
  EXPECT_FALSE(vision::availableParts() & vision::kPartFaces);
  std::string reason;
  EXPECT_FALSE(searchServiceObject().peopleUnavailableReason(&reason));
  EXPECT_EQ(faceError, reason);
  SearchVisionRecord again;
  EXPECT_EQ(Analysis::retryLater, vision::analyzePhoto(path, vision::kPartFaces, again, error));
  EXPECT_EQ(faceError, vision::visionState().faceError);
  EXPECT_EQ(1u, log.containing("opened on CPU").size()); // never opened again
}

TEST_F(VisionTest, AFeaturePrintWithoutVocabularyIsFoundAgainByFindSimilar) {
  NEED_IMAGEMAGICK();
  const std::string a = photo("a.jpg"), b = photo("b.jpg", "80x60");
  install(Model::searchEmbedding, "embedding_256.onnx");
  EXPECT_EQ(vision::kPartSimilarity, vision::availableParts() & vision::kPartSimilarity);
  std::vector<std::pair<std::string, SearchVisionRecord>> results;
  for (const std::string& path : {a, b}) {
    SearchVisionRecord record;
    std::string error;
    ASSERT_EQ(Analysis::done, vision::analyzePhoto(path, vision::kPartSimilarity, record, error)) << error;
    EXPECT_EQ(vision::kPartSimilarity, record.parts);
    ASSERT_EQ(256u * 256u, record.featurePrint.size());
    double length = 0;
    for (float v : record.featurePrint) length += double(v) * v;
    EXPECT_NEAR(1.0, std::sqrt(length), 1e-4);
    EXPECT_TRUE(record.labels.empty());
    EXPECT_EQ("", record.visionText);
    results.emplace_back(path, std::move(record));
  }
  SearchIndex& store = *service::database();
  store.upsertPrioritized({stub(a), stub(b)});
  store.writeVisionResults(results);
  std::vector<std::string> similar;
  ASSERT_EQ(0, store.similarPaths(a, similar));
  EXPECT_EQ((std::vector<std::string>{a, b}), similar);
  std::string reason = "untouched";
  EXPECT_TRUE(searchServiceObject().similarReady(&reason));
  EXPECT_EQ("untouched", reason);
}

TEST_F(VisionTest, FacesCountedAndTheSimilarityModelMissingIsDoneWithFacesAlone) {
  NEED_IMAGEMAGICK();
  const std::string path = photo("group.jpg");
  install(Model::yunet, "face_shaped.onnx");
  SearchVisionRecord record;
  std::string error;
  ASSERT_EQ(Analysis::done,
            vision::analyzePhoto(path, vision::kPartFaces | vision::kPartSimilarity, record, error));
  EXPECT_EQ(vision::kPartFaces, record.parts);
  EXPECT_TRUE(record.featurePrint.empty());
  EXPECT_TRUE(vision::visionState().similarityError.empty()); // not installed is not sticky
}

TEST_F(VisionTest, AModelFileThatIsNotThePublishedOneIsNeverOpened) {
  NEED_IMAGEMAGICK();
  const std::string path = photo("people.jpg");
  std::string bytes(size_t(models::info(Model::yunet).sizeBytes), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + 7) & 0xFF);
  models::setSourcesForTesting("yunet-2023mar\texample.org/faces\thttps://example.org/faces.onnx\t" +
                               pm::crypto::sha256Hex(bytes) + "\tFaces contributors, MIT\n");
  bytes[1000] = char(bytes[1000] ^ 1);
  const std::string file = models::folder() + "/" + models::info(Model::yunet).file;
  ASSERT_TRUE(pm::test::writeFile(file, bytes));
  SearchVisionRecord record;
  std::string error;
  EXPECT_EQ(Analysis::retryLater, vision::analyzePhoto(path, vision::kPartFaces, record, error));
  EXPECT_EQ(0, record.parts);
  const std::string faceError = vision::visionState().faceError; // sticky, as a failed open is
  EXPECT_NE(faceError.find("is not the one expected"), std::string::npos) << faceError;
  std::string reason;
  EXPECT_FALSE(searchServiceObject().peopleUnavailableReason(&reason));
  EXPECT_EQ(faceError, reason);
  EXPECT_FALSE(vision::availableParts() & vision::kPartFaces);
  EXPECT_EQ(1u, log.containing("search vision: YuNet face detection (ONNX): the file " + file).size());
  EXPECT_TRUE(log.containing("opened on").empty());
}

// Whether text holds word as one of its words, whatever the case and the punctuation around it.
bool holdsWord(const std::string& text, const std::string& word) {
  std::string current;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (std::isalnum(static_cast<unsigned char>(c))) {
      current += char(std::toupper(static_cast<unsigned char>(c)));
    } else {
      if (current == word) return true;
      current.clear();
    }
  }
  return false;
}

// The text of each photo (files under tests/data) read on the index's road, and again at the same
// time on pmtool's road on a thread of its own, in the other order.
struct TwoReadings {
  std::map<std::string, std::string> index, pmtool;
};
TwoReadings readOnBothRoads(const std::vector<std::string>& files) {
  TwoReadings read;
  std::thread other([&] {
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
      std::string text, error;
      EXPECT_TRUE(vision::readPhotoText(pm::test::dataPath(*file), text, error)) << *file << ": " << error;
      read.pmtool[*file] = text;
    }
  });
  for (const std::string& file : files) {
    SearchVisionRecord record;
    std::string error;
    EXPECT_EQ(Analysis::done,
              vision::analyzePhoto(pm::test::dataPath(file), vision::kPartText, record, error))
        << file << ": " << error;
    read.index[file] = record.ocrText;
  }
  other.join();
  return read;
}

std::string listed(const std::map<std::string, std::string>& texts) {
  std::string all;
  for (const auto& [file, text] : texts) all += file + ": \"" + text + "\"\n";
  return all;
}

// Photo-like pictures of printed signs (tests/data/ocr, made by its make_photos.sh: a scene, a sign
// turned a little in perspective, uneven light, blur, noise, a 1024-pixel JPEG at quality 85), two
// words on each, read on the index's road and pmtool's, twice, on two threads in opposite orders;
// and a poster with small print.
TEST_F(VisionTest, PrintedWordsInPhotosAreReadOnOneRoadWithTheSameWordsOnEveryPass) {
  ASSERT_TRUE(vision::availableParts() & vision::kPartText) << "no OCR language installed";
  struct Sign {
    const char* file;
    const char* words[2];
  };
  constexpr Sign kSigns[] = {
      {"ocr/harbour.jpg", {"HARBOUR", "FESTIVAL"}}, {"ocr/bakery.jpg", {"BAKERY", "STATION"}},
      {"ocr/museum.jpg", {"MUSEUM", "GARDEN"}},     {"ocr/library.jpg", {"LIBRARY", "MARKET"}},
      {"ocr/theatre.jpg", {"THEATRE", "COFFEE"}},
  };
  std::vector<std::string> files;
  for (const Sign& sign : kSigns) files.push_back(sign.file);
  const TwoReadings read = readOnBothRoads(files);
  int found = 0;
  for (const Sign& sign : kSigns)
    for (const char* word : sign.words) found += holdsWord(read.index.at(sign.file), word);
  EXPECT_GE(found, 8) << listed(read.index);
  // A poster's lines in their order, its small print whole (not in pieces of several readings).
  std::string poster, error;
  ASSERT_TRUE(vision::readPhotoText(pm::test::dataPath("ocr/poster.jpg"), poster, error)) << error;
  EXPECT_EQ("HARBOUR FESTIVAL, Saturday 12 June 2026 Music, food stalls and boats from ten in the morning",
            poster);
  EXPECT_EQ(read.index, read.pmtool) << listed(read.index);
  // pmtool ocr reads the same.
  std::string printed;
  ASSERT_EQ(
      0, pm::test::run({pm::test::binPath("pmtool"), "ocr", pm::test::dataPath("ocr/harbour.jpg")}, &printed))
      << printed;
  EXPECT_EQ(read.index.at("ocr/harbour.jpg") + "\n", printed);
}

// Real photographs (tests/data/ocr/light, made by its make_photos.sh from the wallpaper packages:
// grass, rock, water, leaves, wood) with one white word outlined in black on each, or a lone
// digit: read on the index's road and pmtool's at the same time on two threads, each word found
// on both, and no number but the digit's own.
TEST_F(VisionTest, LightWordsOnBusyPhotosAndALoneDigitAreReadTheSameOnEveryPass) {
  ASSERT_TRUE(vision::availableParts() & vision::kPartText) << "no OCR language installed";
  std::vector<std::string> files;
  for (const testing::LightTextPhoto& photo : testing::kLightTextPhotos)
    files.push_back(std::string("ocr/light/") + photo.file);
  const TwoReadings read = readOnBothRoads(files);
  int found = 0;
  for (const testing::LightTextPhoto& photo : testing::kLightTextPhotos) {
    const std::string& text = read.index.at(std::string("ocr/light/") + photo.file);
    found += holdsWord(text, photo.word);
    // The scene's highlights are not read as digits.
    const bool numberless = std::none_of(text.begin(), text.end(), [](char c) { return std::isdigit(c); });
    if (std::string(photo.word) != "7") EXPECT_TRUE(numberless) << photo.file << ": " << text;
  }
  EXPECT_GE(found, 8) << listed(read.index);
  // A digit standing alone, which the engine's page layout never reads, is found by itself.
  EXPECT_TRUE(holdsWord(read.index.at("ocr/light/seven.jpg"), "7")) << listed(read.index);
  EXPECT_EQ(read.index, read.pmtool) << listed(read.index);
}

} // namespace
} // namespace pm::search
