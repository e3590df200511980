// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the single-instance hand-over a second start sends: the bytes are read as the
// receiver reads a connection (header, then the body it announces). A refusal is fine; a
// message taken must encode again into one that decodes to the same arguments.
#include "win/shell/single_instance.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Bodies without a header too, so the JSON side is reached from plain seeds.
  std::string_view body = bytes;
  if (bytes.size() >= pm::app::kHandOverHeaderBytes) {
    if (const auto announced = pm::app::handOverBodySize(bytes.substr(0, pm::app::kHandOverHeaderBytes))) {
      if (pm::app::handOverHeader(*announced) != bytes.substr(0, pm::app::kHandOverHeaderBytes)) std::abort();
      body = bytes.substr(pm::app::kHandOverHeaderBytes);
      if (body.size() < *announced) return 0; // the sender hung up early
      body = body.substr(0, *announced);
    }
  }
  pm::app::HandOver handOver;
  if (!pm::app::decodeHandOver(body, handOver)) return 0;
  pm::app::HandOver again;
  if (!pm::app::decodeHandOver(pm::app::encodeHandOver(handOver), again)) std::abort();
  if (again.args != handOver.args || again.cwd != handOver.cwd) std::abort();
  return 0;
}
