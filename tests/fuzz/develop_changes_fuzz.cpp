// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the MCP develop change-set parser. The input is two JSON texts separated by the
// first NUL byte: the tool's arguments and the photo's develop object (a lone text is both). The
// parser never crashes, answers without running away on any count a develop holds, and a refusal
// always comes with its text.
#include "foundation/json.h"
#include "mcp/develop_changes.h"
#include "tests/fuzz/fuzz_require.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using fuzz_support::require;

vxjson::JsonValue readJson(std::string_view text) {
  vxjson::JsonValue v;
  if (!vxjson::parse(text, &v)) return vxjson::JsonValue::object();
  return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view argsText = input.substr(0, split);
  const std::string_view developText = split == std::string_view::npos ? argsText : input.substr(split + 1);
  const vxjson::JsonValue args = readJson(argsText), develop = readJson(developText);
  for (const char* path : {"/fuzz/photo.jpg", "/fuzz/photo.dng"}) {
    vxjson::JsonValue changes;
    std::vector<std::string> texts;
    std::string refusal;
    const bool ok = pm::mcp::parseDevelopChanges(args, develop, path, changes, texts, refusal);
    require(ok || !refusal.empty());
    require(changes.kind == vxjson::JsonValue::Kind::Object);
    for (const vxjson::JsonMember& m : changes.members)
      require(m.value.kind != vxjson::JsonValue::Kind::Number || std::isfinite(m.value.number));
  }
  return 0;
}
