// SPDX-License-Identifier: GPL-3.0-or-later
// FNV-1a over bytes, 64 bits. Callers that keep hashes on disk may start from their own basis,
// and a hash may be continued over more bytes by passing it back as the start.
#pragma once

#include <cstdint>
#include <string_view>

namespace pm::hash {

constexpr uint64_t kFnv1a64Basis = 14695981039346656037ull;
constexpr uint64_t kFnv1a64Prime = 1099511628211ull;

constexpr uint64_t fnv1a64(std::string_view bytes, uint64_t start = kFnv1a64Basis) {
  uint64_t h = start;
  for (char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= kFnv1a64Prime;
  }
  return h;
}

} // namespace pm::hash
