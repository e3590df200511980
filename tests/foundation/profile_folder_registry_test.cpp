// SPDX-License-Identifier: GPL-3.0-or-later
// The colour profile folder registry: a new provider drops a valid list; the provider and the
// list builder run outside the registry's lock.
#include "foundation/profile_folder_registry.h"

#include <gtest/gtest.h>

namespace {

using pm::model::IccProfileEntry;
using pm::model::ProfileFolderRegistry;

TEST(ProfileFolderRegistry, ANewProviderEmptiesTheCachedList) {
  ProfileFolderRegistry& registry = ProfileFolderRegistry::shared();
  pm::model::setIccProfileFolderProvider([] { return std::vector<std::string>{"/usr/share/color/icc"}; });
  EXPECT_FALSE(registry.listValid());
  int builds = 0;
  auto build = [&builds](const std::vector<std::string>& folders) {
    ++builds;
    std::vector<IccProfileEntry> list{{"sRGB (default)", ""}};
    for (const std::string& f : folders) list.push_back({"in " + f, f + "/a.icc"});
    return list;
  };
  const auto first = registry.list(build);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].path, "/usr/share/color/icc/a.icc");
  EXPECT_TRUE(registry.listValid());
  EXPECT_EQ(registry.list(build), first);
  EXPECT_EQ(builds, 1) << "a valid list is not built again";

  registry.setFolderProvider([] { return std::vector<std::string>{"/opt/profiles"}; });
  EXPECT_FALSE(registry.listValid());
  EXPECT_EQ(registry.cachedList(), std::nullopt);
  EXPECT_EQ(registry.list(build)[1].path, "/opt/profiles/a.icc");
  EXPECT_EQ(builds, 2);

  registry.storeList({{"x", "/x.icc"}});
  ASSERT_TRUE(registry.cachedList().has_value());
  EXPECT_EQ(registry.cachedList()->front().name, "x");
}

TEST(ProfileFolderRegistry, TheProviderRunsOutsideTheLock) {
  ProfileFolderRegistry& registry = ProfileFolderRegistry::shared();
  // A provider that reads the registry (and even replaces itself) must not deadlock; the list
  // it leads to is returned but not kept, since the provider changed while it was built.
  pm::model::IccProfileRegistry::shared().setFolderProvider([] {
    ProfileFolderRegistry& r = ProfileFolderRegistry::shared();
    EXPECT_FALSE(r.listValid());
    EXPECT_TRUE(static_cast<bool>(r.folderProvider()));
    r.setFolderProvider([] { return std::vector<std::string>{"/second"}; });
    return std::vector<std::string>{"/first"};
  });
  const auto list = registry.list([](const std::vector<std::string>& folders) {
    EXPECT_FALSE(ProfileFolderRegistry::shared().listValid());
    return std::vector<IccProfileEntry>{{"p", folders.at(0)}};
  });
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, "/first");
  EXPECT_FALSE(registry.listValid());
  EXPECT_EQ(registry
                .list([](const std::vector<std::string>& folders) {
                  return std::vector<IccProfileEntry>{{"p", folders.at(0)}};
                })[0]
                .path,
            "/second");
  registry.setFolderProvider(nullptr);
}

} // namespace
