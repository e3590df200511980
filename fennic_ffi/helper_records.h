// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge's requests to its RAW helper and the records of their replies: the helper runs
// every LibRaw call on a file (recognition, loading, the decode, the shot facts of the DNG
// writers); this process only sends paths and reads what comes back, checked field by field.
#pragma once

#include "fennic_ffi/internal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fennic {

// What the DNG writers take from LibRaw's view of a source file.
struct DecoderFacts {
  bool is_dng = false;
  float iso_speed = 0, shutter = 0, aperture = 0, focal_len = 0;
  int64_t timestamp = 0; // seconds since 1970, 0 when unknown
  std::string artist;
  std::string xmp; // LibRaw's copy of the file's XMP packet, empty when none
};

// LibRaw's facts of a file in memory; nothing when LibRaw does not take it. Never throws.
std::optional<DecoderFacts> readDecoderFacts(const uint8_t* data, size_t size);

// The path a request names when the file comes as the request's descriptor (the caller named it
// by one of its own descriptors): the helper opens that descriptor instead.
inline constexpr const char* kOwnDescriptorPath = "/proc/self/fd/";

// Reply statuses of the bridge's requests (besides the pool's "handler failed").
enum HelperReplyStatus : uint32_t { kHelperDone = 0, kHelperRefused = 1 };

// The fixed part of a decode reply; the pixels come in the reply's memfd.
struct DecodeReplyRecord {
  // 1: the fields and the reply's memfd describe the picture; 2: the fields describe the picture,
  // written into the memfd that came with the request (kRawDecodeInto)
  int32_t decoded = 0;
  int32_t width = 0, height = 0, orientation = 1;
  float iso = 0, exposure_time = 0, f_number = 0, focal_length = 0;
  float wb[3] = {1, 1, 1};
  char make[64] = {};
  char model[64] = {};
  FennicHotPixelStats stats{};
};

struct DecodeRequestRecord {
  FennicDecodeOptions options{};
  // then the path as text
};

// Records to and from bytes; a reader gives nothing for bytes that do not hold a whole record.
std::vector<uint8_t> writeLoadedRaw(const LoadedRaw& loaded);
std::optional<LoadedRaw> readLoadedRaw(const uint8_t* data, size_t size);
std::vector<uint8_t> writeDecoderFacts(const DecoderFacts& facts);
std::optional<DecoderFacts> readDecoderFactsRecord(const uint8_t* data, size_t size);

} // namespace fennic
