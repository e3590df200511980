// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge's side of its RAW helper: every LibRaw call the C interface makes on a file runs in
// a helper process (fennic_helper, beside the library), so that a file that crashes or hangs
// LibRaw fails its call and nothing more. A helper that dies or overruns the time limit answers
// as a file the decoder refuses would, and the next call gets a new helper.
#pragma once

#include "fennic_ffi/helper_records.h"
#include "fennic_ffi/internal.h"

#include <cstddef>
#include <optional>
#include <string>

namespace pm::helper {
class HelperPool;
}

namespace fennic {

// Whether LibRaw takes the file.
bool recogniseInHelper(const std::string& path);

// The raw image as loadRaw gives it with LoadDepth::Describe or LoadDepth::Samples.
std::optional<LoadedRaw> loadRawInHelper(const std::string& path, LoadDepth depth);

// The decode of fennic_decode_path_ex: the picture's pixels are the helper's memfd, mapped here
// (no copy), released with releasePicturePixels. stats is written whenever the decode ran to
// its end in the helper, as the in-process decode would write it; not when the helper failed.
FennicImage* decodeInHelper(const std::string& path, const FennicDecodeOptions& options,
                            FennicHotPixelStats* stats);

// Releases the pixels of a picture made by decodeInHelper (floats: width * height * channels).
void releasePicturePixels(float* pixels, size_t floats);

// What the DNG writers take from LibRaw's view of the file.
std::optional<DecoderFacts> decoderFactsInHelper(const std::string& path);

namespace detail {
// The library's pool, for tests that pause, time out or kill its helpers.
pm::helper::HelperPool& helperPoolForTesting();
// How many given-back rasters are kept mapped for the next decodes at most.
size_t keptRastersAtMostForTesting();
} // namespace detail

} // namespace fennic
