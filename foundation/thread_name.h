// SPDX-License-Identifier: GPL-3.0-or-later
// Names the calling thread after the queue or pool it works for, so that a thread listing of the
// running program (/proc/PID/task/*/comm, a debugger) tells the workers apart.
//
// Threading: names only the calling thread; safe from any thread.
#pragma once

#include <pthread.h>

#include <string>
#include <string_view>

namespace pm {

// The kernel keeps 15 bytes of a thread's name. The reverse-domain heads the queue names share
// ("com.", "plovermark.", "pm.") are dropped first so that the part that tells queues apart is
// kept; a longer rest is cut at 15 bytes.
inline std::string shortThreadName(std::string_view name) {
  for (std::string_view head : {"com.", "jadewick.", "plovermark.", "pm.", "jw."})
    if (name.size() > head.size() && name.substr(0, head.size()) == head) name.remove_prefix(head.size());
  return std::string(name.substr(0, 15));
}

inline void nameThisThread(std::string_view name) {
  const std::string shortName = shortThreadName(name);
  if (!shortName.empty()) pthread_setname_np(pthread_self(), shortName.c_str());
}

} // namespace pm
