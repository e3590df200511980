// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_helper: the RAW helper process. The bridge library starts it (and replaces it when a file
// ends it); it answers the library's and the image decoders' requests until its socket closes.
#include "fennic_ffi/helper_service.h"
#include "foundation/helper_process/helper_serve.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (!pm::helper::isHelperCommandLine(argc, argv)) {
    std::fprintf(stderr, "fennic_helper: this program is started by the RAW bridge library, not by hand\n");
    return 2;
  }
  return pm::helper::serveHelperRequests(argc, argv, fennic::serveRawHelperRequest);
}
