// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation run over small look presets and table blobs: the preset parser and the
// big-table, LookTable and RGB table decoders must survive every mutant (under ASan/UBSan in CI).
// PM_LOOK_PRESET_MUTATIONS sets the number of mutants for longer runs by hand.
#include "tests/fuzz/look_preset_fuzz_check.h"

#include "tests/support/mutation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

// A few seconds under the sanitizers on an idle core.
constexpr size_t kDefaultLookMutations = 20000;

// Fragments that steer mutants into the corners of the parser's grammar.
const std::vector<std::string> kLookDictionary = {"crs:",
                                                  "=\"",
                                                  "\"",
                                                  "<crs:",
                                                  "</crs:",
                                                  ">",
                                                  "/>",
                                                  "<rdf:li>",
                                                  "</rdf:li>",
                                                  "<rdf:li/>",
                                                  "PresetType",
                                                  "Look",
                                                  "LookTable",
                                                  "RGBTable",
                                                  "Table_",
                                                  "ToneCurvePV2012",
                                                  "ConvertToGrayscale",
                                                  "True",
                                                  ",",
                                                  ";",
                                                  "255",
                                                  "1e999",
                                                  "-0",
                                                  "#####",
                                                  "00000",
                                                  "\n",
                                                  std::string(1, '\0'),
                                                  std::string("\x01\0\0\0", 4),
                                                  std::string("\x21\0\0\0", 4),
                                                  std::string("\xFF\xFF\xFF\xFF", 4)};

TEST(LookPresetMutation, ParserSurvivesMutatedPresets) {
  const auto seeds = pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/look_preset");
  ASSERT_GE(seeds.size(), 4u);
  pm::test::runMutations(seeds, kLookDictionary, kDefaultLookMutations, "PM_LOOK_PRESET_MUTATIONS",
                         [](const std::string& input) { pm::editor::look_fuzz::checkLookPreset(input); });
}

} // namespace
