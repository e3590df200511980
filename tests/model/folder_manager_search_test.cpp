// SPDX-License-Identifier: GPL-3.0-or-later
// Search results in the grid and the selections carried over their end and over renames; the
// folder shown from the offline shadow.
#include "tests/model/folder_manager_fixture.h"

#include <cstdio>
#include <set>

namespace {

using pm::model::BrowserItem;
using pm::model::FolderManager;
using pm::model::ImageFile;
using pm::model::testing::makePhotoFolder;
using ModelSearch = pm::model::testing::ModelFixture;

// Makes a search hit from a path alone, so the tests can use paths such as /elsewhere/x.jpg that
// they never create. Each hit takes a new serial, even when the same path is found again.
ImageFile found(const std::string& path) {
  return ImageFile(path, pm::model::nextImageSerial(), 0, std::nullopt, false, nullptr, std::nullopt);
}

// Hits stay in the order given here. Whether the grid keeps that order depends on keepOrder, which
// is off unless a test asks for it.
FolderManager::FilterResult result(const std::string& query, const std::vector<std::string>& paths,
                                   bool keepOrder = false) {
  FolderManager::FilterResult r;
  r.query = query;
  for (const std::string& p : paths) r.images.push_back(found(p));
  r.keepOrder = keepOrder;
  return r;
}

// Reads the displayed list, which the filter pass fills, so callers settle the model first.
std::vector<std::string> displayedPaths(const FolderManager& model) {
  std::vector<std::string> paths;
  for (const BrowserItem& item : model.displayedItems()) paths.push_back(item.path());
  return paths;
}

// The selection from before a search is saved only when no search is shown yet. Here a is saved by
// the first search, survives b and the outside photo being selected in turn, and comes back when
// the search is closed.
TEST_F(ModelSearch, ClosingTwoSearchesRestoresTheSelectionFromBeforeTheFirst) {
  const std::string dir = makePhotoFolder("search", 3);
  const std::string a = dir + "/IMG_0001.jpg", b = dir + "/IMG_0002.jpg", elsewhere = "/elsewhere/x.jpg";
  model->navigateTo(dir);
  settle();
  model->selection().selectImage(a);

  masks.clear();
  model->presentSearch(result("mare", {b, elsewhere}));
  EXPECT_EQ(logTail.count("presentSearch: \"mare\" -> 2 foto in griglia"), 1u);
  // The whole list is compared before settling, so an extra, missing or reordered notice from the
  // call itself fails here.
  EXPECT_EQ(masks, (std::vector<unsigned>{1024, 2, 4096, 8}));
  EXPECT_EQ(model->selectionBeforeSearch(), a);
  // While a search is shown the grid lists no folder, so none may be reported as listed.
  EXPECT_EQ(model->listedFolder(), std::nullopt);
  settle();
  EXPECT_EQ(displayedPaths(*model), (std::vector<std::string>{b, elsewhere}));

  model->selection().selectImage(b);
  model->presentSearch(result("cielo", {elsewhere}));
  EXPECT_EQ(model->selectionBeforeSearch(), a) << "a second search keeps the first one's";
  settle();
  model->selection().selectImage(elsewhere);

  model->clearSearch();
  EXPECT_EQ(logTail.count("clearSearch: la griglia torna alla cartella"), 1u);
  EXPECT_FALSE(model->searchPresented());
  EXPECT_FALSE(model->selectionBeforeSearch().has_value());
  EXPECT_EQ(model->images().size(), 3u) << "the folder's photos again";
  // The selection is back before the next list arrives. The keep planned beside it carries the
  // same photo through the filter pass that settling runs, and is then spent.
  EXPECT_EQ(model->selection().selectedImage(), a) << "selected at once";
  EXPECT_EQ(model->pendingKeep().reason, "ricerca chiusa");
  EXPECT_TRUE(model->isSelectionKeepPending());
  settle();
  EXPECT_EQ(displayedPaths(*model), (std::vector<std::string>{a, b, dir + "/IMG_0003.jpg"}));
  EXPECT_EQ(model->selection().selectedImage(), a);
  EXPECT_FALSE(model->isSelectionKeepPending()) << "used up by the next list";

  model->clearSearch();
  // The log still holds the line from the first close, so a count of one means that the second
  // call added none.
  EXPECT_EQ(logTail.count("clearSearch: "), 1u) << "nothing presented: nothing logged";
}

TEST_F(ModelSearch, AnEarlierPhotoOutsideTheFolderPlansNoKeep) {
  const std::string dir = makePhotoFolder("gone", 2);
  model->navigateTo(dir);
  settle();
  // The photo selected before the search is not in the folder, so there is nothing to return to
  // when the search closes. No keep is planned and the photo chosen among the results stays
  // selected.
  model->selection().selectImage(std::string("/elsewhere/z.jpg"));
  model->presentSearch(result("q", {dir + "/IMG_0002.jpg"}));
  model->selection().selectImage(dir + "/IMG_0002.jpg");
  model->clearSearch();
  EXPECT_FALSE(model->pendingKeep().present);
  EXPECT_EQ(model->selection().selectedImage(), dir + "/IMG_0002.jpg");
}

TEST_F(ModelSearch, AKeepOrderResultIsShownInItsOwnOrder) {
  const std::vector<std::string> paths = {"/s/c.jpg", "/s/a.jpg", "/s/b.jpg"};
  // The second turn presents its result over the first without closing it. The same hits c, a, b
  // are shown as given when the order is kept, and as a, b, c when it is not.
  for (const bool keepOrder : {true, false}) {
    model->presentSearch(result("ordine", paths, keepOrder));
    settle();
    const std::vector<std::string> sorted = {"/s/a.jpg", "/s/b.jpg", "/s/c.jpg"};
    EXPECT_EQ(displayedPaths(*model), keepOrder ? paths : sorted) << keepOrder;
  }
}

TEST_F(ModelSearch, ClosingOverTheCatalogPlansAKeepAndAdoptsTheGridAgain) {
  const std::string dir = makePhotoFolder("catalog", 2);
  const std::string a = dir + "/IMG_0001.jpg", b = dir + "/IMG_0002.jpg";
  model->navigateTo(dir);
  settle();
  model->selection().selectImage(a);
  // Only the JPEG kind is ticked, and that is enough to put the catalog in the grid; the assertion
  // below makes sure of it before the search covers it.
  model->setCatalogTypes({{"JPEG image", 2, true, std::nullopt}, {"RAW image", 1, false, std::nullopt}}, false);
  settle();
  ASSERT_TRUE(model->catalogGridKey().has_value());

  model->presentSearch(result("q", {b}));
  settle();
  model->selection().selectImage(b);
  model->clearSearch();
  // The key is dropped so that the catalog's next list is taken as a new one instead of being
  // treated as already shown.
  EXPECT_FALSE(model->catalogGridKey().has_value());
  EXPECT_TRUE(model->pendingKeep().present);
  EXPECT_EQ(model->pendingKeep().reason, "ricerca chiusa sul Catalog");
  // The photo selected now comes first and the one from before the search second, so a is the
  // fallback when b is not in the next list.
  EXPECT_EQ(model->pendingKeep().paths, (std::vector<std::string>{b, a}));
  // The keep is tied to the filter pass that is current after closing.
  EXPECT_EQ(model->pendingKeep().passNumber, model->filterGeneration());
  EXPECT_EQ(model->selection().selectedImage(), b) << "mode 0 selects nothing now";
  EXPECT_EQ(
      logTail.count("holding " + pm::path::lastComponent(b) + " until the next list [ricerca chiusa sul Catalog]",
                    "selection"),
      1u);

  // Leaving the search and the catalog unticks every kind and asks for a pass.
  model->presentSearch(result("q", {b}));
  masks.clear();
  model->leaveSearchAndCatalog();
  EXPECT_FALSE(model->searchPresented());
  EXPECT_TRUE(model->tickedCatalogTypes().empty());
  EXPECT_NE(std::find(masks.begin(), masks.end(), 512u), masks.end());
  // Checked before settling: the call has asked for a pass that has not finished yet.
  EXPECT_TRUE(model->filtering());
  settle();
}

TEST_F(ModelSearch, ARenamedPhotoIsSelectedNowAndWhenItsFolderIsListedAgain) {
  const std::string dir = makePhotoFolder("rename", 2);
  const std::string old = dir + "/IMG_0002.jpg", renamed = dir + "/Mare.jpg";
  model->navigateTo(dir);
  settle();
  model->selection().selectImage(old);
  // The file is renamed on disk first and the model told afterwards, so the later rescan finds the
  // new name.
  ASSERT_EQ(std::rename(old.c_str(), renamed.c_str()), 0);
  model->applyRenameKeepingSelection(dir, {{old, renamed}}, false);
  EXPECT_EQ(model->selection().selectedImage(), renamed);
  // In a folder view the new name is held as a reveal, which waits for that folder to be listed
  // again, and not as a keep, which waits for the next list.
  EXPECT_TRUE(model->pendingReveal().present);
  EXPECT_TRUE(model->isRevealPendingHere());
  EXPECT_FALSE(model->pendingKeep().present);

  // The rescan lists the new name: the hold is applied once more and ends.
  clock.advance(3);
  model->rescanNow();
  settle();
  EXPECT_EQ(model->selection().selectedImage(), renamed);
  EXPECT_FALSE(model->pendingReveal().present);
  EXPECT_FALSE(model->isRevealPendingHere());

  // In the catalog view a list hold is planned instead.
  model->setCatalogTypes({{"JPEG image", 2, true, std::nullopt}}, false);
  settle();
  const std::string again = dir + "/Cielo.jpg";
  ASSERT_EQ(std::rename(renamed.c_str(), again.c_str()), 0);
  // The same call in the catalog view plans a keep in place of the reveal; the new name is
  // selected at once in both views.
  model->applyRenameKeepingSelection(dir, {{renamed, again}}, false);
  EXPECT_FALSE(model->pendingReveal().present);
  EXPECT_EQ(model->pendingKeep().reason, "rename in the Catalog");
  EXPECT_EQ(model->selection().selectedImage(), again);
}

TEST_F(ModelSearch, AFolderIsShownFromItsShadowRecord) {
  const std::string folder = "/media/u/CARD/DCIM";
  pm::model::OfflineListing record;
  for (const char* sub : {"100A", "101B", "102C"}) record.subfolders.push_back(folder + "/" + sub);
  // The names run from IMG_11 to IMG_20, all with two digits, so sorting by name keeps the order
  // of the record. The sidecar flag is set for 1, 4, 7 and 10, which gives the four sidecars
  // counted below.
  for (int i = 1; i <= 10; ++i)
    record.files.push_back({folder + "/IMG_" + std::to_string(10 + i) + ".jpg", 1000.0 + i, i % 3 == 1});
  shadow.listings[folder] = record;
  // A record that exists but is empty, to be told apart from a folder with no record.
  shadow.listings["/media/u/CARD/EMPTY"] = pm::model::OfflineListing{};

  masks.clear();
  ASSERT_TRUE(model->showFromShadow(folder));
  EXPECT_EQ(logTail.count("offline: DCIM mostrata dall'ombra - 3 cartelle, 10 foto"), 1u);
  EXPECT_EQ(model->scanTally().images, 10);
  EXPECT_EQ(model->scanTally().folders, 3);
  EXPECT_EQ(model->scanTally().sidecars, 4);
  EXPECT_EQ(model->scanTally().others, 0);
  // Three folders and ten photos; the counts are read before settling, so the call fills the lists
  // itself.
  ASSERT_EQ(model->items().size(), 13u);
  EXPECT_TRUE(model->items()[0].isFolder()) << "folders first";
  EXPECT_EQ(model->images().size(), 10u);
  std::set<uint64_t> serials;
  for (const ImageFile& f : model->images()) {
    serials.insert(f.serial);
    // The record holds no size, so the size stays unset and does not become zero.
    EXPECT_FALSE(f.fileSize.has_value());
  }
  EXPECT_EQ(serials.size(), 10u) << "a new serial per photo";
  // The first photo is the one made with 1, so its time is 1000 plus 1, taken from the record.
  EXPECT_EQ(model->images()[0].modificationTime, 1001.0);
  EXPECT_EQ(masks, (std::vector<unsigned>{32, 2, 2048, 8, 8192, 4096}));
  settle();
  EXPECT_EQ(model->displayedItems().size(), 13u);

  // An empty record still counts as shown: the call returns true and clears the thirteen items of
  // the folder before it. Without a record it returns false and leaves everything as it is.
  ASSERT_TRUE(model->showFromShadow("/media/u/CARD/EMPTY"));
  EXPECT_TRUE(model->items().empty());
  EXPECT_TRUE(model->displayedItems().empty());
  EXPECT_EQ(logTail.count("offline: EMPTY mostrata dall'ombra - 0 cartelle, 0 foto"), 1u);

  masks.clear();
  EXPECT_FALSE(model->showFromShadow("/media/u/CARD/NEVER"));
  EXPECT_TRUE(masks.empty()) << "no record: nothing changes";
  settle();
}

} // namespace
