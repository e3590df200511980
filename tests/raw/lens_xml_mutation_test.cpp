// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation run over small lens-database files: the XML reader, the database reading
// and the name matching must survive every mutant (under ASan/UBSan in CI). PM_LENS_XML_MUTATIONS
// sets the number of mutants for longer runs by hand.
#include "tests/fuzz/lens_xml_fuzz_check.h"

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
  std::string s = seed;
  auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
  const int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits; ++e) {
    const size_t at = pick(s.size() + 1);
    switch (pick(6)) {
    case 0: // flip a byte
      if (!s.empty()) s[std::min(at, s.size() - 1)] ^= static_cast<char>(1 + pick(255));
      break;
    case 1: // insert a dictionary word
      s.insert(at, kLensDictionary[pick(kLensDictionary.size())]);
      break;
    case 2: // delete a short range
      s.erase(at, std::min(s.size() - std::min(at, s.size()), 1 + pick(16)));
      break;
    case 3: { // duplicate a range somewhere else
      const size_t len = std::min<size_t>(s.size() - std::min(at, s.size()), 1 + pick(64));
      const std::string piece = s.substr(std::min(at, s.size()), len);
      s.insert(pick(s.size() + 1), piece);
      break;
    }
    case 4: // truncate
      s.resize(at);
      break;
    default: // overwrite with a random byte
      if (!s.empty()) s[std::min(at, s.size() - 1)] = static_cast<char>(pick(256));
    }
  }
  return s;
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
