// SPDX-License-Identifier: GPL-3.0-or-later
// The switched-on filter rows as a selection, and the pass that keeps the items matching it.
//
// A selection is a plain value. filterItems runs on the filter queue and touches only its
// arguments and the metadata cache; matches is pure.
#pragma once

#include "model/filter_facts.h"
#include "model/image_file.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace pm::model {

// Within a group the values are alternatives; across groups every non-empty group must match.
struct FilterSelection {
  std::set<std::string> fileType;
  std::set<std::string> dateCreated;
  std::set<std::string> dateModified;
  std::set<std::string> orientation;
  std::set<std::string> aspectRatio;
  std::set<std::string> colorMode;
  std::set<std::string> colorProfile;
  std::set<int32_t> rating;
  std::set<std::string> colorLabel; // lower-cased
  std::set<std::string> fileSize;
  std::set<std::string> resolution;

  bool isEmpty() const;
  // Date groups are judged with the boundaries of now.
  bool matches(const FilterFacts& facts, double now) const;
};

// The items that match, in their order. shouldContinue (optional) is asked before the first item
// and every 256th; when it answers false the items kept so far come back. A photo's file is read
// only when it passes the file type, rating and label groups and a metadata group needs it.
std::vector<BrowserItem> filterItems(const std::vector<BrowserItem>& items, const FilterSelection& selection,
                                     const FilterFactsContext& context, const std::function<bool()>& shouldContinue);

} // namespace pm::model
