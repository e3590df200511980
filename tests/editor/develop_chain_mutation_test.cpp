// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation runs over the Negative Development record's and the develop chain's seeds
// (the fuzz targets' corpora): reader, writer and engine must keep the fuzz targets' checks for
// every mutant. PM_CHAIN_MUTATIONS sets the number of mutants for longer runs by hand.
#include "tests/fuzz/develop_chain_fuzz_check.h"
#include "tests/support/mutation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

constexpr size_t kChainMutations = 2000;

const std::vector<std::string> kChainDictionary =
    pm::test::joinFragments({pm::test::kJsonFragments, {"1e300",         "1e15",           "-1",
                                                        "2.9",           "\"nodeID\":",    "\"title\":",
                                                        "\"enabled\":",  "\"kind\":",      "\"splitter\"",
                                                        "\"inputs\":",   "\"root\"",       "\"fork\":",
                                                        "\"cr\":",       "\"cr.adj.n\":",  "\"cr.adj.0\":",
                                                        "\"cr.tcR.n\":", "\"cr.tcLa.0\":", "\"cr.bypass\":",
                                                        "\"cr.masks\":", "\"cr.spots\":",  "\"Mask Join\"",
                                                        "\" Outside\"",  "\"film\":",      "\"mono\":",
                                                        "\"base\":",     "[0.1,0.2,0.3]",  "\"meta\":",
                                                        "\"positive\"",  "\"tone\":",      "\"presat\":",
                                                        "\"border\":"}});

TEST(DevelopChainMutation, NegativeSettingsChecksHoldForEveryMutant) {
  const auto seeds = pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/negative_settings");
  ASSERT_GE(seeds.size(), 5u);
  pm::test::runMutations(seeds, kChainDictionary, kChainMutations, "PM_CHAIN_MUTATIONS",
                         [](const std::string& input) { pm::editor::fuzz::checkNegativeSettings(input); });
}

TEST(DevelopChainMutation, ChainChecksHoldForEveryMutant) {
  const auto seeds = pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/develop_chain");
  ASSERT_GE(seeds.size(), 6u);
  pm::test::runMutations(seeds, kChainDictionary, kChainMutations, "PM_CHAIN_MUTATIONS",
                         [](const std::string& input) { pm::editor::fuzz::checkDevelopChain(input); });
}

} // namespace
