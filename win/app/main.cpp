// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: --help and --version at once, everything else in the program's module.
//
// The window, the develop and every reader bring close to a hundred shared libraries, whose loading
// and binding would cost a --version several times its own work. They are linked into
// libplovermark_main.so beside the program, which is loaded only for a run that needs it.
#include "foundation/build_info.h"
#include "foundation/folders.h"
#include "foundation/program_module.h"

#include <cstdio>
#include <cstring>

namespace {

void printUsage(FILE* out) {
  std::fprintf(out, "usage: plovermark [--version | --help | --mcp-stdio | PATH]\n");
}

// The version and every per-user folder and file the program uses; an empty path shows as
// "(unavailable)".
void printVersionAndFolders() {
  std::printf("Plovermark %s\n", pm::versionText().c_str());
  for (const auto& [name, path] : pm::folders::summary())
    std::printf("%s: %s\n", name.c_str(), path.empty() ? "(unavailable)" : path.c_str());
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    printUsage(stdout);
    return 0;
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    printVersionAndFolders();
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return pm::runProgramModule("plovermark", "libplovermark_main.so", "plovermark_main", argc, argv);
}
