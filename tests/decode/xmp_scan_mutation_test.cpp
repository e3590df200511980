// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation run over sidecars written by exiftool and exiv2 and the program's own
// develop fields: the tag scanner, the property lookup, the develop map, the list parsers and
// parameter text must survive every mutant (under ASan/UBSan in CI). PM_XMP_SCAN_MUTATIONS sets
// the number of mutants for longer runs by hand (200000 or more).
#include "tests/fuzz/xmp_scan_fuzz_check.h"

#include "tests/support/mutation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace xmp_scan_mutation_test {

// A few seconds under the sanitizers on an idle core, so CI stays short.
constexpr size_t kDefaultMutations = 3000;

// Fragments that steer mutants into the corners of the scanner and the value grammars.
const std::vector<std::string> kDictionary =
    pm::test::joinFragments({pm::test::kXmlMarkupFragments,
                             pm::test::kXmpPacketFragments,
                             pm::test::kHostileValueFragments,
                             {"&#9;", "<!", "crs:Exposure2012='", ",", ":", "|", "%", "%3B", "%zz", "0x10"}});

TEST(XmpScanMutation, ReadersSurviveMutatedSidecars) {
  const auto seeds = pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/xmp_scan");
  ASSERT_GE(seeds.size(), 5u);
  pm::test::runMutations(seeds, kDictionary, kDefaultMutations, "PM_XMP_SCAN_MUTATIONS",
                         [](const std::string& input) { pm::decode::fuzz::checkInput(input); });
}

} // namespace xmp_scan_mutation_test
