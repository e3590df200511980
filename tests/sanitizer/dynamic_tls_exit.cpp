// SPDX-License-Identifier: GPL-3.0-or-later
// Loads a module with dynamic TLS and makes the heap hand the module's TLS block out 16 bytes
// into a page, the one placement the sanitizer runtime mistakes for a C library TLS header; the
// leak check at exit must still run. Exits 0 when it does, 1 (the leak checker's fatal error)
// when the runtime's guess was not switched off.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW);
  if (!module) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto touch = reinterpret_cast<long (*)()>(dlsym(module, "pm_touch_dynamic_tls"));
  if (!touch) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  // The TLS block is as small as one long, so it comes from the heap's smallest chunks, handed
  // out one after another 32 bytes apart: take them (kept, so none returns) until the next one
  // starts 16 bytes into a page.
  static void* kept[1 << 16];
  int n = 0;
  for (; n < int(sizeof kept / sizeof *kept); ++n) {
    kept[n] = std::malloc(sizeof(long));
    if ((reinterpret_cast<std::uintptr_t>(kept[n]) + 32) % 4096 == 16) break;
  }
  const long value = touch();
  std::printf("%ld after %d allocations\n", value, n + 1);
  for (int i = 0; i <= n && i < int(sizeof kept / sizeof *kept); ++i) std::free(kept[i]);
  return value == 1 ? 0 : 3;
}
