// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool develop-map SIDECAR: the develop map a RAW preview gets from a sidecar's text, as JSON
// (whether a develop was found, the count of develop properties, the ICC and colour-space names
// of the report, and every key of the map in key order: numbers as numbers, texts as strings).
#include "decode/develop_map.h"
#include "foundation/input_file.h"
#include "foundation/json.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <string>

namespace {

// Far above any real sidecar (they stay below a megabyte), so a wrong path cannot fill memory.
constexpr uint64_t kMaxSidecarBytes = 64ull << 20;

int developMapCommand(const pmtool::Args& args) {
  if (args.size() != 1) return pmtool::usageError("usage: pmtool develop-map SIDECAR");
  std::string text, error;
  if (!pm::readInputFile(args[0], text, &error, kMaxSidecarBytes)) {
    std::fprintf(stderr, "pmtool: develop-map: %s: %s\n", args[0].c_str(), error.c_str());
    return 1;
  }
  pm::decode::JWDevelopSettingMap map;
  pm::decode::JWDevelopXMPReport report;
  const bool found = pm::decode::JWDevelopFromXMP(text, map, &report, args[0]);

  using vxjson::JsonValue;
  JsonValue keys = JsonValue::object();
  keys.members.reserve(map.size());
  for (const auto& [key, value] : map)
    keys.appendMember(key,
                      value.isText ? JsonValue::fromString(value.text) : JsonValue::fromNumber(value.number));
  JsonValue out = JsonValue::object();
  out.set("found", JsonValue::fromBool(found));
  out.set("fields", JsonValue::fromNumber(report.fields));
  out.set("iccName", JsonValue::fromString(report.iccName));
  out.set("colorSpace", JsonValue::fromString(report.colorSpace));
  out.set("map", keys);
  return pmtool::printJson(vxjson::serialize(out));
}

} // namespace

PMTOOL_COMMAND("develop-map", "SIDECAR  the develop map read from a sidecar's text, as JSON",
               developMapCommand);
