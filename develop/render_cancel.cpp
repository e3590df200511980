// SPDX-License-Identifier: GPL-3.0-or-later
// The calling thread's render stop flag.
#include "develop/render_cancel.h"

#include <utility>

namespace pm::develop {

namespace {
thread_local RenderCancelFlag threadFlag;
} // namespace

RenderCancelScope::RenderCancelScope(RenderCancelFlag flag) : previous_(std::move(threadFlag)) {
  threadFlag = std::move(flag);
}

RenderCancelScope::~RenderCancelScope() {
  threadFlag = std::move(previous_);
}

RenderCancelFlag currentRenderCancel() {
  return threadFlag;
}

bool renderCancelled() {
  return threadFlag && threadFlag->load(std::memory_order_relaxed);
}

} // namespace pm::develop
