// SPDX-License-Identifier: GPL-3.0-or-later
// The 64-bit name hash of the cache services (FNV-1a with its own offset basis), used for the
// folder signature and for file names derived from path keys.
#pragma once

#include "foundation/fnv1a.h"

#include <cstdint>
#include <string_view>

namespace pm::cache {

// Not the standard FNV offset basis: stored names and signatures depend on this exact value.
constexpr uint64_t kNameHashBasis = 0x14650fb0739d0383ull;
constexpr uint64_t kNameHashPrime = pm::hash::kFnv1a64Prime;

// FNV-1a over the bytes, from kNameHashBasis.
constexpr uint64_t nameHash(std::string_view bytes) {
  return pm::hash::fnv1a64(bytes, kNameHashBasis);
}

} // namespace pm::cache
