// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/delivery_depth.h"

namespace pm {

namespace {
thread_local bool byteDelivery = false;
} // namespace

// Saves the thread's earlier value before overwriting it, so nested scopes restore correctly when
// destroyed in reverse order on that thread.
ScopedByteDelivery::ScopedByteDelivery(bool wanted) : before_(byteDelivery) {
  byteDelivery = wanted;
}

ScopedByteDelivery::~ScopedByteDelivery() {
  byteDelivery = before_;
}

bool byteDeliveryWanted() {
  return byteDelivery;
}

} // namespace pm
