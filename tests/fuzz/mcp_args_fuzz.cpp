// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the checks and readers every MCP tool call's arguments go through before a tool
// runs: the input is a tool name and its arguments' JSON, separated by the first NUL byte. The
// schema checks (whole numbers, text caps, unknown names) and the coercing accessors take any
// value of any type; a path argument is resolved and held to the library, a small folder of this
// run with a photo, a subfolder and links that lead out of it: a path let through lies inside
// the library with its links followed.
#include "foundation/json.h"
#include "mcp/args.h"
#include "mcp/argument_caps.h"
#include "mcp/confinement.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/fuzz_scratch.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMaxInputBytes = 64u << 10;

using fuzz_support::require;

// The library: <scratch>/library with photo.jpg, album/inner.jpg and links to the outside, and
// beside it an outside folder with a photo of its own. Made once; HOME points at the scratch
// folder so that "~" paths land in it too.
const std::string& libraryRoot() {
  static const std::string root = [] {
    namespace fs = std::filesystem;
    const std::string scratch = fuzz_scratch::folder("mcp_args_fuzz");
    const std::string library = scratch + "/library";
    std::error_code ec;
    fs::create_directories(library + "/album", ec);
    fs::create_directories(scratch + "/outside", ec);
    for (const std::string& photo :
         {library + "/photo.jpg", library + "/album/inner.jpg", scratch + "/outside/away.jpg"})
      fuzz_scratch::writeFile(photo, "\xFF\xD8\xFF\xD9");
    fs::create_symlink(scratch + "/outside/away.jpg", library + "/away.jpg", ec);
    fs::create_directory_symlink(scratch + "/outside", library + "/elsewhere", ec);
    setenv("HOME", scratch.c_str(), 1);
    const std::string real = fs::canonical(library, ec).string();
    pm::mcp::setLibraryRootsSource([real] {
      pm::mcp::LibraryRoots roots;
      roots.folders.push_back(real);
      return roots;
    });
    return real;
  }();
  return root;
}

void checkPath(std::string_view text) {
  for (const pm::mcp::PathUse use : {pm::mcp::PathUse::photo, pm::mcp::PathUse::folder,
                                     pm::mcp::PathUse::photoOrFolder, pm::mcp::PathUse::destination}) {
    std::string refusal;
    const std::optional<std::string> path = pm::mcp::confinedPath(text, use, &refusal);
    require(path.has_value() != !refusal.empty());
    if (!path) continue;
    std::error_code ec;
    const std::string real = std::filesystem::canonical(*path, ec).string();
    require(!ec && (real == libraryRoot() || real.starts_with(libraryRoot() + "/")));
  }
}

// Every string inside a value, depth first.
void strings(const vxjson::JsonValue& value, std::vector<std::string_view>& out, int depth = 0) {
  if (depth > 32) return;
  if (value.kind == vxjson::JsonValue::Kind::String) out.push_back(value.string);
  for (const vxjson::JsonValue& element : value.elements) strings(element, out, depth + 1);
  for (const vxjson::JsonMember& member : value.members) strings(member.value, out, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  libraryRoot();
  const auto [toolPart, argumentsPart] =
      fuzz_scratch::splitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string tool(toolPart);
  vxjson::JsonValue json;
  if (!vxjson::parse(argumentsPart, &json)) return 0;
  const pm::mcp::Args args(json);
  require(args.json().kind == vxjson::JsonValue::Kind::Object);

  for (const vxjson::JsonMember& member : args.json().members) {
    const std::string& key = member.key;
    require(args.find(key) != nullptr);
    require(args.has(key) == (member.value.kind != vxjson::JsonValue::Kind::Null));
    (void)args.getObject(key);
    (void)args.getBool(key, false);
    (void)args.getInt(key, -7);
    const double number = args.getNumber(key, 0.5);
    require(std::isfinite(number) || member.value.kind == vxjson::JsonValue::Kind::Number);
    (void)args.getString(key, "fallback");
    for (const std::string& item : args.getStringList(key)) (void)item;
  }

  const std::string integers = pm::mcp::integerArgumentRefusal(tool, args);
  const vxjson::JsonValue* schema = pm::mcp::inputSchemaOf(tool);
  const std::string caps = pm::mcp::textArgumentRefusal(tool, args.json(), schema);
  if (schema) {
    for (const std::string& name : pm::mcp::unknownArguments(args, *schema))
      require(args.find(name) != nullptr);
  } else {
    require(integers.empty());
  }

  std::vector<std::string_view> texts;
  strings(args.json(), texts);
  for (const std::string_view text : texts) {
    double value = 0;
    if (pm::mcp::parseNumber(text, &value)) require(std::isfinite(value));
    require(pm::mcp::percentDecode(text).size() <= text.size());
    if (const std::optional<std::string> path = pm::mcp::resolvePath(text))
      require(!path->empty() && path->front() == '/');
    if (text.size() <= pm::mcp::kMaxPathArgumentBytes) checkPath(text);
  }
  return 0;
}
