// SPDX-License-Identifier: GPL-3.0-or-later
// The network-share test behind the viewer's batching: which volumes count, and the memory of
// the answer per folder for 30 seconds.
#include "browser/viewer/viewer_network_share.h"

#include <gtest/gtest.h>

#include <map>

namespace pm::browser {
namespace {

// Hands NetworkShareMemo made-up volume facts and a made-up clock through its two constructor
// callbacks, so no share has to be mounted and no time has to pass. The first test varies the
// facts, the second the folder and the time. The last bypasses the memo and asks
// isNetworkSharePath about a real folder.
pm::platform::VolumeFacts volumeFacts(uint8_t driveType, bool infoAvailable, bool system) {
  pm::platform::VolumeFacts f;
  f.root = "/mnt/v";
  f.driveType = driveType;
  f.infoAvailable = infoAvailable;
  f.isSystemVolume = system;
  return f;
}

TEST(ViewerNetworkShare, WhichVolumesCount) {
  using namespace pm::platform;
  struct Case {
    const char* name;
    VolumeFacts facts;
    bool network;
  };
  const std::vector<Case> cases = {
      {"a mounted network share", volumeFacts(kDriveRemote, true, false), true},
      {"a local disk", volumeFacts(kDriveFixed, true, false), false},
      {"a card", volumeFacts(kDriveRemovable, true, false), false},
      {"a share whose facts cannot be read", volumeFacts(kDriveRemote, false, false), false},
      {"the home folder on a network share", volumeFacts(kDriveRemote, true, true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh memo per case: the path is the same each time and the clock stands at 0, so a shared
    // memo would repeat the first answer.
    NetworkShareMemo memo([&](const std::string&) { return c.facts; }, [] { return 0.0; });
    EXPECT_EQ(memo.isNetworkShare("/mnt/v/a/IMG_1.JPG"), c.network);
  }
}

TEST(ViewerNetworkShare, TheAnswerIsRememberedPerFolderForThirtySeconds) {
  double now = 100;
  std::map<std::string, int> asked;
  // Captured by reference below, so a later change is what the next lookup sees.
  pm::platform::VolumeFacts facts = volumeFacts(pm::platform::kDriveRemote, true, false);
  NetworkShareMemo memo(
      [&](const std::string& path) {
        ++asked[path];
        return facts;
      },
      [&] { return now; });
  EXPECT_TRUE(memo.isNetworkShare("/mnt/v/a/1.jpg"));
  facts.driveType = pm::platform::kDriveFixed; // the share went away and a disk took its place
  now += 29.9;
  EXPECT_TRUE(memo.isNetworkShare("/mnt/v/a/2.jpg"));  // same folder: remembered
  EXPECT_FALSE(memo.isNetworkShare("/mnt/v/b/3.jpg")); // another folder asks
  // Now 130.1, which is 30.1 seconds after the answer given at 100. The hit at 129.9 did not
  // prolong it, or this would still be true.
  now += 0.2;
  EXPECT_FALSE(memo.isNetworkShare("/mnt/v/a/2.jpg"));
  EXPECT_EQ(asked["/mnt/v/a/1.jpg"], 1);
  // One lookup for two questions: the first was answered from what 1.jpg had left for the folder.
  EXPECT_EQ(asked["/mnt/v/a/2.jpg"], 1);
}

TEST(ViewerNetworkShare, ALocalTemporaryFolderIsNoShare) {
  EXPECT_FALSE(pm::cache::isNetworkSharePath(::testing::TempDir() + "/photo.jpg"));
}

} // namespace
} // namespace pm::browser
