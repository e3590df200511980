// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool path: the lexical path operations and status queries, one per call.
#include "foundation/path.h"
#include "tools/pmtool/command.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kPathUsage =
    "usage: pmtool path normalize|key|digest|parent|stem|extension|last|mask|volume-root|exists|size PATH\n"
    "       pmtool path join FOLDER NAME\n"
    "       pmtool path inside PATH FOLDER [--or-equal]";

int print(const std::string& text) {
  std::printf("%s\n", text.c_str());
  return 0;
}

int printBool(bool value) {
  return print(value ? "true" : "false");
}

int pathCommand(const pmtool::Args& args) {
  if (args.empty()) return pmtool::usageError(kPathUsage);
  const std::string& op = args[0];
  if (op == "join") {
    if (args.size() != 3) return pmtool::usageError(kPathUsage);
    return print(pm::path::join(args[1], args[2]));
  }
  if (op == "inside") {
    if (args.size() != 3 && !(args.size() == 4 && args[3] == "--or-equal")) return pmtool::usageError(kPathUsage);
    return printBool(pm::path::isInside(args[1], args[2], args.size() == 4));
  }
  if (args.size() != 2) return pmtool::usageError(kPathUsage);
  const std::string& p = args[1];
  if (op == "normalize") return print(pm::path::normalized(p));
  if (op == "key") return print(pm::path::key(p));
  if (op == "digest") return print(pm::path::keyDigest(p));
  if (op == "parent") return print(pm::path::parent(p));
  if (op == "stem") return print(pm::path::stem(p));
  if (op == "extension") return print(pm::path::extension(p));
  if (op == "last") return print(pm::path::lastComponent(p));
  if (op == "mask") return print(pm::path::maskFilePath(p));
  if (op == "volume-root") return printBool(pm::path::isVolumeRoot(p));
  if (op == "exists") return printBool(pm::path::exists(p));
  if (op == "size") {
    auto size = pm::path::fileSize(p);
    if (!size) {
      std::fprintf(stderr, "pmtool: not a readable regular file: %s\n", p.c_str());
      return 1;
    }
    std::printf("%" PRIu64 "\n", *size);
    return 0;
  }
  return pmtool::usageError(kPathUsage);
}

} // namespace

PMTOOL_COMMAND("path",
               "OP ARGS  path operations (normalize, key, digest, parent, stem, extension, join, ...)",
               pathCommand);
