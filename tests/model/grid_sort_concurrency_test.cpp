// SPDX-License-Identifier: GPL-3.0-or-later
// The sorts of lists long enough to be keyed and put in order on several threads.
#include "tests/model/grid_sort_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using pm::model::GridSortOrder;
using pm::model::SortRecord;

// Just past the length from which a list is sorted in slices of 8192 on the loop threads
// (16384): three slices, the last holding a single item, so a slice ends short. Longer lists
// only repeat the same slices at a higher cost.
constexpr size_t kLongList = 16385;

TEST(SortItemsParallel, LongListSameOrderAsTheComparator) {
  pm::model::testing::expectSortItemsInComparatorOrder(kLongList);
}

// Records carry their own values (names, dates with many ties and some missing), so each one
// must arrive whole at its place: a record split or left behind between the threads' slices
// shows as a wrong list position.
TEST(SortRecordsParallel, LongListSameOrderAsTheComparator) {
  std::mt19937 random(50001);
  const std::string stems[] = {"IMG_", "img_", "DSC", "été ", "Ete ", "", "ß", "ss"};
  std::vector<size_t> positions(kLongList);
  std::iota(positions.begin(), positions.end(), size_t{0});
  std::shuffle(positions.begin(), positions.end(), random);
  std::vector<SortRecord> records(kLongList);
  for (size_t i = 0; i < kLongList; ++i) {
    SortRecord& r = records[i];
    r.isFolder = random() % 8 == 0;
    r.name = stems[random() % std::size(stems)] + std::to_string(random() % 500) + ".jpg";
    if (random() % 5) r.captureDate = 1.7e9 + double(random() % 3000) * 0.5;
    r.rating = int(random() % 6);
    r.kind = "JPEG image";
    r.index = positions[i];
  }
  const auto indices = [](const std::vector<SortRecord>& rs) {
    std::vector<size_t> out;
    for (const SortRecord& r : rs) out.push_back(r.index);
    return out;
  };
  const GridSortOrder orders[] = {{pm::model::kSortByCaptureDate, true, true},
                                  {pm::model::kSortByCaptureDate, false, false},
                                  {pm::model::kSortByName, true, true},
                                  {pm::model::kSortByRating, false, true}};
  for (const GridSortOrder& order : orders) {
    std::vector<SortRecord> expected = records;
    std::sort(expected.begin(), expected.end(),
              [&order](const auto& a, const auto& b) { return order.less(a, b); });
    std::vector<SortRecord> keyed = records;
    pm::model::sortRecords(keyed, order);
    EXPECT_EQ(indices(keyed), indices(expected))
        << "key " << order.key << (order.ascending ? " ascending" : " descending");
    // The values travelled with their records.
    EXPECT_TRUE(std::equal(keyed.begin(), keyed.end(), expected.begin(),
                           [](const SortRecord& a, const SortRecord& b) {
                             return a.name == b.name && a.captureDate == b.captureDate &&
                                    a.rating == b.rating && a.isFolder == b.isFolder;
                           }));
  }
}

// Long sorts share the working memory one leaves for the next: sorts of growing and shrinking
// lists one after the other, and two at once on two threads, each still give the comparator's
// order with every record whole.
TEST(SortRecordsParallel, SortsOneAfterAnotherAndSideBySideKeepTheirOwnRecords) {
  const auto makeRecords = [](size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<SortRecord> records(count);
    for (size_t i = 0; i < count; ++i) {
      SortRecord& r = records[i];
      r.name = "IMG_" + std::to_string(random() % 900) + ".jpg";
      if (random() % 4) r.captureDate = 1.7e9 + double(random() % 2000);
      r.index = i;
    }
    return records;
  };
  const GridSortOrder order{pm::model::kSortByCaptureDate, true, false};
  const auto expectSorted = [&order](std::vector<SortRecord> records) {
    std::vector<SortRecord> expected = records;
    std::stable_sort(expected.begin(), expected.end(),
                     [&order](const auto& a, const auto& b) { return order.less(a, b); });
    pm::model::sortRecords(records, order);
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(records[i].index, expected[i].index) << i;
      ASSERT_EQ(records[i].name, expected[i].name) << i;
      ASSERT_EQ(records[i].captureDate, expected[i].captureDate) << i;
    }
  };
  for (const size_t count : {kLongList, size_t(20001), size_t(80003), size_t(30001)})
    expectSorted(makeRecords(count, unsigned(count)));
  for (int round = 0; round < 3; ++round) {
    std::thread other([&] { expectSorted(makeRecords(40009, 7u + unsigned(round))); });
    expectSorted(makeRecords(kLongList, 11u + unsigned(round)));
    other.join();
  }
}

} // namespace
