// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation run over the .cube seeds: the reader must fail cleanly or give a whole
// lattice for every mutant (under ASan/UBSan in CI). PM_CUBE_LUT_MUTATIONS sets the number of
// mutants for longer runs by hand.
#include "tests/fuzz/cube_lut_fuzz_check.h"

#include "tests/support/mutation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace cube_lut_mutation_test {

// Runs the .cube reader over mutants of the files in the seed corpus. The seeds, a dictionary of
// grammar fragments and a default count go to the shared mutation runner, which passes its inputs
// as strings to the lambda at the end. The test states no expectation about a mutant itself: what
// counts as a failure is decided in checkCubeLUT, so a rule changed there changes this run too.
constexpr size_t kDefaultMutations = 3000;

// Fragments that steer mutants into the grammar's corners.
const std::vector<std::string> kDictionary = pm::test::joinFragments({pm::test::kHostileValueFragments,
                                                                      {"LUT_3D_SIZE ",
                                                                       "LUT_3D_SIZE 2\n",
                                                                       "LUT_3D_SIZE\t",
                                                                       "LUT_1D_SIZE ",
                                                                       "TITLE ",
                                                                       "DOMAIN_MIN ",
                                                                       "DOMAIN_MAX ",
                                                                       "#",
                                                                       "\n",
                                                                       "\r",
                                                                       "-",
                                                                       "+",
                                                                       "-1e999",
                                                                       "inf",
                                                                       "0x1p3",
                                                                       "257",
                                                                       "99999999999",
                                                                       "0.5 0.5 0.5\n",
                                                                       "1 1",
                                                                       "."}});

TEST(CubeLUTMutation, ReaderSurvivesMutatedFiles) {
  // The corpus is found from the source directory given at build time, so the result doesn't
  // depend on the folder the test is started from.
  const auto seeds = pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/cube_lut");
  // Without this stop, a moved or emptied corpus folder would leave the runner with little or
  // nothing to mutate, and the test could pass having checked almost nothing.
  ASSERT_GE(seeds.size(), 5u);
  pm::test::runMutations(seeds, kDictionary, kDefaultMutations, "PM_CUBE_LUT_MUTATIONS",
                         [](const std::string& input) { pm::develop::fuzz::checkCubeLUT(input); });
}

} // namespace cube_lut_mutation_test
