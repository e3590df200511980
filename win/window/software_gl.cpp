// SPDX-License-Identifier: GPL-3.0-or-later
// The software OpenGL rasterizer's thread count.
//
// The software renderer starts a rasterizer thread per processor thread and as many again for
// compute. While the editor's develop keeps every core busy, a one-second Exposure drag on 13
// cores showed 16 to 19 new pictures with three or four rasterizer threads and 7 to 10 with 5, 6,
// 8 or 13 (the grid's frames on an otherwise idle machine take about 10 ms longer with four).
#include "win/window/software_gl.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace pm::window {

std::optional<std::string> softwareRasterizerThreads(const char* current, unsigned processorThreads) {
  if (current || processorThreads == 0) return std::nullopt;
  return std::to_string(std::min(kSoftwareRasterizerThreads, processorThreads));
}

void limitSoftwareRasterizerThreads() {
  const std::optional<std::string> value =
      softwareRasterizerThreads(std::getenv("LP_NUM_THREADS"), std::thread::hardware_concurrency());
  if (value) setenv("LP_NUM_THREADS", value->c_str(), 0);
}

} // namespace pm::window
