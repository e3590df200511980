// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation run over small SVG files of every common feature (shapes, text, gradients,
// filters, reuse, masks, styles, markers) through the SVG rasteriser (under ASan/UBSan in CI).
// PM_SVG_MUTATIONS sets the number of mutants for longer runs by hand.
#include "tests/fuzz/svg_raster_fuzz_check.h"

#include "tests/support/mutation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace svg_mutation_test {

// A few seconds under the sanitizers on an idle core.
constexpr size_t kDefaultSvgMutations = 400;

// Fragments that steer mutants into sizes, references, nesting and the XML corners.
const std::vector<std::string> kSvgDictionary =
    pm::test::joinFragments({pm::test::kXmlMarkupFragments,
                             {"&#x0;",
                              "&#65;",
                              "<!ENTITY a \"aaaaaaaa\">",
                              "&a;",
                              "<svg>",
                              "</svg>",
                              "<g>",
                              "</g>",
                              "width=\"",
                              "height=\"",
                              "viewBox=\"",
                              "0 0 0 0",
                              "-1 -1 1e30 1e-30",
                              "1e308",
                              "-0",
                              "NaN",
                              "inf",
                              "100%",
                              "1in",
                              "1em",
                              "0",
                              "999999999",
                              "transform=\"scale(0)\"",
                              "transform=\"matrix(1e30 0 0 1e30 0 0)\"",
                              "rotate(90)",
                              "url(#f)",
                              "url(#",
                              "href=\"#g\"",
                              "xlink:href=\"#s\"",
                              "href=\"missing.png\"",
                              "href=\"data:image/png;base64,iVBORw0K\"",
                              "<use href=\"#g\"/>",
                              "filter=\"url(#f)\"",
                              "stdDeviation=\"1000\"",
                              "stroke-width=\"1e9\"",
                              "font-size=\"1e6\"",
                              "<text>",
                              "</text>",
                              "<tspan>",
                              "<style>",
                              "</style>",
                              "*{fill:red}",
                              "@import url(x.css);",
                              "d=\"M0 0",
                              " L1e30 1e30",
                              " A 1 1 0 1 1 0 0",
                              " Z\"",
                              "<image ",
                              "<pattern ",
                              "patternUnits=\"userSpaceOnUse\"",
                              "<feTurbulence baseFrequency=\"0.9\" numOctaves=\"10\"/>"}});

// Runs the corpus files first as they are and then mutated. Nothing is compared here: a failure
// shows inside checkSvgInput, as a crash, or as a sanitizer report.
TEST(SvgMutation, RasteriserSurvivesMutatedDocuments) {
  std::vector<std::filesystem::path> files;
  // A directory iterator gives entries in no specified order, and throws if the directory does not
  // exist.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/svg_raster"))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end()); // a fixed order keeps the run reproducible
  std::vector<std::string> seeds;
  for (const auto& f : files) seeds.push_back(pm::test::readFile(f.string()));
  // Besides catching a lost corpus, this keeps the seed list from being empty, which the modulo in
  // the loop below depends on.
  ASSERT_GE(seeds.size(), 8u);

  size_t mutations = kDefaultSvgMutations;
  // Text that is not a number parses as 0, and then only the unchanged corpus files are checked.
  if (const char* env = std::getenv("PM_SVG_MUTATIONS")) mutations = std::strtoull(env, nullptr, 10);
  // One generator serves the whole run, so a mutant depends on all the draws before it:
  // reproducing number 250 means running from 0. Raising the count keeps the earlier mutants and
  // adds new ones after them.
  std::mt19937 rng(20261217);
  // The plain files draw nothing from the generator. If one of them fails, the cause is the file
  // itself and not a mutation.
  for (const auto& seed : seeds) pm::decode::fuzz::checkSvgInput(seed);
  for (size_t i = 0; i < mutations; ++i) {
    // Mutants take the seeds in turn, so 8 seeds and 400 mutants give 50 to each. Adding or
    // renaming a corpus file shifts which seed a number gets.
    std::string mutant = pm::test::mutate(seeds[i % seeds.size()], rng, kSvgDictionary);
    // Every fifth mutant goes through a second round, 80 of the default 400, which reaches damage
    // further from a well-formed file. With 8 seeds, numbers 0, 5, 10 and 15 fall on seeds 0, 5, 2
    // and 7.
    if (i % 5 == 0) mutant = pm::test::mutate(mutant, rng, kSvgDictionary);
    pm::decode::fuzz::checkSvgInput(mutant);
  }
}

} // namespace svg_mutation_test
