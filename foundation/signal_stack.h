// SPDX-License-Identifier: GPL-3.0-or-later
// An alternate signal stack for the calling thread, so that a fatal signal raised by a stack
// overflow still reaches the program's handlers (they run with SA_ONSTACK).
#pragma once

namespace pm {

// Gives the calling thread an alternate signal stack once (released when the thread ends); a
// thread that already has one (the sanitizers give every thread theirs) keeps it. Cheap after
// the first call on a thread.
void ensureAlternateSignalStack();

} // namespace pm
