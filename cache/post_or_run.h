// SPDX-License-Identifier: GPL-3.0-or-later
// Hands a task to a poster (which runs it later, e.g. on the UI thread) or runs it at once.
#pragma once

#include <functional>
#include <utility>

namespace pm::model {

using Poster = std::function<void(std::function<void()>)>;

// With a poster, the poster gets the task; without one the task runs now on the calling thread.
inline void postOrRun(const Poster& poster, std::function<void()> task) {
  if (poster)
    poster(std::move(task));
  else if (task)
    task();
}

} // namespace pm::model
