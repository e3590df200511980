// SPDX-License-Identifier: GPL-3.0-or-later
// The kept node lists: first callers on several threads at once wait for one build.
#include "develop/node_spaces.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Starts eight threads that request both node lists and one named item from each, then checks that
// each list was built once and that all threads got the same addresses. The zero counts at the
// start require that nothing earlier in the process has touched the lists.
TEST(NodeSpacesConcurrency, FirstCallersBuildEachListOnce) {
  ASSERT_EQ(pm::develop::JWNodeColorSpacesBuildsForTest(), 0);
  ASSERT_EQ(pm::develop::JWNodeGammasBuildsForTest(), 0);
  const int n = 8;
  std::vector<const void*> spaces(n), gammas(n);
  std::vector<std::string> names(n);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      // Each thread writes only its own presized elements, so no lock is needed; the joins come
      // before the results are read.
      spaces[size_t(i)] = &pm::develop::JWNodeColorSpaces();
      gammas[size_t(i)] = &pm::develop::JWNodeGammas();
      names[size_t(i)] = pm::develop::JWNodeColorSpaceInfo("rec2100").get("name").stringValue() +
                         pm::develop::JWNodeGammaInfo("hlg").get("name").stringValue();
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(pm::develop::JWNodeColorSpacesBuildsForTest(), 1);
  EXPECT_EQ(pm::develop::JWNodeGammasBuildsForTest(), 1);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(spaces[size_t(i)], spaces[0]);
    EXPECT_EQ(gammas[size_t(i)], gammas[0]);
    EXPECT_EQ(names[size_t(i)], "Rec.2100HLG");
  }
}

} // namespace
