// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG 2000 encoding over OpenJPEG into a JP2 file: 8-bit RGB (RGBA with alpha), coded in tiles
// of whole rows a strip at a time, the quality as the compression ratio (1 is the reversible,
// lossless transform), and the ICC profile in the colour box (sRGB named there without one).
#include "foundation/imageio/encode_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include <openjpeg.h>

namespace vxlib::imageio::detail {

namespace {

// The library's usual number of wavelet levels; tiles smaller than 2^(n-1) take fewer.
constexpr int kMaxResolutions = 6;
// Compression ratios: quality 0 keeps one part in kCoarsestRatio, quality just below 1 about one
// in kFinestRatio.
constexpr double kFinestRatio = 3;
constexpr double kCoarsestRatio = 63;
constexpr OPJ_SIZE_T kStreamChunk = 1 << 20;

// The output string doubles as a seekable file: position is where the next write lands and may lie
// before the end of bytes, so earlier bytes can be overwritten in place. The string is borrowed
// and must outlive the stream.
struct MemoryStream {
  std::string* bytes;
  uint64_t position = 0;
};

OPJ_SIZE_T writeProc(void* data, OPJ_SIZE_T size, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  const uint64_t end = s->position + size;
  // Grows only when the write runs past the end; a write that follows a seek backwards replaces
  // bytes and leaves the rest standing.
  if (end > s->bytes->size()) s->bytes->resize(size_t(end));
  std::memcpy(s->bytes->data() + s->position, data, size);
  s->position = end;
  return size;
}

OPJ_OFF_T skipProc(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  // A skip back past the start is refused with -1 and leaves position untouched. A skip past the
  // end fills the gap with zero bytes.
  if (count < 0 && uint64_t(-count) > s->position) return -1;
  s->position = uint64_t(int64_t(s->position) + count);
  if (s->position > s->bytes->size()) s->bytes->resize(size_t(s->position));
  return count;
}

// The offset is absolute, counted from the start of the file, unlike the relative count of
// skipProc.
OPJ_BOOL seekProc(OPJ_OFF_T offset, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (offset < 0) return OPJ_FALSE;
  s->position = uint64_t(offset);
  if (s->position > s->bytes->size()) s->bytes->resize(size_t(s->position));
  return OPJ_TRUE;
}

// Each message replaces the one before, so the last one is what failed() quotes. Trailing newlines
// and spaces go because the text ends up inside a longer error line.
void keepMessage(const char* message, void* user) {
  std::string& text = *static_cast<std::string*>(user);
  text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
}

void quiet(const char*, void*) {}

// Owns the three library handles, so every early return in encodeJpeg2000 releases just those made
// so far; null ones are skipped.
struct Codec {
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
  opj_stream_t* stream = nullptr;
  ~Codec() {
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    if (image) opj_image_destroy(image);
  }
};

uint32_t readBE32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
         uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

void writeBE32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
}

// OpenJPEG writes an enumerated colour box only: the header box's colour box is replaced by one
// that holds the ICC profile (method 2). False when the file is not laid out as the library
// writes it (boxes with 32-bit lengths, the header box before the codestream).
bool embedIccProfile(std::string& jp2, const std::string& icc) {
  size_t at = 0;
  while (at + 8 <= jp2.size()) {
    const uint32_t length = readBE32(jp2, at);
    // Lengths below 8 cannot cover the box's own header. They include the format's special values
    // 0 (to the end of the file) and 1 (a 64-bit length follows), which this walk does not handle.
    if (length < 8 || at + length > jp2.size()) return false;
    if (jp2.compare(at + 4, 4, "jp2h") != 0) {
      at += length;
      continue;
    }
    // The header box is a container: its child boxes start right after its own 8 bytes of length
    // and type.
    for (size_t inner = at + 8; inner + 8 <= at + length;) {
      const uint32_t innerLength = readBE32(jp2, inner);
      if (innerLength < 8 || inner + innerLength > at + length) return false;
      if (jp2.compare(inner + 4, 4, "colr") == 0) {
        // Four bytes held for the length, filled in once the profile is in and the size is known.
        std::string box(4, '\0');
        box += "colr";
        // The explicit count matters: without it the string would stop at the first NUL.
        box += std::string("\x02\x00\x00", 3); // method 2, precedence 0, approximation 0
        box += icc;
        if (box.size() > UINT32_MAX || uint64_t(length) - innerLength + box.size() > UINT32_MAX) return false;
        writeBE32(box, 0, uint32_t(box.size()));
        jp2.replace(inner, innerLength, box);
        // The enclosing box must grow by the same amount. With a 45-byte header box, a 15-byte
        // colour box and a 500-byte profile, the new box takes 4 + 4 + 3 + 500 = 511 bytes and the
        // header box becomes 45 - 15 + 511 = 541.
        writeBE32(jp2, at, uint32_t(length - innerLength + box.size()));
        return true;
      }
      inner += innerLength;
    }
    return false;
  }
  return false;
}

// Adds a level while 2^levels still fits the shorter side: a side of 10 passes 2, 4 and 8 and
// gives 4, a side of 32 or more gives the full 6, and a side of 1 stays at 1.
int resolutionsFor(int32_t tileWidth, int32_t tileHeight) {
  int levels = 1;
  const int32_t side = std::min(tileWidth, tileHeight);
  while (levels < kMaxResolutions && (int64_t(1) << levels) <= side) ++levels;
  return levels;
}

} // namespace

bool encodeJpeg2000(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
                    std::string& error) {
  const int channels = buffer.hasAlpha ? 4 : 3;
  const size_t width = size_t(buffer.width);
  const int32_t tileRows = std::min(buffer.height, stripRowsFor(width * size_t(channels)));
  const double quality = clampedQuality(options.quality);

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  if (quality >= 1) {
    parameters.irreversible = 0;
    parameters.tcp_rates[0] = 0; // everything: lossless
  } else {
    parameters.irreversible = 1;
    // Linear in quality: 0 gives 63, 0.5 gives 3 + 60 * 0.5 = 33.
    parameters.tcp_rates[0] = float(kFinestRatio + (kCoarsestRatio - kFinestRatio) * (1 - quality));
  }
  parameters.tcp_mct = 1;
  parameters.tile_size_on = OPJ_TRUE;
  parameters.cp_tx0 = 0;
  parameters.cp_ty0 = 0;
  // Tiles span the full width, so there is a single column and the tile index is simply the
  // strip's number.
  parameters.cp_tdx = buffer.width;
  parameters.cp_tdy = tileRows;
  parameters.numresolution = resolutionsFor(buffer.width, tileRows);

  opj_image_cmptparm_t components[4];
  std::memset(components, 0, sizeof components);
  for (int c = 0; c < channels; ++c) {
    components[c].dx = 1;
    components[c].dy = 1;
    components[c].w = OPJ_UINT32(buffer.width);
    components[c].h = OPJ_UINT32(buffer.height);
    components[c].prec = 8;
    components[c].sgnd = 0;
  }
  Codec state;
  // This variant allocates no sample planes; the pixels arrive later through opj_write_tile.
  state.image = opj_image_tile_create(OPJ_UINT32(channels), components, OPJ_CLRSPC_SRGB);
  if (!state.image) {
    error = "jpeg 2000 encoding failed: not enough memory";
    return false;
  }
  state.image->x0 = 0;
  state.image->y0 = 0;
  state.image->x1 = OPJ_UINT32(buffer.width);
  state.image->y1 = OPJ_UINT32(buffer.height);
  // Marks the fourth component as opacity, not a further colour.
  if (buffer.hasAlpha) state.image->comps[3].alpha = 1;

  std::string message;
  state.codec = opj_create_compress(OPJ_CODEC_JP2);
  if (!state.codec) {
    error = "jpeg 2000 encoding failed: no encoder";
    return false;
  }
  opj_set_error_handler(state.codec, keepMessage, &message);
  opj_set_warning_handler(state.codec, quiet, nullptr);
  opj_set_info_handler(state.codec, quiet, nullptr);
  // Clears bytes, so a failure leaves no partial file with the caller.
  auto failed = [&](const char* step) {
    error = std::string("jpeg 2000 encoding failed: ") + step + (message.empty() ? "" : ": " + message);
    bytes.clear();
    return false;
  };
  if (!opj_setup_encoder(state.codec, &parameters, state.image)) return failed("the encoder setup");
  // Has to come after the encoder setup and before the start. hardware_concurrency may return 0,
  // hence the floor of 1.
  opj_codec_set_threads(state.codec, int(std::max(1u, std::thread::hardware_concurrency())));

  bytes.clear();
  MemoryStream memory{&bytes};
  state.stream = opj_stream_create(kStreamChunk, OPJ_FALSE);
  if (!state.stream) return failed("the output stream");
  opj_stream_set_user_data(state.stream, &memory, nullptr);
  opj_stream_set_write_function(state.stream, writeProc);
  opj_stream_set_skip_function(state.stream, skipProc);
  opj_stream_set_seek_function(state.stream, seekProc);
  if (!opj_start_compress(state.codec, state.image, state.stream)) return failed("the start");

  // One tile a strip: its samples plane by plane, each channel's rows in turn.
  std::vector<uint8_t> tile(size_t(tileRows) * width * size_t(channels));
  for (int32_t first = 0, index = 0; first < buffer.height; first += tileRows, ++index) {
    const int32_t rows = std::min(tileRows, buffer.height - first);
    // Sized by this tile's own rows, so the planes stay adjacent in a short last tile: 100 rows in
    // tiles of 64 leave 36 for the second.
    const size_t plane = size_t(rows) * width;
    for (int c = 0; c < channels; ++c)
      for (int32_t r = 0; r < rows; ++r) {
        // The source has four samples a pixel even without alpha; then the loop over channels just
        // never reads the fourth.
        const uint8_t* src = buffer.bytes() + (size_t(first + r) * width) * 4 + size_t(c);
        uint8_t* out = tile.data() + size_t(c) * plane + size_t(r) * width;
        for (size_t x = 0; x < width; ++x) out[x] = src[4 * x];
      }
    if (!opj_write_tile(state.codec, OPJ_UINT32(index), tile.data(), OPJ_UINT32(plane * size_t(channels)),
                        state.stream))
      return failed("a tile");
  }
  if (!opj_end_compress(state.codec, state.stream)) return failed("the end");
  // Only after the end of compression does bytes hold the finished boxes that can be edited.
  if (!options.iccProfile.empty() && !embedIccProfile(bytes, options.iccProfile))
    return failed("the colour profile box");
  return true;
}

} // namespace vxlib::imageio::detail
