// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the shell tests: pumping the GLib main context, reading the log.
#include "tests/shell/shell_test_support.h"

#include "tests/support/test_support.h"

#include <glib.h>

#include <sstream>

namespace pm::test {

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  GMainContext* context = g_main_context_ref_thread_default();
  while (!done() && std::chrono::steady_clock::now() < end) {
    // Non-blocking with a short sleep, so the time limit holds even when nothing is pending.
    if (!g_main_context_iteration(context, FALSE)) g_usleep(200);
  }
  g_main_context_unref(context);
  return done();
}

void pumpFor(std::chrono::milliseconds time) {
  pumpUntil([] { return false; }, time);
}

std::vector<std::string> logMessages(const std::string& logFile) {
  std::vector<std::string> out;
  std::istringstream in(readFile(logFile));
  std::string line;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    out.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return out;
}

} // namespace pm::test
