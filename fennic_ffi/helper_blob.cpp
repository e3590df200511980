// SPDX-License-Identifier: GPL-3.0-or-later
// Records of any length in a reply.
#include "fennic_ffi/helper_blob.h"

#include <cstring>

namespace fennic {

bool writeBlob(pm::helper::HelperMessage& reply, const std::vector<uint8_t>& record) {
  // The extra byte is the marker readBlob reads first: 0 means the record follows in the message,
  // 1 that it is in the memfd.
  if (record.size() + 1 <= pm::helper::kMaxHelperMessageBytes) {
    reply.bytes.assign(1, uint8_t(0));
    reply.bytes.insert(reply.bytes.end(), record.begin(), record.end());
    return true;
  }
  pm::helper::SharedMemory memory = pm::helper::SharedMemory::create(record.size(), "fennic record");
  if (!memory.data()) return false;
  std::memcpy(memory.data(), record.data(), record.size());
  reply.fd = memory.share();
  if (!reply.fd.valid()) return false;
  WireWriter w;
  w.put(uint8_t(1));
  // readBlob maps exactly this many bytes and refuses a message with anything after the size.
  w.put(uint64_t(record.size()));
  reply.bytes = std::move(w.bytes());
  return true;
}

} // namespace fennic
