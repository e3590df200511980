// SPDX-License-Identifier: GPL-3.0-or-later
// The per-thread depth of the AI compute scope.
#include "ai/compute_scope.h"

#include <cstdint>

namespace pm::ai {

namespace {
thread_local int32_t computeScopeDepth = 0;
}

void* enterComputeScope() {
  ++computeScopeDepth;
  return &computeScopeDepth;
}

void leaveComputeScope(void* token) {
  if (!token) return;
  auto* depth = static_cast<int32_t*>(token);
  if (*depth > 0) --*depth;
}

bool inComputeScope() {
  return computeScopeDepth > 0;
}

} // namespace pm::ai
