// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnail delivery: what the three delivery slots hand to the upload queue, deliveries without
// a usable image or after the grid is gone, the folder icon and forgetting a photo's thumbnails.
#include "tests/browser/grid/grid_store_fixture.h"

namespace pm::test {
namespace {

using GridDelivery = GridStoreTest;

// Sends one thumbnail through each delivery slot and follows it through both stages: first the
// pending upload that the conversion leaves, then the store entry that the queue's due work makes
// of it.
TEST_F(GridDelivery, SlotsCarryTransformAndStateToTheStore) {
  struct Case {
    int slot;
    std::optional<std::string> transform;
    bool current;
  } cases[] = {{23, std::nullopt, false}, {24, std::string("r7"), false}, {25, std::string(""), true}};
  for (const Case& c : cases) {
    const std::string path = "/p/slot" + std::to_string(c.slot) + ".jpg";
    if (c.slot == 23)
      grid->setThumbnail_forURL_pixelSize(image(8, 6), path, 512);
    else if (c.slot == 24)
      grid->setThumbnail_forURL_pixelSize_transform(image(8, 6), path, 512, c.transform);
    else
      grid->setThumbnail_forURL_pixelSize_transform_isCurrentState(image(8, 6), path, 512, c.transform,
                                                                   c.current);
    // The conversion finishes in its own time, so the test pumps until it arrives. The runDue() of
    // the previous round emptied the list, which is why the size is 1 each time.
    ASSERT_TRUE(pumpUntil([&] { return grid->pendingUploads.size() == 1; })) << c.slot;
    const GridPendingUpload& u = grid->pendingUploads.front();
    // Keys are the path, a '#' and the pixel size, here "/p/slot23.jpg#512".
    EXPECT_EQ(path + "#512", u.key);
    ASSERT_NE(nullptr, u.pixels);
    EXPECT_EQ(8, u.pixels->width);
    EXPECT_EQ(c.transform.value_or(""), u.transform);
    // Slot 23 passes no transform at all; the flag records that, since the text alone cannot.
    EXPECT_EQ(c.transform.has_value(), u.hasTransform);
    EXPECT_EQ(c.current, u.isCurrentState);
    // This uses up the pending upload, so u must not be read after it.
    queue->runDue();
    const GridStoreEntry& e = grid->store.at(path + "#512");
    EXPECT_TRUE(e.uploaded);
    EXPECT_EQ(c.transform.value_or(""), e.transform);
    EXPECT_EQ(c.transform.has_value(), e.hasTransform);
  }
}

TEST_F(GridDelivery, EmptyPathIsDroppedAndNoImageIsAFailureAtOnce) {
  grid->setThumbnail_forURL_pixelSize(image(4, 4), "", 256);
  EXPECT_EQ(0u, queue->postedCount());
  grid->setThumbnail_forURL_pixelSize(nullptr, "/p/a.jpg", 256);
  // The count is checked without waiting, because a null image is posted within the call itself.
  // The 0 by 0 image below is found unusable only in its conversion, hence the pump.
  EXPECT_EQ(1u, queue->postedCount()); // posted without a conversion
  grid->setThumbnail_forURL_pixelSize(image(0, 0), "/p/b.jpg", 256);
  ASSERT_TRUE(pumpUntil([&] { return grid->pendingUploads.size() == 2; }));
  for (const GridPendingUpload& u : grid->pendingUploads) EXPECT_EQ(nullptr, u.pixels) << u.key;
  queue->runDue();
  // Failures get a store entry too; at() would throw if one were absent.
  EXPECT_FALSE(grid->store.at("/p/a.jpg#256").uploaded);
  EXPECT_FALSE(grid->store.at("/p/b.jpg#256").uploaded);
}

TEST_F(GridDelivery, ADeliveryAfterTheGridIsGoneIsDropped) {
  grid->setThumbnail_forURL_pixelSize(image(16, 16), "/p/a.jpg", 256);
  // Waits without pumping, so the install step is still queued when the grid is destroyed.
  // pumpUntil() would have run it too early.
  ASSERT_TRUE(pm::test::eventually([&] { return queue->postedCount() != 0; }));
  ASSERT_EQ(1u, queue->postedCount());
  grid.reset();
  queue->pump(); // the install step finds the grid gone
  queue->runDue();
  EXPECT_EQ(0, backend->created);
}

TEST_F(GridDelivery, ForgettingMarksUploadedStaleAndErasesFailedAndPending) {
  // The levels of a.jpg cover the cases: 256 and 1024 uploaded, 512 failed, and 2048 merely
  // requested and pending. The entries of b.jpg must survive.
  stored("/p/a.jpg#256");
  stored("/p/a.jpg#1024");
  stored("/p/a.jpg#512", false);
  stored("/p/b.jpg#512", false);
  for (const char* key : {"/p/a.jpg#256", "/p/a.jpg#512", "/p/a.jpg#2048", "/p/b.jpg#256"})
    grid->mayRequest(key);
  // Keys are matched by the whole path before the last '#': "/p/a.jpg#1#256" belongs to a photo
  // named "a.jpg#1", and "/p/a.jpg.xmp#256" merely begins alike. Both stay.
  for (const char* key :
       {"/p/a.jpg#2048", "/p/b.jpg#256", "/p/a.jpg#1#256", "/p/a.jpg#256", "/p/a.jpg.xmp#256"})
    grid->pendingUploads.push_back(upload(key));
  const int redraws = view.redraws;
  grid->forgetThumbnailsForURL("/p/a.jpg");
  EXPECT_TRUE(grid->store.at("/p/a.jpg#256").stale);
  EXPECT_TRUE(grid->store.at("/p/a.jpg#1024").stale);
  EXPECT_EQ(1u, grid->textures.entries.count("/p/a.jpg#1024")); // still drawn meanwhile
  EXPECT_EQ(0u, grid->store.count("/p/a.jpg#512"));
  EXPECT_EQ(1u, grid->store.count("/p/b.jpg#512"));
  // Three of the four request times belonged to a.jpg.
  EXPECT_EQ(1u, grid->requestTimes.size());
  EXPECT_EQ(1u, grid->requestTimes.count("/p/b.jpg#256"));
  std::vector<std::string> left;
  for (const GridPendingUpload& u : grid->pendingUploads) left.push_back(u.key);
  EXPECT_EQ((std::vector<std::string>{"/p/b.jpg#256", "/p/a.jpg#1#256", "/p/a.jpg.xmp#256"}), left);
  EXPECT_EQ(redraws + 1, view.redraws);
  // The failed level may be asked for again at once.
  grid->textureForItem(gridItem("a.jpg"), 512, true);
  EXPECT_EQ(1u, requests().size());
}

TEST_F(GridDelivery, FolderIconIsConvertedOncePerImageAndKeptOverABadOne) {
  GridImage icon = image(6, 6);
  grid->setFolderIcon(icon);
  ASSERT_NE(nullptr, grid->folderIconPixels);
  // The address serves as identity: as long as it is unchanged, the icon was not converted again.
  const pmg::Pixels* first = grid->folderIconPixels.get();
  // The texture is made when it is asked for, not by setFolderIcon().
  ASSERT_NE(nullptr, grid->folderIconTexture());
  EXPECT_EQ(1u, backend->rec.textures.size());
  grid->setFolderIcon(icon); // the same image: its pixels again, the texture made anew
  EXPECT_EQ(first, grid->folderIconPixels.get());
  EXPECT_TRUE(backend->rec.textures.empty());
  EXPECT_EQ(0u, grid->textures.entries.count(pmg::kFolderIconName));
  grid->setFolderIcon(image(0, 0)); // cannot be converted: the icon stays
  EXPECT_EQ(first, grid->folderIconPixels.get());
  grid->setFolderIcon(image(5, 5));
  EXPECT_EQ(5, grid->folderIconPixels->width);
  // Unlike an image that cannot be converted, null removes the icon.
  grid->setFolderIcon(nullptr);
  EXPECT_EQ(nullptr, grid->folderIconPixels);
  EXPECT_EQ(nullptr, grid->folderIconTexture());
}

} // namespace
} // namespace pm::test
