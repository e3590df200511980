// SPDX-License-Identifier: GPL-3.0-or-later
// A fake develop renderer for tests: its chain develop records each request in the engine
// stand-ins' state (as the stand-in does) and answers a flat 3:2 picture, or the state's
// developFailure when one is set. Tests of what is handed to a develop install it; the program
// has no such renderer, and its stand-in fails.
#pragma once

#include "decode/engine_services.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_color_space.h"
#include "foundation/compat/cg_image.h"

#include <cstdint>
#include <vector>

namespace pm::decode::test {

// A flat 8-bit sRGB picture, longEdge wide and two thirds of that high, every colour `value`.
inline CGImageRef flatDevelopPicture(int64_t longEdge, uint8_t value) {
  const auto width = static_cast<uint64_t>(longEdge < 1 ? 1 : longEdge);
  const uint64_t height = width * 2 / 3 < 1 ? 1 : width * 2 / 3;
  std::vector<uint8_t> bytes(width * height * 4, value);
  for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 0xFF;
  CFDataRef data = CFDataCreateWithVector(std::move(bytes));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  CFRelease(data);
  CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
  CGImageRef image =
      CGImageCreate(width, height, 8, 32, width * 4, space, kBitmapAlphaNoneSkipLast, provider);
  CFRelease(space);
  CFRelease(provider);
  return image;
}

// The engine key the fake renderer gives.
inline constexpr const char* kFakeDevelopKey = "fake-develop-1";

// Fills the chain develop of `functions` (when it has none) with the recording fake, and its
// engine key (when it has none) with kFakeDevelopKey, and installs the set.
inline void installRecordingDevelop(DevelopRendererFunctions functions = {}, uint8_t value = 0x80) {
  if (!functions.JWRendererEngineKey)
    functions.JWRendererEngineKey = [] { return std::string(kFakeDevelopKey); };
  if (!functions.JWRawDevelopChainImage)
    functions.JWRawDevelopChainImage = [value](const std::string& path, const std::vector<ChainStep>& steps,
                                               int32_t mode, int64_t longEdge, const void*, int32_t gpuMode,
                                               JWDevelopError& error) -> CGImageRef {
      if (const auto failure = detail::recordDevelopRequest(path, steps, mode, longEdge, gpuMode)) {
        error = *failure;
        return nullptr;
      }
      return flatDevelopPicture(longEdge, value);
    };
  installDevelopRendererFunctions(std::move(functions));
}

} // namespace pm::decode::test
