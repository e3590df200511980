// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation run over small ICC profiles: the readers and the colour description must
// survive every mutant (under ASan/UBSan in CI). PM_ICC_MUTATIONS sets the number of mutants for
// longer runs by hand.
#include "tests/fuzz/icc_fuzz_check.h"

#include "tests/support/mutation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

// A few seconds under the sanitizers on an idle core.
constexpr size_t kDefaultIccMutations = 20000;

const std::vector<std::string> kIccDictionary = {"acsp",
                                                 "RGB ",
                                                 "GRAY",
                                                 "desc",
                                                 "mluc",
                                                 "XYZ ",
                                                 "cicp",
                                                 "rXYZ",
                                                 "gXYZ",
                                                 "bXYZ",
                                                 "enUS",
                                                 "en",
                                                 std::string("\0\0\0\0", 4),
                                                 std::string("\xFF\xFF\xFF\xFF", 4),
                                                 std::string("\0\0\x10\0", 4),
                                                 std::string("\0\0\0\x0C", 4),
                                                 std::string("\x80\0\0\0", 4)};

TEST(IccMutation, ReadersSurviveMutatedProfiles) {
  const auto seeds = pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/icc");
  ASSERT_GE(seeds.size(), 4u);
  pm::test::runMutations(seeds, kIccDictionary, kDefaultIccMutations, "PM_ICC_MUTATIONS",
                         [](const std::string& input) { pm::raw::fuzz::checkIcc(input); });
}

} // namespace
