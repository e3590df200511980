// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry point. Until the shell arrives it reports its version and folders.
#include "foundation/build_info.h"
#include "foundation/folders.h"
#include "mcp/bridge.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void printUsage(FILE* out) {
  std::fprintf(out, "usage: plovermark [--version | --help]\n");
}

// The version and every per-user folder and file the program uses; an empty path shows as
// "(unavailable)".
void printVersionAndFolders() {
  std::printf("Plovermark %s\n", pm::buildVersion());
  for (const auto& [name, path] : pm::folders::summary())
    std::printf("%s: %s\n", name.c_str(), path.empty() ? "(unavailable)" : path.c_str());
}

} // namespace

int main(int argc, char** argv) {
  // An MCP client started us as its stdio bridge: relay, and nothing else of the program runs.
  if (int code = 0; pm::mcp::stdioBridgeRequested(argc, argv, &code)) return code;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      printUsage(stdout);
      return 0;
    }
  }
  // Plain "plovermark" and "--version" do the same until the window exists.
  printVersionAndFolders();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
