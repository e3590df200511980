// SPDX-License-Identifier: GPL-3.0-or-later
// A loadable module whose thread-local variable lives in a dynamic TLS block, allocated from the
// heap the first time a thread touches it.
namespace {
thread_local long counter = 0;
}

extern "C" __attribute__((visibility("default"))) long pm_touch_dynamic_tls() {
  return ++counter;
}
