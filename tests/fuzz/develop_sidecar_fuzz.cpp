// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the editor's develop reading: the input as a sidecar's text and as the develop's
// JSON form. Neither crashes; a develop read from either writes a JSON form that reads back.
#include "editor/develop_sidecar.h"
#include "tests/fuzz/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using fuzz_support::require;

void checkRoundTrip(const ns::Dict& develop) {
  const std::string json = pm::editor::developToJSON(develop);
  const std::optional<ns::Dict> back = pm::editor::developFromJSON(json);
  require(back.has_value());
  require(pm::editor::developToJSON(*back) == json);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkRoundTrip(pm::editor::developFromSidecar(text));
  if (std::optional<ns::Dict> fromJson = pm::editor::developFromJSON(text)) {
    checkRoundTrip(*fromJson);
    (void)pm::editor::mergeTransferable(pm::editor::developFromSidecar(std::nullopt), *fromJson);
  }
  return 0;
}
