// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation run over packets written by exiftool and exiv2 and by this program, and over
// chain texts: the two packet setters, the develop writer and the chain reader must survive every
// mutant (under ASan/UBSan in CI), and an edit must never make a packet the XML parser accepted
// unacceptable. PM_DEVELOP_XMP_MUTATIONS sets the number of mutants for longer runs by hand.
#include "tests/fuzz/develop_xmp_fuzz_check.h"

#include "tests/support/mutation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace develop_xmp_mutation_test {

// About 20 s under the sanitizers on an idle core and a minute or two beside the rest of the suite
// (each mutant goes through two setters, the develop writer and its read-back, and the chain
// reader); 36000 make the minute on an idle core.
constexpr size_t kDefaultMutations = 15000;

// Fragments that steer mutants into the setters' corners: prefixes bound twice or elsewhere,
// descriptions nested, self-closing and unclosed, quotes of both kinds, CDATA, chain JSON and
// fields under their second spelling.
const std::vector<std::string> kDictionary =
    pm::test::joinFragments({pm::test::kXmlMarkupFragments,
                             pm::test::kXmpPacketFragments,
                             pm::test::kJsonFragments,
                             pm::test::kHostileValueFragments,
                             {"&#xA;",
                              "<?xpacket end='w'?>",
                              "xmlns:cr='http://ns.adobe.com/camera-raw-settings/1.0/'",
                              "xmlns:crs1='urn:x'",
                              "xmlns:vorsk='http://ns.plovermark.org/vorsk/1.0/'",
                              "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'",
                              "<rdf:RDF>",
                              "</rdf:RDF>",
                              "<rdf:Description rdf:about=''>",
                              "<rdf:Description rdf:about=''/>",
                              "<rdf:li>128, 140</rdf:li>",
                              "crs:Exposure2012='0.5'",
                              "crs:exposure2012='0.8'",
                              "<crs:tint>4</crs:tint>",
                              " crs:Tint=\"3\"",
                              "<crs:Tint>4</crs:Tint>",
                              "<crs:Tint/>",
                              "<crs:ToneCurvePV2012Red>",
                              "</crs:ToneCurvePV2012Red>",
                              "<vorsk:Chain>",
                              "</vorsk:Chain>",
                              "\"kind\":\"splitter\"",
                              "\"inputs\":[\"#step0\"]",
                              "\"cr\":",
                              "\"settings\":\"{}\"",
                              "\"enabled\":\"1\"",
                              "\"opacity\":[0.5,null,true]",
                              "1e300"}});

TEST(DevelopXmpMutation, SettersAndChainReaderSurviveMutatedPackets) {
  std::vector<std::string> seeds =
      pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/xmp_set_properties");
  for (std::string& chain :
       pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/chain_document"))
    seeds.push_back(std::move(chain));
  ASSERT_GE(seeds.size(), 10u);
  size_t wellFormedInputs = 0;
  pm::test::runMutations(seeds, kDictionary, kDefaultMutations, "PM_DEVELOP_XMP_MUTATIONS",
                         [&](const std::string& input) {
                           pm::decode::fuzz::checkInput(input);
                           wellFormedInputs += pm::decode::fuzz::wellFormed(input) ? 1 : 0;
                         });
  // The run is only worth its minute when many mutants still parse and so reach the edits.
  EXPECT_GT(wellFormedInputs, kDefaultMutations / 20);
}

} // namespace develop_xmp_mutation_test
