// SPDX-License-Identifier: GPL-3.0-or-later
// The sidecar facts cache: hits against the file's stamp, clamped ratings, vanished sidecars and
// the pruning of a full cache.
#include "model/folder_scan.h"
#include "model/sidecar_facts_cache.h"

#include "foundation/path.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using pm::model::SidecarFactsCache;
using FactsState = SidecarFactsCache::LookupState;

// Runs the cache through its single-path calls, with real files for lookup and read and bare path
// strings for store and forget. A lookup compares the entry with the file on disk and answers hit,
// miss or gone, while a read calls the reader and refreshes or drops the entry. The text built
// here is a minimal XMP packet whose attributes carry the rating and label. The cache is shared by
// the process, so the fixture clears it around each test and resets the entry cap afterwards.
std::string sidecarText(const std::string& attributes) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" " +
         attributes + "/></rdf:RDF></x:xmpmeta>";
}

class SidecarFactsCacheTest : public ::testing::Test {
protected:
  void SetUp() override { SidecarFactsCache::shared().clear(); }
  void TearDown() override {
    pm::model::sidecar_facts_testing::setEntryCap(0);
    SidecarFactsCache::shared().clear();
  }
  SidecarFactsCache& cache = SidecarFactsCache::shared();
  // The application's own XMP reader rather than a stub, so these tests cover parsing and caching
  // together.
  const SidecarFactsCache::Reader reader = pm::model::FolderScan::makeSidecarBasicReader();
};

TEST_F(SidecarFactsCacheTest, SameSizeNewTimeIsAMissUntilReadAgain) {
  const std::string dir = pm::test::makeTempDir("facts");
  const std::string path = dir + "/a.xmp";
  ASSERT_TRUE(pm::test::writeFile(path, sidecarText("xmp:Rating=\"2\" xmp:Label=\"Red\"")));
  EXPECT_EQ(cache.lookup(path).state, FactsState::miss);
  const auto facts = cache.read(path, reader);
  ASSERT_TRUE(facts.has_value());
  EXPECT_TRUE(facts->present);
  EXPECT_EQ(facts->rating, 2);
  EXPECT_EQ(facts->label, "Red");
  const auto hit = cache.lookup(path);
  ASSERT_EQ(hit.state, FactsState::hit);
  EXPECT_EQ(hit.facts->rating, 2);

  // Another tool rewrites it with the same size and another time.
  ASSERT_TRUE(pm::test::writeFile(path, sidecarText("xmp:Rating=\"4\" xmp:Label=\"Red\"")));
  // An explicit time is set because two writes in quick succession may end up with the same stamp
  // on a coarse file system clock.
  ASSERT_EQ(pm::test::run({"touch", "-d", "2021-03-04 05:06:07", path}), 0);
  EXPECT_EQ(cache.lookup(path).state, FactsState::miss);
  ASSERT_TRUE(cache.read(path, reader).has_value());
  const auto again = cache.lookup(path);
  ASSERT_EQ(again.state, FactsState::hit);
  EXPECT_EQ(again.facts->rating, 4);
}

TEST_F(SidecarFactsCacheTest, RatingsAreClampedToEightBits) {
  const std::string dir = pm::test::makeTempDir("clamp");
  const struct {
    const char* rating;
    // The limits are those of a signed 8-bit number: 300 becomes 127 and -1000 becomes -128, while
    // -5 passes through unchanged.
    int expected;
  } cases[] = {{"300", 127}, {"-5", -5}, {"-1000", -128}, {"5", 5}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir + "/p" + std::to_string(n++) + ".xmp";
    ASSERT_TRUE(pm::test::writeFile(path, sidecarText(std::string("xmp:Rating=\"") + c.rating + "\"")));
    const auto facts = cache.read(path, reader);
    ASSERT_TRUE(facts.has_value()) << c.rating;
    EXPECT_EQ(facts->rating, c.expected) << c.rating;
    // The cached copy must agree with what the read returned, so a later hit shows the same
    // clamped rating.
    EXPECT_EQ(cache.lookup(path).facts->rating, c.expected) << c.rating;
  }
}

TEST_F(SidecarFactsCacheTest, UnreadableAndVanishedSidecars) {
  const std::string dir = pm::test::makeTempDir("gone");
  const std::string path = dir + "/a.xmp";
  ASSERT_TRUE(pm::test::writeFile(path, "not xml at all"));
  const auto facts = cache.read(path, reader);
  ASSERT_TRUE(facts.has_value());
  EXPECT_FALSE(facts->present);
  EXPECT_EQ(facts->rating, 0);
  EXPECT_EQ(cache.lookup(path).state, FactsState::hit) << "unparsable facts are cached like any other";

  std::filesystem::remove(path);
  EXPECT_EQ(cache.lookup(path).state, FactsState::gone);
  EXPECT_EQ(cache.size(), 1u) << "a lookup never removes an entry";
  // Reading a vanished file gives no facts and also removes its stale entry, which is why the size
  // falls from 1 to 0.
  EXPECT_FALSE(cache.read(path, reader).has_value());
  EXPECT_EQ(cache.size(), 0u);

  // A folder named like a sidecar is no sidecar.
  std::filesystem::create_directory(dir + "/b.xmp");
  EXPECT_EQ(cache.lookup(dir + "/b.xmp").state, FactsState::gone);
  EXPECT_FALSE(cache.read(dir + "/b.xmp", reader).has_value());
}

TEST_F(SidecarFactsCacheTest, AFullCacheKeepsOnlyTheNewFoldersTree) {
  // The cap must be set before the stores, so that the fourth entry fills the cache exactly.
  pm::model::sidecar_facts_testing::setEntryCap(4);
  const pm::model::SidecarFacts facts;
  cache.store("/photos/a/1.xmp", facts);
  cache.store("/photos/a/2.xmp", facts);
  cache.store("/photos/b/sub/3.xmp", facts);
  cache.store("/photos/b2/4.xmp", facts);
  ASSERT_EQ(cache.size(), 4u);
  // Overwriting a cached key prunes nothing.
  cache.store("/photos/a/1.xmp", facts);
  EXPECT_EQ(cache.size(), 4u);
  // A new folder: only its own tree survives ("/photos/b2" is not inside "/photos/b").
  cache.store("/photos/b/5.xmp", facts);
  EXPECT_EQ(cache.size(), 2u);
  cache.forget("/photos/b/5.xmp");
  EXPECT_EQ(cache.size(), 1u);
  // With one entry left there is room under the cap, so this store adds to b/sub/3.xmp without
  // pruning.
  cache.store("/photos/b/5.xmp", facts);
  EXPECT_EQ(cache.size(), 2u);
}

} // namespace
