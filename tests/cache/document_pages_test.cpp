// SPDX-License-Identifier: GPL-3.0-or-later
// Pages of multi-page documents in the cache: counts per file version, page levels beside the
// ordinary levels (page 1 is never stored as one), warming on the lowest-priority queue, and a
// page level whose document changed.
#include "cache/document_pages.h"
#include "cache_test_support.h"
#include "foundation/atomic_write.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

using pm::cache::ImagePtr;
using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;
using pm::cache::test::Counter;
using pm::cache::test::Gate;

// A PDF of `pages` pages of 200 × 300 points (each shows its number), made by Ghostscript.
bool makePdf(const std::string& path, int pages, int width = 200, int height = 300) {
  const std::string program = "<< /PageSize [" + std::to_string(width) + " " + std::to_string(height) +
                              "] >> setpagedevice /Helvetica findfont 72 scalefont setfont 1 1 " +
                              std::to_string(pages) + " { 40 100 moveto 3 string cvs show showpage } for";
  return pm::test::run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o", path, "-c",
                        program}) == 0;
}

int failLevelWrites(pm::AtomicWriteStep step, std::size_t*) {
  return step == pm::AtomicWriteStep::CreateTemp ? ENOSPC : 0;
}

class DocumentPagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!pm::test::haveProgram("gs")) GTEST_SKIP() << "Ghostscript is missing";
    folder = pm::test::makeTempDir("pages");
    pdf = pm::path::join(folder, "three.pdf");
    ASSERT_TRUE(makePdf(pdf, 3));
    impl = std::make_shared<MultiResolutionCache::Impl>(pm::cache::test::plainConfig());
    impl->startWorkers = false;
    impl->start();
  }
  void TearDown() override {
    pm::setAtomicWriteFaultHook(nullptr);
    if (impl) impl->stop();
  }
  // Waits until the warm queue has run everything posted before.
  void drainWarmQueue() {
    Counter done;
    impl->warmQueue->post([&] { done.add(); });
    ASSERT_TRUE(done.waitFor(1));
  }
  std::string entryFile(const std::string& document, const std::string& name) {
    return pm::path::join(impl->entryFolder(document), name);
  }

  std::string folder, pdf;
  std::shared_ptr<MultiResolutionCache::Impl> impl;
};

TEST_F(DocumentPagesTest, PageSuffixes) {
  for (auto [page, suffix] :
       {std::pair{-1, ""}, std::pair{0, ""}, std::pair{1, ""}, std::pair{2, "_p2"}, std::pair{12, "_p12"}})
    EXPECT_EQ(pm::cache::pageSuffix(page), suffix) << page;
}

TEST_F(DocumentPagesTest, PageCountsFollowTheFileVersion) {
  EXPECT_EQ(impl->pageCount(pdf), 3);
  EXPECT_EQ(impl->pageCount(pdf), 3);
  // Rewritten with more pages of another size: a new version, counted again.
  ASSERT_TRUE(makePdf(pdf, 5, 300, 300));
  EXPECT_EQ(impl->pageCount(pdf), 5);
  const std::string jpeg = pm::path::join(folder, "p.jpg");
  ASSERT_TRUE(pm::cache::test::convert({"-size", "40x30", "xc:red", jpeg}));
  EXPECT_EQ(impl->pageCount(jpeg), 1);
  const std::string broken = pm::path::join(folder, "broken.pdf");
  ASSERT_TRUE(pm::test::writeFile(broken, "%PDF-1.4 nothing else"));
  EXPECT_EQ(impl->pageCount(broken), 1);
  EXPECT_EQ(impl->pageCount(pm::path::join(folder, "missing.pdf")), 1);
}

TEST_F(DocumentPagesTest, WarmingWritesTheLaterPagesAsPageLevels) {
  impl->warmPages(pdf, {1, 2, 3}, Resolution::r1024);
  drainWarmQueue();
  for (const char* name : {"1024_p2.jxl", "metadata_p2.json", "1024_p3.jxl", "metadata_p3.json"})
    EXPECT_TRUE(pm::path::exists(entryFile(pdf, name))) << name;
  // Page 1 is the ordinary levels, never a page level.
  EXPECT_FALSE(pm::path::exists(entryFile(pdf, "1024_p1.jxl")));
  EXPECT_FALSE(pm::path::exists(entryFile(pdf, "1024.jxl")));
  auto page2 = pm::cache::readLevelFile(entryFile(pdf, "1024_p2.jxl"));
  ASSERT_TRUE(page2);
  EXPECT_EQ(page2->height, 1024);
  EXPECT_NEAR(page2->width, 683, 1);
  const auto metadata = pm::cache::readMetadataFile(entryFile(pdf, "metadata_p2.json"));
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->formatVersion, 4004);
  EXPECT_EQ(metadata->xmpTransform, pm::cache::XMPTransformState());
  EXPECT_EQ(metadata->sourceByteSize, static_cast<int64_t>(*pm::path::fileSize(pdf)));
  EXPECT_FALSE(metadata->sourceWidth);
  EXPECT_TRUE(impl->isPageLevelCurrent(pdf, 2, 1024));
  EXPECT_FALSE(impl->isPageLevelCurrent(pdf, 2, 512));
  for (const auto& [suffix, state] : impl->levelFiles.cachedDevelopStates(pdf))
    EXPECT_EQ(suffix.find("_p"), std::string::npos) << "a page listed as a develop state: " << suffix;

  if (pm::test::haveProgram("jxlinfo")) {
    std::string out;
    ASSERT_EQ(pm::test::run({"jxlinfo", entryFile(pdf, "1024_p3.jxl")}, &out), 0);
    EXPECT_NE(out.find("x1024"), std::string::npos) << out;
  }
}

TEST_F(DocumentPagesTest, OnlyTheLatestDocumentsPagesAreWarmed) {
  const std::string second = pm::path::join(folder, "second.pdf");
  ASSERT_TRUE(makePdf(second, 2));
  const std::string jpeg = pm::path::join(folder, "p.jpg");
  ASSERT_TRUE(pm::cache::test::convert({"-size", "40x30", "xc:red", jpeg}));
  Gate gate;
  impl->warmQueue->post([&] { gate.wait(); });
  impl->warmPages(pdf, {2, 3}, Resolution::r512);
  impl->warmPages(second, {2}, Resolution::r512);
  impl->warmPages(jpeg, {2}, Resolution::r512); // not a document: changes nothing
  gate.open();
  drainWarmQueue();
  EXPECT_FALSE(pm::path::exists(impl->entryFolder(pdf)));
  EXPECT_TRUE(pm::path::exists(entryFile(second, "512_p2.jxl")));

  Gate held;
  impl->warmQueue->post([&] { held.wait(); });
  impl->warmPages(pdf, {2}, Resolution::r512);
  impl->stopWarmingPages();
  held.open();
  drainWarmQueue();
  EXPECT_FALSE(pm::path::exists(impl->entryFolder(pdf)));
}

TEST_F(DocumentPagesTest, PageLevelsAreServedUntilTheDocumentChanges) {
  ImagePtr first = impl->loadPageLevel(pdf, 0, 256);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->height, 256);
  EXPECT_FALSE(pm::path::exists(impl->entryFolder(pdf))); // page 1 is not written

  ImagePtr rendered = impl->loadPageLevel(pdf, 2, 256);
  ASSERT_TRUE(rendered);
  ASSERT_TRUE(pm::path::exists(entryFile(pdf, "256_p2.jxl")));
  ImagePtr cached = impl->loadCachedPageNow(pdf, 2, 256);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->width, rendered->width);
  EXPECT_FALSE(impl->loadCachedPageNow(pdf, 3, 256));
  EXPECT_FALSE(impl->loadPageLevel(pdf, 9, 256)); // no such page

  // Rewritten in another size: the stored page is no longer current and is rendered again.
  ASSERT_TRUE(makePdf(pdf, 3, 300, 200));
  EXPECT_FALSE(impl->isPageLevelCurrent(pdf, 2, 256));
  EXPECT_FALSE(impl->loadCachedPageNow(pdf, 2, 256));
  ImagePtr again = impl->loadPageLevel(pdf, 2, 256);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->width, 256); // landscape now
  EXPECT_TRUE(impl->isPageLevelCurrent(pdf, 2, 256));

  // Photos have no pages.
  const std::string jpeg = pm::path::join(folder, "p.jpg");
  ASSERT_TRUE(pm::cache::test::convert({"-size", "40x30", "xc:red", jpeg}));
  EXPECT_FALSE(impl->loadPageLevel(jpeg, 2, 256));
}

TEST_F(DocumentPagesTest, APageThatCannotBeStoredIsStillShown) {
  pm::cache::test::LogMark mark;
  pm::setAtomicWriteFaultHook(failLevelWrites);
  ImagePtr page = impl->loadPageLevel(pdf, 3, 512);
  pm::setAtomicWriteFaultHook(nullptr);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->height, 512);
  EXPECT_TRUE(mark.has("🖼️ PAGINE: three.pdf p3@512 non salvata — ")) << pm::cache::test::logText();
  EXPECT_FALSE(impl->isPageLevelCurrent(pdf, 3, 512));
}

} // namespace
