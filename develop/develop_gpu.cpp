// SPDX-License-Identifier: GPL-3.0-or-later
// The develop on a GPU device and its shading jobs (see the header).
#include "develop/develop_gpu.h"
#include "develop/develop_gpu_device.h"

#include "develop/develop_preparation.h"
#include "develop/float_half.h"
#include "foundation/log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>

namespace pm::develop {

namespace develop_gpu_detail {

// Raised by JWDevelopGPUQuiesce and lowered only by JWDevelopGPUResetForTest. Callers read it off
// the queue before they dispatch, hence the atomic.
std::atomic<bool> quiescing{false};
// Lets JWDevelopGPUQuiesce learn whether a queue was ever made without calling JWDevelopGPUQueue,
// which would create one.
std::atomic<bool> queueExists{false};
// Set on the queue once the context was asked for and refused: it is never asked again, so a
// develop answers false before it prepares, allocates and builds what no device would draw.
std::atomic<bool> refused{false};

std::mutex& providerMutex() {
  static std::mutex m;
  return m;
}

DevelopGPUContextProvider& installedProvider() {
  static DevelopGPUContextProvider provider;
  return provider;
}

double steadyMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr size_t kResourceCacheLimit = 268435456; // 256 MiB
constexpr int32_t kCheckWidth = 48;
constexpr int32_t kCheckHeight = 16;
// Largest accepted difference per colour channel, 0.015625: absolute for reference values up to 1,
// relative above that.
constexpr double kCheckTolerance = 1.0 / 64.0;
// Rows take 8 bytes per pixel (four half floats), so the first width refused is 268435456.
constexpr int64_t kMaxRowBytes = int64_t(1) << 31;

// The self-check's test picture: red passes 1.0 so the highlight path runs; blue falls as red rises.
RasterRef selfCheckPicture() {
  std::vector<uint16_t> px(size_t(kCheckWidth) * kCheckHeight * 4);
  for (int32_t i = 0; i < kCheckHeight; ++i) {
    for (int32_t j = 0; j < kCheckWidth; ++j) {
      // 47 and the 15 below are the check width and height minus one, so both ramps end exactly at
      // 1; they must change together with the constants.
      const float g = float(j) / 47.0f;
      uint16_t* p = px.data() + (size_t(i) * kCheckWidth + size_t(j)) * 4;
      // Red is about 0.987 at column 29 and 1.021 at column 30, so the last 18 columns lie above
      // 1.0.
      p[0] = floatToHalf(1.6f * g);
      // Green also varies by row, from half strength at the top to full at the bottom (0.45 to 0.9
      // in the last column), so a picture drawn upside down would not match.
      p[1] = floatToHalf(0.9f * g * (0.5f + 0.5f * float(i) / 15.0f));
      p[2] = floatToHalf(0.25f + 0.5f * (1.0f - g));
      p[3] = floatToHalf(1.0f);
    }
  }
  return Raster::makeHalf(kCheckWidth, kCheckHeight, std::move(px));
}

JWAdjustValues selfCheckSettings() {
  JWAdjustValues s;     // every slot at its default, the wheels at rest
  s.slots[0] = 0.6f;    // Exposure
  s.slots[1] = 18.0f;   // Temperature
  s.slots[2] = -9.0f;   // Tint
  s.slots[3] = 25.0f;   // Contrast
  s.slots[4] = 30.0f;   // Shadows
  s.slots[8] = 20.0f;   // Vibrance
  s.slots[25] = -40.0f; // Highlights
  return s;
}

// Runs on the develop queue, because it reaches the unlocked context state. Each early return
// leaves job.result untouched, so the caller must preset it to 0; only a successful read-back
// writes 1.
void shadeF16(JWShadeF16JobData& job, bool logging) {
  // Stamped before the context is fetched, so the first job's device creation and self-check count
  // as render time, not as queue wait.
  if (logging && job.startMs) *job.startMs = steadyMs();
  const DevelopGPUContextRef context = JWDevelopGPUContext();
  if (!context) return;
  const int32_t limit = std::min(context->maxTextureSize(), context->maxRenderTargetSize());
  if (job.width > limit || job.height > limit) {
    if (logging)
      pm::log::writef("cameraraw", "[JWDevelopGPU] %dx%d exceeds the GPU limit (%d px) — CPU develop",
                      job.width, job.height, limit);
    return;
  }
  if (!context->rgbaHalfRenderable() || !context->rgbaHalfTexturable()) {
    if (logging)
      pm::log::write("cameraraw", "[JWDevelopGPU] RGBA F16 not supported by this device — CPU develop");
    return;
  }
  std::unique_ptr<DevelopGPUSurface> surface = context->makeRenderTarget(job.width, job.height, true);
  if (!surface) return;
  surface->drawShader(job.shader, job.width, job.height);
  const bool read = surface->readPixels(job.pixels, job.rowBytes);
  if (job.result) *job.result = read ? 1 : 0;
}

} // namespace develop_gpu_detail

void JWInstallDevelopGPUContextProvider(DevelopGPUContextProvider provider) {
  std::lock_guard<std::mutex> lock(develop_gpu_detail::providerMutex());
  develop_gpu_detail::installedProvider() = std::move(provider);
}

DevelopGPUContextRef JWDevelopD3D12Context(std::string* error) {
  DevelopGPUContextProvider provider;
  {
    // The provider is copied under the lock and called after it is released, so a slow provider
    // does not block an install, and it may itself install another.
    std::lock_guard<std::mutex> lock(develop_gpu_detail::providerMutex());
    provider = develop_gpu_detail::installedProvider();
  }
  if (provider) return provider(error);
  return JWDevelopMakeD3D12Context(error);
}

bool JWDevelopGPUQuiescing() {
  return develop_gpu_detail::quiescing.load();
}

JWDevelopGPUState& JWDevelopGPUQueue() {
  static JWDevelopGPUState state;
  static std::once_flag made;
  std::call_once(made, [] {
    state.queue = vxdispatch::dispatch_queue_create("jadewick.develop.gpu", vxdispatch::kQueueSerial);
    develop_gpu_detail::queueExists.store(true);
  });
  return state;
}

// Call on the develop queue only: state.context and state.tried have no lock and rely on the
// serial queue for order. The first call creates and checks the device; later calls return the
// kept context or null.
DevelopGPUContextRef JWDevelopGPUContext() {
  JWDevelopGPUState& state = JWDevelopGPUQueue();
  if (state.context) return state.context;
  if (state.tried) return nullptr;
  // Set before the attempt, so neither a refused device nor a failed self-check is tried again.
  state.tried = true;
  std::string error;
  DevelopGPUContextRef context = JWDevelopD3D12Context(&error);
  if (!context) {
    pm::log::writef("cameraraw", "[JWDevelopGPU] no GPU context (%s) — develop stays on the CPU",
                    error.c_str());
    // The queue-side `tried` already stops a retry; this atomic copy of the outcome is what
    // callers on other threads can read.
    develop_gpu_detail::refused.store(true);
    return nullptr;
  }
  std::string checkError;
  // The candidate is passed in directly, since state.context is still empty here and
  // JWDevelopGPUContext would return null. It is stored only once it has passed.
  if (!JWDevelopGPUSelfCheck(*context, &checkError)) {
    pm::log::writef("cameraraw", "[JWDevelopGPU] self-check failed (%s) — develop stays on the CPU",
                    checkError.c_str());
    context->abandon();
    develop_gpu_detail::refused.store(true);
    return nullptr;
  }
  context->setResourceCacheLimit(develop_gpu_detail::kResourceCacheLimit);
  state.context = context;
  return context;
}

// Draws one small picture with the same shader on the CPU and on the device, then compares the
// read-back pixels. Any failing step returns false with its reason in `error`, which may be null.
bool JWDevelopGPUSelfCheck(DevelopGPUDevice& context, std::string* error) {
  auto fail = [&](const char* text) {
    if (error) *error = text;
    return false;
  };
  const int32_t w = develop_gpu_detail::kCheckWidth, h = develop_gpu_detail::kCheckHeight;
  const RasterRef picture = develop_gpu_detail::selfCheckPicture();
  if (!picture) return fail("the self-check source could not be made");
  const DevelopShader shader = JWDevelopShaderFor(picture, develop_gpu_detail::selfCheckSettings(), false);
  if (!shader) return fail("the develop shader (kDevelopSkSL) did not build");

  std::vector<uint16_t> cpu(size_t(w) * size_t(h) * 4);
  JWDrawDevelopShaderF16(*shader, w, h, cpu.data(), size_t(w) * 8);

  std::unique_ptr<DevelopGPUSurface> surface = context.makeRenderTarget(w, h, false);
  if (!surface) return fail("no RGBA F16 render target on this device");
  // Unwritten pixels read magenta, which the CPU reference never matches.
  surface->fill(1.0f, 0.0f, 1.0f, 1.0f);
  surface->drawShader(shader, w, h);
  std::vector<uint16_t> gpu(cpu.size());
  if (!surface->readPixels(gpu.data(), size_t(w) * 8)) return fail("the GPU read-back failed");

  double worst = 0;
  for (size_t p = 0; p < size_t(w) * size_t(h); ++p) {
    // Only red, green and blue are compared; alpha is left out.
    for (size_t c = 0; c < 3; ++c) {
      const double a = halfToFloat(cpu[p * 4 + c]);
      const double b = halfToFloat(gpu[p * 4 + c]);
      // Must come before the maximum: std::max(worst, NaN) keeps `worst`, so a NaN pixel would
      // otherwise pass unnoticed.
      if (!std::isfinite(b)) return fail("the GPU develop produced non-finite pixels");
      // Dividing by at least 1 keeps dark values on an absolute scale. A reference of 4.0 against
      // 4.05 gives 0.05 / 4 = 0.0125 and passes, while 0.5 against 0.55 gives 0.05 and fails.
      worst = std::max(worst, std::fabs(a - b) / std::max(std::fabs(a), 1.0));
    }
  }
  if (!(worst <= develop_gpu_detail::kCheckTolerance)) {
    char text[160];
    std::snprintf(
        text, sizeof text,
        "the GPU develop differs from the CPU reference (worst %.4f): kDevelopSkSL did not compile or run "
        "as on the CPU on this device",
        worst);
    return fail(text);
  }
  pm::log::writef("cameraraw",
                  "[JWDevelopGPU] self-check passed: kDevelopSkSL on %s matches the CPU (worst %.5f)",
                  context.backEndName().c_str(), worst);
  return true;
}

void JWDevelopGPUQuiesce() {
  // Only the first call goes on to wait; later ones return at once, even if that wait is still
  // running.
  if (develop_gpu_detail::quiescing.exchange(true)) return;
  if (!develop_gpu_detail::queueExists.load()) return;
  // Shared with the queued block, because the wait below can time out and return before the block
  // signals.
  auto done = std::make_shared<vxdispatch::Semaphore>(0);
  vxdispatch::dispatch_async(JWDevelopGPUQueue().queue, [done] { done->signal(); });
  // The queue is serial, so the signal comes after the jobs queued ahead of it. The wait is
  // bounded at two seconds, so a stuck job cannot hold the caller forever.
  done->wait(vxdispatch::monotonicNowNs() + 2'000'000'000ull);
}

void JWShadeF16Job(JWShadeF16JobData& job) {
  develop_gpu_detail::shadeF16(job, true);
}

// Same work as JWShadeF16Job, but shadeF16 writes no log lines of its own and leaves startMs
// alone.
void JWShadeF16QuietJob(JWShadeF16JobData& job) {
  develop_gpu_detail::shadeF16(job, false);
}

// On success `pixels` holds tightly packed RGBA half rows and true is returned. On false the
// pixels are empty and the sizes are 0, since both are cleared first and the sizes are written
// only at the end.
bool JWDevelopToF16GPU(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase,
                       std::vector<uint16_t>& pixels, int32_t* width, int32_t* height) {
  pixels.clear();
  if (width) *width = 0;
  if (height) *height = 0;
  if (!image || develop_gpu_detail::quiescing.load() || develop_gpu_detail::refused.load() ||
      image->width() < 1 || image->height() < 1)
    return false;
  const int32_t w = image->width(), h = image->height();
  if (int64_t(w) * 8 >= develop_gpu_detail::kMaxRowBytes) return false;

  JWDevelopTimings& timings = JWDevelopThreadTimings();
  // Reset only after the early refusals, so a call turned away above leaves the previous timings
  // in place.
  timings = {};
  const double start = develop_gpu_detail::steadyMs();
  const JWAdjustValues prepared = JWPrepareDevelopSettings(settings, image, highlightBase);
  const double prepared_at = develop_gpu_detail::steadyMs();
  try {
    pixels.resize(size_t(w) * size_t(h) * 4);
  } catch (const std::bad_alloc&) {
    pixels = {};
    return false;
  }
  const double shaderStart = develop_gpu_detail::steadyMs();
  const DevelopShader shader = JWDevelopShaderFor(image, prepared, highlightBase);
  const double shaderEnd = develop_gpu_detail::steadyMs();
  if (!shader) {
    pixels = {};
    return false;
  }

  // Negative means the job never stamped a start; the timings below then count everything after
  // the shader build as render time.
  double jobStart = -1;
  uint8_t result = 0;
  JWShadeF16JobData job;
  job.startMs = &jobStart;
  job.width = w;
  job.height = h;
  job.shader = shader;
  job.pixels = pixels.data();
  job.rowBytes = size_t(w) * 8;
  job.result = &result;
  // The job points at this frame's locals and at `pixels`, which works because the dispatch is
  // synchronous: they must outlive the job.
  vxdispatch::dispatch_sync(JWDevelopGPUQueue().queue, [&job] { JWShadeF16Job(job); });
  const double end = develop_gpu_detail::steadyMs();
  if (result != 1) {
    pixels = {};
    return false;
  }
  if (width) *width = w;
  if (height) *height = h;
  timings.prepareMs = prepared_at - start;
  timings.shaderMs = shaderEnd - shaderStart;
  // With the shader ready at 100 ms, the job started at 130 and the end at 180, the wait is 30 and
  // the render 50.
  timings.queueWaitMs = jobStart >= 0 ? std::max(0.0, jobStart - shaderEnd) : 0;
  timings.renderMs = jobStart >= 0 ? std::max(0.0, end - jobStart) : end - shaderEnd;
  return true;
}

// Shades a ready-made shader, without preparing settings or recording timings. An empty vector
// means failure.
std::vector<uint16_t> JWShadeF16GPU(const DevelopShader& shader, int32_t width, int32_t height) {
  std::vector<uint16_t> pixels;
  if (!shader || width < 1 || height < 1 || develop_gpu_detail::quiescing.load() ||
      develop_gpu_detail::refused.load())
    return pixels;
  if (int64_t(width) * 8 >= develop_gpu_detail::kMaxRowBytes) return pixels;
  try {
    pixels.resize(size_t(width) * size_t(height) * 4);
  } catch (const std::bad_alloc&) {
    return {};
  }
  uint8_t result = 0;
  JWShadeF16JobData job;
  job.width = width;
  job.height = height;
  job.shader = shader;
  job.pixels = pixels.data();
  job.rowBytes = size_t(width) * 8;
  job.result = &result;
  vxdispatch::dispatch_sync(JWDevelopGPUQueue().queue, [&job] { JWShadeF16QuietJob(job); });
  if (result != 1) return {};
  return pixels;
}

// Draws at once on the caller's device instead of dispatching to the develop queue, so ordering
// against queued jobs is up to the caller. The result is read back into an ordinary raster, not
// left on the device.
RasterRef JWRenderShaderToGPUImage(DevelopGPUDevice* context, RasterFormat format, int32_t width,
                                   int32_t height, const DevelopShader& shader, bool mipmapped) {
  if (!context || !shader || format != RasterFormat::kRGBAHalf || width < 1 || height < 1) return nullptr;
  if (int64_t(width) * 8 >= develop_gpu_detail::kMaxRowBytes) return nullptr;
  std::unique_ptr<DevelopGPUSurface> surface = mipmapped ? context->makeMipmappedRenderTarget(width, height)
                                                         : context->makeRenderTarget(width, height, true);
  if (!surface) return nullptr;
  surface->drawShader(shader, width, height);
  std::vector<uint16_t> pixels;
  try {
    pixels.resize(size_t(width) * size_t(height) * 4);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!surface->readPixels(pixels.data(), size_t(width) * 8)) return nullptr;
  return Raster::makeHalf(width, height, std::move(pixels));
}

RasterRef JWBuildBlackPixel() {
  return Raster::makeHalf(1, 1, {0, 0, 0, floatToHalf(1.0f)});
}

void JWDevelopGPUResetForTest() {
  JWDevelopGPUState& state = JWDevelopGPUQueue();
  // Cleared on the queue, so no shading job can see the context and `tried` half reset; the next
  // job then asks for a device again.
  vxdispatch::dispatch_sync(state.queue, [&state] {
    state.context.reset();
    state.tried = false;
    develop_gpu_detail::refused.store(false);
  });
  // Lowered last, so after a quiesce new develops stay refused until the state has been reset.
  develop_gpu_detail::quiescing.store(false);
}

} // namespace pm::develop
