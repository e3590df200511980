// SPDX-License-Identifier: GPL-3.0-or-later
// The search service on a real store in the test's folder: its start and stop, the open failure,
// the UI-thread handlers, the vision providers, and the metadata reader over files written by
// ImageMagick and exiftool.
#include "search/search_service.h"
#include "tests/search/search_test_support.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_manager.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>

namespace pm::search {
namespace {

using testing::stub;

// Drives the search service through its life: startAt() resets it to a database in a temporary
// folder and starts it with the test's log, the test uses the store, the indexer and the installed
// search object, and TearDown() resets it again. waitUntilIdle() has to come before reading what
// was indexed, and calls posted to the UI thread run in drainUi(). The metadata reader test needs
// just the folder.
class ServiceTest : public ::testing::Test {
protected:
  std::string folder = pm::test::makeTempDir("search-service");
  testing::LogLines log;

  // The reset has to come first: start() does nothing on a service that is already running.
  void startAt(const std::string& databasePath) {
    service::resetForTesting(databasePath);
    service::Deps deps;
    deps.log = log.sink();
    service::start(std::move(deps));
  }
  // Runs before the members are destroyed, so the log whose sink the service was given still
  // exists during the reset.
  void TearDown() override { service::resetForTesting(); }
  // Runs what was posted to the UI thread.
  static void drainUi() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
};

TEST_F(ServiceTest, StartsOnceAndAnswersThroughTheInstalledObject) {
  startAt(folder + "/search.sqlite");
  SearchIndex* store = service::database();
  SearchIndexer* indexer = service::indexer();
  ASSERT_TRUE(store && store->isOpen());
  ASSERT_TRUE(indexer);
  // A second start is ignored, even with empty Deps: both pointers stay and the log has the index
  // line once.
  service::start(service::Deps());
  EXPECT_EQ(service::database(), store);
  EXPECT_EQ(service::indexer(), indexer);
  EXPECT_EQ(log.containing("search: index " + folder + "/search.sqlite (FTS5 + trigram)").size(), 1u);

  SearchServiceObject& object = searchServiceObject();
  std::string reason = "untouched";
  EXPECT_TRUE(object.unavailableReason(&reason));
  EXPECT_EQ(reason, "untouched");
  // Stubs for files that are not on disk: the name alone is enough to be found by sunset.
  indexer->discover({stub("/lib/sunset one.jpg"), stub("/lib/beach.jpg")}, "/lib");
  indexer->waitUntilIdle();
  std::string error;
  const std::optional<SearchResult> hits = object.runTextQuery("sunset", error);
  ASSERT_TRUE(hits) << error;
  ASSERT_EQ(hits->rows.size(), 1u);
  EXPECT_EQ(hits->rows[0].path, "/lib/sunset one.jpg");
  EXPECT_EQ(object.counts(0, std::nullopt).total, 2);
  ASSERT_TRUE(object.imageRow("/lib/beach.jpg"));
  ASSERT_TRUE(object.indexerStatus());
  EXPECT_EQ(object.indexerStatus()->total, 2);

  // Stopping twice must do no harm. The object fetched before stays usable: it says why search is
  // unavailable, and a query gives no result.
  service::stop();
  service::stop();
  EXPECT_TRUE(service::isStopped());
  EXPECT_FALSE(object.unavailableReason(&reason));
  EXPECT_EQ(reason, "Search is not available: the search index is not open.");
  EXPECT_FALSE(object.runTextQuery("sunset", error));
}

TEST_F(ServiceTest, AnIndexThatCannotOpenLeavesSearchUnavailableWithSQLitesReason) {
  ASSERT_TRUE(pm::test::writeFile(folder + "/file", "x"));
  startAt(folder + "/file/search.sqlite");
  // The store object is kept although it is closed, because it holds SQLite's reason; an indexer
  // is not made.
  ASSERT_NE(service::database(), nullptr);
  EXPECT_FALSE(service::database()->isOpen());
  EXPECT_EQ(service::indexer(), nullptr);
  const std::string sqliteText = service::database()->lastOpenError();
  ASSERT_FALSE(sqliteText.empty());
  std::string reason;
  EXPECT_FALSE(searchServiceObject().unavailableReason(&reason));
  EXPECT_EQ(reason, "Search is not available: the search index could not be opened (" + sqliteText + ").");
  EXPECT_EQ(
      log.containing("search: the index could not be opened (" + sqliteText + "): search is unavailable")
          .size(),
      1u);
}

TEST_F(ServiceTest, StatusHandlerRunsOnTheUiThreadUntilStop) {
  ASSERT_TRUE(pm::installUiThread());
  startAt(folder + "/search.sqlite");
  std::atomic<int> calls{0};
  searchServiceObject().setStatusHandler([&calls] { ++calls; });
  SearchIndexer* indexer = service::indexer();
  ASSERT_TRUE(indexer);
  indexer->discover({stub("/lib/a.jpg")}, "/lib");
  // Idle means that the indexer is done, not that the handler ran: its calls wait in the main
  // context until drainUi().
  indexer->waitUntilIdle();
  drainUi();
  const int seen = calls.load();
  EXPECT_GE(seen, 1);
  // A status posted before stop reaches the UI thread after it and is ignored.
  indexer->discover({stub("/lib/b.jpg")}, "/lib");
  // There is no drainUi() between this and stop(), so the new status is still queued when the
  // service stops.
  indexer->waitUntilIdle();
  service::stop();
  drainUi();
  EXPECT_EQ(calls.load(), seen);
}

// Without providers a photo is indexed up to its metadata and then rests. Setting them must take
// it up again by itself, with no new discover().
TEST_F(ServiceTest, VisionWaitsForItsProvidersAndAKickStartsIt) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "no ImageMagick";
  const std::string photo = folder + "/lib/a.jpg";
  ASSERT_EQ(pm::test::run({"mkdir", "-p", folder + "/lib"}), 0);
  ASSERT_EQ(pm::test::run({"convert", "-size", "8x8", "xc:green", photo}), 0);
  startAt(folder + "/search.sqlite");
  SearchIndexer* indexer = service::indexer();
  ASSERT_TRUE(indexer);
  indexer->discover({stub(photo)}, folder + "/lib");
  indexer->waitUntilIdle();
  ASSERT_TRUE(service::database()->imageRow(photo));
  EXPECT_EQ(service::database()->imageRow(photo)->stages, kStageMetadata);
  EXPECT_EQ(service::visionParts(), 0);
  EXPECT_FALSE(indexer->status().visionActive);
  std::atomic<int> analysed{0};
  // The first provider gives the parts that can be analysed, the second does the work: it reports
  // what it covered in record.parts and returns done.
  service::setVisionProviders(
      [] { return 1; },
      [&analysed](const std::string&, int32_t wanted, SearchVisionRecord& record, std::string&) {
        ++analysed;
        record.parts = wanted;
        record.ocrText = "hello";
        return int32_t(SearchIndexer::Config::done);
      });
  indexer->waitUntilIdle();
  EXPECT_EQ(analysed.load(), 1);
  EXPECT_TRUE(indexer->status().visionActive);
  EXPECT_EQ(service::database()->imageRow(photo)->ocrText, "hello");
}

// Wraps attributes and child elements in a minimal XMP packet. Both go in unescaped, so they must
// be valid XML and use the prefixes declared here.
std::string sidecarXmp(const std::string& description, const std::string& body = "") {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
         "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" " +
         description + ">" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// The metadata reader over files that standard tools wrote.
TEST_F(ServiceTest, MetadataReaderTakesTheSidecarOverThePhoto) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "no ImageMagick";
  const std::string d = folder + "/";
  ASSERT_EQ(pm::test::run({"convert", "-size", "60x40", "xc:red", d + "turned.jpg"}), 0);
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2021:06:01 10:00:00",
                           "-Model=TestCam", "-ISO=200", d + "turned.jpg"}),
            0);
  // Orientation 6 is a quarter turn, so the 60x40 photo must be reported as 40x60; the rating too
  // comes from this file.
  ASSERT_TRUE(pm::test::writeFile(d + "turned.xmp", sidecarXmp("tiff:Orientation=\"6\" xmp:Rating=\"3\"")));
  ASSERT_TRUE(pm::test::writeFile(d + "junk.jpg", "not a picture"));
  ASSERT_TRUE(pm::test::writeFile(
      d + "drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"></svg>"));
  // Keywords are trimmed, blank ones dropped and repeats in another case joined under the first
  // spelling: five entries become Sun and Sea.
  ASSERT_TRUE(pm::test::writeFile(
      d + "drawing.xmp",
      sidecarXmp("xmp:Rating=\"5\" xmp:Label=\"Red\"",
                 "<dc:subject><rdf:Bag><rdf:li> Sun</rdf:li><rdf:li>sun </rdf:li><rdf:li>SUN</rdf:li>"
                 "<rdf:li>  </rdf:li><rdf:li>Sea</rdf:li></rdf:Bag></dc:subject>")));

  struct Case {
    const char* name;
    bool readable;
    int width, height, orientation;
    std::optional<int> rating;
    std::vector<std::string> keywords;
  };
  // junk.jpg yields no record at all, while the svg yields one with size 0 and orientation 1, its
  // rating and keywords taken from the sidecar.
  const Case cases[] = {
      {"turned.jpg", true, 40, 60, 6, 3, {}},
      {"junk.jpg", false, 0, 0, 0, std::nullopt, {}},
      {"drawing.svg", true, 0, 0, 1, 5, {"Sun", "Sea"}},
  };
  auto sidecars = std::make_shared<pm::xmp::XMPSidecarManager>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<SearchMetaRecord> record = readSearchMetadata(*sidecars, d + c.name);
    ASSERT_EQ(record.has_value(), c.readable);
    if (!record) continue;
    EXPECT_EQ(record->width, c.width);
    EXPECT_EQ(record->height, c.height);
    EXPECT_EQ(record->orientation, c.orientation);
    EXPECT_EQ(record->rating, c.rating);
    EXPECT_EQ(record->keywords, c.keywords);
    EXPECT_GT(record->fileMtime, 0);
    EXPECT_GT(record->fileSize, 0);
    EXPECT_GT(record->sidecarMtime, 0);
  }
  const std::optional<SearchMetaRecord> turned = readSearchMetadata(*sidecars, d + "turned.jpg");
  ASSERT_TRUE(turned);
  // Camera and ISO were written to the photo alone: the sidecar's values are laid over the photo's
  // own data and do not replace the whole record.
  EXPECT_EQ(turned->cameraModel, "TestCam");
  EXPECT_EQ(turned->iso, 200);
  ASSERT_TRUE(turned->captureDate);
  const std::optional<SearchMetaRecord> drawing = readSearchMetadata(*sidecars, d + "drawing.svg");
  ASSERT_TRUE(drawing);
  EXPECT_EQ(drawing->label, "Red");
  // No file time is put in place of a missing capture date.
  EXPECT_FALSE(drawing->captureDate);
}

} // namespace
} // namespace pm::search
