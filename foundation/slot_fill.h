// SPDX-License-Identifier: GPL-3.0-or-later
// Filling a table of function slots from a partly filled one: a given function replaces the
// slot's, an empty one leaves the slot as it is (tests install only the fakes they need).
#pragma once

#include <utility>

namespace pm {

template <class F> void takeSlotIfSet(F& slot, F& given) {
  if (given) slot = std::move(given);
}

} // namespace pm
