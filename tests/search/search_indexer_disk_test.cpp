// SPDX-License-Identifier: GPL-3.0-or-later
// The index follows the disk while the program runs: sidecars made, changed and removed by
// another program, photos removed, renamed and added (also in a folder made meanwhile), a folder
// removed whole; and a rebuild, which walks the library again and gives the same answers.
#include "search/query_parser.h"
#include "search/search_indexer.h"
#include "search/search_service.h"
#include "tests/search/search_test_support.h"
#include "xmp/sidecar_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace pm::search {
namespace {

using testing::IndexTest;
using testing::RawDb;

bool haveTools() {
  return pm::test::haveProgram("convert") && pm::test::haveProgram("exiftool");
}

int exiftool(std::vector<std::string> args) {
  args.insert(args.begin(), {"exiftool", "-q"});
  return pm::test::run(args);
}

class IndexerDiskTest : public IndexTest {
protected:
  std::string root = pm::path::normalized(pm::test::makeTempDir("library"));
  std::shared_ptr<pm::xmp::XMPSidecarManager> sidecars = std::make_shared<pm::xmp::XMPSidecarManager>();
  std::unique_ptr<SearchIndexer> indexer;
  std::atomic<int> walks{0};
  std::function<void()> onWalk; // what the stand-in of the folder model does when asked to walk

  void SetUp() override {
    IndexTest::SetUp();
    if (!haveTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
    SearchIndexer::Config c;
    c.index = index.get();
    c.readMetadata = [this](const std::string& path) { return readSearchMetadata(*sidecars, path); };
    c.sidecarTime = [this](const std::string& path) { return sidecarModificationTime(*sidecars, path); };
    indexer = std::make_unique<SearchIndexer>(std::move(c));
    indexer->setLibraryRoots({root}, false);
    indexer->setLibraryWalker([this] {
      ++walks;
      if (onWalk) onWalk();
    });
  }
  void TearDown() override {
    if (indexer) indexer->stop();
    IndexTest::TearDown();
  }

  std::string photo(const std::string& relative) {
    const std::string path = root + "/" + relative;
    std::error_code error;
    std::filesystem::create_directories(pm::path::parent(path), error);
    EXPECT_EQ(pm::test::run({"convert", "-size", "16x12", "xc:#336699", path}), 0);
    return path;
  }
  // Every photo under the root, as the folder model's walk hands them over.
  std::vector<SearchFileStub> walk() {
    std::vector<SearchFileStub> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const std::string path = entry.path().string();
      if (!entry.is_regular_file() || pm::path::lowercaseExtension(path) != "jpg") continue;
      files.push_back(testing::stub(path, pm::path::modificationTime(path).value_or(0),
                                    int64_t(pm::path::fileSize(path).value_or(0)), root));
    }
    return files;
  }
  void follow(const std::vector<std::string>& paths) {
    indexer->filesChanged(paths);
    indexer->waitUntilIdle();
  }
  // The paths the query finds, sorted.
  std::vector<std::string> found(const std::string& text) {
    std::optional<SearchResult> result = searchText(*index, text, SearchQueryEnvironment());
    std::vector<std::string> paths;
    if (result)
      for (const SearchRow& row : result->rows) paths.push_back(row.path);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
};

TEST_F(IndexerDiskTest, SidecarsMadeChangedAndRemovedByAnotherProgramAreFollowed) {
  const std::string a = photo("a.jpg");
  photo("b.jpg");
  indexer->reconcile(walk(), {root});
  indexer->waitUntilIdle();
  EXPECT_EQ(rowOf(a, "sidecar_mtime > 0"), "0");

  const std::string xmp = root + "/a.xmp";
  ASSERT_EQ(exiftool({"-o", xmp, "-XMP-dc:Subject=harbour", "-XMP-xmp:Rating=3", a}), 0);
  follow({xmp});
  EXPECT_EQ(found("harbour"), std::vector<std::string>{a});
  EXPECT_EQ(found("3 stars"), std::vector<std::string>{a});
  EXPECT_EQ(rowOf(a, "sidecar_mtime > 0"), "1") << "the new sidecar's time is kept";

  ASSERT_EQ(exiftool({"-overwrite_original", "-XMP-dc:Subject=lighthouse", xmp}), 0);
  follow({xmp});
  EXPECT_EQ(found("lighthouse"), std::vector<std::string>{a});
  EXPECT_TRUE(found("harbour").empty());

  std::filesystem::remove(xmp);
  follow({xmp});
  EXPECT_TRUE(found("lighthouse").empty());
  EXPECT_TRUE(found("3 stars").empty());
  EXPECT_EQ(rowOf(a, "sidecar_mtime > 0"), "0");
}

// A sidecar made or changed while nobody watched (the program was not running) is read at the next
// walk, or when its folder is opened.
TEST_F(IndexerDiskTest, ASidecarMadeWhileNobodyWatchedIsReadAtTheNextWalkOrOpening) {
  const std::string a = photo("a.jpg");
  indexer->reconcile(walk(), {root});
  indexer->waitUntilIdle();
  ASSERT_EQ(exiftool({"-o", root + "/a.xmp", "-XMP-dc:Subject=harbour", a}), 0);
  indexer->reconcile(walk(), {root});
  indexer->waitUntilIdle();
  EXPECT_EQ(found("harbour"), std::vector<std::string>{a});
  EXPECT_EQ(rowOf(a, "sidecar_mtime > 0"), "1");
  // The same when the folder is opened.
  ASSERT_EQ(exiftool({"-overwrite_original", "-XMP-dc:Subject=pier", root + "/a.xmp"}), 0);
  indexer->prioritize(root, walk());
  indexer->waitUntilIdle();
  EXPECT_EQ(found("pier"), std::vector<std::string>{a});
}

TEST_F(IndexerDiskTest, PhotosRemovedRenamedAndAddedAnywhereUnderTheRootAreFollowed) {
  const std::string gone = photo("trip/gone.jpg");
  const std::string before = photo("trip/before.jpg");
  photo("stays.jpg");
  indexer->reconcile(walk(), {root});
  indexer->waitUntilIdle();
  ASSERT_EQ(found("gone").size(), 1u);

  std::filesystem::remove(gone);
  const std::string after = root + "/trip/after.jpg";
  std::filesystem::rename(before, after);
  follow({gone, before, after});
  EXPECT_TRUE(found("gone").empty());
  EXPECT_TRUE(found("before").empty());
  EXPECT_EQ(found("after"), std::vector<std::string>{after});

  // A folder made meanwhile asks for a walk; the photos that then appear in it are added.
  std::filesystem::create_directories(root + "/new");
  follow({root + "/new"});
  EXPECT_EQ(walks.load(), 1);
  const std::string added = photo("new/added.jpg");
  follow({added});
  EXPECT_EQ(found("added"), std::vector<std::string>{added});

  // A folder removed whole takes its photos with it.
  std::filesystem::remove_all(root + "/trip");
  follow({root + "/trip"});
  EXPECT_TRUE(found("after").empty());
  EXPECT_EQ(RawDb(dbPath).number("SELECT COUNT(*) FROM images"), 2);
}

TEST_F(IndexerDiskTest, ARebuildWalksTheLibraryAgainAndGivesTheSameAnswers) {
  const std::string a = photo("a.jpg");
  const std::string b = photo("deep/b.jpg");
  photo("deep/er/c.jpg");
  ASSERT_EQ(exiftool({"-o", root + "/a.xmp", "-XMP-dc:Subject=harbour", "-XMP-xmp:Rating=4", a}), 0);
  ASSERT_EQ(exiftool({"-o", root + "/deep/b.xmp", "-XMP-xmp:Label=Red", b}), 0);
  indexer->reconcile(walk(), {root});
  indexer->waitUntilIdle();
  const std::vector<std::string> queries = {"harbour", "4 stars", "red", "c.jpg", "jpeg"};
  std::vector<std::vector<std::string>> answers;
  for (const std::string& q : queries) answers.push_back(found(q));
  ASSERT_EQ(answers[0], std::vector<std::string>{a});
  ASSERT_EQ(answers[4].size(), 3u);

  // The folder model's walk arrives later: until it is in and read, the status says rebuilding.
  indexer->rebuildIndex();
  indexer->waitUntilIdle();
  EXPECT_EQ(walks.load(), 1);
  EXPECT_TRUE(indexer->status().rebuilding);
  EXPECT_TRUE(found("jpeg").empty());
  indexer->reconcile(walk(), {root});
  indexer->waitUntilIdle();
  EXPECT_FALSE(indexer->status().rebuilding);
  for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(found(queries[i]), answers[i]) << queries[i];
}

} // namespace
} // namespace pm::search
