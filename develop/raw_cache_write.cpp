// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW decode cache's file write: raw DEFLATE at level 1 through libdeflate, then an atomic
// write under a temporary name of its own.
#include "develop/raw_cache_write.h"

#include "foundation/atomic_write.h"
#include "foundation/crypto.h"
#include "foundation/path.h"

#include <libdeflate.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace pm::develop {

namespace raw_cache_write_detail {

// Level 1: the cache is written while the user browses; speed matters more than size.
constexpr int kDeflateLevel = 1;
constexpr size_t kTokenLength = 6;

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
  const size_t compressed = libdeflate_deflate_compress(compressor.get(), job.payload, job.payloadLength,
                                                        file.get() + kRawCacheHeaderBytes, capacity);
  if (compressed == 0) return JWRawCacheWriteResult::kCompress;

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
