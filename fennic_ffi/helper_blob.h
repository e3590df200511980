// SPDX-License-Identifier: GPL-3.0-or-later
// A reply's record of any length: in the message when it fits, else in a sealed memfd that the
// receiver maps for as long as it reads it.
#pragma once

#include "fennic_ffi/wire.h"
#include "foundation/helper_process/helper_channel.h"
#include "foundation/helper_process/shared_memory.h"

#include <cstdint>
#include <vector>

namespace fennic {

// Puts the record into the reply; false when no memfd could be made for a large one.
bool writeBlob(pm::helper::HelperMessage& reply, const std::vector<uint8_t>& record);

// Parses the reply's record with parse(data, size); what parse gives for an empty record when
// the reply holds none that can be read.
template <typename Parse>
auto readBlob(const pm::helper::HelperMessage& reply, Parse parse) -> decltype(parse(nullptr, 0)) {
  WireReader r(reply.bytes);
  uint8_t where = 0;
  if (!r.get(where)) return {};
  if (where == 0) return parse(reply.bytes.data() + 1, reply.bytes.size() - 1);
  uint64_t size = 0;
  if (where != 1 || !r.get(size) || !r.atEnd() || size == 0 || size > SIZE_MAX) return {};
  const uint8_t* data = pm::helper::mapSharedMemory(reply.fd.get(), size_t(size));
  if (!data) return {};
  auto result = parse(data, size_t(size));
  pm::helper::releaseMapping(const_cast<uint8_t*>(data), size_t(size));
  return result;
}

} // namespace fennic
