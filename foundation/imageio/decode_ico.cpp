// SPDX-License-Identifier: GPL-3.0-or-later
// Our own ICO/CUR reader: each directory entry is a frame, stored either as a PNG (decoded by the
// PNG back end) or as a bitmap with an AND mask (decoded by the BMP reader).
#include "foundation/imageio/decode_backend.h"

#include <cstring>

namespace vxlib::imageio::backend {
namespace {

constexpr size_t kDirectoryHeader = 6;
constexpr size_t kDirectoryEntry = 16;

uint32_t le16(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}
uint32_t le32(const uint8_t* p) {
  return le16(p) | (le16(p + 2) << 16);
}

} // namespace

bool decodeIco(const Request& rq, Frame& frame, std::string& error) {
  if (rq.size < kDirectoryHeader || le16(rq.data) != 0 ||
      (le16(rq.data + 2) != 1 && le16(rq.data + 2) != 2)) {
    error = codecErrorText("ICO", "decoder", "not an icon file");
    return false;
  }
  const uint32_t count = le16(rq.data + 4);
  if (rq.frameIndex < 0 || static_cast<uint32_t>(rq.frameIndex) >= count) {
    error = noFrameText(rq.frameIndex, static_cast<int>(count));
    return false;
  }
  const size_t entryAt = kDirectoryHeader + static_cast<size_t>(rq.frameIndex) * kDirectoryEntry;
  if (entryAt + kDirectoryEntry > rq.size) {
    error = codecErrorText("ICO", "decode", "the file is truncated");
    return false;
  }
  const uint8_t* entry = rq.data + entryAt;
  const size_t length = le32(entry + 8);
  const size_t offset = le32(entry + 12);
  if (offset > rq.size || length > rq.size - offset || length < 8) {
    error = codecErrorText("ICO", "decode", "the file is truncated");
    return false;
  }
  static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::memcmp(rq.data + offset, kPngSignature, 8) == 0) {
    Request inner = rq;
    inner.data = rq.data + offset;
    inner.size = length;
    inner.frameIndex = 0;
    return decodePng(inner, frame, error);
  }
  // The bitmap's offsets are relative to its own start: hand it over as its own block.
  return decodeDib({rq.data + offset, length, 0, 0, true}, rq.headerOnly, frame, error);
}

} // namespace vxlib::imageio::backend
