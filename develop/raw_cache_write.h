// SPDX-License-Identifier: GPL-3.0-or-later
// Writing one RAW decode cache file: the store's 200-byte header with the compressed length at
// offset 32, then the decoded payload as a raw DEFLATE stream. Runs on the cache's serial write
// queue; a file already present is never replaced, and a failed write leaves no file behind.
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

struct JWRawCacheWriteJob {
  std::string path;                                   // the cache file
  std::array<uint8_t, kRawCacheHeaderBytes> header{}; // as the store prepared it
  const uint8_t* payload = nullptr;                   // the decoded pixels (half floats)
  size_t payloadLength = 0;                           // in bytes
  std::shared_ptr<const void> payloadOwner;           // keeps the payload alive while queued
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
