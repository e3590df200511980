// SPDX-License-Identifier: GPL-3.0-or-later
// The sync family on stores the test makes: the thumbnail cache, the Catalog's database and the
// search index; and the refusals of the cloud and publish tools.
#include "cache/multi_resolution_cache.h"
#include "foundation/path.h"
#include "mcp/sync_tools.h"
#include "model/catalog_store.h"
#include "search/search_service.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"
#include "win/shell/ui_thread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace pm::mcp {
namespace {

using vxjson::JsonValue;
namespace fs = std::filesystem;

// An index past the end gives an empty string, so a tool that returned too few items fails an
// expectation instead of reading out of bounds. In the answers tested here item 0 is the sentence
// and item 1, where there is one, is the JSON.
std::string itemText(const ToolResult& r, size_t i = 0) {
  return i < r.content.size() ? r.content[i].text : std::string();
}

// Returns only what the command writes to standard output. The exit status is dropped, and a pipe
// that can't be opened gives an empty string, so callers must compare against text that a failed
// command would not print.
std::string shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// Each test gets a new fixture object, hence its own temporary folder and fresh fields. The stores
// are reached through lambdas that capture `this`, so a test can change `running`, `openFolder` or
// `favourites` after SetUp and the next tool call sees the new value.
class SyncTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(pm::installUiThread());
    pm::cache::MultiResolutionCache::Config config;
    config.rootPath = folder + "/Cache";
    config.minimumCachedBytes = [] { return int64_t{0}; };
    cache = std::make_unique<pm::cache::MultiResolutionCache>(std::move(config));
    catalog = std::make_unique<pm::model::CatalogStore>(folder + "/catalog.sqlite");
    SyncStores s;
    s.browserRunning = [this] { return running; };
    s.cache = [this] { return cache.get(); };
    s.catalog = [this] { return catalog.get(); };
    s.openFolder = [this] { return openFolder; };
    s.favourites = [this] { return favourites; };
    setSyncStores(std::move(s));
  }
  void TearDown() override {
    // The getters point into this fixture, so they are replaced before the cache they hand out is
    // destroyed. The cache in turn goes while the UI thread is still installed.
    setSyncStores({});
    cache.reset();
    pm::stopUiThread();
  }
  // Runs a tool to its answer (the UI loop runs meanwhile).
  ToolResult run(const std::string& name, const std::string& arguments) {
    std::mutex lock;
    std::optional<ToolResult> answer;
    // A tool answers in one of two ways: at once, with the result inside the Outcome, or later
    // through this callback. The mutex lets the callback set `answer` from whichever thread it
    // runs on.
    Outcome o = tools.call(name, Args(test::parseJson(arguments)), [&](ToolResult r) {
      std::lock_guard<std::mutex> g(lock);
      answer = std::move(r);
    });
    if (o.kind == Outcome::Kind::answered) return o.result;
    EXPECT_EQ(o.kind, Outcome::Kind::pending) << name;
    // The wait is bounded: 2000 rounds of 0.005 add up to 10 in pumpUi's unit, after which the
    // test fails instead of hanging.
    for (int i = 0; i < 2000; ++i) {
      {
        // The lock must be released before pumpUi: a callback run from inside the pump takes the
        // same non-recursive mutex and would deadlock.
        std::lock_guard<std::mutex> g(lock);
        if (answer) return *answer;
      }
      test::pumpUi(0.005);
    }
    // This function returns a value, so the fatal gtest macros (ASSERT_*, FAIL) can't be used in
    // it; the failure is recorded and an empty result goes back.
    ADD_FAILURE() << name << " never answered";
    return {};
  }

  std::string folder = pm::test::makeTempDir("sync");
  std::unique_ptr<pm::cache::MultiResolutionCache> cache;
  std::unique_ptr<pm::model::CatalogStore> catalog;
  bool running = true;
  std::optional<std::string> openFolder;
  std::vector<std::string> favourites;
  SyncTools tools;
};

TEST_F(SyncTest, CacheStatusListsAtMostItsLimit) {
  struct Case {
    const char* arguments;
    bool hasNext;
  };
  // A limit of zero or less leaves the `next` key out altogether. Otherwise the key is present
  // even though nothing is queued, and a limit of 1000 may list no more than 500.
  const Case cases[] = {
      {R"({"limit":0})", false}, {R"({"limit":-4})", false}, {R"({"limit":1000})", true}, {R"({})", true}};
  for (const Case& k : cases) {
    const ToolResult r = run("cache_status", k.arguments);
    ASSERT_FALSE(r.isError) << itemText(r);
    EXPECT_EQ(itemText(r), "The thumbnail cache is idle: 0 queued, 0 in flight.");
    const JsonValue facts = test::parseJson(itemText(r, 1));
    const JsonValue* queue = facts.find("queue");
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue->has("next"), k.hasNext) << k.arguments;
    if (k.hasNext) {
      EXPECT_LE(queue->find("next")->elements.size(), 500u);
    }
    EXPECT_EQ(facts.getString("folder"), cache->cacheDirectory());
    // The disk is measured only on request: without `size` the key is absent, not zero.
    EXPECT_FALSE(facts.has("onDisk"));
  }
  const ToolResult missing = run("cache_status", R"({"path":"/no/such/photo.jpg"})");
  EXPECT_TRUE(missing.isError);
  EXPECT_EQ(itemText(missing), "cache_status: " + test::refusedPath("/no/such/photo.jpg", "no such file"));
}

TEST_F(SyncTest, CacheSizeCountsEachFileOnceAndFollowsNoLink) {
  const std::string dir = cache->cacheDirectory() + "/ab";
  fs::create_directories(dir);
  ASSERT_TRUE(pm::test::writeFile(dir + "/one.jxl", std::string(1000, 'x')));
  ASSERT_TRUE(pm::test::writeFile(dir + "/two.jxl", std::string(24, 'y')));
  // Three links that a careless walk would get wrong: `loop` leads back to the cache directory
  // itself, `alias.jxl` would count the 1000 bytes of one.jxl twice, and `outside` would bring in
  // files that aren't the cache's.
  fs::create_directory_symlink("..", dir + "/loop");
  fs::create_symlink("one.jxl", dir + "/alias.jxl");
  fs::create_directory_symlink("/usr", dir + "/outside");
  uint64_t bytes = 0, files = 0;
  // The expected figures come from a walk, not from constants, so files the cache itself keeps
  // there are counted too. This iterator doesn't enter linked directories by default, but
  // is_regular_file() looks through a link, hence the is_symlink() test.
  for (auto it = fs::recursive_directory_iterator(cache->cacheDirectory());
       it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && !it->is_symlink()) {
      bytes += it->file_size();
      ++files;
    }
  const ToolResult r = run("cache_status", R"({"size":true,"limit":0})");
  ASSERT_FALSE(r.isError) << itemText(r);
  const JsonValue facts = test::parseJson(itemText(r, 1));
  const JsonValue* onDisk = facts.find("onDisk");
  ASSERT_TRUE(onDisk);
  // The default of -1 can't equal a count, so a missing number fails.
  EXPECT_EQ(onDisk->getInteger("files", -1), int64_t(files));
  EXPECT_EQ(onDisk->getInteger("bytes", -1), int64_t(bytes));
  // 1000 + 24 = 1024: the walk must have seen at least the two files written above.
  EXPECT_GE(bytes, 1024u);

  // Without confirm nothing is deleted.
  for (const char* arguments : {R"({"action":"clear"})", R"({"action":"clear","confirm":false})"}) {
    const ToolResult refused = run("cache", arguments);
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(itemText(refused), "cache clear deletes every thumbnail and render of the cache: it needs "
                                 "confirm: true (nothing was deleted).");
  }
  // Confirm alone is not enough: without an action the call is refused, and the file checked next
  // is still there.
  EXPECT_EQ(itemText(run("cache", R"({"confirm":true})")), "cache: action is clear.");
  EXPECT_TRUE(fs::exists(dir + "/one.jxl"));
  // A confirm the boolean reading accepts clears, and the answer comes when the cache reports back.
  const ToolResult cleared = run("cache", R"({"action":"clear","confirm":"yes"})");
  EXPECT_FALSE(cleared.isError);
  EXPECT_EQ(itemText(cleared),
            "The cache is cleared: thumbnails and renders are made again as folders are opened. The "
            "sidecars and the catalog were not touched.");
}

TEST_F(SyncTest, CatalogEntriesUnderTheRoots) {
  pm::model::CatalogFolderListing listing;
  listing.path = "/lib/trip";
  listing.modificationTime = 1700000000;
  for (const char* name : {"a.jpg", "b.cr2", "c.png"})
    listing.files.push_back({name, 1700000000, 10, "image"});
  ASSERT_TRUE(catalog->rewrite({listing}, {}));
  // A separate process reads the database file, so the rows must have reached it and not just the
  // store's memory.
  EXPECT_EQ(shell("sqlite3 " + folder + "/catalog.sqlite 'select count(*) from catalog_files'"), "3\n");

  // With no root the favourites are the roots, and an empty list covers nothing, not the whole
  // Catalog.
  ToolResult none = run("catalog_entries", "{}");
  ASSERT_FALSE(none.isError) << itemText(none);
  EXPECT_EQ(itemText(none), "0 of 0 Catalog entries under 0 favourites.");

  ToolResult one = run("catalog_entries", R"({"root":"/lib","limit":2})");
  ASSERT_FALSE(one.isError) << itemText(one);
  // The first number is the rows returned, the second the matches. The files lie one folder below
  // /lib, so subfolders count.
  EXPECT_EQ(itemText(one), "2 of 3 Catalog entries under /lib.");
  const JsonValue rows = test::parseJson(itemText(one, 1));
  ASSERT_EQ(rows.elements.size(), 2u);
  // rfind(prefix, 0) == 0 means "starts with". Only the folder is checked, so the test doesn't
  // depend on which two of the three files come back.
  EXPECT_EQ(rows.elements[0].getString("path").rfind("/lib/trip/", 0), 0u);
  EXPECT_EQ(rows.elements[0].getString("modified"), "2023-11-14T22:13:20Z");

  favourites = {"/lib", "/elsewhere"};
  // Here a limit of 0 is raised to 1, unlike cache_status, where it means no list. /elsewhere has
  // no entries and adds nothing to the 3.
  EXPECT_EQ(itemText(run("catalog_entries", R"({"limit":0})")), "1 of 3 Catalog entries under 2 favourites.");
  EXPECT_EQ(itemText(run("catalog_entries", R"({"root":"relative/path"})")),
            "catalog_entries: `root` must be an absolute path (or ~).");
}

TEST_F(SyncTest, SearchIndexOnTheSearchService) {
  // The reset names the database but starts nothing, so the first call has to find Search
  // unavailable; start() comes after it.
  pm::search::service::resetForTesting(folder + "/search.sqlite");
  EXPECT_EQ(itemText(run("search_index", "{}")).rfind("search_index: Search is not available", 0), 0u);
  pm::search::service::start(pm::search::service::Deps());
  pm::search::SearchIndexer* indexer = pm::search::service::indexer();
  ASSERT_TRUE(indexer);
  pm::search::SearchFileStub a, b;
  a.path = "/lib/a.jpg";
  b.path = "/lib/b.jpg";
  a.modificationTime = b.modificationTime = 1000;
  a.size = b.size = 10;
  indexer->discover({a, b}, "/lib");
  // The tool's answer and `s` below are two separate readings, which agree only once the indexer
  // has stopped working.
  indexer->waitUntilIdle();

  const ToolResult status = run("search_index", R"({"action":"status"})");
  ASSERT_FALSE(status.isError) << itemText(status);
  const JsonValue facts = test::parseJson(itemText(status, 1));
  const pm::search::SearchIndexer::Status s = indexer->status();
  EXPECT_EQ(facts.getInteger("known", -1), s.total);
  EXPECT_EQ(facts.getInteger("available", -1), s.available);
  EXPECT_EQ(facts.getInteger("indexed", -1), s.metadataDone);
  // Pending is what is available less what is done, never below zero: 2 available and 1 done would
  // give 1.
  EXPECT_EQ(facts.getInteger("pending", -1), std::max(0, s.available - s.metadataDone));
  EXPECT_EQ(s.total, 2);
  ASSERT_TRUE(facts.find("rebuilding"));
  EXPECT_EQ(facts.find("rebuilding")->boolean, s.rebuilding);
  EXPECT_EQ(facts.find("analysis")->getString("people"), "not in Plovermark for Linux");
  EXPECT_EQ(itemText(status).rfind("The search index: ", 0), 0u);

  openFolder = "/lib/trip";
  EXPECT_EQ(itemText(run("search_index", R"({"action":"prioritize"})")),
            "The folder open (/lib/trip) is already first in the indexer's line: the grid puts it there when "
            "it opens.");
  // The trailing slash makes no difference: the folder is still recognised as the open one, and
  // the answer shows it without the slash.
  EXPECT_EQ(itemText(run("search_index", R"({"action":"prioritize","folder":"/lib/trip/"})")),
            "The folder open (/lib/trip) is already first in the indexer's line: the grid puts it there when "
            "it opens.");
  const ToolResult other = run("search_index", R"({"action":"prioritize","folder":"/lib/other"})");
  EXPECT_TRUE(other.isError);
  openFolder.reset();
  EXPECT_EQ(itemText(run("search_index", R"({"action":"prioritize"})")),
            "search_index prioritize needs `folder` (or a folder open in the grid).");
  EXPECT_EQ(itemText(run("search_index", R"({"action":"reindex","path":"/no/photo.jpg"})")),
            "search_index reindex: " + test::refusedPath("/no/photo.jpg", "no such file"));
  EXPECT_EQ(
      itemText(run("search_index", R"({"action":"spin"})")),
      "search_index: action is status, rebuild, rebuild_vision, rebuild_people, reindex or prioritize.");
  // The search service is shared by the whole process and not owned by the fixture, so TearDown
  // doesn't reset it.
  pm::search::service::resetForTesting();
}

TEST_F(SyncTest, WindowNotReadyAndNamesOutsideTheFamily) {
  running = false;
  for (const char* name : {"search_index", "cache_status", "cache", "catalog_entries"}) {
    // Readiness is looked at before the arguments: `cache` gets no action here, yet the answer is
    // about the window.
    const ToolResult r = run(name, "{}");
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(itemText(r), "Plovermark's window is not ready yet: try again in a moment.") << name;
  }
  // Called directly because run() expects an answer or a pending call. Names are case-sensitive,
  // and an unknown one is notHandled even while the window isn't ready.
  for (const char* name : {"sync", "sync_status", "sync_exclusions", "CACHE"})
    EXPECT_EQ(tools.call(name, Args(), [](ToolResult) {}).kind, Outcome::Kind::notHandled) << name;
  // An empty reason means the tool isn't reported as unavailable; `sync` has a reason although
  // call() doesn't handle it.
  EXPECT_FALSE(tools.unavailableReason("sync").empty());
  EXPECT_TRUE(tools.unavailableReason("cache").empty());
  PublishTools publish;
  EXPECT_TRUE(publish.unavailableReason("PUBLISH_WEB").empty());
  EXPECT_EQ(publish.call("PUBLISH_WEB", Args(), [](ToolResult) {}).kind, Outcome::Kind::notHandled);
}

} // namespace
} // namespace pm::mcp
