// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the camera's embedded JPEG preview inside a RAW file's bytes, without decoding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace fennic {

// Most directories examined per file (bounds work on hostile chains).
constexpr size_t kPreviewMaxDirectories = 64;
// Most offsets followed from one SubIFDs entry.
constexpr size_t kPreviewMaxSubIfds = 8;
// Most start-of-image signatures the fallback scan checks.
constexpr size_t kPreviewMaxSignatures = 64;
// The fallback scan stops starting new checks once it has examined this many times the file's
// length, so a file full of FF D8 FF sequences costs a bounded amount of work.
constexpr uint64_t kPreviewScanBudgetFactor = 4;

struct JpegScan {
  bool ok = false;
  uint64_t stream_length = 0; // bytes from start through the end-of-image marker, when ok
  uint64_t examined = 0;      // bytes the check looked at (for the scan budget)
};

// Structural check of the JPEG stream starting at `start`, reading nothing at or beyond
// min(start + length, size). Lossless frames, missing frame headers and truncation fail.
JpegScan scanJpegStream(const uint8_t* bytes, uint64_t size, uint64_t start, uint64_t length);

struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// The preview's byte range: the largest valid candidate of the TIFF directory tree, else the
// longest stream the fallback scan finds. Nothing when there is none.
std::optional<ByteRange> findEmbeddedPreview(const uint8_t* bytes, uint64_t size);

} // namespace fennic
