// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool search over an index the test writes: paths and JSON rows, --explain, --folder and
// --limit, --similar, the exit codes, and the read-only refusal of another version.
#include "foundation/folders.h"
#include "foundation/json.h"
#include "foundation/path.h"
#include "search/search_index.h"
#include "tests/search/search_test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace pm::search::testing {
namespace {

// Each test starts from an index of four files that SetUp writes through the store and then lets
// go of. From there the pmtool binary is run on the file as a separate process, so the checks see
// its exit status and its printed text.
class PmtoolSearchTest : public IndexTest {
protected:
  std::string pmtool = pm::test::binPath("pmtool");
  void SetUp() override {
    IndexTest::SetUp();
    // Ids follow the order given, so beach.jpg gets id 1, which the JSON test checks. sea2.jpg and
    // doc.pdf get neither metadata nor a vision record; the tests use doc.pdf for the null capture
    // date and the absent feature print.
    ASSERT_EQ(index->insertDiscovered({stub("/lib/beach.jpg", 100), stub("/lib/trip/sea.jpg", 200),
                                       stub("/lib/trip/sea2.jpg", 300), stub("/lib/doc.pdf", 400)}),
              4);
    SearchMetaRecord canon;
    canon.cameraModel = "Canon EOS R5";
    canon.captureDate = 1.6e9;
    canon.rating = 4;
    canon.label = "Red";
    // The copy keeps the camera and the rating of 4, so a query for either meets both photos. Only
    // the later date sets their order: sea.jpg comes before beach.jpg.
    SearchMetaRecord later = canon;
    later.captureDate = 1.7e9;
    later.label.reset();
    index->writeMetadata({{"/lib/beach.jpg", canon}, {"/lib/trip/sea.jpg", later}});
    SearchVisionRecord v;
    v.parts = 4;
    // Both prints have length 1 (0.8 and 0.6 squared give 0.64 + 0.36). Their dot product is 0.8,
    // against 1 for beach.jpg with itself, so beach.jpg is the nearest to itself and sea.jpg comes
    // second.
    v.featurePrint = {1, 0};
    index->writeVisionResults({{"/lib/beach.jpg", v}});
    v.featurePrint = {0.8f, 0.6f};
    index->writeVisionResults({{"/lib/trip/sea.jpg", v}});
    // The store is let go before pmtool, another process, opens the same file.
    index.reset();
  }
  // The arguments come by value, so the two put in front do not reach the caller's list: {"--db",
  // p, "beach"} is run as pmtool search --db p beach. The result is the exit status, and out takes
  // the printed text.
  int search(std::vector<std::string> args, std::string& out) {
    args.insert(args.begin(), {pmtool, "search"});
    return pm::test::run(args, &out);
  }
};

TEST_F(PmtoolSearchTest, PrintsPathsOrJsonRowsAndExplains) {
  std::string out;
  ASSERT_EQ(search({"--db", dbPath, "--json", "beach"}, out), 0) << out;
  vxjson::JsonValue rows;
  ASSERT_TRUE(vxjson::parse(out, &rows)) << out;
  ASSERT_EQ(rows.elements.size(), 1u);
  EXPECT_EQ(rows.elements[0].getString("path"), "/lib/beach.jpg");
  EXPECT_EQ(rows.elements[0].getInteger("id"), 1);
  EXPECT_EQ(rows.elements[0].find("fileModified")->number, 100);
  EXPECT_EQ(rows.elements[0].find("captureDate")->number, 1.6e9);
  ASSERT_EQ(search({"--db", dbPath, "--json", "doc"}, out), 0) << out;
  ASSERT_TRUE(vxjson::parse(out, &rows)) << out;
  // doc.pdf has no metadata record. Its row still carries the captureDate key, with a JSON null
  // rather than a zero date.
  EXPECT_EQ(rows.elements.at(0).find("captureDate")->kind, vxjson::JsonValue::Kind::Null);

  // Both photos with metadata are rated 4 and were taken with the Canon, so both match, the newer
  // first. The two terms become a rating and an equipment condition and leave no free word, hence
  // the structured mode below.
  ASSERT_EQ(search({"--db", dbPath, "--explain", "4+", "canon"}, out), 0) << out;
  EXPECT_NE(out.find("/lib/trip/sea.jpg\n/lib/beach.jpg\n"), std::string::npos) << out;
  EXPECT_NE(out.find("chip: rating 4+\n"), std::string::npos) << out;
  // The literal is split because a hex escape takes in every hex digit after it: the c and a of
  // canon would otherwise become part of \x9C.
  EXPECT_NE(out.find("chip: camera/lens \xE2\x80\x9C"
                     "canon\xE2\x80\x9D\n"),
            std::string::npos)
      << "the camera names come from the index: " << out;
  EXPECT_NE(out.find("mode: structured\n"), std::string::npos) << out;

  ASSERT_EQ(search({"--db", dbPath, "--limit", "1", "4+"}, out), 0) << out;
  EXPECT_EQ(out, "/lib/trip/sea.jpg\n") << "the newer of the two";
  // sea.jpg and sea2.jpg both match by name inside the folder, one line each, so two newlines are
  // expected.
  ASSERT_EQ(search({"--db", dbPath, "--folder", "/lib/trip/", "sea"}, out), 0) << out;
  EXPECT_EQ(out.find("/lib/beach.jpg"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

// Status 0 means rows were found, 1 that there was no result, and 2 that the arguments were
// refused or the index could not be opened. A text of punctuation alone counts as 1, with a
// message, while no text at all is a usage error.
TEST_F(PmtoolSearchTest, ExitCodesTellFoundNothingAndError) {
  std::string out;
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--db", dbPath, "xyzzy"}, 1, ""},
      {{"--db", dbPath, "?!", "()"}, 1, "nothing to search for"},
      {{"--db", dbPath}, 2, "usage"},
      {{"--db", dbPath, "--limit", "0", "sea"}, 2, "usage"},
      {{"--db", dbPath, "--bogus", "sea"}, 2, "usage"},
      {{"--db", folder + "/missing.sqlite", "sea"}, 2, "cannot open the search index"},
      {{"sea"}, 2, "cannot open the search index"}, // the program's own index does not exist yet
  };
  // The last argument names the case in a failure. An empty says is found at position 0 of
  // whatever was printed, so the xyzzy case checks the status alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(search(c.args, out), c.status) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  // Asking a question of an index that is not there must not leave a new, empty database behind.
  EXPECT_FALSE(std::filesystem::exists(folder + "/missing.sqlite"));
}

TEST_F(PmtoolSearchTest, ReadsTheProgramsOwnIndexByDefault) {
  const std::string own = pm::path::join(pm::folders::localDataRoot(), "search.sqlite");
  // copy_file without options throws when the target exists, so this needs a data root that holds
  // no search.sqlite yet.
  std::filesystem::copy_file(dbPath, own);
  std::string out;
  ASSERT_EQ(search({"beach"}, out), 0) << out;
  EXPECT_EQ(out, "/lib/beach.jpg\n");
}

// The photo asked about is itself in the answer, first. One without a feature print gives status 1
// and a reason, and --similar together with search words is refused with 2.
TEST_F(PmtoolSearchTest, FindsSimilarPhotos) {
  std::string out;
  ASSERT_EQ(search({"--db", dbPath, "--similar", "/lib/beach.jpg"}, out), 0) << out;
  EXPECT_EQ(out, "/lib/beach.jpg\n/lib/trip/sea.jpg\n");
  EXPECT_EQ(search({"--db", dbPath, "--similar", "/lib/doc.pdf"}, out), 1) << out;
  EXPECT_NE(out.find("has no feature print"), std::string::npos) << out;
  EXPECT_EQ(search({"--db", dbPath, "--similar", "/lib/doc.pdf", "beach"}, out), 2) << "one or the other";
}

TEST_F(PmtoolSearchTest, RefusesAnotherVersionWithoutTouchingIt) {
  {
    // The inner block closes this connection before pmtool opens the file. A second one, opened
    // after the run, reads back the version and the row count to show that the refusal neither
    // migrated nor emptied the index.
    RawDb raw(dbPath);
    raw.exec("PRAGMA user_version=1");
  }
  std::string out;
  EXPECT_EQ(search({"--db", dbPath, "beach"}, out), 2);
  EXPECT_NE(out.find("not a search index of this version"), std::string::npos) << out;
  RawDb raw(dbPath);
  EXPECT_EQ(raw.number("PRAGMA user_version"), 1);
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM images"), 4);
}

// --index walks a folder that ImageMagick and exiftool wrote into an index of its own; --status
// and the queries then read it back.
TEST(PmtoolSearchIndex, IndexesAFolderAndAnswersItsCountsAndQueries) {
  // convert draws the pictures and exiftool writes the date and rating, so the test is skipped
  // when either is absent.
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "no ImageMagick";
  const std::string pmtool = pm::test::binPath("pmtool");
  const std::string root = pm::test::makeTempDir("pmtool-index");
  const std::string photos = root + "/photos";
  std::filesystem::create_directories(photos + "/more");
  for (const char* name : {"sunset_a.jpg", "sunset_b.jpg", "more/harbour.png"})
    ASSERT_EQ(pm::test::run({"convert", "-size", "16x12", "xc:orange", photos + "/" + name}), 0);
  // Five files lie in the folder, and four are indexed: the mp4 is passed over, while broken.jpg
  // is taken by its extension and then counted as unreadable when its metadata is read.
  ASSERT_TRUE(pm::test::writeFile(photos + "/broken.jpg", "not a picture"));
  ASSERT_TRUE(pm::test::writeFile(photos + "/clip.mp4", "not indexed"));
  // Only sunset_b.jpg gets a date and a rating, so the queries 2019 and 5 stars must find it
  // alone. Without -overwrite_original exiftool would leave a backup copy in the folder being
  // indexed.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2019:05:04 08:00:00",
                           "-XMP:Rating=5", photos + "/sunset_b.jpg"}),
            0);
  const std::string db = root + "/index.sqlite";
  std::string out;
  // Without --db, or on the program's own index, nothing is written.
  EXPECT_EQ(pm::test::run({pmtool, "search", "--index", photos}, &out), 2);
  const std::string own = pm::path::join(pm::folders::localDataRoot(), "search.sqlite");
  EXPECT_EQ(pm::test::run({pmtool, "search", "--index", photos, "--db", own}, &out), 2);
  EXPECT_FALSE(std::filesystem::exists(own));

  ASSERT_EQ(pm::test::run({pmtool, "search", "--index", photos, "--db", db}, &out), 0) << out;
  EXPECT_NE(out.find("indexed 4 files"), std::string::npos) << out;
  EXPECT_NE(out.find("metadata read 3, unreadable 1"), std::string::npos) << out;
  ASSERT_EQ(pm::test::run({pmtool, "search", "--db", db, "--status"}, &out), 0);
  // The whole output is compared, so a new or reordered line in --status needs a change here.
  // metadata is 3 because broken.jpg gave none, and the last four counts are 0 because --vision
  // was not asked for.
  EXPECT_EQ(out, "total 4\navailable 4\nmetadata 3\nvision 0\ntext 0\nfaces 0\nfeature prints 0\n");
  struct Query {
    const char* text;
    std::string hits;
  };
  for (const Query& q :
       {Query{"sunset", photos + "/sunset_a.jpg\n" + photos + "/sunset_b.jpg\n"},
        Query{"2019", photos + "/sunset_b.jpg\n"}, Query{"5 stars", photos + "/sunset_b.jpg\n"},
        Query{"harbour", photos + "/more/harbour.png\n"}}) {
    SCOPED_TRACE(q.text);
    ASSERT_EQ(pm::test::run({pmtool, "search", "--db", db, q.text}, &out), 0) << out;
    // The order is the index's; the lines are compared sorted.
    std::vector<std::string> got, want;
    // Cuts the output at each newline: "a\nb\n" gives a and b. Text after the last newline would
    // be dropped.
    for (size_t at = 0, next; (next = out.find('\n', at)) != std::string::npos; at = next + 1)
      got.push_back(out.substr(at, next - at));
    for (size_t at = 0, next; (next = q.hits.find('\n', at)) != std::string::npos; at = next + 1)
      want.push_back(q.hits.substr(at, next - at));
    // Only got is sorted, so the hits of each Query must already be written in sorted order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
}

// --vision: the photos' text read by Tesseract and their feature prints made by the similarity
// model the user put in place (the tiny committed one), then found by a query and Find Similar.
TEST(PmtoolSearchIndex, VisionReadsTextAndMakesFeaturePrints) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "no ImageMagick";
  const std::string pmtool = pm::test::binPath("pmtool");
  const std::string photos = pm::test::makeTempDir("pmtool-vision");
  ASSERT_EQ(
      pm::test::run({"convert", "-size", "600x240", "xc:white", "-font",
                     "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "-pointsize", "56", "-fill", "black",
                     "-gravity", "center", "-annotate", "+0+0", "HELLO WORLD", photos + "/sign.png"}),
      0);
  // A plain colour without any writing, so the text count in --status must stay at 1.
  ASSERT_EQ(pm::test::run({"convert", "-size", "64x48", "xc:#336699", photos + "/plain.jpg"}), 0);
  const std::string models = pm::path::join(pm::folders::localDataRoot(), "Models");
  std::filesystem::create_directories(models);
  std::filesystem::copy_file(pm::test::dataPath("ai/embedding_256.onnx"), models + "/search-embedding.onnx");
  ::setenv("PM_DEV_MODEL_SOURCES", "", 1); // pmtool's rows unpublished: the tiny stand-in is used unchecked
  // The database goes into a folder of its own, outside the photos that are walked.
  const std::string db = pm::test::makeTempDir("pmtool-vision-db") + "/index.sqlite";
  std::string out;
  // --vision belongs to --index; with a query instead it is refused.
  EXPECT_EQ(pm::test::run({pmtool, "search", "--vision", "--db", db, "hello"}, &out), 2) << out;
  ASSERT_EQ(pm::test::run({pmtool, "search", "--index", photos, "--vision", "--db", db}, &out), 0) << out;
  EXPECT_NE(out.find("vision (parts 5): analysed 2, failed 0, later 0"), std::string::npos) << out;
  ASSERT_EQ(pm::test::run({pmtool, "search", "--db", db, "--status"}, &out), 0);
  // Both photos get a feature print and only sign.png has text. The vision count stays 0 although
  // both were analysed.
  EXPECT_EQ(out, "total 2\navailable 2\nmetadata 2\nvision 0\ntext 1\nfaces 0\nfeature prints 2\n");
  ASSERT_EQ(pm::test::run({pmtool, "search", "--db", db, "hello"}, &out), 0) << out;
  EXPECT_EQ(photos + "/sign.png\n", out);
  ASSERT_EQ(pm::test::run({pmtool, "search", "--db", db, "--similar", photos + "/plain.jpg"}, &out), 0)
      << out;
  EXPECT_EQ(photos + "/plain.jpg\n" + photos + "/sign.png\n", out);
}

// The photos with light words (tests/data/ocr/light): indexed with --vision, each word asked for
// with a query, and each photo read by pmtool ocr: the index finds what pmtool ocr reads, the
// lone digit by that digit.
TEST(PmtoolSearchIndex, LightWordsOnPhotosAreFoundByTheIndexAsPmtoolOcrReadsThem) {
  const std::string pmtool = pm::test::binPath("pmtool");
  const std::string photos = pm::test::makeTempDir("pmtool-light");
  for (const LightTextPhoto& photo : kLightTextPhotos)
    std::filesystem::copy_file(pm::test::dataPath(std::string("ocr/light/") + photo.file),
                               photos + "/" + photo.file);
  const std::string db = pm::test::makeTempDir("pmtool-light-db") + "/index.sqlite";
  std::string out;
  ASSERT_EQ(pm::test::run({pmtool, "search", "--index", photos, "--vision", "--db", db}, &out), 0) << out;
  EXPECT_NE(out.find("analysed 10, failed 0, later 0"), std::string::npos) << out;
  int found = 0;
  std::string read;
  for (const LightTextPhoto& photo : kLightTextPhotos) {
    const std::string path = photos + "/" + photo.file;
    std::string word = photo.word;
    // tolower is defined for unsigned char values and EOF only, hence the cast before the call.
    for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    const int searched = pm::test::run({pmtool, "search", "--db", db, word}, &out);
    // Status 1, nothing found, is a valid answer here and is compared with the OCR below; only an
    // error stops the test.
    ASSERT_NE(searched, 2) << out;
    // The word counts as found when its own photo is the only line printed.
    const bool inIndex = searched == 0 && out == path + "\n";
    std::string text;
    ASSERT_EQ(pm::test::run({pmtool, "ocr", path}, &text), 0) << text;
    read += std::string(photo.file) + ": \"" + text + "\"";
    // The same words both ways: the word is found in the index when pmtool ocr reads it.
    std::string words = " " + text.substr(0, text.find('\n')) + " ";
    // The first line read, with a space at either end, makes the search below one for whole words:
    // " sun " is not found in " sunny day ".
    for (char& c : words) c = char(std::tolower(static_cast<unsigned char>(c)));
    // A word that neither side reads passes here; the count after the loop limits how many photos
    // may go that way.
    EXPECT_EQ(inIndex, words.find(" " + word + " ") != std::string::npos)
        << photo.file << ": " << out << text;
    found += inIndex;
  }
  // At least 8 of the 10 photos must be found, which leaves room for two that the OCR does not
  // read. A failure prints what was read from every photo.
  EXPECT_GE(found, 8) << read;
  ASSERT_EQ(pm::test::run({pmtool, "search", "--db", db, "7"}, &out), 0) << read;
  EXPECT_EQ(photos + "/seven.jpg\n", out);
}

} // namespace
} // namespace pm::search::testing
