// SPDX-License-Identifier: GPL-3.0-or-later
// The 64-bit name hash of the cache services (FNV-1a with its own offset basis), used for the
// folder signature and for file names derived from path keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace pm::cache {

// Not the standard FNV offset basis: stored names and signatures depend on this exact value.
constexpr uint64_t kNameHashBasis = 0x14650fb0739d0383ull;
constexpr uint64_t kNameHashPrime = 0x100000001b3ull;

// FNV-1a over the bytes, from kNameHashBasis.
constexpr uint64_t nameHash(std::string_view bytes) {
  uint64_t h = kNameHashBasis;
  for (char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= kNameHashPrime;
  }
  return h;
}

} // namespace pm::cache
