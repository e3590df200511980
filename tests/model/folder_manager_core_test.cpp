// SPDX-License-Identifier: GPL-3.0-or-later
// The folder model's core: the preference store, the shared setters and their notices, the
// lookups by path and the displayed list's signature.
#include "model/grid_item_index.h"
#include "tests/model/folder_manager_fixture.h"

namespace {

using pm::model::BrowserItem;
using pm::model::FolderManager;
using pm::model::GridSection;
using pm::model::ImageFile;
using ModelCore = pm::model::testing::ModelFixture;

// Photos made here differ only in their path and need no file on disk. A test that must tell two
// photos of one path apart sets another field itself.
ImageFile photo(const std::string& path) {
  return ImageFile(path, 1, 100.0, int64_t{10}, false, nullptr, std::nullopt);
}

// A key has one value of one kind: storing a bool drops the text under it and storing a text drops
// the bool, so neither getter can return a stale value of the other kind.
TEST(MemoryPrefsStore, AKeyHoldsATextOrABool) {
  pm::model::MemoryPrefsStore store;
  store.setString("k", "text");
  store.setBool("k", true);
  EXPECT_FALSE(store.getString("k").has_value());
  EXPECT_EQ(store.getBool("k"), true);
  store.setString("k", "again");
  EXPECT_FALSE(store.getBool("k").has_value());
  store.remove("k");
  EXPECT_FALSE(store.getString("k").has_value());
  EXPECT_FALSE(store.getBool("k").has_value());
}

TEST_F(ModelCore, ShowSubfoldersWritesAndNotifiesOnlyOnAChange) {
  // False is what a new model already has, so this call must leave the key absent, not stored as
  // false.
  model->setShowSubfolders(false);
  EXPECT_TRUE(masks.empty());
  EXPECT_FALSE(model->prefs().getBool(pm::model::kShowSubfoldersKey).has_value())
      << "the same value is not written";
  model->setShowSubfolders(true);
  EXPECT_EQ(masks, std::vector<unsigned>{128});
  EXPECT_EQ(model->prefs().getBool(pm::model::kShowSubfoldersKey), true);
}

// Two images share a key and differ in fileSize, so the value 1 shows that the first one wins.
// Replacing the list must also replace what the lookup knows: x is no longer found and y is.
TEST_F(ModelCore, ImageForPathGivesTheFirstOfAKeyAndSeesANewList) {
  ImageFile a = photo("/p/x.jpg");
  ImageFile b = photo("/p/x.jpg");
  a.fileSize = 1;
  b.fileSize = 2;
  model->setImages({a, b});
  const ImageFile* found = model->imageForPath(pm::path::key("/p/x.jpg"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->fileSize, 1);
  EXPECT_EQ(model->imageForPath(pm::path::key("/P/x.jpg")), nullptr) << "keys are byte-exact";
  model->setImages({photo("/p/y.jpg")});
  EXPECT_EQ(model->imageForPath(pm::path::key("/p/x.jpg")), nullptr);
  EXPECT_NE(model->imageForPath(pm::path::key("/p/y.jpg")), nullptr);
}

TEST_F(ModelCore, UpdateItemsNotifiesWhatChangedInOneCall) {
  struct Case {
    bool inItems, inImages, inDisplayed;
    unsigned mask;
  };
  // The expected mask joins one bit for each list that holds the photo: 32 for items, 2 for
  // images, 2048 for displayed items. A photo in all three gives a single notice of 2082, not
  // three notices.
  const Case cases[] = {{true, true, false, 32 | 2}, {true, true, true, 32 | 2 | 2048},
                        {true, false, false, 32},    {false, true, false, 2},
                        {false, false, true, 2048},  {false, false, false, 0}};
  for (const Case& c : cases) {
    const ImageFile f = photo("/p/a.jpg");
    model->setItems(c.inItems ? std::vector<BrowserItem>{BrowserItem(f)} : std::vector<BrowserItem>{});
    model->setImages(c.inImages ? std::vector<ImageFile>{f} : std::vector<ImageFile>{});
    model->setDisplayedItems(
        c.inDisplayed ? std::vector<BrowserItem>{BrowserItem(f)} : std::vector<BrowserItem>{}, true);
    // The three setters above give notices of their own, which must not be counted with those of
    // updateItems.
    masks.clear();
    const bool changed = model->updateItems({f.key}, [](ImageFile& img) {
      img.hasSidecar = true;
      return true;
    });
    EXPECT_EQ(changed, c.mask != 0);
    if (c.mask == 0)
      EXPECT_TRUE(masks.empty());
    else
      EXPECT_EQ(masks, std::vector<unsigned>{c.mask});
  }
  masks.clear();
  EXPECT_FALSE(model->updateItems({pm::path::key("/p/a.jpg")}, [](ImageFile&) { return false; }));
  EXPECT_TRUE(masks.empty()) << "an update that changes nothing notifies nothing";
}

TEST_F(ModelCore, APublishedListIsNeverChangedUnderItsHolders) {
  model->setDisplayedItems({BrowserItem(photo("/p/a.jpg")), BrowserItem(photo("/p/b.jpg"))}, true);
  // Holding the published pointer is what forces the next update to copy the list before changing
  // it.
  const std::shared_ptr<const std::vector<BrowserItem>> held = model->displayedList();
  const int64_t revision = model->displayedRevision();
  ASSERT_TRUE(model->updateItems({pm::path::key("/p/b.jpg")}, [](ImageFile& img) {
    img.hasMask = true;
    return true;
  }));
  EXPECT_FALSE((*held)[1].image().hasMask) << "the holder's list is as it was published";
  EXPECT_NE(model->displayedList(), held) << "the change made a new list";
  EXPECT_TRUE(model->displayedItems()[1].image().hasMask);
  EXPECT_EQ(model->displayedItems()[0].path(), "/p/a.jpg");
  EXPECT_EQ(model->displayedRevision(), revision + 1);

  // Nobody else holds the new list: the next change is made in it.
  const std::vector<BrowserItem>* list = model->displayedList().get();
  // The new list was taken above as a raw pointer on purpose: a shared pointer would count as a
  // holder and force another copy. The variable held still refers to the older list, so it does
  // not matter here.
  ASSERT_TRUE(model->updateItems({pm::path::key("/p/a.jpg")}, [](ImageFile& img) {
    img.hidden = true;
    return true;
  }));
  EXPECT_EQ(model->displayedList().get(), list);
  EXPECT_TRUE(model->displayedItems()[0].image().hidden);
}

TEST_F(ModelCore, AListPublishedWithItsGridIndexKeepsItUntilTheListChanges) {
  auto list = std::make_shared<const std::vector<BrowserItem>>(
      std::vector<BrowserItem>{BrowserItem(std::string_view("/p/sub")), BrowserItem(photo("/p/a.jpg"))});
  // The index is built from the very list it is published with, so its positions match that list.
  auto index = std::make_shared<const pm::model::GridItemIndex>(pm::model::buildGridItemIndex(*list));
  masks.clear();
  model->setDisplayedListAndSections(list, index, {{"Today", 2}});
  EXPECT_EQ(masks, std::vector<unsigned>{2048});
  EXPECT_EQ(model->displayedList(), list) << "published as given, not copied";
  EXPECT_EQ(model->displayedGridIndex(), index);
  // The entry made from a bare path is a folder, so only one of the two items counts as an image.
  EXPECT_EQ(model->displayedImageCount(), 1);
  ASSERT_EQ(model->sections().size(), 1u);

  // The test still holds the list, so the update goes into a copy. The index described the old
  // list and is dropped with it, leaving null until another is supplied.
  model->updateItems({pm::path::key("/p/a.jpg")}, [](ImageFile& img) {
    img.hasSidecar = true;
    return true;
  });
  EXPECT_EQ(model->displayedGridIndex(), nullptr) << "a changed list has no index of its own yet";
  EXPECT_FALSE((*list)[1].image().hasSidecar);
  // A null list is accepted and reads as an empty one.
  model->setDisplayedListAndSections(nullptr, nullptr, {});
  EXPECT_TRUE(model->displayedItems().empty());
}

TEST_F(ModelCore, GroupingIsStoredAsTextAndAsksForAPass) {
  // The choice and the request for a pass are two notices, in this order. Nothing is run in
  // between, so the model still reports that it is filtering.
  model->setGrouping(2);
  EXPECT_EQ(masks, (std::vector<unsigned>{256, 4096}));
  EXPECT_EQ(model->prefs().getString("com.jadewick.gridGrouping"), "edited");
  EXPECT_TRUE(model->filtering());
  masks.clear();
  // The path is normalized before it is kept, and clearing the selection gives a notice just as
  // setting it does.
  model->setPendingSelection("/p//sub/");
  EXPECT_EQ(model->pendingSelection(), "/p/sub");
  model->setPendingSelection(std::nullopt);
  EXPECT_EQ(masks, (std::vector<unsigned>{64, 64}));
}

TEST(FolderManagerImagesAround, AWindowAroundTheSelection) {
  std::vector<ImageFile> list;
  for (int i = 0; i < 10; ++i) list.push_back(photo("/p/" + std::to_string(i) + ".jpg"));
  struct Case {
    std::optional<std::string> selected;
    size_t count;
    std::string first;
    size_t size;
  };
  // The window starts half the count before the selection and is shifted to stay inside the list.
  // With ten images and a count of 4, index 5 starts at 3, index 0 stays at 0 and index 9 is
  // pulled back to 6. An unknown or absent selection starts at 0, and a count of 20 gives all ten.
  const Case cases[] = {{"/p/5.jpg", 4, "/p/3.jpg", 4},   {"/p/0.jpg", 4, "/p/0.jpg", 4},
                        {"/p/9.jpg", 4, "/p/6.jpg", 4},   {"/p/x.jpg", 4, "/p/0.jpg", 4},
                        {std::nullopt, 4, "/p/0.jpg", 4}, {"/p/9.jpg", 20, "/p/0.jpg", 10}};
  for (const Case& c : cases) {
    const std::vector<std::string> paths = FolderManager::imagesAround(list, c.selected, c.count);
    ASSERT_EQ(paths.size(), c.size) << c.selected.value_or("-");
    EXPECT_EQ(paths[0], c.first) << c.selected.value_or("-");
  }
}

// The signature as the grid coordinator computes it, written out independently.
uint64_t expectedSignature(const std::vector<BrowserItem>& items, const std::vector<GridSection>& sections) {
  const uint64_t prime = 0x100000001b3ull;
  uint64_t h = 0xcbf29ce484222325ull;
  auto byte = [&](unsigned char b) { h = (h ^ b) * prime; };
  // Numbers go in as eight bytes, lowest first, so the result does not depend on the machine's
  // byte order.
  auto u64 = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>((v >> (8 * i)) & 0xff));
  };
  u64(items.size());
  for (const BrowserItem& item : items) {
    // A folder and an image with the same path must give different signatures.
    if (item.isImage()) h ^= 1;
    h *= 0x1efac7090aef4a21ull;
    for (unsigned char c : item.path()) byte(c);
    // The closing byte marks where a path ends; without it, moving characters from one title to
    // the next could go unnoticed further down.
    h = (h ^ 0xff) * prime;
  }
  u64(sections.size());
  for (const GridSection& s : sections) {
    for (unsigned char c : s.title) byte(c);
    h = (h ^ 0xff) * prime;
    // The count is widened with its sign first: -2 enters as 0xfffffffffffffffe, and the section
    // with that count in the test below depends on it.
    u64(static_cast<uint64_t>(static_cast<int64_t>(s.count)));
  }
  return h;
}

TEST_F(ModelCore, DisplayedSignatureOfAFixedList) {
  const std::vector<BrowserItem> items{
      BrowserItem(std::string_view("/p/sub")), BrowserItem(photo("/p/a.jpg")), BrowserItem(photo("/p/b.jpg")),
      BrowserItem(std::string_view("/p/zz")), BrowserItem(photo("/p/c.jpg"))};
  const std::vector<GridSection> sections{{"Maggio", 3}, {"Giugno", -2}};
  model->setDisplayedItemsAndSections(items, sections);
  EXPECT_EQ(model->displayedSignature(), expectedSignature(items, sections));
  EXPECT_EQ(model->displayedImageCount(), 3);
  EXPECT_EQ(masks.back(), 2048u);
  // Setting the items alone drops the earlier sections. The signature then still takes in a
  // section count of zero, as the helper does for an empty list.
  model->setDisplayedItems(items, false);
  EXPECT_EQ(model->displayedSignature(), expectedSignature(items, {})) << "sections cleared";
}

} // namespace
