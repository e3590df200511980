// SPDX-License-Identifier: GPL-3.0-or-later
// Writing one RAW decode cache file: the store's 200-byte header with the compressed length at
// offset 32, then the decoded payload as a raw DEFLATE stream. Runs on the cache's serial write
// queue; a file already present is never replaced, and a failed write leaves no file behind.
//
// With the job's storeIncompressible (the store sets it), a payload that DEFLATE shrinks to a quarter or less
// (flat and synthetic pictures) is written compressed. A camera picture's noise leaves some two thirds of it,
// which would make a cache hit inflate for longer than the decode it saves; such a payload is written as
// DEFLATE's stored blocks instead, in the fixed layout below, which any inflater reads and which a load reads
// in parallel straight into its samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pm::develop {

inline constexpr size_t kRawCacheHeaderBytes = 200;
// Where the header holds the compressed payload's length (unsigned 64-bit, little endian).
inline constexpr size_t kRawCacheLengthOffset = 32;

// The stored layout: blocks of kRawCacheStoredBlockBytes payload bytes (an even count, so no
// half float straddles two blocks), the last one shorter, each behind its 5-byte header (a byte
// holding the final-block bit, then LEN and its complement, little endian).
inline constexpr size_t kRawCacheStoredBlockBytes = 65534;
inline constexpr size_t kRawCacheStoredHeaderBytes = 5;
// The stream's length for a payload of `payloadLength` bytes (more than 0).
inline constexpr size_t rawCacheStoredStreamBytes(size_t payloadLength) {
  return payloadLength + kRawCacheStoredHeaderBytes *
                             ((payloadLength + kRawCacheStoredBlockBytes - 1) / kRawCacheStoredBlockBytes);
}

struct JWRawCacheWriteJob {
  std::string path;                                   // the cache file
  std::array<uint8_t, kRawCacheHeaderBytes> header{}; // as the store prepared it
  const uint8_t* payload = nullptr;                   // the decoded pixels (half floats)
  size_t payloadLength = 0;                           // in bytes
  std::shared_ptr<const void> payloadOwner;           // keeps the payload alive while queued
  // The store's choice: a payload of a block or more that DEFLATE leaves above a quarter of its
  // size is written as stored blocks. Off, the payload is always compressed.
  bool storeIncompressible = false;
};

// The result, for the caller's tests and logs; the queue's job ignores it.
enum class JWRawCacheWriteResult {
  kWritten,
  kPresent,  // a file was already at the path: left alone
  kCompress, // the payload could not be compressed into the buffer
  kWrite,    // the atomic write failed; nothing is left at the path or beside it
};

JWRawCacheWriteResult JWRawCacheWriteFile(const JWRawCacheWriteJob& job);

} // namespace pm::develop
