// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation run over small TIFF, DNG, JPEG and RAF files: the metadata reader must
// survive every mutant (under ASan/UBSan in CI) and keep the record's promises.
// PM_TIFF_EXIF_MUTATIONS sets the number of mutants for longer runs by hand.
#include "tests/fuzz/tiff_exif_fuzz_check.h"

#include "tests/support/mutation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

// A few seconds under the sanitizers on an idle core.
constexpr size_t kDefaultTiffExifMutations = 100000;

// Fragments that steer mutants into the reader's corners: signatures, markers, tags, types.
const std::vector<std::string> kTiffExifDictionary = {"II*\0",
                                                      "MM\0*",
                                                      "IIRO",
                                                      "MMOR",
                                                      std::string("\xFF\xD8", 2),
                                                      std::string("\xFF\xE1", 2),
                                                      std::string("\xFF\xC0", 2),
                                                      std::string("\xFF\xC2", 2),
                                                      std::string("\xFF\xDA", 2),
                                                      std::string("Exif\0\0", 6),
                                                      "FUJIFILMCCD-RAW",
                                                      std::string("\x69\x87\x04\0\x01\0\0\0", 8),
                                                      std::string("\x25\x88\x04\0\x01\0\0\0", 8),
                                                      std::string("\x4A\x01\x04\0\x10\0\0\0", 8),
                                                      std::string("\x12\xC6\x01\0\x04\0\0\0", 8),
                                                      std::string("\x20\xC6\x05\0\x02\0\0\0", 8),
                                                      std::string("\xFE\0\x04\0\x01\0\0\0\x01\0\0\0", 12),
                                                      std::string("\0\x10", 2),
                                                      std::string("\x10\0", 2),
                                                      std::string("\x01\x10", 2),
                                                      std::string("\xFF\xFF\xFF\xFF", 4),
                                                      std::string("\0\0\0\0", 4),
                                                      std::string("\x08\0\0\0", 4),
                                                      std::string(1, '\0')};

TEST(ImageMetadataMutation, ReaderSurvivesMutatedFiles) {
  const auto seeds = pm::test::readSeeds(std::string(PM_SOURCE_DIR) + "/tests/fuzz/corpus/tiff_exif");
  ASSERT_GE(seeds.size(), 6u);
  pm::test::runMutations(seeds, kTiffExifDictionary, kDefaultTiffExifMutations, "PM_TIFF_EXIF_MUTATIONS",
                         [](const std::string& input) { pm::raw::fuzz::checkTiffExif(input); });
}

} // namespace
