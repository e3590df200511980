// SPDX-License-Identifier: GPL-3.0-or-later
// The check shared by the sort tests: sortItems over random photos and folders against the comparator.
#pragma once

#include "model/grid_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace pm::model::testing {

// The items' paths in the order std::sort gives records made with makeSortRecord under the
// comparator: what sortItems must give.
inline std::vector<std::string> pathsInComparatorOrder(const std::vector<BrowserItem>& items,
                                                       const GridSortOrder& order,
                                                       ImageEXIFMetadataCache& cache) {
  std::vector<pm::model::SortRecord> expected;
  for (size_t i = 0; i < items.size(); ++i) {
    expected.push_back(pm::model::makeSortRecord(items[i], &cache));
    expected.back().index = i;
  }
  std::sort(expected.begin(), expected.end(),
            [&order](const auto& a, const auto& b) { return order.less(a, b); });
  std::vector<std::string> paths;
  for (const pm::model::SortRecord& r : expected) paths.push_back(items[r.index].path());
  return paths;
}

// Sorts `count` random items (the same first items for every count) by every key, both ways, with
// and without folders first, and expects the order std::sort gives records made with
// makeSortRecord under the comparator. Some photos have cached facts that override theirs, some
// cached facts that no longer match, some carry the capture date their record gave (with or
// without that record still cached); one item in eight is a folder.
inline void expectSortItemsInComparatorOrder(size_t count) {
  std::mt19937 random(1228);
  std::mt19937 carrying(2812); // apart, so the other facts are drawn as before
  const std::string stems[] = {"IMG_", "img_", "DSC", "été ", "Ete ", "photo", "", "ß", "ss", "_"};
  const std::string numbers[] = {"", "1", "01", "2", "10", "9", "100"};
  const std::string extensions[] = {".jpg", ".JPG", ".png", ".tif", ".heic", ".pdf", ""};
  const std::optional<std::string> labels[] = {std::nullopt, "Red", "red", "Blue", "Purple", "Other", ""};
  std::vector<BrowserItem> items;
  auto records = std::make_shared<std::map<std::string, ImageEXIFMetadata>>();
  for (size_t i = 0; i < count; ++i) {
    const std::string path = "/nonexistent-sort-root/d" + std::to_string(i) + "/" +
                             stems[random() % std::size(stems)] + numbers[random() % std::size(numbers)];
    if (random() % 8 == 0) {
      items.emplace_back(path);
      continue;
    }
    const std::string file = path + extensions[random() % std::size(extensions)];
    const double modified = 1.6e9 + double(random() % 20);
    std::optional<int64_t> size;
    if (random() % 3) size = int64_t(random() % 10) * 100;
    ImageFile photo(file, 1, modified, size, false, nullptr, std::nullopt);
    if (random() % 2) {
      pm::model::SidecarFacts facts;
      facts.present = true;
      facts.rating = static_cast<int8_t>(random() % 6);
      facts.label = labels[random() % std::size(labels)];
      photo.sidecarFacts = facts;
    }
    if (random() % 3) {
      ImageEXIFMetadata m;
      if (random() % 2) m.captureDate = 1.7e9 + double(random() % 30);
      if (random() % 2) m.dateCreated = 1.7e9 + double(random() % 30);
      if (random() % 4) m.dateModified = random() % 5 ? modified : modified + 50; // some no longer match
      m.fileSize = random() % 3 ? size.value_or(0) : int64_t(random() % 10) * 100;
      (*records)[file] = m;
      if (carrying() % 2 && metadataMatchesPhoto(m, photo))
        photo.captureDate = m.captureDate ? m.captureDate : m.dateCreated;
    } else if (carrying() % 4 == 0) {
      photo.captureDate = 1.7e9 + double(carrying() % 30); // its record has left the cache since
    }
    items.emplace_back(std::move(photo));
  }
  ImageEXIFMetadataCache cache([records](const std::string& path) -> std::optional<ImageEXIFMetadata> {
    const auto it = records->find(path);
    if (it == records->end()) return std::nullopt;
    return it->second;
  });
  for (const auto& [path, record] : *records) cache.getOrLoad(path);
  const auto pathsOf = [](const std::vector<BrowserItem>& list) {
    std::vector<std::string> out;
    for (const BrowserItem& item : list) out.push_back(item.path());
    return out;
  };
  for (int32_t key = -1; key <= 7; ++key) {
    for (const auto& [ascending, foldersFirst] : {std::pair{false, true}, std::pair{true, false}}) {
      const GridSortOrder order{key, ascending, foldersFirst};
      EXPECT_EQ(pathsOf(pm::model::sortItems(items, order, &cache)),
                pathsInComparatorOrder(items, order, cache))
          << "key " << key << (ascending ? " ascending" : " descending")
          << (foldersFirst ? ", folders first" : "");
    }
  }
}

} // namespace pm::model::testing
