// SPDX-License-Identifier: GPL-3.0-or-later
// Queries over one 40-photo index: every structured clause, the FTS5, trigram and LIKE
// strategies with their order and log line, hostile terms that must not change the SQL, the
// index without FTS5, Find Similar and the file kinds of extensions.
#include "search/search_index.h"
#include "search/search_query.h"
#include "tests/search/search_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace pm::search::testing {
namespace {

// Checks the index's answers against 40 made-up photos whose dates, sizes and texts put near
// misses beside hits. photos() describes them, fill() writes them to the store, and run() gives
// the paths a query returns, in order. One large table test compares rows, mode and log line; the
// later ones do without FTS5, with a store that cannot open and with feature prints. The last
// needs no store and maps extensions to kinds.
constexpr double kDay = 86400;
constexpr double kDay0 = 1699920000; // 2023-11-14 00:00 UTC (the tests run in UTC)
// The range test takes one day from here: the photo at its start is in, the one exactly 86400
// seconds later is out.
constexpr double kRangeStart = kDay0 + 30 * kDay;

// Turns a day offset and a UTC time of day into epoch seconds: at(10, 19, 30) is 1699920000 +
// 864000 + 68400 + 1800 = 1700854200. Negative days lie before day 0.
double at(int day, int hour, int minute = 0) {
  return kDay0 + day * kDay + hour * 3600 + minute * 60;
}

// The function sets just the fields that matter for this photo; the rest keep the records'
// defaults.
struct Photo {
  std::string path;
  std::function<void(SearchMetaRecord&, SearchVisionRecord&)> fill;
};

// The photos the queries are about; fillers make 40 with them, older than all and plain.
std::vector<Photo> photos() {
  std::vector<Photo> list = {
      {"/lib/trip/beach_sunset.jpg",
       [](SearchMetaRecord& m, SearchVisionRecord&) {
         m.captureDate = at(10, 19, 30);
         m.keywords = {"beach", "sunset"};
         m.rating = 4;
         m.label = "Red";
         m.width = 6000, m.height = 4000, m.iso = 100, m.aperture = 8, m.focalLength = 24;
         m.cameraMake = "Canon", m.cameraModel = "Canon EOS R5", m.lens = "RF 24-70mm F2.8";
       }},
      {"/lib/trip/IMG_0042.CR3",
       [](SearchMetaRecord& m, SearchVisionRecord&) {
         m.captureDate = at(11, 6, 15);
         m.rating = 5;
         m.label = "Blue";
         m.width = 4000, m.height = 6000, m.iso = 800, m.aperture = 2.8, m.focalLength = 50;
         m.cameraMake = "Canon", m.cameraModel = "Canon EOS R5";
       }},
      {"/lib/trip/IMG_0043.CR3",
       [](SearchMetaRecord& m, SearchVisionRecord&) {
         m.captureDate = at(11, 23, 10);
         m.rating = 2;
         // 51.4 mm must still be found by a search for 50, while 24 mm must not; 1.4 must not pass
         // for aperture 2.8.
         m.width = 4000, m.height = 4000, m.iso = 3200, m.aperture = 1.4, m.focalLength = 51.4;
         m.cameraMake = "FUJIFILM", m.cameraModel = "X-T5", m.lens = "XF 33mm";
       }},
      {"/lib/city/sign.png",
       [](SearchMetaRecord& m, SearchVisionRecord& v) {
         m.captureDate = at(5, 14);
         // parts must not be 0, or fill() leaves the vision record out. LAKE stands here in
         // recognised text, in nearby_lake.jpg in the name.
         v.parts = 1, v.ocrText = "LAKE VIEW OPEN";
       }},
      {"/lib/city/portrait.heic",
       [](SearchMetaRecord& m, SearchVisionRecord& v) {
         m.captureDate = at(6, 10);
         m.keywords = {"family"};
         m.width = 3000, m.height = 4000;
         v.parts = 2, v.faceCount = 2;
       }},
      {"/lib/city/poster.tif",
       [](SearchMetaRecord& m, SearchVisionRecord& v) {
         m.captureDate = at(4, 23, 59);
         v.parts = 4, v.visionText = "poster";
       }},
      {"/lib/docs/plan.pdf", [](SearchMetaRecord&, SearchVisionRecord&) {}}, // no capture: its file time
      {"/lib/docs/mock.psd", [](SearchMetaRecord& m, SearchVisionRecord&) { m.captureDate = at(3, 12); }},
      {"/lib/misc/odd.webp", [](SearchMetaRecord& m, SearchVisionRecord&) { m.captureDate = at(2, 5); }},
      {"/lib/misc/a\"b.jpg", [](SearchMetaRecord& m, SearchVisionRecord&) { m.captureDate = at(1, 11); }},
      {"/lib/misc/100%_done.jpg", [](SearchMetaRecord& m, SearchVisionRecord&) { m.captureDate = at(1, 9); }},
      {"/lib/misc/nearby_lake.jpg",
       [](SearchMetaRecord& m, SearchVisionRecord&) { m.captureDate = at(0, 2); }},
      {"/lib/trip2/x.jpg",
       [](SearchMetaRecord& m, SearchVisionRecord&) {
         // The folder's name begins with /lib/trip, so a filter that compared bare prefixes would
         // wrongly return this photo, and its rating of 1 would pass the rated-in-trip case too.
         m.captureDate = at(9, 12);
         m.rating = 1;
       }},
      {"/lib/trip/off.jpg", // switched off below: never a result
       [](SearchMetaRecord& m, SearchVisionRecord&) {
         m.captureDate = at(12, 12);
         m.keywords = {"beach"};
         m.rating = 5;
       }},
      {"/lib/misc/range_start.jpg",
       [](SearchMetaRecord& m, SearchVisionRecord&) { m.captureDate = kRangeStart; }},
      {"/lib/misc/range_end.jpg",
       [](SearchMetaRecord& m, SearchVisionRecord&) { m.captureDate = kRangeStart + kDay; }},
  };
  // With 16 photos above, n runs from 16 to 39. The dates fall 116 to 139 days before day 0, at
  // noon, outside both hour searches (22 to 4 and 5 to 11).
  for (int n = static_cast<int>(list.size()); n < 40; ++n)
    list.push_back({"/lib/fill/filler_" + std::to_string(n) + ".jpg",
                    [n](SearchMetaRecord& m, SearchVisionRecord&) { m.captureDate = at(-100 - n, 12); }});
  return list;
}

class QueryTest : public IndexTest {
protected:
  // Stubs go in first, so that the later writes find a row for their path. A failed assertion here
  // ends fill() but not the calling test.
  void fill() {
    std::vector<SearchFileStub> stubs;
    std::vector<std::pair<std::string, SearchMetaRecord>> metas;
    std::vector<std::pair<std::string, SearchVisionRecord>> visions;
    for (const Photo& p : photos()) {
      // plan.pdf has no capture date and sorts by this time, day 20; for the others day -500 would
      // show an order that used file times by mistake.
      stubs.push_back(stub(p.path, p.path == "/lib/docs/plan.pdf" ? at(20, 0) : at(-500, 0)));
      SearchMetaRecord m;
      SearchVisionRecord v;
      p.fill(m, v);
      metas.push_back({p.path, m});
      if (v.parts) visions.push_back({p.path, v});
    }
    ASSERT_EQ(index->insertDiscovered(stubs), 40);
    index->writeMetadata(metas);
    index->writeVisionResults(visions);
    RawDb raw(dbPath);
    // Switched off by plain SQL: the row stays in the table, yet its rating 5 and keyword beach
    // must not bring it into a result.
    raw.exec("UPDATE images SET available = 0 WHERE path = '/lib/trip/off.jpg'");
  }
  // Keeps the order of the rows, since the tests compare it. The limit of 5000 cuts nothing off.
  std::vector<std::string> run(const SearchQuery& q,
                               const std::optional<std::string>& folder = std::nullopt) {
    std::vector<std::string> out;
    for (const SearchRow& row : index->query(q, 5000, folder)) out.push_back(row.path);
    return out;
  }
};

// Builds a query from a label and its clauses. The text is not searched: it names the case in
// failures and comes back in the log line.
SearchQuery with(const char* text, std::function<void(SearchQuery&)> set) {
  SearchQuery q;
  q.text = text;
  set(q);
  return q;
}

TEST_F(QueryTest, EachQueryFindsItsRowsInOrderWithItsModeAndLogLine) {
  fill();
  const std::string r1 = "/lib/trip/beach_sunset.jpg", r2 = "/lib/trip/IMG_0042.CR3",
                    r3 = "/lib/trip/IMG_0043.CR3", r4 = "/lib/city/sign.png", r5 = "/lib/city/portrait.heic",
                    r6 = "/lib/city/poster.tif", r7 = "/lib/docs/plan.pdf", r8 = "/lib/docs/mock.psd",
                    r9 = "/lib/misc/odd.webp", r10 = "/lib/misc/a\"b.jpg", r11 = "/lib/misc/100%_done.jpg",
                    r12 = "/lib/misc/nearby_lake.jpg", r16 = "/lib/misc/range_start.jpg",
                    r17 = "/lib/misc/range_end.jpg";
  std::vector<std::string> everyAvailable; // newest first
  for (const SearchRow& row : index->query(SearchQuery{}, 5000, std::nullopt))
    everyAvailable.push_back(row.path);
  // 40 photos less off.jpg. Newest first gives range_end (day 31), range_start (day 30), then
  // plan.pdf by its file time (day 20).
  ASSERT_EQ(everyAvailable.size(), 39u);
  EXPECT_EQ(everyAvailable.front(), r17);
  EXPECT_EQ(everyAvailable[2], r7) << "a photo without a capture date sorts by its file time";

  // Rows are in the expected order: newest first for structured queries, best match first for
  // lake. Mode stem is a hit inside a word of the name (unse in sunset), like the fallback after
  // that (amil in the keyword family). The hour range 22 to 4 wraps past midnight and leaves out
  // plan.pdf, whose 00:00 is a file time.
  const struct {
    SearchQuery query;
    std::optional<std::string> folder;
    std::vector<std::string> rows;
    const char* mode;
  } cases[] = {
      {with("rating", [](SearchQuery& q) { q.minRating = 4; }), {}, {r2, r1}, "structured"},
      {with("label", [](SearchQuery& q) { q.label = "red"; }), {}, {r1}, "structured"},
      {with("portrait", [](SearchQuery& q) { q.orientation = Orientation::portrait; }),
       {},
       {r2, r5},
       "structured"},
      {with("square", [](SearchQuery& q) { q.orientation = Orientation::square; }), {}, {r3}, "structured"},
      {with("landscape", [](SearchQuery& q) { q.orientation = Orientation::landscape; }),
       {},
       {r1},
       "structured"},
      {with("kinds",
            [](SearchQuery& q) {
              q.kinds = {FileKind::png, FileKind::raw};
            }),
       {},
       {r3, r2, r4},
       "structured"},
      {with("documents",
            [](SearchQuery& q) {
              q.kinds = {FileKind::psd, FileKind::document};
            }),
       {},
       {r7, r8},
       "structured"},
      {with("other", [](SearchQuery& q) { q.kinds = {FileKind::other}; }), {}, {r9}, "structured"},
      {with("cr3", [](SearchQuery& q) { q.extensions = {"cr3"}; }), {}, {r3, r2}, "structured"},
      {with("iso", [](SearchQuery& q) { q.isoRange = std::make_pair(600, 1072); }), {}, {r2}, "structured"},
      {with("aperture", [](SearchQuery& q) { q.aperture = 2.8; }), {}, {r2}, "structured"},
      {with("focal", [](SearchQuery& q) { q.focalLength = 50; }), {}, {r3, r2}, "structured"},
      {with("text", [](SearchQuery& q) { q.withText = true; }), {}, {r4}, "structured"},
      {with("people", [](SearchQuery& q) { q.withPeople = true; }), {}, {r5}, "structured"},
      {with("model", [](SearchQuery& q) { q.equipment = "eos"; }), {}, {r2, r1}, "structured"},
      {with("make", [](SearchQuery& q) { q.equipment = "fuji"; }), {}, {r3}, "structured"},
      {with("lens", [](SearchQuery& q) { q.equipment = "xf 33"; }), {}, {r3}, "structured"},
      {with("night", [](SearchQuery& q) { q.hourRange = std::make_pair(22, 4); }),
       {},
       {r17, r16, r3, r6, r12},
       "structured"},
      {with("morning", [](SearchQuery& q) { q.hourRange = std::make_pair(5, 11); }),
       {},
       {r2, r5, r9, r10, r11},
       "structured"},
      {with("range",
            [](SearchQuery& q) { q.captureRange = std::make_pair(kRangeStart, kRangeStart + kDay); }),
       {},
       {r16},
       "structured"},
      {with("folder", [](SearchQuery&) {}), std::string("/lib/trip"), {r3, r2, r1}, "structured"},
      {with("folder/", [](SearchQuery&) {}), std::string("/lib/trip/"), {r3, r2, r1}, "structured"},
      {with("rated in trip", [](SearchQuery& q) { q.minRating = 1; }),
       std::string("/lib/trip"),
       {r3, r2, r1},
       "structured"},
      {with("beach", [](SearchQuery& q) { q.words = {"beach"}; }), {}, {r1}, "fts"},
      // bm25: the name counts more than recognised text, whatever the dates.
      {with("lake", [](SearchQuery& q) { q.words = {"lake"}; }), {}, {r12, r4}, "fts"},
      {with("lake in city", [](SearchQuery& q) { q.words = {"lake"}; }),
       std::string("/lib/city"),
       {r4},
       "fts"},
      {with("0042", [](SearchQuery& q) { q.nameTerms = {"0042"}; }), {}, {r2}, "fts"},
      {with("unse", [](SearchQuery& q) { q.nameTerms = {"unse"}; }), {}, {r1}, "stem"},
      {with("amil", [](SearchQuery& q) { q.words = {"amil"}; }), {}, {r5}, "like"},
      {with("nothing", [](SearchQuery& q) { q.words = {"xyzzy"}; }), {}, {}, "like"},
      {with("both words",
            [](SearchQuery& q) {
              q.words = {"beach", "sunset"};
            }),
       {},
       {r1},
       "fts"},
      {with("word and rating",
            [](SearchQuery& q) {
              // canon alone fits two photos, rated 4 and 5; the structured clause narrows the word
              // hits and the mode stays fts.
              q.words = {"canon"};
              q.minRating = 5;
            }),
       {},
       {r2},
       "fts"},
      // Hostile terms: only what their quoted or LIKE meaning gives.
      {with("quote inside", [](SearchQuery& q) { q.words = {"a\"b"}; }), {}, {r10}, "like"},
      {with("only quotes", [](SearchQuery& q) { q.words = {"\"\""}; }), {}, {}, "like"},
      {with("near", [](SearchQuery& q) { q.words = {"NEAR"}; }), {}, {r12}, "fts"},
      {with("star", [](SearchQuery& q) { q.words = {"*"}; }), {}, {}, "like"},
      {with("caret",
            [](SearchQuery& q) {
              // Unquoted, the first three would be FTS5 syntax: an initial-token mark, a column
              // set and a column filter.
              q.words = {"^x", "{name}", "a:b", "-"};
            }),
       {},
       {},
       "like"},
      {with("drop", [](SearchQuery& q) { q.words = {"'; DROP TABLE images; --"}; }), {}, {}, "like"},
      {with("percent", [](SearchQuery& q) { q.words = {"%"}; }), {}, everyAvailable, "like"},
      {with("underscore", [](SearchQuery& q) { q.nameTerms = {"1_0"}; }), {}, {r11}, "like"}, // "_": any one
  };
  const std::regex logLine(R"re(search index: "(.*)" -> (\d+) rows \(([a-z() ]+), \d+ ms, fts=yes\))re");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.text);
    log.take();
    EXPECT_EQ(run(c.query, c.folder), c.rows);
    EXPECT_EQ(index->lastSearchMode(), c.mode);
    const std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, logLine)) << lines[0];
    EXPECT_EQ(m[1], c.query.text);
    EXPECT_EQ(m[2], std::to_string(c.rows.size()));
    EXPECT_EQ(m[3], c.mode);
  }
  // The hostile terms changed nothing, and as quoted FTS5 strings none makes MATCH fail.
  RawDb raw(dbPath);
  // Sent straight to MATCH, because in the table above a fallback to LIKE could hide a syntax
  // error. The last term tries to close the quotes.
  for (const char* term : {"a\"b", "NEAR", "*", "^x", "{name}", "a:b", "-", "'; DROP TABLE images; --", "%",
                           "AND", "OR NOT", "(", "x\" OR \"y"}) {
    SearchQuery q;
    q.words = {term};
    const std::optional<std::string> match = q.matchExpression();
    ASSERT_TRUE(match) << term;
    // fts gets the index's own expression. For fts_stem the test quotes the term itself, without
    // its inner quotes: a"b becomes "ab", and x" OR "y becomes "x OR y".
    for (const auto& [table, text] :
         {std::pair<std::string, std::string>{"fts", *match},
          {"fts_stem", "\"" + std::regex_replace(std::string(term), std::regex("\""), "") + "\""}}) {
      sqlite3_stmt* s = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(raw.get(),
                                   ("SELECT COUNT(*) FROM " + table + " WHERE " + table + " MATCH ?").c_str(),
                                   -1, &s, nullptr),
                SQLITE_OK);
      sqlite3_bind_text(s, 1, text.c_str(), -1, SQLITE_TRANSIENT);
      // COUNT(*) gives one row even with no hit, so anything but SQLITE_ROW means that MATCH
      // refused the term.
      EXPECT_EQ(sqlite3_step(s), SQLITE_ROW)
          << table << " MATCH " << text << ": " << sqlite3_errmsg(raw.get());
      sqlite3_finalize(s);
    }
  }
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM images"), 40);
  EXPECT_EQ(
      raw.number("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('images', 'fts', 'fts_stem', 'tags')"),
      4);
  EXPECT_TRUE(log.containing("SQL error").empty());
  EXPECT_EQ(index->query(SearchQuery{}, 3, std::nullopt).size(), 3u) << "the limit";
}

// The store must open even when neither FTS table can be created, find terms by LIKE and say so in
// its log.
TEST_F(QueryTest, WithoutFts5EveryTermIsMatchedWithLike) {
  // The fixture's store is closed first and the hook set before open(), because the tables are
  // made while opening.
  index.reset();
  setSearchIndexFaultHook([](SearchIndexStep step) {
    return step == SearchIndexStep::CreateFts || step == SearchIndexStep::CreateFtsStem ? SQLITE_ERROR : 0;
  });
  open();
  ASSERT_FALSE(index->ftsAvailable());
  fill();
  // beach has one hit, as off.jpg is not available. The mode carries the no fts remark with hits,
  // but is plain like without them.
  const struct {
    std::vector<std::string> words;
    size_t rows;
    const char* mode;
  } cases[] = {{{"beach"}, 1, "like (no fts)"}, {{"xyzzy"}, 0, "like"}, {{}, 39, "structured"}};
  for (const auto& c : cases) {
    SearchQuery q;
    q.words = c.words;
    log.take();
    EXPECT_EQ(run(q).size(), c.rows);
    EXPECT_EQ(index->lastSearchMode(), c.mode);
    const std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    // The bracket and comma fix both ends of the mode, so like (no fts) cannot pass where plain
    // like is expected.
    EXPECT_NE(lines[0].find(std::string("(") + c.mode + ", "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" ms, fts=no)"), std::string::npos) << lines[0];
  }
}

// A store that failed to open behaves as an empty one, and similarPaths clears what out held and
// returns 1.
TEST_F(QueryTest, AClosedStoreFindsNothingAndLogsNothing) {
  ASSERT_TRUE(pm::test::writeFile(folder + "/plain", "x"));
  // plain is a file, so no database can be made below it.
  dbPath = folder + "/plain/search.sqlite";
  open();
  log.take();
  SearchQuery q;
  q.words = {"beach"};
  EXPECT_TRUE(index->query(q, 10, std::nullopt).empty());
  EXPECT_TRUE(log.take().empty());
  std::vector<std::string> out{"stale"};
  EXPECT_EQ(index->similarPaths("/p/a.jpg", out), 1);
  EXPECT_TRUE(out.empty());
}

// similarPaths returns 0 with the photo itself first and the others by likeness, 1 when the photo
// is unknown or has no feature print, and 2 when no other photo is left to compare with.
TEST_F(QueryTest, FindSimilarAnswersFoundNotAnalysedOrAlone) {
  ASSERT_EQ(
      index->insertDiscovered({stub("/p/a.jpg"), stub("/p/b.jpg"), stub("/p/c.jpg"), stub("/q/alone.jpg")}),
      4);
  const auto print = [this](const std::string& path, std::vector<float> values) {
    SearchVisionRecord v;
    v.parts = 4;
    v.featurePrint = std::move(values);
    index->writeVisionResults({{path, v}});
  };
  // Vectors of length 1. Against a, c has the dot product 0.8 and b 0.6, so c comes before b
  // although b was stored first.
  print("/p/a.jpg", {1, 0});
  print("/p/b.jpg", {0.6f, 0.8f});
  print("/p/c.jpg", {0.8f, 0.6f});
  std::vector<std::string> out;
  EXPECT_EQ(index->similarPaths("/p/a.jpg", out), 0);
  EXPECT_EQ(out, (std::vector<std::string>{"/p/a.jpg", "/p/c.jpg", "/p/b.jpg"}));
  EXPECT_EQ(index->similarPaths("/q/alone.jpg", out), 1) << "no feature print";
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(index->similarPaths("/p/unknown.jpg", out), 1);
  RawDb raw(dbPath);
  raw.exec("UPDATE images SET available = 0 WHERE path <> '/p/a.jpg'");
  EXPECT_EQ(index->similarPaths("/p/a.jpg", out), 2) << "no other photo to compare with";
  EXPECT_TRUE(out.empty());
}

// Upper and lower case give the same kind; psb goes with psd, HIF with heic, and webp and an empty
// extension become other.
TEST(FileKinds, FollowTheExtensionInAnyCase) {
  const struct {
    const char* ext;
    FileKind kind;
  } cases[] = {{"JPG", FileKind::jpeg}, {"jpe", FileKind::jpeg},      {"webp", FileKind::other},
               {"x3f", FileKind::raw},  {"CR3", FileKind::raw},       {"nrw", FileKind::raw},
               {"psb", FileKind::psd},  {"idml", FileKind::document}, {"HIF", FileKind::heic},
               {"tif", FileKind::tiff}, {"png", FileKind::png},       {"", FileKind::other}};
  for (const auto& c : cases) EXPECT_EQ(kindForExtension(c.ext), c.kind) << c.ext;
  EXPECT_STREQ(kindName(FileKind::document), "document");
  EXPECT_STREQ(kindName(static_cast<FileKind>(9)), "other");
}

} // namespace
} // namespace pm::search::testing
