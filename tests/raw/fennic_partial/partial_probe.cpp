// SPDX-License-Identifier: GPL-3.0-or-later
// Runs beside a bridge library that lacks one name and prints what the wrappers answer.
#include "raw/fennic_binding.h"
#include "raw/mgraw_front.h"

#include <cstdio>
#include <cstring>

// Prints seven lines in a fixed order, which the test picks apart by index, and returns 0 even
// when nothing binds, because an unbound bridge is the expected result here. Outputs are preset to
// junk before their calls, so a neutral value in a printed line must have been written by the
// wrapper.
int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "/nonexistent.dng";
  std::string status;
  const bool bound = pm::raw::fennicBridgeStatus(&status);
  std::printf("bound=%d\n", bound ? 1 : 0);
  std::printf("status=%s\n", status.c_str());
  FennicCameraColor colour;
  std::memset(&colour, 0x5A, sizeof colour);
  const int32_t rc = pm::raw::fennicCameraColor(path, colour);
  std::printf("colour=%d count=%d wb=%g,%g,%g\n", rc, colour.count, colour.wb[0], colour.wb[1], colour.wb[2]);
  FennicHotPixelStats stats;
  std::memset(&stats, 0xFF, sizeof stats);
  FennicImage* image = pm::raw::fennicDecodePathEx(path, FennicDecodeOptions{0, 1, 7.0f}, &stats);
  bool zero = true;
  // Checks every byte, padding included: a single 0xFF left from the fill reads as dirty.
  for (size_t i = 0; i < sizeof stats; ++i) zero = zero && reinterpret_cast<const uint8_t*>(&stats)[i] == 0;
  std::printf("decode=%s stats=%s\n", image ? "image" : "null", zero ? "zero" : "dirty");
  size_t length = 77;
  uint8_t* thumb = pm::raw::fennicThumbnailJpeg(path, length);
  std::printf("thumb=%s length=%zu\n", thumb ? "bytes" : "null", length);
  std::printf("supported=%d\n", pm::raw::fennicIsSupported(path));
  // Switched on so that the front needs the bridge; unsupported starts at 0, so the expected 1
  // comes from the call.
  mgraw::setMosaicFromBridge(true);
  int unsupported = 0;
  char message[256];
  FennicImage* front = mgraw::decodeCallbackFull(path.c_str(), 0, message, sizeof message, &unsupported);
  std::printf("front=%s unsupported=%d\n", front ? "image" : "null", unsupported);
  return 0;
}
