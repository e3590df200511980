// SPDX-License-Identifier: GPL-3.0-or-later
// Small conversions and entry operations of the DNG writers, and the TIFF walker's bounds.
#include "fennic_ffi/dng_entries.h"
#include "fennic_ffi/dng_tiff_reader.h"
#include "fennic_ffi/dng_values.h"
#include "tests/fennic_ffi/dng_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fennic {
namespace {

using testing::values;

// Checks the number and text conversions, the DngDirectory entry operations and the merge in
// memory, then hands hand-built byte arrays to readTiffDirectories. The entry tests fill a
// directory through the setters and read it back with find, comparing type, values or raw bytes.
// The reader test needs no file on disk, and its offsets are counted from the start of each array,
// so inserting a byte shifts the positions that the headers and entries refer to.
TEST(DngValues, RationalFromReal) {
  struct Case {
    double x;
    uint32_t num, den;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // The denominator starts at 1000000 and drops by tens until the numerator fits in 32 bits. 5000
  // would need 5000000000, above 4294967295, so it becomes 500000000/100000, while 4294.9 still
  // fits as 4294900000/1000000. Negative, NaN and infinite input gives 0/1000000, and 1e12
  // saturates at the largest numerator over 1.
  const Case cases[] = {{1.0 / 250, 4000, 1000000},
                        {5.6, 5600000, 1000000},
                        {0, 0, 1000000},
                        {5000.0, 500000000, 100000},
                        {5000000.0, 500000000, 100},
                        {-1, 0, 1000000},
                        {nan, 0, 1000000},
                        {inf, 0, 1000000},
                        {1e12, 4294967295u, 1},
                        {4294.9, 4294900000u, 1000000}};
  for (const Case& c : cases) {
    const auto [n, d] = rational_from_real(c.x);
    EXPECT_EQ(n, c.num) << c.x;
    EXPECT_EQ(d, c.den) << c.x;
  }
}

TEST(DngValues, TextFromCReplacesInvalidSequences) {
  struct Case {
    const char* in;
    std::string out;
  };
  // EF BF BD is U+FFFD in UTF-8. A stray FF or a lone lead byte C3 becomes one replacement, and
  // the encoded surrogate ED A0 80 becomes three, one per byte. The literals are split before "b"
  // because a hex escape would otherwise take the b as another digit.
  const Case cases[] = {{nullptr, ""},
                        {"", ""},
                        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
                        {"a\xFF"
                         "b",
                         "a\xEF\xBF\xBD"
                         "b"},
                        {"\xC3", "\xEF\xBF\xBD"},
                        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}};
  for (const Case& c : cases) EXPECT_EQ(text_from_c(c.in), c.out);
}

TEST(DngEntries, AddingOperationsHaveFixedFormsAndReplace) {
  DngDirectory d;
  set_orientation(d, 3);
  set_orientation(d, 6);
  dng_set_tag(d, tag::kDngVersion, kTypeByte, {1, 6, 0, 0});
  add_dng_version_entry(d, tag::kDngVersion);
  set_baseline_exposure(d, -1500000);
  set_black_level(d, 256, 256, 256);
  add_long_pair_entry(d, tag::kDefaultCropSize, 6000, 4000);
  add_rational_entry(d, tag::kExposureTime, 1, 250);
  add_ascii_entry(d, tag::kMake, "Plover");
  set_as_shot_neutral(d, {{1, 2}, {3, 4}, {5, 6}});
  // Ten calls leave eight entries: the second orientation and the second version each replace the
  // earlier entry instead of adding a duplicate tag.
  EXPECT_EQ(d.size(), 8u);
  struct Expect {
    uint16_t tag, type;
    std::vector<int64_t> values;
  };
  const Expect expected[] = {
      {tag::kOrientation, kTypeShort, {6}},
      {tag::kDngVersion, kTypeByte, {1, 4, 0, 0}},
      {tag::kBaselineExposure, kTypeSRational, {-1500000, 1000000}},
      {tag::kBlackLevel, kTypeShort, {256, 256, 256}},
      {tag::kDefaultCropSize, kTypeLong, {6000, 4000}},
      {tag::kExposureTime, kTypeRational, {1, 250}},
      {tag::kAsShotNeutral, kTypeRational, {1, 2, 3, 4, 5, 6}},
  };
  for (const Expect& e : expected) {
    const DngEntry* entry = d.find(e.tag);
    ASSERT_NE(entry, nullptr) << e.tag;
    EXPECT_EQ(entry->type, e.type) << e.tag;
    EXPECT_EQ(values(entry), e.values) << e.tag;
  }
  // ASCII values are stored with their terminating zero, so "Plover" takes seven bytes.
  EXPECT_EQ(d.find(tag::kMake)->bytes, (std::vector<uint8_t>{'P', 'l', 'o', 'v', 'e', 'r', 0}));
  remove_maker_note(d); // absent: nothing happens
  remove_as_shot_neutral(d);
  EXPECT_EQ(d.size(), 7u);
  EXPECT_EQ(find_maker_note_safety(d), nullptr);
}

TEST(DngEntries, MergeMissingKeepsTheTargetsOwnValues) {
  DngDirectory target, source;
  set_orientation(target, 1);
  add_ascii_entry(target, tag::kMake, "Target");
  set_orientation(source, 8);
  add_ascii_entry(source, tag::kModel, "Source model");
  add_short_entry(source, tag::kMakerNoteSafety, 0);
  merge_missing_entries(target, source);
  // Both directories carry an orientation; the target's 1 must survive the source's 8, while the
  // model and the maker note safety entry, which the target lacks, are copied over.
  EXPECT_EQ(target.find(tag::kOrientation)->uintAt(0), 1u);
  EXPECT_EQ(target.find(tag::kMake)->text(), "Target");
  EXPECT_EQ(target.find(tag::kModel)->text(), "Source model");
  ASSERT_NE(find_maker_note_safety(target), nullptr);
}

// A little-endian TIFF whose IFD0 links to itself and whose SubIFDs point back at IFD0, and a
// big-endian one with a SHORT and a RATIONAL that must come back in little-endian order.
TEST(DngTiffReader, LoopsTerminateAndBigEndianValuesAreNormalised) {
  // IFD0 starts at 8: a two-byte count, two 12-byte entries and the next offset, 38 bytes in all.
  // Both links lead back to 8, so a directory that was already visited must not be listed again,
  // hence one image.
  const std::vector<uint8_t> looping = {'I',  'I',  42, 0, 8, 0, 0, 0, 2, 0,       // two entries
                                        0x12, 0x01, 3,  0, 1, 0, 0, 0, 6, 0, 0, 0, // Orientation 6
                                        0x4A, 0x01, 4,  0, 1, 0, 0, 0, 8, 0, 0, 0, // SubIFDs -> 8
                                        8,    0,    0,  0};                        // next -> 8
  const auto loop = readTiffDirectories(looping.data(), looping.size());
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->images.size(), 1u);
  EXPECT_EQ(loop->images[0].find(tag::kOrientation)->uintAt(0), 6u);

  // The SHORT 8 sits in the first two bytes of its four-byte value field, so bytes have to be
  // swapped per element: swapping the field as one LONG would leave 0 in the first SHORT. The
  // rational lies outside the entry, at 38, right after the next offset.
  const std::vector<uint8_t> big = {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 2, 0x01, 0x12,
                                    0,    3,    0, 0,  0, 1, 0, 8, 0, 0,           // Orientation 8
                                    0x82, 0x9A, 0, 5,  0, 0, 0, 1, 0, 0, 0,    38, // ExposureTime at 38
                                    0,    0,    0, 0,  0, 0, 0, 1, 0, 0, 0,    250};
  const auto be = readTiffDirectories(big.data(), big.size());
  ASSERT_TRUE(be);
  EXPECT_EQ(be->images[0].find(tag::kOrientation)->uintAt(0), 8u);
  EXPECT_EQ(values(be->images[0].find(tag::kExposureTime)), (std::vector<int64_t>{1, 250}));

  // Truncated after the entry count, an offset past the end, and not TIFF at all.
  EXPECT_EQ(readTiffDirectories(looping.data(), 11)->images[0].size(), 0u);
  std::vector<uint8_t> far = looping;
  // Moves the IFD0 offset from 8 to 240, past the 38 bytes, which refuses the file. The 11-byte
  // cut above still reaches the entry count at 8 and therefore yields a directory without entries.
  far[4] = 0xF0;
  EXPECT_FALSE(readTiffDirectories(far.data(), far.size()));
  const std::string jpeg = "\xFF\xD8\xFF\xE0 not a tiff";
  EXPECT_FALSE(readTiffDirectories(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()));
}

} // namespace
} // namespace fennic
