// SPDX-License-Identifier: GPL-3.0-or-later
// An off-screen OpenGL 3.3 core context (EGL, no display needed) with a framebuffer to draw
// into and read back: for tests, benchmarks and headless rendering.
#pragma once

#include <string>
#include <vector>

namespace vg {

class OffscreenGL {
public:
  OffscreenGL() = default;
  ~OffscreenGL();
  OffscreenGL(const OffscreenGL&) = delete;
  OffscreenGL& operator=(const OffscreenGL&) = delete;

  // Makes the context current with a width × height RGBA8 + stencil framebuffer bound.
  // False with error() set when EGL or GL 3.3 core is not available.
  bool create(int width, int height);
  const std::string& error() const { return error_; }

  // Clears colour (straight RGBA 0..1); depth and stencil on the first clear only.
  void clear(float r, float g, float b, float a);
  // Waits for drawing to finish and returns the pixels, RGBA8, rows top to bottom.
  std::vector<unsigned char> readPixels();
  void finish();

  int width() const { return width_; }
  int height() const { return height_; }

private:
  void* display_ = nullptr;
  void* context_ = nullptr;
  unsigned fbo_ = 0, color_ = 0, depthStencil_ = 0;
  int width_ = 0, height_ = 0;
  bool ancillaryCleared_ = false;
  std::string error_;
};

} // namespace vg
