// SPDX-License-Identifier: GPL-3.0-or-later
// C entry points for the embedded JPEG preview and the byte buffers it is returned in.
#include "fennic_ffi/internal.h"
#include "fennic_ffi/mapped_file.h"
#include "fennic_ffi/preview_extract.h"

extern "C" FENNIC_API uint8_t* fennic_thumbnail_jpeg(const char* path, size_t* out_len) {
  try {
    if (!fennic::validPath(path)) return nullptr;
    fennic::MappedFile file;
    if (!file.open(path)) return nullptr;
    const auto range = fennic::findEmbeddedPreview(file.data(), file.size());
    if (!range) return nullptr;
    uint8_t* bytes = fennic::allocateBytes(file.data() + range->offset, range->length);
    if (bytes == nullptr) return nullptr;
    if (out_len != nullptr) *out_len = static_cast<size_t>(range->length);
    return bytes;
  } catch (...) {
    return nullptr;
  }
}

extern "C" FENNIC_API void fennic_free_bytes(uint8_t* bytes) {
  fennic::releaseBytes(bytes);
}
