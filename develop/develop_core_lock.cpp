// SPDX-License-Identifier: GPL-3.0-or-later
// The develop core's one bookkeeping mutex.
#include "develop/develop_core_lock.h"

namespace pm::develop {

std::mutex& JWDevelopCoreLock() {
  static std::mutex lock;
  return lock;
}

} // namespace pm::develop
