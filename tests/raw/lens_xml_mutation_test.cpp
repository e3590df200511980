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
const std::vector<std::string> kLensDictionary = {"<",
                                                  ">",
                                                  "/>",
                                                  "</",
                                                  "/",
                                                  "=",
                                                  "\"",
                                                  "'",
                                                  " ",
                                                  "&",
                                                  ";",
                                                  "&amp;",
                                                  "&#x41;",
                                                  "&#65;",
                                                  "&#X41;",
                                                  "&lt;",
                                                  "<!--",
                                                  "-->",
                                                  "<!",
                                                  "<?",
                                                  "<![CDATA[",
                                                  "]]>",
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
                                                  std::string(1, '\0')};

std::string mutateLensXml(const std::string& seed, std::mt19937& rng) {
  return pm::test::mutateBytes(seed, rng, kLensDictionary);
}

TEST(LensXmlMutation, ReaderSurvivesMutatedDatabases) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/lens_xml"))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end()); // a fixed order keeps the run reproducible
  std::vector<std::string> seeds;
  for (const auto& f : files) seeds.push_back(pm::test::readFile(f.string()));
  ASSERT_GE(seeds.size(), 4u);

  size_t mutations = kDefaultLensMutations;
  if (const char* env = std::getenv("PM_LENS_XML_MUTATIONS")) mutations = std::strtoull(env, nullptr, 10);
  std::mt19937 rng(20261217);
  for (const auto& seed : seeds) pm::raw::fuzz::checkLensXml(seed);
  for (size_t i = 0; i < mutations; ++i) {
    std::string mutant = mutateLensXml(seeds[i % seeds.size()], rng);
    if (i % 7 == 0) mutant = mutateLensXml(mutant, rng); // two edits deep now and then
    pm::raw::fuzz::checkLensXml(mutant);
  }
}

} // namespace
