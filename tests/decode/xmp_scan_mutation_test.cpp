// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation run over sidecars written by exiftool and exiv2 and the program's own
// develop fields: the tag scanner, the property lookup, the develop map, the list parsers and
// parameter text must survive every mutant (under ASan/UBSan in CI). PM_XMP_SCAN_MUTATIONS sets
// the number of mutants for longer runs by hand (200000 or more).
#include "tests/fuzz/xmp_scan_fuzz_check.h"

#include "tests/support/mutation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace xmp_scan_mutation_test {

// A few seconds under the sanitizers on an idle core, so CI stays short.
constexpr size_t kDefaultMutations = 3000;

// Fragments that steer mutants into the corners of the scanner and the value grammars.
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
                                              "&#9;",
                                              "\"",
                                              "'",
                                              "=",
                                              "<![CDATA[",
                                              "]]>",
                                              "<!--",
                                              "-->",
                                              "<?",
                                              "?>",
                                              "<!",
                                              "xmlns:",
                                              "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"",
                                              "xmlns:crs='http://example.com/'",
                                              "<rdf:li>",
                                              "</rdf:li>",
                                              "<rdf:Seq>",
                                              "<rdf:Description ",
                                              "</rdf:Description>",
                                              "rdf:parseType='Resource'",
                                              "crs:",
                                              "crs:Exposure2012='",
                                              "<crs:Tint>",
                                              "</crs:Tint>",
                                              "<crs:Look>",
                                              "</crs:Look>",
                                              ",",
                                              ";",
                                              ":",
                                              "|",
                                              "%",
                                              "%3B",
                                              "%zz",
                                              "1e999",
                                              "-0",
                                              "0x10",
                                              "nan",
                                              " ",
                                              "\t",
                                              "\r\n",
                                              "\xC3",
                                              "\xFF"};

TEST(XmpScanMutation, ReadersSurviveMutatedSidecars) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/xmp_scan"))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end()); // a fixed order keeps the run reproducible
  std::vector<std::string> seeds;
  for (const auto& f : files) seeds.push_back(pm::test::readFile(f.string()));
  ASSERT_GE(seeds.size(), 5u);

  size_t mutations = kDefaultMutations;
  if (const char* env = std::getenv("PM_XMP_SCAN_MUTATIONS")) mutations = std::strtoull(env, nullptr, 10);
  std::mt19937 rng(20261217);
  for (const auto& seed : seeds) pm::decode::fuzz::checkInput(seed);
  for (size_t i = 0; i < mutations; ++i) {
    std::string mutant = pm::test::mutate(seeds[i % seeds.size()], rng, kDictionary);
    // Now and then mutate a mutant again, to reach faults two edits deep.
    if (i % 7 == 0) mutant = pm::test::mutate(mutant, rng, kDictionary);
    pm::decode::fuzz::checkInput(mutant);
  }
}

} // namespace xmp_scan_mutation_test
