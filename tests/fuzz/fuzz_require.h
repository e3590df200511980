// SPDX-License-Identifier: GPL-3.0-or-later
// The fuzz targets' own check of what they hold true.
#pragma once

#include <cstdlib>

namespace fuzz_support {

// Fails loudly: a property that does not hold stops the run where a sanitizer would.
inline void require(bool condition) {
  if (!condition) std::abort();
}

} // namespace fuzz_support
