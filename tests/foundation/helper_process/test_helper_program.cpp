// SPDX-License-Identifier: GPL-3.0-or-later
// pm_test_helper: the helper the pool's tests start. Its requests: 1 echoes the bytes, 2 crashes,
// 3 never answers, 4 answers with a memfd of N bytes (N the request's 8 bytes) holding i % 251 at
// byte i, 5 allocates and touches N bytes (status 1 when it cannot), 6 answers with its pid.
#include "foundation/helper_process/helper_serve.h"
#include "foundation/helper_process/shared_memory.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  return pm::helper::serveHelperRequests(
      argc, argv, [](const pm::helper::HelperMessage& request, pm::helper::HelperMessage& reply) {
        uint64_t n = 0;
        if (request.bytes.size() == sizeof n) std::memcpy(&n, request.bytes.data(), sizeof n);
        switch (request.kind) {
        case 1:
          reply.bytes = request.bytes;
          break;
        case 2:
          raise(SIGSEGV);
          break;
        case 3:
          for (;;) pause();
        case 4: {
          pm::helper::SharedMemory memory = pm::helper::SharedMemory::create(n, "test reply");
          for (uint64_t i = 0; i < n; ++i) memory.data()[i] = uint8_t(i % 251);
          reply.fd = memory.share();
          break;
        }
        case 5: {
          auto* p = static_cast<uint8_t*>(std::malloc(n));
          if (!p) {
            reply.status = 1;
            break;
          }
          for (uint64_t i = 0; i < n; i += 4096) p[i] = 1;
          std::free(p);
          break;
        }
        case 6: {
          const pid_t pid = getpid();
          reply.bytes.resize(sizeof pid);
          std::memcpy(reply.bytes.data(), &pid, sizeof pid);
          break;
        }
        default:
          throw 1;
        }
      });
}
