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
const std::vector<std::string> kDictionary = {"<",
                                              ">",
                                              "/>",
                                              "</",
                                              "&",
                                              ";",
                                              "&amp;",
                                              "&#x",
                                              "&#",
                                              "&#x110000;",
                                              "&#0;",
                                              "\"",
                                              "'",
                                              "=",
                                              "<![CDATA[",
                                              "]]>",
                                              "<!--",
                                              "-->",
                                              "<?",
                                              "?>",
                                              "<!DOCTYPE x [",
                                              "]>",
                                              "xmlns:",
                                              "xmlns=\"\"",
                                              "rdf:li",
                                              "<rdf:li>",
                                              "</rdf:li>",
                                              "<rdf:Seq>",
                                              "<rdf:Description ",
                                              "</rdf:Description>",
                                              "rdf:parseType=\"Resource\"",
                                              "crs:",
                                              "x-default",
                                              "\xEF\xBB\xBF",
                                              "\xFF",
                                              "\xC3",
                                              "\r\n",
                                              ",",
                                              "8BIM",
                                              "\x1C\x02\x19",
                                              "\xFF\xE1",
                                              "\xFF\xD8",
                                              "iTXt",
                                              "II*\0"};

std::string mutate(const std::string& seed, std::mt19937& rng) {
  return pm::test::mutateBytes(seed, rng, kDictionary);
}

TEST(XmpMutation, ReadersSurviveMutatedRealFiles) {
  std::vector<std::string> seeds;
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/xmp"))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end()); // a fixed order keeps the run reproducible
  for (const auto& f : files) seeds.push_back(pm::test::readFile(f.string()));
  ASSERT_GE(seeds.size(), 5u);

  size_t mutations = kDefaultMutations;
  if (const char* env = std::getenv("PM_XMP_MUTATIONS")) mutations = std::strtoull(env, nullptr, 10);
  std::mt19937 rng(20261217);
  for (const auto& seed : seeds) pm::xmp::fuzz::checkInput(seed);
  for (size_t i = 0; i < mutations; ++i) {
    std::string mutant = mutate(seeds[i % seeds.size()], rng);
    // Now and then mutate a mutant again, to reach faults two edits deep.
    if (i % 7 == 0) mutant = mutate(mutant, rng);
    pm::xmp::fuzz::checkInput(mutant);
  }
}

} // namespace
