// SPDX-License-Identifier: GPL-3.0-or-later
// The per-thread alternate signal stack.
#include "foundation/signal_stack.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>

namespace pm {

void ensureAlternateSignalStack() {
  struct AlternateStack {
    void* memory = nullptr;
    bool checked = false;
    ~AlternateStack() {
      if (!memory) return;
      stack_t current{};
      if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
      }
      std::free(memory);
    }
  };
  thread_local AlternateStack stack;
  if (stack.memory || stack.checked) return;
  stack.checked = true;
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  const size_t size = std::max<size_t>(static_cast<size_t>(SIGSTKSZ), 64 * 1024);
  stack.memory = std::malloc(size);
  if (!stack.memory) return;
  stack_t ours{};
  ours.ss_sp = stack.memory;
  ours.ss_size = size;
  if (sigaltstack(&ours, nullptr) != 0) {
    std::free(stack.memory);
    stack.memory = nullptr;
  }
}

} // namespace pm
