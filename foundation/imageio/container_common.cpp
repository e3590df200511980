// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the container readers: frame index checks, zlib inflation, resolution units.
#include "foundation/imageio/container_info.h"

#include <zlib.h>

#include <cmath>

namespace vxlib::imageio {

void checkFrameIndex(int32_t index, int32_t count) {
  if (index < 0 || index >= count) throw FrameIndexError{index, count};
}

std::string frameIndexErrorText(int32_t index, int32_t count) {
  if (count <= 0) return "the file has no image";
  return "the file has no image " + std::to_string(index);
}

std::optional<std::string> inflateZlib(std::string_view compressed, size_t limit) {
  // Zeroing the struct leaves the allocator hooks null, which makes zlib use its own, and gives
  // inflateInit a defined, empty input.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::string out;
  char buffer[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  // zlib counts input in 32-bit units; anything larger than that is not a real metadata chunk.
  if (compressed.size() > UINT32_MAX) {
    inflateEnd(&stream);
    return std::nullopt;
  }
  stream.avail_in = uInt(compressed.size());
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(buffer, sizeof buffer - stream.avail_out);
    // Checked after each block, so the text can pass the limit by at most one 16384-byte buffer
    // before it is refused. Output of exactly the limit is accepted.
    if (out.size() > limit) {
      status = Z_MEM_ERROR;
      break;
    }
    // A full output buffer may mean that more output is pending even with the input used up, so
    // only a partly filled one ends the loop here.
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break; // truncated stream
  }
  inflateEnd(&stream);
  // Only a stream that reached its end marker counts; partial output is dropped.
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

void findThumbnailInExif(const uint8_t* fileBytes, ContainerInfo& info) {
  if (info.exif.empty()) return;
  const auto* exif = reinterpret_cast<const uint8_t*>(info.exif.data());
  // The thumbnail offset is relative to the EXIF block, so the block's own position is added: a
  // block at 30 with a thumbnail at 500 gives 530. The subtraction is valid only while the view
  // points into fileBytes.
  if (auto thumb = findExifThumbnail(exif, info.exif.size()))
    info.thumbnail = ByteRange{size_t(exif - fileBytes) + thumb->offset, thumb->length};
}

std::optional<double> dotsPerInch(double value, int unit) {
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  // An inch is 2.54 cm, so 100 dots per centimetre become 254 per inch.
  if (unit == 3) return value * 2.54;
  if (unit == 2) return value;
  return std::nullopt;
}

} // namespace vxlib::imageio
