// SPDX-License-Identifier: GPL-3.0-or-later
// What the indexer writes about a file: metadata with its local calendar fields, vision parts,
// error texts cut at a character boundary, postponements, the relabelling and the vision wipe.
#include "foundation/text.h"
#include "search/search_index.h"
#include "tests/search/search_test_support.h"

#include <gtest/gtest.h>

namespace pm::search::testing {
namespace {

using ResultsTest = ClockedIndexTest;

// Year, month and hour are derived from the capture time in the local zone when the metadata is
// written, and a record's file time only fills a row that has none.
TEST_F(ResultsTest, MetadataIsStoredWithLocalCalendarFields) {
  // Has to be in force before writeMetadata runs. Read as UTC, the second photo would be filed
  // under 2023, month 12, hour 23 instead of 2024, month 1, hour 0.
  ScopedTimeZone rome("Europe/Rome");
  // 2023-12-31 23:30 and 2024-01-01 00:10 in Rome (UTC+1): 22:30 and 23:10 UTC on the 31st.
  const double lateEvening = 1704061800;
  const double justAfterMidnight = 1704064200;
  // The second argument is the row's file time: 500 is kept against the record's 900, while 0
  // gives way to it.
  ASSERT_EQ(index->insertDiscovered({stub("/p/late.jpg", 500), stub("/p/early.jpg", 0), stub("/p/none.jpg")}),
            3);
  SearchMetaRecord late;
  late.captureDate = lateEvening;
  late.keywords = {"a", "b"};
  late.fileMtime = 900; // the row's positive time stays
  late.fileSize = 77;
  late.cameraMake = "FUJIFILM";
  late.iso = 160;
  late.aperture = 2.8;
  late.shutter = "1/250";
  late.focalLength = 23;
  late.width = 6240;
  late.height = 4160;
  late.orientation = 6;
  late.label = "Red";
  late.sidecarMtime = 12.5;
  SearchMetaRecord early;
  early.captureDate = justAfterMidnight;
  early.fileMtime = 900; // the row held 0: taken
  early.rating = 4;
  // Left empty on purpose: its absent fields must end up as NULL, not as zeros or dates from 1970.
  SearchMetaRecord none;
  // /p/gone.jpg has no row. It must not keep the other three in the batch from being written.
  index->writeMetadata(
      {{"/p/late.jpg", late}, {"/p/early.jpg", early}, {"/p/none.jpg", none}, {"/p/gone.jpg", none}});
  // In SQL a NULL operand makes the whole || chain NULL, so one unset column among these fails the
  // comparison. Keywords are joined with a middle dot, and file_size, unlike file_mtime, is
  // replaced by the record's value.
  EXPECT_EQ(rowOf("/p/late.jpg",
                  "year || '|' || month || '|' || hour || '|' || keywords_text || '|' || file_mtime || "
                  "'|' || file_size || '|' || rating || '|' || stages || '|' || indexed_at"),
            "2023|12|23|a \xC2\xB7 b|500.0|77|0|1|1700000000.0");
  // Joined without separators: 160, 2.8, 1/250, 23.0, 6240, 4160, 6, Red, 12.5, and then a 1 for
  // each of the two columns that are NULL.
  EXPECT_EQ(rowOf("/p/late.jpg",
                  "camera_make || iso || aperture || shutter || focal_mm || width || height || "
                  "orientation || label || sidecar_mtime || (camera_model IS NULL) || (lens IS NULL)"),
            "FUJIFILM1602.81/25023.0624041606Red12.511");
  // Hour 0 is a real value here, midnight, and must not be taken for an absent one.
  EXPECT_EQ(
      rowOf("/p/early.jpg", "year || '|' || month || '|' || hour || '|' || file_mtime || '|' || rating"),
      "2024|1|0|900.0|4");
  // The four date columns are NULL together, hence the 4. Missing keywords are an empty string,
  // while a missing label is NULL.
  EXPECT_EQ(rowOf("/p/none.jpg",
                  "((capture_date IS NULL) + (year IS NULL) + (month IS NULL) + (hour IS NULL)) || "
                  "'|' || keywords_text || '|' || (label IS NULL) || '|' || (error IS NULL)"),
            "4||1|1");
}

// parts is a bit set that says which fields of the record count. The others are ignored, even
// where the record holds empty values for them.
TEST_F(ResultsTest, VisionResultsWriteOnlyTheirParts) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/a.jpg")}), 1);
  SearchVisionRecord all;
  all.parts = 7;
  all.ocrText = "STOP";
  all.faceCount = 2;
  all.visionText = "sky street";
  all.labels = {{"sky", 0.8}, {"street", 0.6}};
  all.featurePrint = {0.6f, 0.8f};
  index->writeVisionResults({{"/p/a.jpg", all}});
  // A second connection to the same file, so it sees only what the store has committed.
  RawDb raw(dbPath);
  // The index holds a single image, so each SELECT adds exactly one tag. The source column decides
  // later which tags a new result may remove.
  raw.exec(
      "INSERT INTO tags (image_id, label, confidence, source) SELECT id, 'boat', 0.3, 'cloud' FROM images");
  raw.exec("INSERT INTO tags (image_id, label, confidence, source) SELECT id, 'mine', 1, 'user' FROM images");
  // The labels are sorted in a subquery to make the joined list predictable. The print is stored
  // as raw 4-byte floats, so 0.6 and 0.8 show up as 16 hex digits.
  const std::string columns =
      "ocr_text || '|' || face_count || '|' || vision_text || '|' || hex(feature_print) || "
      "'|' || vision_version || '|' || stages || '|' || (SELECT group_concat(label) FROM "
      "(SELECT label FROM tags ORDER BY label))";
  EXPECT_EQ(rowOf("/p/a.jpg", columns), "STOP|2|sky street|9A99193FCDCC4C3F|7|6|boat,mine,sky,street");

  SearchVisionRecord text;
  // Only the text may change. The record's empty labels and print are not written, and the version
  // stays 7 because parts already done are kept.
  text.parts = 1;
  text.ocrText = "GO";
  index->writeVisionResults({{"/p/a.jpg", text}});
  EXPECT_EQ(rowOf("/p/a.jpg", columns), "GO|2|sky street|9A99193FCDCC4C3F|7|6|boat,mine,sky,street");

  SearchVisionRecord noLabels;
  // Part 4 with nothing in it is a valid result: it empties the vision text, sets the print to
  // NULL and clears the replaceable tags.
  noLabels.parts = 4;
  index->writeVisionResults({{"/p/a.jpg", noLabels}, {"/p/unknown.jpg", all}});
  EXPECT_EQ(rowOf("/p/a.jpg",
                  "vision_text || '|' || (feature_print IS NULL) || '|' || (SELECT group_concat(label) "
                  "FROM tags)"),
            "|1|mine")
      << "the vision and cloud tags are replaced, the others stay";
  // A result for a path that is not in the index creates no row.
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM images"), 1);
}

// The limit is 200 bytes, not characters, and a character that would straddle it is dropped whole.
TEST_F(ResultsTest, ErrorTextsAreCutAtACharacterBoundary) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/a.jpg")}), 1);
  const std::string accentAcross200 = std::string(199, 'x') + "\xC3\xA9" + "tail"; // é in bytes 199 and 200
  // In the second case a plain cut at 200 would keep the first byte of é and lose the other, so
  // 199 bytes remain. In the third é ends exactly at byte 200 and stays.
  const struct {
    std::string message;
    std::string stored;
  } cases[] = {
      {std::string(250, 'e'), std::string(200, 'e')},
      {accentAcross200, std::string(199, 'x')},
      {std::string(198, 'x') + "\xC3\xA9", std::string(198, 'x') + "\xC3\xA9"},
      {"short", "short"},
  };
  for (const auto& c : cases) {
    index->setError("/p/a.jpg", c.message);
    index->setVisionError("/p/a.jpg", c.message);
    const std::optional<SearchImageRow> row = index->imageRow("/p/a.jpg");
    // Checked first because the lines below dereference both optionals.
    ASSERT_TRUE(row && row->error && row->visionError);
    EXPECT_EQ(*row->error, c.stored);
    EXPECT_EQ(*row->visionError, c.stored);
    EXPECT_TRUE(pm::text::isValidUtf8(*row->error));
    EXPECT_EQ(row->indexedAt, 1.7e9);
    EXPECT_EQ(row->visionAt, 1.7e9);
    // A failure stamps the attempt time but marks no stage as done.
    EXPECT_EQ(row->stages, 0);
  }
}

// Stamping vision_at is what keeps visionCandidates from offering the file again until its wait is
// over. With no error stored, the file stays eligible after that.
TEST_F(ResultsTest, APostponementSetsOnlyTheAttemptTime) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/a.jpg"), stub("/p/b.jpg")}), 2);
  index->deferVision({"/p/a.jpg"});
  EXPECT_EQ(rowOf("/p/a.jpg",
                  "vision_at || '|' || vision_version || '|' || stages || '|' || (vision_error IS NULL)"),
            "1700000000.0|0|0|1");
  EXPECT_EQ(rowOf("/p/b.jpg", "vision_at"), "0.0");
}

// Each page is committed on its own, so a cancelled run keeps the pages it finished.
TEST_F(ResultsTest, RelabellingRunsInPagesAndStopsWhenCancelled) {
  std::vector<SearchFileStub> stubs;
  std::vector<std::pair<std::string, SearchVisionRecord>> prints;
  for (int i = 0; i < 460; ++i) {
    stubs.push_back(stub("/p/" + std::to_string(i) + ".jpg"));
    SearchVisionRecord v;
    v.parts = 4;
    // Even rows already hold the text the labeler will return, so their text does not change.
    // Their tags must be replaced and they must be counted all the same.
    v.visionText = i % 2 ? "old" : "new 0";
    v.featurePrint = {static_cast<float>(i), 1};
    v.labels = {{"old", 0.1}};
    if (i < 450) prints.push_back({stubs.back().path, v}); // ten without a print
  }
  ASSERT_EQ(index->insertDiscovered(stubs), 460);
  index->writeVisionResults(prints);
  int labelled = 0;
  // print[0] is the row's number, so the text shows whether each row was labelled from its own
  // print.
  const SearchIndex::Labeler labeler = [&labelled](const std::vector<float>& print,
                                                   std::vector<std::pair<std::string, double>>& labels,
                                                   std::string& text) {
    ++labelled;
    labels = {{"new", 0.9}};
    text = "new " + std::to_string(static_cast<int>(print[0]) % 2 ? 1 : 0);
  };
  int asked = 0;
  // The question comes before each page: the first answer is false (1 > 1), the second true (2 >
  // 1). One page of 200 is done, and -1 reports the cancellation.
  EXPECT_EQ(index->retagAll(labeler, [&asked] { return ++asked > 1; }), -1);
  EXPECT_EQ(labelled, 200) << "the first page, committed";
  RawDb raw(dbPath);
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM tags WHERE label = 'new'"), 200);
  // Each of the 450 rows began with one old tag, and 200 of them were replaced.
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM tags WHERE label = 'old'"), 250);

  labelled = 0;
  asked = 0;
  EXPECT_EQ(index->retagAll(labeler,
                            [&asked] {
                              ++asked;
                              return false;
                            }),
            450);
  EXPECT_EQ(labelled, 450);
  // The short page of 50 ends the run without a fourth question.
  EXPECT_EQ(asked, 3) << "three pages: 200, 200, 50";
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM tags WHERE label = 'new'"), 450);
  // The odd numbers from 0 to 449.
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM images WHERE vision_text = 'new 1'"), 225);
  // An empty function means no cancelling, and rows that are already relabelled are done again.
  EXPECT_EQ(index->retagAll(labeler, {}), 450);
}

// One row has full results and the other only an error. Both must come back to the state right
// after their metadata was read, so that vision work is offered again.
TEST_F(ResultsTest, WipingVisionKeepsTheMetadata) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/a.jpg"), stub("/p/b.jpg")}), 2);
  SearchMetaRecord m;
  m.cameraModel = "X-T5";
  m.keywords = {"sea"};
  index->writeMetadata({{"/p/a.jpg", m}, {"/p/b.jpg", m}});
  SearchVisionRecord v;
  v.parts = 7;
  v.ocrText = "A";
  v.faceCount = 1;
  v.labels = {{"sky", 1}};
  v.featurePrint = {1};
  index->writeVisionResults({{"/p/a.jpg", v}});
  index->setVisionError("/p/b.jpg", "vision failed");
  // A stored meta value is not part of the vision results and has to outlive the wipe.
  index->setMetaValue("labels_state", "v1");
  index->wipeVision();
  RawDb raw(dbPath);
  // The lone 0 is ocr_text, face_count and vision_text joined: two empty strings around a zero
  // count.
  EXPECT_EQ(
      raw.rows("SELECT stages || '|' || vision_version || '|' || vision_at || '|' || (vision_error IS NULL) "
               "|| '|' || ocr_text || face_count || vision_text || '|' || (feature_print IS NULL) || '|' || "
               "camera_model || '|' || keywords_text FROM images ORDER BY path"),
      (std::vector<std::string>{"1|0|0.0|1|0|1|X-T5|sea", "1|0|0.0|1|0|1|X-T5|sea"}));
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM tags"), 0);
  EXPECT_EQ(index->metaValue("labels_state"), "v1");
}

} // namespace
} // namespace pm::search::testing
