// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the embedded-preview search (TIFF directory walk and JPEG stream check): no
// input may crash it, and an answer must be a range of the input that passes the stream check.
#include "fennic_ffi/preview_extract.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto found = fennic::findEmbeddedPreview(data, size);
  if (!found) return 0;
  if (found->length == 0 || found->offset >= size || found->length > size - found->offset) std::abort();
  if (!fennic::scanJpegStream(data, size, found->offset, found->length).ok) std::abort();
  return 0;
}
