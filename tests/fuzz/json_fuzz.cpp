// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the JSON reader: a rejected input is fine; a crash, or written text that does
// not read back to the same text, is a fault.
#include "foundation/json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vxjson::JsonValue value;
  std::string error;
  if (!vxjson::parse(text, &value, &error)) {
    // Every fault names its offset, which lies inside the text or at its end.
    const size_t at = error.rfind("(offset ");
    if (at == std::string::npos || std::strtoull(error.c_str() + at + 8, nullptr, 10) > size) std::abort();
    return 0;
  }
  for (bool sorted : {false, true}) {
    const std::string written = vxjson::serialize(value, sorted);
    vxjson::JsonValue again;
    if (!vxjson::parse(written, &again)) std::abort();
    if (vxjson::serialize(again, sorted) != written) std::abort();
  }
  return 0;
}
