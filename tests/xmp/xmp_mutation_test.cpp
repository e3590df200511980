// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation run over real sidecars and picture files: the tokenizer, the parser, the
// embedded-packet walks and the tone-curve writer must survive every mutant (under ASan/UBSan in
// CI). PM_XMP_MUTATIONS sets the number of mutants for longer runs by hand (200000 or more).
#include "tests/fuzz/xmp_fuzz_check.h"

#include "tests/support/mutation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

// Some ten seconds under the sanitizers on an idle core; well under a minute on a busy one.
constexpr size_t kDefaultMutations = 30000;

// Fragments that steer mutants into the interesting corners of the grammar.
const std::vector<std::string> kDictionary = pm::test::joinFragments(
    {pm::test::kXmlMarkupFragments,
     pm::test::kXmpPacketFragments,
     pm::test::kHostileValueFragments,
     {"<!DOCTYPE x [", "]>", "xmlns=\"\"", "rdf:li", "rdf:parseType=\"Resource\"", "x-default",
      "\xEF\xBB\xBF", ",", "8BIM", "\x1C\x02\x19", "\xFF\xE1", "\xFF\xD8", "iTXt", "II*\0"}});

TEST(XmpMutation, ReadersSurviveMutatedRealFiles) {
  const auto seeds = pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/xmp");
  ASSERT_GE(seeds.size(), 5u);
  pm::test::runMutations(seeds, kDictionary, kDefaultMutations, "PM_XMP_MUTATIONS",
                         [](const std::string& input) { pm::xmp::fuzz::checkInput(input); });
}

} // namespace
