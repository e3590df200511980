// SPDX-License-Identifier: GPL-3.0-or-later
// The camera-like test JPEG that the decoding benchmarks share (programs linking libturbojpeg).
#pragma once

#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pm::bench {

// A 4:2:0 JPEG at quality 90 of a smooth picture with some detail; exits when it cannot be made.
inline std::vector<unsigned char> cameraLikeJpeg(int width, int height) {
  std::vector<unsigned char> rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
      p[0] = static_cast<unsigned char>((x * 255) / width);
      p[1] = static_cast<unsigned char>((y * 255) / height);
      p[2] = static_cast<unsigned char>(((x / 7) ^ (y / 5)) & 0xFF);
    }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (!tj || tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0) != 0) {
    std::fprintf(stderr, "cannot make the test JPEG\n");
    std::exit(1);
  }
  std::vector<unsigned char> bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

} // namespace pm::bench
