// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation runs over the mask-list and spot-list seeds (the fuzz targets' corpora):
// the readers, writers and edits must keep the fuzz targets' checks for every mutant (under
// ASan/UBSan in CI). PM_MASKS_MUTATIONS sets the number of mutants for longer runs by hand.
#include "tests/fuzz/masks_fuzz_check.h"
#include "tests/support/mutation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

// A few seconds under the sanitizers on an idle core.
constexpr size_t kDefaultMutations = 6000;

// Fragments that steer mutants into the grammar's corners and the lists' members.
const std::vector<std::string> kDictionary = pm::test::joinFragments({pm::test::kJsonFragments,
                                                                      pm::test::kHostileValueFragments,
                                                                      {"\\",
                                                                       "\\u",
                                                                       "\\ud800",
                                                                       "\\udc00",
                                                                       "\\u0000",
                                                                       "\\\"",
                                                                       "+",
                                                                       ".",
                                                                       "e",
                                                                       "E",
                                                                       "1e-7",
                                                                       "0.000004",
                                                                       "\"m\":",
                                                                       "\"c\":",
                                                                       "\"t\":",
                                                                       "\"radial\"",
                                                                       "\"linear\"",
                                                                       "\"brush\"",
                                                                       "\"raster\"",
                                                                       "\"color\"",
                                                                       "\"lum\"",
                                                                       "\"poly\"",
                                                                       "\"k\":",
                                                                       "\"depth\"",
                                                                       "\"objects\"",
                                                                       "\"h\":",
                                                                       "\"bx\":",
                                                                       "\"sm\":",
                                                                       "\"pts\":",
                                                                       "\"s\":",
                                                                       "\"p\":",
                                                                       "\"src\":",
                                                                       "\"heal\"",
                                                                       "\"clone\"",
                                                                       "\"inv\":",
                                                                       "\"op\":",
                                                                       "\"sub\"",
                                                                       "\"adj\":",
                                                                       "\"near\":",
                                                                       "\"far\":",
                                                                       "[0.5,0.5]",
                                                                       "[[0.5,0.5]]",
                                                                       "{\"p\":[0.5,0.5]}",
                                                                       "\xC3\xA9"}});

// Each mutant is handed to the mask-list check as raw text, with no parse or filter before it, so
// the check must cope with malformed input as well as with valid lists. The test shares only the
// dictionary, the default count and the variable name with the spot-list test, so either can be
// run alone.
TEST(MasksMutation, MaskListChecksHoldForEveryMutant) {
  // The path ends in the mask-list corpus directory, so a seed file added there feeds this test
  // without a change here.
  const auto seeds = pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/mask_list");
  // ASSERT rather than EXPECT: with fewer than five seeds the test ends here and fails, so a
  // missing or emptied corpus can't pass as a run that found nothing. Five is a lower bound: more
  // seeds are fine, but cutting the corpus to four means lowering it.
  ASSERT_GE(seeds.size(), 5u);
  // The callback returns nothing, so a broken rule has to be reported from inside checkMaskList;
  // the loop gets no verdict back. The default here is the full 6000 mutants.
  pm::test::runMutations(seeds, kDictionary, kDefaultMutations, "PM_MASKS_MUTATIONS",
                         [](const std::string& input) { pm::editor::fuzz::checkMaskList(input); });
}

// Follows the same steps as the mask-list test, but with its own corpus and check. The dictionary
// is common to both, so spot mutants also receive mask fragments such as "radial", and mask
// mutants receive "heal" and "src".
TEST(MasksMutation, SpotListChecksHoldForEveryMutant) {
  // Must stay paired with checkSpotList below: mask-list seeds here would start the mutants from
  // the wrong grammar.
  const auto seeds = pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/spot_list");
  // The bound is four here, against five for mask lists, and also stops the test before any mutant
  // is made.
  ASSERT_GE(seeds.size(), 4u);
  // Half the default, 6000 / 2 = 3000 mutants, which keeps the pair at 9000 in a normal run. The
  // halving applies to the default argument alone; the variable's name is passed just as in the
  // mask-list test, so setting it affects both tests.
  pm::test::runMutations(seeds, kDictionary, kDefaultMutations / 2, "PM_MASKS_MUTATIONS",
                         [](const std::string& input) { pm::editor::fuzz::checkSpotList(input); });
}

} // namespace
