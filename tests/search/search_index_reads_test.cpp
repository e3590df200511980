// SPDX-License-Identifier: GPL-3.0-or-later
// The search index's reads: the indexer's metadata and vision work, the counts, one row and its
// tags, Find Similar's scan and the distinct values, on the test clock.
#include "search/search_index.h"
#include "tests/search/search_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace pm::search::testing {
namespace {

// Adds a projection to paths that keeps the order of the result, because the candidate reads
// promise an order as well as a set.
class ReadsTest : public ClockedIndexTest {
protected:
  std::vector<std::string> paths(const std::vector<SearchFileStub>& files) {
    std::vector<std::string> out;
    for (const SearchFileStub& f : files) out.push_back(f.path);
    return out;
  }
};

// The first argument, 1, is the metadata bit of stages. Folders are served in the order given, and
// only the room left under the limit goes to the general query.
TEST_F(ReadsTest, MetadataWorkTakesThePriorityFoldersFirstAndNoPathTwice) {
  // Ids in insertion order: the general query takes them by id.
  ASSERT_EQ(
      index->insertDiscovered({stub("/z/1.jpg"), stub("/b/1.jpg"), stub("/a/2.jpg"), stub("/a/sub/1.jpg"),
                               stub("/z/2.jpg"), stub("/b/2.jpg"), stub("/a/1.jpg"), stub("/a/failed.jpg"),
                               stub("/a/done.jpg"), stub("/z/off.jpg"), stub("/z/3.jpg")}),
      11);
  // These three rows are out of the running for three different reasons: a stored error, the
  // wanted stage already done, and the file not available. Eight of the eleven stay eligible:
  // three under /a, two under /b and three under /z.
  index->setError("/a/failed.jpg", "metadata unreadable");
  setColumns("/a/done.jpg", "stages = 1");
  setColumns("/z/off.jpg", "available = 0");
  // A folder's rows come in the database's order (no ORDER BY): each folder is a set; the rows
  // after the folders come by id.
  using Set = std::set<std::string>;
  // In the second case the folders overlap: /a/sub/1.jpg is taken with /a/sub, so "/a/", with its
  // trailing slash, can add only two. In the third, limit 4 ends inside /b after 3 + 1 rows, so
  // nothing is left for the general query. Without folders the three lowest ids come, and limit 0
  // gives nothing.
  const struct {
    std::vector<std::string> folders;
    int limit;
    std::vector<std::pair<Set, size_t>> folderRows; // each folder's possible rows, and how many
    std::vector<std::string> byId;
  } cases[] = {
      {{"/a", "/b"},
       50,
       {{{"/a/1.jpg", "/a/2.jpg", "/a/sub/1.jpg"}, 3}, {{"/b/1.jpg", "/b/2.jpg"}, 2}},
       {"/z/1.jpg", "/z/2.jpg", "/z/3.jpg"}},
      {{"/a/sub", "/a/"},
       50,
       {{{"/a/sub/1.jpg"}, 1}, {{"/a/1.jpg", "/a/2.jpg"}, 2}},
       {"/z/1.jpg", "/b/1.jpg", "/z/2.jpg", "/b/2.jpg", "/z/3.jpg"}},
      {{"/a", "/b"}, 4, {{{"/a/1.jpg", "/a/2.jpg", "/a/sub/1.jpg"}, 3}, {{"/b/1.jpg", "/b/2.jpg"}, 1}}, {}},
      {{}, 3, {}, {"/z/1.jpg", "/b/1.jpg", "/a/2.jpg"}},
      {{"/a"}, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const std::vector<std::string> got = paths(index->metadataCandidates(1, c.folders, c.limit));
    EXPECT_EQ(Set(got.begin(), got.end()).size(), got.size()) << "no path twice";
    // The start of the current folder's block. In the first case it goes 0, 3, 5, and what follows
    // index 5 must be exactly the three /z rows in id order.
    size_t at = 0;
    for (const auto& [allowed, count] : c.folderRows) {
      // Stops before got[i] below could read past the end of a short result.
      ASSERT_LE(at + count, got.size());
      for (size_t i = at; i < at + count; ++i) EXPECT_TRUE(allowed.count(got[i])) << got[i];
      at += count;
    }
    EXPECT_EQ(std::vector<std::string>(got.begin() + static_cast<long>(std::min(at, got.size())), got.end()),
              c.byId);
  }
  // Which /z row comes is not fixed, so only the time and size are checked, and those are the same
  // for these stubs.
  const std::vector<SearchFileStub> one = index->metadataCandidates(1, {"/z"}, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].modificationTime, 1000);
  EXPECT_EQ(one[0].size, 10);
}

// A row is offered when its metadata is done, the file is available, no vision error is stored, a
// wanted part is absent and the last attempt lies more than the given 600 seconds back.
TEST_F(ReadsTest, VisionWorkWaitsTenMinutesAfterAnAttemptAndSkipsWhatIsDone) {
  // Attempt times are set relative to the test clock, so that 599 and 601 fall on either side of
  // the wait whatever the clock's start.
  const double now = clock.wallSeconds();
  const struct {
    const char* path;
    std::string state;
    // Wanted 5 is 4 + 1. Versions 7 and 5 contain both bits and count as done, while version 1
    // lacks the 4 and is offered.
    bool offered; // for wanted 5
  } rows[] = {
      {"/p/tried599.jpg", "stages = 1, vision_at = " + std::to_string(now - 599), false},
      {"/p/tried601.jpg", "stages = 1, vision_at = " + std::to_string(now - 601), true},
      {"/p/has7.jpg", "stages = 7, vision_version = 7", false},
      {"/p/has5.jpg", "stages = 7, vision_version = 5", false},
      {"/p/has1.jpg", "stages = 7, vision_version = 1", true},
      {"/p/failed.jpg", "stages = 1, vision_error = 'vision failed'", false},
      {"/p/nometa.jpg", "stages = 0", false},
      {"/p/off.jpg", "stages = 1, available = 0", false},
      {"/q/fresh.jpg", "stages = 1", true},
  };
  std::vector<SearchFileStub> stubs;
  for (const auto& r : rows) stubs.push_back(stub(r.path));
  ASSERT_EQ(index->insertDiscovered(stubs), static_cast<int32_t>(stubs.size()));
  // Filled in the order of insertion, which is id order, so the comparison below checks the
  // sequence as well as the choice.
  std::vector<std::string> expected;
  for (const auto& r : rows) {
    setColumns(r.path, r.state);
    if (r.offered) expected.push_back(r.path);
  }
  std::vector<std::string> got;
  for (const SearchVisionCandidate& c : index->visionCandidates(5, {}, 16, 600)) got.push_back(c.file.path);
  EXPECT_EQ(got, expected);
  // With no part wanted there is no work, even for rows that never had an attempt.
  EXPECT_TRUE(index->visionCandidates(0, {}, 16, 600).empty());
  // /q/fresh.jpg was inserted last, so only the folder can put it first. The second place goes to
  // the lowest eligible id outside the folder.
  const std::vector<SearchVisionCandidate> first = index->visionCandidates(5, {"/q"}, 2, 600);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].file.path, "/q/fresh.jpg") << "the priority folder first";
  EXPECT_EQ(first[1].file.path, "/p/tried601.jpg");
  EXPECT_EQ(first[1].visionVersion, 0);
  clock.advance(2); // the 599 s attempt is now 601 s old
  EXPECT_EQ(index->visionCandidates(5, {}, 16, 600).size(), expected.size() + 1);
}

// The first argument is the set of vision parts that counts as done; the second limits the counts
// to one folder, and nullopt means the whole index.
TEST_F(ReadsTest, CountsCoverTheIndexOrOneFolder) {
  const SearchIndexCounts zero = index->counts(7, std::nullopt);
  EXPECT_EQ(zero.total + zero.available + zero.metadataDone + zero.visionDone + zero.withText +
                zero.withFaces + zero.withFeaturePrint,
            0);
  // One row with everything, one with vision parts 3 only, one complete but unavailable, and one
  // with metadata only. The unavailable row may raise the total and nothing else.
  ASSERT_EQ(
      index->insertDiscovered({stub("/a/1.jpg"), stub("/a/2.jpg"), stub("/a/off.jpg"), stub("/b/1.jpg")}), 4);
  setColumns("/a/1.jpg",
             "stages = 7, vision_version = 7, ocr_text = 'x', face_count = 2, feature_print = x'0000803f'");
  setColumns("/a/2.jpg", "stages = 7, vision_version = 3");
  setColumns("/a/off.jpg", "available = 0, stages = 7, vision_version = 7, ocr_text = 'x', face_count = 1");
  setColumns("/b/1.jpg", "stages = 1");
  const auto asList = [](const SearchIndexCounts& c) {
    return std::vector<int32_t>{c.total,    c.available, c.metadataDone,    c.visionDone,
                                c.withText, c.withFaces, c.withFeaturePrint};
  };
  EXPECT_EQ(asList(index->counts(7, std::nullopt)), (std::vector<int32_t>{4, 3, 3, 1, 1, 1, 1}));
  // Asking for 3 instead of 7 lets /a/2.jpg count too, because versions 7 and 3 both contain it:
  // visionDone goes from 1 to 2, the rest stays.
  EXPECT_EQ(asList(index->counts(3, std::nullopt)), (std::vector<int32_t>{4, 3, 3, 2, 1, 1, 1}));
  // Under /a/ the total of 3 includes the unavailable row; the other counts leave it out. A folder
  // without rows gives zeros, not an error.
  EXPECT_EQ(asList(index->counts(7, std::string("/a/"))), (std::vector<int32_t>{3, 2, 2, 1, 1, 1, 1}));
  EXPECT_EQ(asList(index->counts(7, std::string("/c"))), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0}));
}

// Reads the row once as discovered and once after both kinds of result, so defaults and absent
// values are told apart from written ones.
TEST_F(ReadsTest, ARowReadsBackWithItsTags) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/IMG_1.CR3", 1234.5, 99, "/p")}), 1);
  std::optional<SearchImageRow> row = index->imageRow("/p/IMG_1.CR3");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->name, "IMG_1.CR3");
  EXPECT_EQ(row->kind, "raw");
  EXPECT_EQ(row->rootPath, "/p");
  EXPECT_TRUE(row->available);
  EXPECT_EQ(row->fileMtime, 1234.5);
  EXPECT_FALSE(row->indexedAt) << "indexed_at 0 is absent";
  EXPECT_FALSE(row->visionAt);
  EXPECT_FALSE(row->captureDate || row->cameraMake || row->iso || row->label || row->error);
  EXPECT_EQ(row->orientation, 1);
  EXPECT_FALSE(index->imageRow("/p/unknown.jpg"));

  SearchMetaRecord m;
  m.cameraModel = "X-T5";
  m.iso = 400;
  m.captureDate = 1.6e9;
  m.rating = 3;
  writeMeta("/p/IMG_1.CR3", m);
  SearchVisionRecord v;
  // Part 4 carries the labels and the feature print together.
  v.parts = 4;
  v.labels = {{"sea", 0.5}, {"beach", 0.5}, {"sky", 0.9}};
  v.featurePrint = {0.6f, 0.8f};
  index->writeVisionResults({{"/p/IMG_1.CR3", v}});
  // The row is a value read earlier, so it must be fetched again to see the writes.
  row = index->imageRow("/p/IMG_1.CR3");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->cameraModel, "X-T5");
  EXPECT_EQ(row->iso, 400);
  EXPECT_EQ(row->rating, 3);
  EXPECT_EQ(row->indexedAt, 1.7e9);
  EXPECT_EQ(row->visionAt, 1.7e9);
  EXPECT_TRUE(row->hasFeaturePrint);
  // Metadata adds 1 and the vision result 6 to stages.
  EXPECT_EQ(row->stages, 7);
  std::vector<std::string> tags;
  for (const SearchTag& t : index->tagsOf(row->id))
    tags.push_back(t.label + " " + std::to_string(t.confidence));
  // Highest confidence first, and equal confidences by label: beach comes before sea although sea
  // was given first.
  EXPECT_EQ(tags, (std::vector<std::string>{"sky 0.900000", "beach 0.500000", "sea 0.500000"}));
}

TEST_F(ReadsTest, FindSimilarComparesPrintsOfTheSameLengthNearestFirst) {
  std::vector<SearchFileStub> stubs;
  for (int i = 0; i < 1003; ++i) stubs.push_back(stub("/p/" + std::to_string(1000 + i) + ".jpg"));
  ASSERT_EQ(index->insertDiscovered(stubs), 1003);
  // The query: 512 floats, one-hot. Every other photo has 512 floats at a distance that falls
  // with its number, except a tie of two and one of 256 floats.
  std::vector<std::pair<std::string, SearchVisionRecord>> records;
  for (int i = 0; i < 1003; ++i) {
    SearchVisionRecord v;
    v.parts = 4;
    v.featurePrint.assign(i == 1002 ? 256 : 512, 0);
    // The distance is 1 minus the dot product, without scaling to unit length: 0.999 gives 0.001,
    // where a scaled cosine would give 0 for each of these. Photo 1000 + 999 is therefore the
    // nearest. At i = 1000 the factor wraps to 0, an all-zero print that is still a hit, at
    // distance 1.
    v.featurePrint[0] = i == 0 ? 1.0f : 0.001f * static_cast<float>(i % 1000);
    if (i == 7 || i == 8) v.featurePrint[0] = 0.5f; // tied: id order
    records.push_back({stubs[i].path, v});
  }
  index->writeVisionResults(records);
  const std::vector<SearchSimilarHit> hits = index->similarTo("/p/1000.jpg", 200);
  ASSERT_EQ(hits.size(), 200u) << "200 of the 1001 of the same length";
  EXPECT_EQ(hits[0].path, "/p/1999.jpg");
  EXPECT_NEAR(hits[0].distance, 1 - 0.999, 1e-6);
  for (size_t i = 1; i < hits.size(); ++i) EXPECT_LE(hits[i - 1].distance, hits[i].distance);
  for (const SearchSimilarHit& h : hits) {
    EXPECT_NE(h.path, "/p/1000.jpg") << "never the photo itself";
    EXPECT_NE(h.path, "/p/2002.jpg") << "another length gives no hit";
  }
  // A limit above the number of matches returns them all: 1003 less the photo itself and the one
  // with 256 floats.
  const std::vector<SearchSimilarHit> all = index->similarTo("/p/1000.jpg", 2000);
  ASSERT_EQ(all.size(), 1001u);
  // A path that is not found gives all.size(). Were both tied photos absent, the check below would
  // compare 1001 with 1002 and fail.
  const auto at = [&all](const std::string& p) {
    return std::find_if(all.begin(), all.end(), [&p](const SearchSimilarHit& h) { return h.path == p; }) -
           all.begin();
  };
  EXPECT_EQ(at("/p/1008.jpg"), at("/p/1007.jpg") + 1) << "equal distances keep id order";
  EXPECT_TRUE(index->similarTo("/p/unknown.jpg", 10).empty());
  EXPECT_TRUE(index->similarTo("/p/2002.jpg", 10).empty()) << "no other print of 256 floats";
}

// The column name is matched exactly, case included, against a fixed set before it gets near the
// SQL.
TEST_F(ReadsTest, DistinctValuesComeOnlyFromTheAllowedColumns) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/a.jpg"), stub("/p/b.jpg"), stub("/p/c.png")}), 3);
  // iso gets a value so that its empty answer below can only come from the refusal, not from a
  // lack of data.
  setColumns("/p/a.jpg", "lens = 'XF 56mm', iso = 100");
  setColumns("/p/b.jpg", "lens = ''");
  for (const char* column : {"iso", "path", "lens; DROP TABLE images", "LENS"})
    EXPECT_TRUE(index->distinctValues(column).empty()) << column;
  // The empty lens of b and the unset one of c are both left out.
  EXPECT_EQ(index->distinctValues("lens"), std::vector<std::string>{"XF 56mm"});
  // Sorted here because the check does not rely on the order of the values. Two .jpg files give
  // one "jpeg".
  std::vector<std::string> kinds = index->distinctValues("kind");
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"jpeg", "png"}));
  // The images table must still answer after the name that carried a DROP TABLE.
  EXPECT_TRUE(index->imageRow("/p/a.jpg"));
}

} // namespace
} // namespace pm::search::testing
