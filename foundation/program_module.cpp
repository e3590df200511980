// SPDX-License-Identifier: GPL-3.0-or-later
// Handing a program's command line to the module that holds the rest of the program.
#include "foundation/program_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace pm {

namespace {

// The folder of the running executable, or "." when the kernel does not say.
std::string executableFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string file(path, size_t(n));
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

} // namespace

int runProgramModule(const char* program, const char* moduleName, const char* entryName, int argc,
                     char** argv) {
  const std::string path = executableFolder() + "/" + moduleName;
  // Bound lazily, as the libraries of a program are: a run binds only the calls it makes.
  void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "%s: cannot load %s: %s\n", program, path.c_str(), why ? why : "unknown error");
    return 1;
  }
  using Entry = int (*)(int, char**);
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryName));
  if (!entry) {
    std::fprintf(stderr, "%s: %s has no entry %s\n", program, path.c_str(), entryName);
    return 1;
  }
  return entry(argc, argv); // the module stays loaded: its threads and exit handlers run until the end
}

} // namespace pm
