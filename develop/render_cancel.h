// SPDX-License-Identifier: GPL-3.0-or-later
// A render's stop flag: a caller that may give up on a render (the editor, when a newer slider
// value supersedes the one being rendered) sets a flag for its thread; the develop's rows then
// stop at their next 64-row band. The picture such a render returns is incomplete: the caller that
// raised the flag drops it. Nothing cached is drawn through the flagged rows.
#pragma once

#include <atomic>
#include <memory>

namespace pm::develop {

using RenderCancelFlag = std::shared_ptr<const std::atomic<bool>>;

// Installs flag as the calling thread's stop flag for its lifetime (null: none), and puts back
// the one before it when it goes.
class RenderCancelScope {
public:
  explicit RenderCancelScope(RenderCancelFlag flag);
  ~RenderCancelScope();
  RenderCancelScope(const RenderCancelScope&) = delete;
  RenderCancelScope& operator=(const RenderCancelScope&) = delete;

private:
  RenderCancelFlag previous_;
};

// The calling thread's stop flag (null when none is installed).
RenderCancelFlag currentRenderCancel();

// Whether the calling thread's stop flag is raised.
bool renderCancelled();

} // namespace pm::develop
