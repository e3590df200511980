// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW decode cache's file write: raw DEFLATE at level 1 through libdeflate (or stored blocks
// when it does not pay), then an atomic write under a temporary name of its own.
#include "develop/raw_cache_write.h"

#include "foundation/atomic_write.h"
#include "foundation/crypto.h"
#include "foundation/path.h"

#include <libdeflate.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace pm::develop {

namespace raw_cache_write_detail {

// Level 1: the cache is written while the user browses; speed matters more than size.
constexpr int kDeflateLevel = 1;
constexpr size_t kTokenLength = 6;
// Compressed output kept only when it is at most this fraction of the payload (see the header).
constexpr size_t kKeepCompressedDivisor = 4;
// The leading bytes compressed first to tell whether the whole payload can pay.
constexpr size_t kProbeBytes = size_t(4) << 20;

// The payload as stored blocks in the fixed layout, into `out` (rawCacheStoredStreamBytes bytes).
void writeStoredBlocks(const uint8_t* payload, size_t length, char* out) {
  for (size_t at = 0; at < length; at += kRawCacheStoredBlockBytes) {
    const size_t n = length - at < kRawCacheStoredBlockBytes ? length - at : kRawCacheStoredBlockBytes;
    const bool last = at + n == length;
    out[0] = static_cast<char>(last ? 1 : 0);
    out[1] = static_cast<char>(n & 0xFF);
    out[2] = static_cast<char>(n >> 8);
    out[3] = static_cast<char>(~n & 0xFF);
    out[4] = static_cast<char>((~n >> 8) & 0xFF);
    std::memcpy(out + kRawCacheStoredHeaderBytes, payload + at, n);
    out += kRawCacheStoredHeaderBytes + n;
  }
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Six random letters and digits; empty when the system gives no random bytes.
std::string temporaryToken() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[kTokenLength];
  if (!pm::crypto::randomBytes(bytes, sizeof bytes)) return {};
  std::string token;
  for (uint8_t b : bytes) token += kAlphabet[b % (sizeof kAlphabet - 1)];
  return token;
}

} // namespace raw_cache_write_detail

JWRawCacheWriteResult JWRawCacheWriteFile(const JWRawCacheWriteJob& job) {
  namespace d = raw_cache_write_detail;
  struct stat present {};
  if (::lstat(job.path.c_str(), &present) == 0) return JWRawCacheWriteResult::kPresent;
  if (!job.payload && job.payloadLength != 0) return JWRawCacheWriteResult::kCompress;

  const size_t capacity = job.payloadLength + 5 * (job.payloadLength / 1000) + 65536;
  std::unique_ptr<char[]> file(new (std::nothrow) char[kRawCacheHeaderBytes + capacity]);
  std::unique_ptr<libdeflate_compressor, d::CompressorFree> compressor(
      libdeflate_alloc_compressor(d::kDeflateLevel));
  if (!file || !compressor) return JWRawCacheWriteResult::kCompress;
  // The leading bytes tell whether compressing the whole payload can pay; a camera picture's
  // noise is spread evenly, so its payload is not compressed in vain.
  // Below one block, inflating costs next to nothing: such payloads are always compressed.
  const bool mayStore = job.storeIncompressible && job.payloadLength >= kRawCacheStoredBlockBytes;
  const size_t probe = std::min(job.payloadLength, d::kProbeBytes);
  bool worthCompressing = true;
  if (mayStore && probe < job.payloadLength) {
    const size_t probed = libdeflate_deflate_compress(compressor.get(), job.payload, probe,
                                                      file.get() + kRawCacheHeaderBytes, capacity);
    worthCompressing = probed != 0 && probed <= probe / d::kKeepCompressedDivisor;
  }
  size_t compressed = 0;
  if (worthCompressing) {
    compressed = libdeflate_deflate_compress(compressor.get(), job.payload, job.payloadLength,
                                             file.get() + kRawCacheHeaderBytes, capacity);
    if (compressed == 0) return JWRawCacheWriteResult::kCompress;
  }
  // The stored layout always fits: its 5 bytes per 65534 are far below the capacity's margin.
  if (mayStore && (!worthCompressing || compressed > job.payloadLength / d::kKeepCompressedDivisor)) {
    d::writeStoredBlocks(job.payload, job.payloadLength, file.get() + kRawCacheHeaderBytes);
    compressed = rawCacheStoredStreamBytes(job.payloadLength);
  }

  std::memcpy(file.get(), job.header.data(), kRawCacheHeaderBytes);
  uint64_t length = compressed;
  for (size_t i = 0; i < 8; ++i)
    file[kRawCacheLengthOffset + i] = static_cast<char>((length >> (8 * i)) & 0xFF);

  // "<name>.<token>.tmp": two writers never share a temporary, and the cache's pruning still
  // recognises the ".tmp" files a killed writer leaves.
  const std::string name = pm::path::lastComponent(job.path);
  const std::string token = d::temporaryToken();
  if (name.empty() || token.empty()) return JWRawCacheWriteResult::kWrite;
  const std::string tempName = name + "." + token + ".tmp";
  const std::string stalePrefix = name + ".";
  pm::AtomicWriteOptions options;
  options.tempName = tempName;
  options.staleTempPrefix = stalePrefix;
  const std::string_view bytes(file.get(), kRawCacheHeaderBytes + compressed);
  return pm::atomicWriteFile(job.path, bytes, options).ok ? JWRawCacheWriteResult::kWritten
                                                          : JWRawCacheWriteResult::kWrite;
}

} // namespace pm::develop
