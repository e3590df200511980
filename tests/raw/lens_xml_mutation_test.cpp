// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation run over small lens-database files: the XML reader, the database reading
// and the name matching must survive every mutant (under ASan/UBSan in CI). PM_LENS_XML_MUTATIONS
// sets the number of mutants for longer runs by hand.
#include "tests/fuzz/lens_xml_fuzz_check.h"

#include "tests/support/mutation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

// A few seconds under the sanitizers on an idle core.
constexpr size_t kDefaultLensMutations = 20000;

// Fragments that steer mutants into the corners of the reader's grammar.
const std::vector<std::string> kLensDictionary =
    pm::test::joinFragments({pm::test::kXmlMarkupFragments,
                             {"/",
                              " ",
                              "&#x41;",
                              "&#65;",
                              "&#X41;",
                              "&lt;",
                              "<!",
                              "<lens>",
                              "</lens>",
                              "<camera>",
                              "</camera>",
                              "<model>",
                              "</model>",
                              "<model lang=\"en\">",
                              "fixed lens",
                              "<maker>",
                              "<mount>",
                              "<cropfactor>",
                              "1e999",
                              "-0",
                              "<distortion model=\"ptlens\" focal=\"",
                              "<tca focal=\"",
                              "<vignetting aperture=\"",
                              "\xFF",
                              std::string(1, '\0')}});

TEST(LensXmlMutation, ReaderSurvivesMutatedDatabases) {
  const auto seeds = pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/lens_xml");
  ASSERT_GE(seeds.size(), 4u);
  pm::test::runMutations(seeds, kLensDictionary, kDefaultLensMutations, "PM_LENS_XML_MUTATIONS",
                         [](const std::string& input) { pm::raw::fuzz::checkLensXml(input); });
}

} // namespace
