// SPDX-License-Identifier: GPL-3.0-or-later
// The catalog under load from several threads: walks superseding each other, relists, focus
// changes, and readers of the catalog list and the database on another thread.
#include "foundation/filetypes.h"
#include "model/catalog_store.h"
#include "tests/model/folder_manager_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace pm::model {
namespace {

// Class 0 for every path lets a walk rely on folder modification times, so repeated walks can skip
// relisting unchanged folders.
struct TrustedTimes : FolderTimeTrust {
  int volumeClass(const std::string&) override { return 0; }
};
// It never asks for a pause and never refuses a slot, so background work overlaps as much as it
// can. It holds no state for the threads to share.
struct FreeGovernor : Governor {
  std::optional<double> backgroundPause() override { return std::nullopt; }
  bool tryBeginBackgroundTask(const std::string&) override { return true; }
  void endBackgroundTask() override {}
};

class CatalogConcurrency : public testing::ModelFixture {
protected:
  // The tree and the store come before the base SetUp because configure() hands both to the model.
  // The tree starts with 25 photos: the seed and two in each of 12 folders.
  void SetUp() override {
    root = pm::path::normalized(pm::test::makeTempDir("catalog-threads"));
    std::string script = "cd '" + root + "' && convert -size 4x4 xc:red seed.jpg";
    for (int f = 0; f < 12; ++f) {
      const std::string dir = "f" + std::to_string(f) + "/g";
      script += " && mkdir -p " + dir + " && cp seed.jpg f" + std::to_string(f) + "/a.jpg && cp seed.jpg " +
                dir + "/b.jpg";
    }
    std::string out;
    ASSERT_EQ(pm::test::run({"sh", "-c", script}, &out), 0) << out;
    // The database has its own temporary folder, so its writes do not change the times of the
    // folders being walked.
    store = std::make_unique<CatalogStore>(pm::test::makeTempDir("catalog-threads-db") + "/catalog.sqlite");
    ModelFixture::SetUp();
  }
  // The model was given a bare pointer to the store, so the store goes last.
  void TearDown() override {
    ModelFixture::TearDown();
    store.reset();
  }
  void configure(FolderManager::Dependencies& deps) override {
    deps.catalogStore = store.get();
    deps.favorites = {root};
    deps.folderTimeTrust = &trust;
    deps.governor = &governor;
  }
  size_t supportedOnDisk() const {
    std::string out;
    pm::test::run({"find", root, "-type", "f", "-name", "*.jpg"}, &out);
    return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
  }

  std::string root;
  std::unique_ptr<CatalogStore> store;
  TrustedTimes trust;
  FreeGovernor governor;
};

TEST_F(CatalogConcurrency, WalksRelistsAndReadersTogether) {
  std::atomic<bool> stop{false};
  std::atomic<size_t> reads{0};
  // A failed ASSERT in this lambda ends only the reader; the test goes on and can still join it.
  std::thread reader([&] {
    while (!stop.load()) {
      uint32_t revision = 0;
      // Holding the shared pointer keeps this list alive while a walk or relist installs another.
      const std::shared_ptr<const std::vector<ImageFile>> list = model->catalogSnapshot(&revision);
      for (const ImageFile& f : *list) ASSERT_FALSE(f.key.empty());
      const std::vector<CatalogFileRow> rows = store->filesUnderFolders({root});
      for (const CatalogFileRow& r : rows) ASSERT_EQ(r.bucket, "JPEG image");
      (void)store->loadSubtree(root + "/f3");
      (void)model->catalogFileCount();
      ++reads;
    }
  });

  model->rebuildCatalog(true);
  drainAll();
  for (int round = 0; round < 6; ++round) {
    std::string out;
    pm::test::run({"cp", root + "/seed.jpg",
                   root + "/f" + std::to_string(round) + "/n" + std::to_string(round) + ".jpg"},
                  &out);
    model->rebuildCatalog(true); // supersedes the walk of the round before, if still running
    model->setCatalogFocus(root + "/f" + std::to_string(round));
    // All 12 folders are reported although a round changes only one, so relists with and without a
    // difference compete with the walk.
    for (int f = 0; f < 12; ++f)
      model->catalogDirectoryMayHaveChanged(root + "/f" + std::to_string(f), "scansione");
    // Results reach the catalog through the main queue, so draining it in each round mixes their
    // installation with the next round's work.
    main.drain();
  }
  drainAll();
  // A last walk over a tree that no longer changes settles the catalog, whichever earlier walks
  // were superseded.
  model->rebuildCatalog(true);
  drainAll();
  // The flag must be set before the join, or the reader would loop forever.
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0u);
  // The list and the database are checked separately; both should hold 31 files, the first 25 and
  // one from each of six rounds.
  EXPECT_EQ(model->catalogFileCount(), supportedOnDisk());
  EXPECT_EQ(store->filesUnderFolders({root}).size(), supportedOnDisk());
}

} // namespace
} // namespace pm::model
