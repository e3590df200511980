// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's identifier index, whose items a long list enters from several threads at once.
#include "browser/grid/grid_url_index.h"
#include "tests/browser/grid/grid_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

using pm::test::gridItems;

// The index against a plain map over the same list: every key, the later of duplicates, absent
// keys, and a moved index that answers for the moved list. The long list is entered in parallel.
TEST(GridURLIndex, AgreesWithAMap) {
  for (const int n : {3000, 50000}) {
    SCOPED_TRACE(n);
    std::vector<JWGridItem> items = gridItems(n);
    for (size_t i = 0; i < items.size(); i += 7) items[i].url = items[i / 2].url; // duplicates
    // Duplicates far apart, so that they fall to different threads.
    for (size_t i = 5; i < items.size(); i += 4096) items[i].url = items[items.size() - 1 - i].url;
    std::unordered_map<std::string, int64_t> want;
    for (size_t i = 0; i < items.size(); i++) want[items[i].url] = int64_t(i);
    GridURLIndex index;
    EXPECT_EQ(index.find("image-/p/i0"), -1) << "empty";
    index.build(&items);
    EXPECT_EQ(index.size(), want.size());
    for (const auto& [url, i] : want) ASSERT_EQ(index.find(url), i) << url;
    EXPECT_EQ(index.find("image-/p/i" + std::to_string(n)), -1);
    EXPECT_EQ(index.find(""), -1);
    std::vector<JWGridItem> moved = std::move(items);
    GridURLIndex taken = std::move(index);
    taken.rebind(&moved);
    EXPECT_EQ(index.find("image-/p/i1"), -1) << "the moved-from index is empty";
    EXPECT_EQ(taken.find("image-/p/i1"), want["image-/p/i1"]);
  }
}

} // namespace
