// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation run over small DCP and TIFF files: the profile header reader must survive
// every mutant and keep its texts' promises. PM_DCP_HEADER_MUTATIONS sets the count by hand.
#include "tests/fuzz/dcp_header_fuzz_check.h"

#include "tests/support/mutation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

// A few seconds under the sanitizers (each mutant is one in-memory file).
constexpr size_t kDefaultDcpHeaderMutations = 20000;

const std::vector<std::string> kDcpDictionary = {"IIRC",
                                                 "MMCR",
                                                 "II*\0",
                                                 std::string("\xF8\xC6\x02\0", 4), // ProfileName, ASCII
                                                 std::string("\x14\xC6\x02\0", 4), // UniqueCameraModel
                                                 std::string("\xFE\xC6\x02\0", 4), // ProfileCopyright
                                                 std::string("\xFA\xC6", 2),       // ProfileHueSatMapData1
                                                 std::string("\x26\xC7", 2),       // ProfileLookTableData
                                                 std::string("\0\x10", 2),
                                                 std::string("\x01\x10", 2),
                                                 std::string("\xFF\xFF\xFF\xFF", 4),
                                                 std::string("\0\0\x01\0", 4),
                                                 std::string(1, '\0')};

TEST(CameraProfileMutation, HeaderReaderSurvivesMutatedFiles) {
  const auto seeds = pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/dcp_header");
  ASSERT_GE(seeds.size(), 3u);
  pm::test::runMutations(seeds, kDcpDictionary, kDefaultDcpHeaderMutations, "PM_DCP_HEADER_MUTATIONS",
                         [](const std::string& input) { pm::raw::fuzz::checkDcpHeader(input); });
}

} // namespace
