// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool json: reads a JSON document on standard input and writes it back compact.
#include "foundation/json.h"
#include "tools/pmtool/command.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Reads standard input to its end; false on a read error.
bool readStandardInput(std::string& text) {
  char buf[65536];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, stdin);
    text.append(buf, n);
    if (n < sizeof buf) return !std::ferror(stdin);
  }
}

int jsonCommand(const pmtool::Args& args) {
  bool sort = false;
  for (const auto& a : args) {
    if (a == "--sort") {
      sort = true;
    } else {
      return pmtool::usageError("usage: pmtool json [--sort] < document");
    }
  }
  std::string text;
  if (!readStandardInput(text)) {
    std::fprintf(stderr, "pmtool: json: cannot read standard input\n");
    return 1;
  }
  vxjson::JsonValue value;
  std::string error;
  if (!vxjson::parse(text, &value, &error)) {
    std::fprintf(stderr, "pmtool: json: %s\n", error.c_str());
    return 1;
  }
  return pmtool::printJson(vxjson::serialize(value, sort));
}

} // namespace

PMTOOL_COMMAND("json",
               "[--sort]  read JSON on stdin, write it compact (keys sorted with --sort); "
               "a fault is printed with its offset and exits 1",
               jsonCommand);
