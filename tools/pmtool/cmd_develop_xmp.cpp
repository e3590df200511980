// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool develop-xmp PACKET MAP.json [--icc NAME]: the packet (a sidecar's text; an empty file for
// none) with the develop map of MAP.json (a JSON object of "cr." keys) written into it, printed as
// it would be stored. pmtool chain SIDECAR: the chain a sidecar holds, as JSON: its text, the hash
// and version it would be written with, and the ChainHash and ChainVersion the sidecar states.
#include "decode/develop_map.h"
#include "foundation/compat/ns_json.h"
#include "foundation/input_file.h"
#include "foundation/json.h"
#include "tools/pmtool/command.h"
#include "xmp/namespaces.h"

#include <cstdio>
#include <string>

namespace {

namespace cmd_develop_xmp_detail {

// Far above any real sidecar or develop map, so a wrong path cannot fill memory.
constexpr uint64_t kMaxInputBytes = 64ull << 20;

bool readText(const std::string& path, const char* command, std::string& text) {
  std::string error;
  if (pm::readInputFile(path, text, &error, kMaxInputBytes)) return true;
  std::fprintf(stderr, "pmtool: %s: %s: %s\n", command, path.c_str(), error.c_str());
  return false;
}

} // namespace cmd_develop_xmp_detail

int developXmpCommand(const pmtool::Args& args) {
  using namespace cmd_develop_xmp_detail;
  constexpr const char* kUsage = "usage: pmtool develop-xmp PACKET MAP.json [--icc NAME]";
  std::string icc;
  pmtool::Args files;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--icc") {
      if (i + 1 >= args.size()) return pmtool::usageError(kUsage);
      icc = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return pmtool::usageError(kUsage);
  std::string packet, json;
  if (!readText(files[0], "develop-xmp", packet) || !readText(files[1], "develop-xmp", json)) return 1;
  vxjson::JsonValue root;
  std::string parseError;
  if (!vxjson::parse(json, &root, &parseError) || root.kind != vxjson::JsonValue::Kind::Object) {
    std::fprintf(stderr, "pmtool: develop-xmp: %s: not a JSON object%s%s\n", files[1].c_str(),
                 parseError.empty() ? "" : ": ", parseError.c_str());
    return 1;
  }
  const ns::Any develop = ns::anyFromJson(root);
  const std::optional<std::string> written =
      pm::decode::JWWriteDevelopIntoXMPText(packet, develop.dictionaryValue(), icc);
  if (!written) {
    std::fprintf(stderr,
                 "pmtool: develop-xmp: %s: the packet cannot be edited (it is cut short, or has no "
                 "rdf:Description or rdf:RDF)\n",
                 files[0].c_str());
    return 1;
  }
  std::fwrite(written->data(), 1, written->size(), stdout);
  return 0;
}

int chainCommand(const pmtool::Args& args) {
  using namespace cmd_develop_xmp_detail;
  if (args.size() != 1) return pmtool::usageError("usage: pmtool chain SIDECAR");
  std::string packet;
  if (!readText(args[0], "chain", packet)) return 1;
  using vxjson::JsonValue;
  JsonValue out = JsonValue::object();
  const std::optional<std::string> text = pm::decode::JWChainFromXMP(packet);
  out.set("chain", text ? JsonValue::fromString(*text) : JsonValue::null());
  if (text) {
    out.set("hash", JsonValue::fromString(pm::decode::JWChainHash(*text)));
    out.set("version", JsonValue::fromString(pm::decode::JWChainVersionOf(*text)));
  }
  for (const char* stated : {"ChainHash", "ChainVersion"}) {
    std::string value;
    if (pm::decode::JWXMPReadProperty(packet, pm::xmp::ns::kCompanion, stated, value))
      out.set(std::string("stated") + stated, JsonValue::fromString(value));
  }
  return pmtool::printJson(vxjson::serialize(out));
}

} // namespace

PMTOOL_COMMAND("develop-xmp", "PACKET MAP.json [--icc NAME]  the packet with the develop map written into it",
               developXmpCommand);
PMTOOL_COMMAND("chain", "SIDECAR  the chain a sidecar holds: text, hash and version, as JSON", chainCommand);
