// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM and SIGINT delivered as a call on the watching thread's GLib main context, so a
// shell can quit in order from its own loop. UI thread only.
#pragma once

namespace pm::app {

class TerminationSignals {
public:
  using Handler = void (*)(void* data);

  // Installs the handlers at once (a signal from now on is never lost); later calls do nothing.
  void watch(Handler handler, void* data);
  // Removes the sources again.
  void stop();
  bool watching() const { return sources_[0] != nullptr; }

private:
  static int dispatch(void* self);
  Handler handler_ = nullptr;
  void* data_ = nullptr;
  void* sources_[2] = {nullptr, nullptr};
};

} // namespace pm::app
