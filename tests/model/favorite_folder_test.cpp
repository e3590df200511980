// SPDX-License-Identifier: GPL-3.0-or-later
// Favourite folder records: ids, the four states (a disk that leaves and comes back through a
// fixture volume table), refreshes and display names.
#include "model/favorite_folder.h"

#include "platform/volume_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using pm::model::FavoriteFolder;

struct FavoriteFlags {
  bool notAFolder;
  bool volumeAvailable;
  bool missing;
  bool operator==(const FavoriteFlags&) const = default;
};

FavoriteFlags favoriteFlagsOf(const FavoriteFolder& f) {
  return {f.notAFolder, f.volumeAvailable, f.missing};
}

TEST(FavoriteFolder, IdsCountFromOneAndAreNeverReused) {
  // The first record of the process (this test binary makes no other before this one).
  const FavoriteFolder first("/");
  EXPECT_EQ(first.id, 1u);
  const FavoriteFolder again("/");
  EXPECT_EQ(again.id, 2u) << "re-adding a folder gives a new id";
}

TEST(FavoriteFolder, FourStatesAndRefresh) {
  const std::string root = pm::test::makeTempDir("fav");
  const std::string card = root + "/card";
  // The card is a removable disk mounted at <root>/card that does not answer: unplugged.
  pm::platform::FixtureVolumeSource::Options options;
  options.mountinfo = "27 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                      "41 27 8:17 / " +
                      card + " rw,nosuid shared:9 - vfat /dev/sdb1 rw\n";
  options.devices["/dev/sdb1"] = {true, true, false, "1234-ABCD", "CARD", "vfat"};
  options.home = "/home/user";
  auto source = std::make_shared<pm::platform::FixtureVolumeSource>(options);
  pm::platform::setVolumeSource(source);

  ASSERT_TRUE(pm::test::writeFile(root + "/file", "x"));
  const FavoriteFolder folder(root);
  const FavoriteFolder file(root + "/file");
  const FavoriteFolder missing(root + "/gone");
  FavoriteFolder offline(card + "/DCIM");
  EXPECT_EQ(favoriteFlagsOf(folder), (FavoriteFlags{false, true, false}));
  EXPECT_EQ(favoriteFlagsOf(file), (FavoriteFlags{true, true, false}));
  EXPECT_EQ(favoriteFlagsOf(missing), (FavoriteFlags{false, true, true}));
  EXPECT_EQ(favoriteFlagsOf(offline), (FavoriteFlags{false, false, false}));
  EXPECT_FALSE(offline.refreshStatus()) << "nothing changed";

  // The card comes back.
  std::filesystem::create_directories(card + "/DCIM");
  options.devices["/dev/sdb1"].answers = true;
  source->setDevices(options.devices);
  EXPECT_TRUE(offline.refreshStatus());
  EXPECT_EQ(favoriteFlagsOf(offline), (FavoriteFlags{false, true, false}));
  EXPECT_FALSE(offline.refreshStatus());

  // The folder is replaced by a file of the same name.
  std::filesystem::remove_all(card + "/DCIM");
  ASSERT_TRUE(pm::test::writeFile(card + "/DCIM", "x"));
  EXPECT_TRUE(offline.refreshStatus());
  EXPECT_EQ(favoriteFlagsOf(offline), (FavoriteFlags{true, true, false}));
  pm::platform::setVolumeSource(nullptr);
}

TEST(FavoriteFolder, PathsAndDisplayNames) {
  const struct {
    const char* path;
    const char* normalized;
    const char* name;
  } cases[] = {{"/", "/", "/"}, {"/photos/2024/", "/photos/2024", "2024"}, {"/a//b/../c", "/a/c", "c"}};
  for (const auto& c : cases) {
    const FavoriteFolder f(c.path);
    EXPECT_EQ(f.path, c.normalized);
    EXPECT_EQ(f.key, c.normalized);
    EXPECT_EQ(f.displayName(), c.name);
  }
}

} // namespace
