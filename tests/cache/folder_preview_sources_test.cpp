// SPDX-License-Identifier: GPL-3.0-or-later
// Which photos a folder icon shows: name order, subfolders two levels down, what is never chosen.
#include "cache/folder_preview_cache.h"
#include "cache/post_or_run.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace folder_preview_sources_test {

// Makes the files (relative paths; a trailing "/" makes an empty folder) under a new folder.
std::string makeTree(const std::vector<std::string>& files) {
  // An empty list skips the loop and still returns an existing folder, which is how the last test
  // here gets a folder without photos.
  const std::string root = pm::test::makeTempDir("sources");
  for (const std::string& file : files) {
    const std::string path = pm::path::join(root, file);
    // The empty check comes first because back() is undefined on an empty string. A name such as
    // "album.jpg/" ends here as a folder, so nothing is written for it.
    if (!file.empty() && file.back() == '/') {
      std::filesystem::create_directories(path);
      continue;
    }
    // For "a/b/IMG_1.jxl" this makes both a and b before the write. An existing folder is no
    // error, so files of one subfolder can follow each other.
    std::filesystem::create_directories(pm::path::parent(path));
    // One byte is no decodable image, so the expected choices rest on names and kinds of entry,
    // not on content.
    EXPECT_TRUE(pm::test::writeFile(path, "x"));
  }
  return root;
}

// Cuts the root and one separator from each path: with root "/t/s", "/t/s/a/1.jpg" becomes
// "a/1.jpg". The prefix isn't compared, so callers must pass paths that lie under root.
std::vector<std::string> relative(const std::string& root, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& path : paths) out.push_back(path.substr(root.size() + 1));
  return out;
}

TEST(FolderPreviewSources, ChoosesInNameOrderThenSubfoldersBreadthFirst) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    // Compared as a whole vector, so order and number count as well as the names.
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"natural name order, case ignored",
       {"IMG_10.jpg", "IMG_2.jpg", "img_3.JPG"},
       {"IMG_2.jpg", "img_3.JPG", "IMG_10.jpg"}},
      {"own photos first, then the first subfolder's",
       {"b.jpg", "a.cr2", "sub/5.jpg", "sub/1.jpg", "sub/2.jpg", "sub/3.jpg", "sub/4.jpg"},
       {"a.cr2", "b.jpg", "sub/1.jpg", "sub/2.jpg"}},
      {"breadth first: both subfolders before the level below",
       {"x/deep/1.jpg", "x/1.png", "y/1.tif", "y/2.heic"},
       {"x/1.png", "y/1.tif", "y/2.heic", "x/deep/1.jpg"}},
      {"two levels down is searched", {"a/b/IMG_1.jxl"}, {"a/b/IMG_1.jxl"}},
      {"three levels down is not", {"a/b/c/IMG_1.jpg"}, {}},
      {"hidden photos and folders, other kinds and folders named like photos are skipped",
       {".hidden.jpg", ".private/1.jpg", "clip.gif", "clip.mp4", "notes.txt", "album.jpg/", "z.jpeg"},
       {"z.jpeg"}},
      {"more than four: the first four",
       {"6.jpg", "5.jpg", "4.jpg", "3.jpg", "2.jpg", "1.jpg"},
       {"1.jpg", "2.jpg", "3.jpg", "4.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = makeTree(c.files);
    const auto chosen = pm::cache::FolderPreviewCache::chooseSources(root);
    // Must stop the test on failure, since the next line dereferences the optional. A row
    // expecting {} also needs a value here: an empty choice is still a successful one.
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(relative(root, *chosen), c.expected);
  }
}

// Both links resolve to real photos, and own.jpg fills only one of four places, so a followed link
// would show up in the result instead of being cut off by the limit.
TEST(FolderPreviewSources, LinksAreNeverFollowedOrChosen) {
  const std::string elsewhere = makeTree({"1.jpg", "2.jpg"});
  const std::string root = makeTree({"own.jpg"});
  std::filesystem::create_symlink(pm::path::join(elsewhere, "1.jpg"), pm::path::join(root, "linked.jpg"));
  std::filesystem::create_directory_symlink(elsewhere, pm::path::join(root, "linked-folder"));
  const auto chosen = pm::cache::FolderPreviewCache::chooseSources(root);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(relative(root, *chosen), std::vector<std::string>{"own.jpg"});
}

// Returns the errno value the lister should report, or 0 to let the step go on. Only opening a
// folder whose path contains "unlistable" fails, so the root and "fine" are listed normally.
int failSourcesListing(pm::platform::DirectoryListStep step, const std::string& folder) {
  return step == pm::platform::DirectoryListStep::Open && folder.find("unlistable") != std::string::npos
             ? EACCES
             : 0;
}

TEST(FolderPreviewSources, AnUnlistableFolderIsNotAnEmptyOne) {
  const std::string root = makeTree({"unlistable/1.jpg", "fine/2.jpg"});
  // The hook stays installed until it is replaced. Both calls therefore run before any check, as a
  // failing ASSERT would otherwise leave the test with the hook still set.
  pm::platform::setDirectoryListFaultHook(failSourcesListing);
  const auto own = pm::cache::FolderPreviewCache::chooseSources(pm::path::join(root, "unlistable"));
  // A subfolder that cannot be listed is skipped.
  const auto parent = pm::cache::FolderPreviewCache::chooseSources(root);
  pm::platform::setDirectoryListFaultHook(nullptr);
  EXPECT_FALSE(own.has_value());
  ASSERT_TRUE(parent.has_value());
  EXPECT_EQ(relative(root, *parent), std::vector<std::string>{"fine/2.jpg"});
  const auto empty = pm::cache::FolderPreviewCache::chooseSources(makeTree({}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(FolderPreviewSources, PostOrRunHandsTheTaskToThePosterOrRunsIt) {
  // Captured by reference in both tasks and used as the run counter: 1 after the direct run, still
  // 1 after posting, 2 once the stored task is called.
  int ran = 0;
  std::vector<std::function<void()>> posted;
  pm::model::postOrRun({}, [&] { ++ran; });
  EXPECT_EQ(ran, 1);
  pm::model::postOrRun([&](std::function<void()> task) { posted.push_back(std::move(task)); },
                       [&] { ++ran; });
  EXPECT_EQ(ran, 1);
  ASSERT_EQ(posted.size(), 1u);
  posted.front()();
  EXPECT_EQ(ran, 2);
}

} // namespace folder_preview_sources_test
