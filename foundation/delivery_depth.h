// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a develop on this thread may deliver its SDR picture as 8-bit RGBA: asked by a caller
// that writes 8 bits a channel in the picture's own space (a JPEG export), so that the develop
// never makes the 16-bit picture the caller would narrow at once. The byte of each channel is
// the one that narrowing gives. Thread-local; a scope restores what it found.
#pragma once

namespace pm {

class ScopedByteDelivery {
public:
  explicit ScopedByteDelivery(bool wanted);
  ~ScopedByteDelivery();
  ScopedByteDelivery(const ScopedByteDelivery&) = delete;
  ScopedByteDelivery& operator=(const ScopedByteDelivery&) = delete;

private:
  bool before_;
};

// True inside a ScopedByteDelivery(true) on this thread.
bool byteDeliveryWanted();

} // namespace pm
