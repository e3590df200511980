// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata blocks' field lists: every field listed counts for the block's emptiness on its
// own, under a name no other field of the block has.
#include "foundation/imageio/image_metadata_record.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

template <typename T> void setSomething(std::optional<T>& field) {
  field = T(1);
}
template <typename T> void setSomething(std::vector<T>& field) {
  field = {T(1)};
}
void setSomething(std::string& field) {
  field = "x";
}

// Sets each listed field alone in a fresh block.
template <typename Block> void expectEachFieldCountsAlone(size_t expectedFields) {
  Block all;
  size_t count = 0;
  pm::model::forEachField(all, [&](const char*, auto&) { ++count; });
  EXPECT_EQ(expectedFields, count);
  std::set<std::string> names;
  for (size_t k = 0; k < count; ++k) {
    Block block;
    size_t index = 0;
    std::string name;
    pm::model::forEachField(block, [&](const char* fieldName, auto& field) {
      if (index++ != k) return;
      setSomething(field);
      name = fieldName;
    });
    EXPECT_FALSE(block.empty()) << name;
    EXPECT_TRUE(names.insert(name).second) << name << " is listed twice";
  }
}

TEST(ImageMetadataFields, EachListedFieldCountsAloneUnderItsOwnName) {
  // Every member of each block is listed.
  expectEachFieldCountsAlone<pm::model::TiffBlock>(12);
  expectEachFieldCountsAlone<pm::model::ExifBlock>(30);
  expectEachFieldCountsAlone<pm::model::ExifAuxBlock>(4);
  expectEachFieldCountsAlone<pm::model::GpsBlock>(13);
}

} // namespace
