// SPDX-License-Identifier: GPL-3.0-or-later
// The file stamp: last-write time and size, links followed.
#include "decode/file_stamp.h"

#include "foundation/path.h"

namespace pm::decode {

bool fileStamp(const std::string& path, FileStamp& out) {
  const auto facts = pm::path::timeAndSize(path);
  if (!facts) return false;
  out.lastWriteNs = facts->modifiedNs;
  out.size = facts->size;
  return true;
}

} // namespace pm::decode
