// SPDX-License-Identifier: GPL-3.0-or-later
// The version text and the per-test environment every test relies on.
#include "foundation/build_info.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

TEST(BuildInfo, VersionHasThreeNumbers) {
  std::string v = pm::buildVersion();
  EXPECT_EQ(2, std::count(v.begin(), v.end(), '.')) << v;
}

TEST(BuildInfo, VersionPairAndSettings) {
  // A test build is configured with the defaults; a release passes its own with -D.
  EXPECT_STREQ("27.0", pm::shortVersion());
  EXPECT_STREQ("5", pm::buildNumber());
  // The one version every place shows, made of the pair.
  EXPECT_EQ(pm::versionText(), "27.0 (5)");
  EXPECT_STREQ(pm::buildVersion(), "27.0.5");
  const std::string key = pm::updatePublicKey();
  EXPECT_TRUE(key.empty() || key.size() == 44) << key;
  EXPECT_EQ(key, pm::updatePublicKey()); // assembled the same at every call
  pm::setBuildNumber("6");
  EXPECT_STREQ("6", pm::buildNumber());
  EXPECT_STREQ("27.0", pm::shortVersion());
}

TEST(TestEnvironment, EachTestGetsPrivateXdgFolders) {
  for (const char* var :
       {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* v = std::getenv(var);
    ASSERT_NE(nullptr, v) << var;
    EXPECT_EQ(0u, std::string(v).rfind(pm::test::sandbox(), 0)) << var << "=" << v;
  }
  struct stat st {};
  ASSERT_EQ(0, stat(std::getenv("XDG_RUNTIME_DIR"), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777u);
  EXPECT_STREQ("UTC", std::getenv("TZ"));
  EXPECT_STREQ("C.UTF-8", std::getenv("LC_ALL"));
  EXPECT_STREQ("1", std::getenv("PM_NETWORK_OFF"));
}
