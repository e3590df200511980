// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry point.
#include "foundation/build_info.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("Plovermark %s\n", pm::buildVersion());
  return 0;
}
