// SPDX-License-Identifier: GPL-3.0-or-later
// The develop on a GPU device: a small device interface, the process-wide state on the serial
// queue "jadewick.develop.gpu" (context made once, proved against the CPU twin before it is
// trusted, never recreated), the shading jobs that draw a shader and read it back, the entry
// that answers false whenever the CPU must develop, and quiesce at shutdown.
//
// No device back end is built yet: the context provider is a slot that, unfilled, asks the device
// start-up (JWDevelopMakeD3D12Context), which answers no with its reason, so the first GPU
// develop logs why once and every develop stays on the CPU.
#pragma once

#include "develop/adjust_values.h"
#include "develop/develop_cpu_twin.h"
#include "develop/raster.h"
#include "foundation/dispatch.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pm::develop {

class HelperShader;

// A render target on the device: RGBA half float, opaque, of the size it was made with.
class DevelopGPUSurface {
public:
  virtual ~DevelopGPUSurface() = default;
  // Every pixel set to the colour (source mode).
  virtual void fill(float r, float g, float b, float a) = 0;
  // The rectangle (0, 0, width, height) drawn with the shader (source mode).
  virtual void drawShader(const DevelopShader& shader, int32_t width, int32_t height) = 0;
  // The rectangle drawn with a helper effect's shader (source mode, sign kept); false when the
  // back end cannot draw helper effects or the draw failed.
  virtual bool drawHelperShader(const HelperShader& shader, int32_t width, int32_t height) { return false; }
  // The whole surface into `pixels` from (0, 0), rows rowBytes apart; false when it failed.
  virtual bool readPixels(uint16_t* pixels, size_t rowBytes) = 0;
};

// A context on one device. Used only on the GPU queue.
class DevelopGPUDevice {
public:
  virtual ~DevelopGPUDevice() = default;
  // The back end's name as the log lines show it.
  virtual std::string backEndName() const = 0;
  virtual int32_t maxTextureSize() const = 0;
  virtual int32_t maxRenderTargetSize() const = 0;
  // RGBA half float as a render target (a positive sample count) and as a texture.
  virtual bool rgbaHalfRenderable() const = 0;
  virtual bool rgbaHalfTexturable() const = 0;
  // A render target of that size, or null.
  virtual std::unique_ptr<DevelopGPUSurface> makeRenderTarget(int32_t width, int32_t height,
                                                              bool budgeted) = 0;
  // A budgeted render target with mipmaps. A back end without them gives a plain budgeted one:
  // what it renders is read back into a raster, which is sampled without mipmaps anyway.
  virtual std::unique_ptr<DevelopGPUSurface> makeMipmappedRenderTarget(int32_t width, int32_t height) {
    return makeRenderTarget(width, height, true);
  }
  virtual void setResourceCacheLimit(size_t bytes) = 0;
  // Drops every GPU resource without waiting for the device; nothing may be drawn afterwards.
  virtual void abandon() = 0;
};

using DevelopGPUContextRef = std::shared_ptr<DevelopGPUDevice>;

// The device code's context maker: a context, or null with the reason in *error.
using DevelopGPUContextProvider = std::function<DevelopGPUContextRef(std::string* error)>;
// Replaces the provider; empty restores the stand-in. Takes effect for a state not tried yet.
void JWInstallDevelopGPUContextProvider(DevelopGPUContextProvider provider);
// The installed provider, else JWDevelopMakeD3D12Context (null with its reason on this build).
DevelopGPUContextRef JWDevelopD3D12Context(std::string* error);

// The process-wide GPU state. `context` and `tried` are touched only on the queue.
struct JWDevelopGPUState {
  vxdispatch::dispatch_queue_t queue;
  DevelopGPUContextRef context;
  bool tried = false;
};

// The state, creating the queue "jadewick.develop.gpu" once.
JWDevelopGPUState& JWDevelopGPUQueue();
// The context, made and self-checked on the first call; null when refused. Only on the queue.
DevelopGPUContextRef JWDevelopGPUContext();
// Whether the GPU develops now: the queue's context (made and self-checked on the first ask, on
// the queue, waiting for it) and no quiesce. Any thread.
bool JWDevelopGPUAvailable();
// Draws the 48 × 16 test picture with the test settings on the CPU twin and on the device and
// compares them; false with the reason in *error.
bool JWDevelopGPUSelfCheck(DevelopGPUDevice& context, std::string* error);
// Once at shutdown: waits (at most 2 s) for the queue to drain; later GPU develops answer false.
void JWDevelopGPUQuiesce();
// Whether JWDevelopGPUQuiesce has been called (new GPU work is then refused).
bool JWDevelopGPUQuiescing();

// The shading job: captured by reference from the waiting caller.
struct JWShadeF16JobData {
  double* startMs = nullptr; // set to the steady clock in ms when the job starts (logging job only)
  int32_t width = 0, height = 0;
  DevelopShader shader;
  uint16_t* pixels = nullptr;
  size_t rowBytes = 0;
  uint8_t* result = nullptr; // set to the read-back's success; untouched when nothing was drawn
};
// The develop's job: logs why it declines (limit, half-float support).
void JWShadeF16Job(JWShadeF16JobData& job);
// The same for other shaders: no start time, no log line.
void JWShadeF16QuietJob(JWShadeF16JobData& job);

// The develop on the GPU: true only when the device rendered and read back the whole picture;
// false leaves the vector empty and both sizes 0 (the caller then develops on the CPU).
bool JWDevelopToF16GPU(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase,
                       std::vector<uint16_t>& pixels, int32_t* width, int32_t* height);
// Any shader drawn on the GPU queue through the quiet job; empty when the GPU declined.
std::vector<uint16_t> JWShadeF16GPU(const DevelopShader& shader, int32_t width, int32_t height);

// The shader drawn on the device into a budgeted render target of that format and size (with
// mipmaps when asked), then taken as an immutable raster. Null without a context or a shader, for
// a format other than RGBA half (the only render-target format), a side below 1, no surface or a
// failed read-back. Called where the context may be touched (on the GPU queue).
RasterRef JWRenderShaderToGPUImage(DevelopGPUDevice* context, RasterFormat format, int32_t width,
                                   int32_t height, const DevelopShader& shader, bool mipmapped);

// A new opaque black 1×1 RGBA half raster (0, 0, 0, 1), for the caller to keep as the image bound
// when nothing real is.
RasterRef JWBuildBlackPixel();

// Tests only: forgets the context, the attempt and the quiescing flag (the queue stays).
void JWDevelopGPUResetForTest();

} // namespace pm::develop
