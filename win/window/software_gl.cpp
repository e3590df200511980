// SPDX-License-Identifier: GPL-3.0-or-later
// The software OpenGL rasterizer's thread count, and how the toolkit takes its widgets into an
// OpenGL-painted window.
//
// The software renderer starts a rasterizer thread per processor thread and as many again for
// compute. While the editor's develop keeps the cores busy, a one-second Exposure drag on 15
// cores painted a frame in 44 ms of the UI thread with eight rasterizer threads, 53 to 57 ms with
// six, 57 to 62 ms with four, and no sooner with twelve; with eight it showed 20 to 21 new
// pictures, with four 16.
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

std::optional<std::string> toolkitGlFlags(const char* current) {
  if (current) return std::nullopt;
  return std::string("software-draw-surface");
}

void preferMappedSurfaceUploads() {
  if (const std::optional<std::string> value = toolkitGlFlags(std::getenv("GDK_GL")))
    setenv("GDK_GL", value->c_str(), 0);
}

} // namespace pm::window
