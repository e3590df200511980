// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW helper: the program beside the RAW bridge library that runs every call of the RAW
// decoding library (LibRaw) on a file's bytes, so that a file that crashes or hangs it costs only
// that file. Its requests, and the record of the one the image decoders make themselves (LibRaw's
// embedded thumbnail); the bridge's own requests are laid out by the bridge.
#pragma once

#include <cstdint>

namespace pm::helper {

// The helper's file name, beside libfennic_ffi.so (and so beside the program).
inline constexpr const char* kRawHelperProgram = "fennic_helper";

// Request kinds the RAW helper answers.
enum RawHelperRequest : uint32_t {
  kRawRecognise = 1,         // the bridge: does LibRaw take the file
  kRawLoad = 2,              // the bridge: the raw image's description and samples
  kRawDecode = 3,            // the bridge: the whole decode into a memfd of pixels
  kRawDecoderFacts = 4,      // the bridge: the shot facts the DNG writers copy
  kRawEmbeddedThumbnail = 5, // the image decoders: LibRaw's embedded thumbnail
  kRawDecodeInto = 6,        // the bridge: the whole decode into the memfd sent with the request
};

// kRawEmbeddedThumbnail: the request's descriptor is a sealed memfd holding the file's bytes; its
// bytes are this record.
struct RawThumbnailRequest {
  uint64_t size = 0;           // bytes of the file in the memfd
  uint64_t thumbnailLimit = 0; // a stored thumbnail longer than this is refused (kThumbnailTooLarge)
};

// Reply statuses of kRawEmbeddedThumbnail.
enum RawThumbnailStatus : uint32_t {
  kThumbnailMade = 0,     // the record and a memfd of dataSize bytes follow
  kThumbnailNotRaw = 1,   // LibRaw does not take the file
  kThumbnailNoSize = 2,   // the file's picture has no size
  kThumbnailMissing = 3,  // the file has no embedded thumbnail
  kThumbnailTooLarge = 4, // thumbnailWidth x thumbnailHeight would take too much memory
  kThumbnailNotMade = 5,  // LibRaw could not unpack it: error holds its text
};

// The reply's bytes (every status but kThumbnailNotRaw fills the sizes it knows).
struct RawThumbnailReply {
  int32_t sourceWidth = 0; // the sensor's visible size
  int32_t sourceHeight = 0;
  int32_t flip = 0;  // LibRaw's flip code of the picture
  int32_t type = 0;  // LibRaw's image type: 1 JPEG, 2 bitmap
  int32_t width = 0; // the thumbnail's own size
  int32_t height = 0;
  int32_t colors = 0;         // bitmaps: samples per pixel
  int32_t bits = 0;           // bitmaps: bits per sample
  int32_t thumbnailWidth = 0; // as stored (kThumbnailTooLarge)
  int32_t thumbnailHeight = 0;
  uint64_t dataSize = 0; // bytes in the reply's memfd
  char error[128] = {};  // NUL-terminated
};

} // namespace pm::helper
