// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's request loop and the limits it sets on itself.
#include "foundation/helper_process/helper_serve.h"

#include "foundation/helper_process/helper_pool.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace pm::helper {

namespace {

// Seconds the helper's own alarm allows past a request's time limit: the program kills it first.
constexpr unsigned kAlarmSlackSeconds = 5;

// Accepts only a whole decimal number after the prefix: "--memory-limit=4096" gives 4096, while an
// empty value, "12x" or an overflow (errno is ERANGE) gives false. value may be overwritten even
// then.
bool numberAfter(std::string_view arg, std::string_view prefix, unsigned long long& value) {
  if (arg.substr(0, prefix.size()) != prefix) return false;
  const std::string text(arg.substr(prefix.size()));
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text.c_str(), &end, 10);
  return !text.empty() && end && *end == '\0' && errno == 0;
}

// 2500 ms becomes 2 s and 500000000 ns. When a signal interrupts the sleep, nanosleep stores the
// remainder in left, so the loop resumes instead of starting over.
void pauseFor(uint32_t ms) {
  timespec left{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0) {
  }
}

} // namespace

bool isHelperCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).substr(0, 16) == "--helper-socket=") return true;
  return false;
}

int serveHelperRequests(int argc, char** argv, const HelperHandler& handler) {
  int socket = -1;
  unsigned long long memoryLimit = 0;
  for (int i = 1; i < argc; ++i) {
    unsigned long long v = 0;
    // The bound keeps the cast to int in range. A repeated option overrides the earlier one.
    if (numberAfter(argv[i], "--helper-socket=", v) && v < 1024)
      socket = int(v);
    else if (numberAfter(argv[i], "--memory-limit=", v))
      memoryLimit = v;
  }
  if (socket < 0) return 2;
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
#ifndef PM_HELPER_SANITIZED
  if (memoryLimit > 0) {
    const rlimit space{rlim_t(memoryLimit), rlim_t(memoryLimit)};
    setrlimit(RLIMIT_AS, &space);
  }
#else
  (void)memoryLimit;
#endif
  for (;;) {
    HelperMessage request;
    RequestLimits limits;
    const ReceiveResult got = receiveHelperMessage(socket, request, &limits);
    if (got == ReceiveResult::closed) return 0;
    if (got != ReceiveResult::received) return 3;
    // The division rounds down and the 1 makes up for it: 2500 ms gives 2 + 1 + 5 = 8 seconds.
    // Armed before the pause, so the pause counts too.
    if (limits.timeLimitMs) alarm(limits.timeLimitMs / 1000 + 1 + kAlarmSlackSeconds);
    if (limits.pauseMs) pauseFor(limits.pauseMs);
    HelperMessage reply;
    reply.kind = request.kind;
    try {
      handler(request, reply);
    } catch (...) {
      // Drops whatever the handler had filled in before it threw, closing any descriptor in it.
      reply = HelperMessage{};
      reply.kind = request.kind;
      reply.status = kHandlerFailed;
    }
    // Disarmed before the next wait, or the alarm would end an idle helper.
    alarm(0);
    // A reply over kMaxHelperMessageBytes fails here as well and ends the helper.
    if (!sendHelperMessage(socket, reply)) return 0;
    // What the request allocated goes back to the system before the helper waits again.
    malloc_trim(0);
  }
}

} // namespace pm::helper
