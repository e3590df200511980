// SPDX-License-Identifier: GPL-3.0-or-later
// The GPU develop's device start-up, status line, shading to bytes, shader text and orientation
// hook (see the header).
#include "develop/develop_gpu_device.h"

#include "foundation/dispatch.h"
#include "foundation/log.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace pm::develop {

namespace develop_gpu_device_detail {

// The process-wide status line, created on first use and never freed.
struct JWDevelopGPUNote {
  std::mutex mutex;
  std::string status;
};

JWDevelopGPUNote& gpuNote() {
  static JWDevelopGPUNote* note = new JWDevelopGPUNote();
  return *note;
}

// PM_DEV_SKIA_CPU as the development switch reads it: a value of 1 to 7 characters (what fits an
// 8-byte buffer with its terminator) starting with "1".
bool cpuSwitchSet() {
  const char* value = std::getenv("PM_DEV_SKIA_CPU");
  if (!value) return false;
  const size_t length = std::strlen(value);
  return length >= 1 && length <= 7 && value[0] == '1';
}

std::atomic<JWOrientationHook> orientationHook{nullptr};

constexpr int64_t kShadeMaxRowBytes = int64_t(1) << 31;

} // namespace develop_gpu_device_detail

void JWDevelopGPUSetStatus(const std::string& text) {
  develop_gpu_device_detail::JWDevelopGPUNote& note = develop_gpu_device_detail::gpuNote();
  {
    std::lock_guard<std::mutex> lock(note.mutex);
    if (note.status == text) return;
    note.status = text;
  }
  pm::log::write("gpu", text);
}

std::string JWDevelopGPUStatus() {
  develop_gpu_device_detail::JWDevelopGPUNote& note = develop_gpu_device_detail::gpuNote();
  std::lock_guard<std::mutex> lock(note.mutex);
  return note.status;
}

DevelopGPUContextRef JWDevelopFallBackToCPU(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  JWDevelopGPUSetStatus("CPU (" + text + ")");
  return nullptr;
}

DevelopGPUContextRef JWDevelopMakeD3D12Context(std::string* reason) {
  if (develop_gpu_device_detail::cpuSwitchSet())
    return JWDevelopFallBackToCPU(reason, kDevelopCPUSwitchReason);
  // A device back end goes here; until one exists the develop runs on the CPU.
  return JWDevelopFallBackToCPU(reason, kDevelopNoGPUBackEndReason);
}

bool JWShadeF16GPU(const DevelopShader& shader, int32_t width, int32_t height, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (!shader || width <= 0 || height <= 0 || JWDevelopGPUQuiescing()) return false;
  const int64_t rowBytes = int64_t(width) * 8;
  if (rowBytes >= develop_gpu_device_detail::kShadeMaxRowBytes) return false;
  try {
    bytes.resize(size_t(rowBytes) * size_t(height));
  } catch (const std::bad_alloc&) {
    bytes.clear();
    bytes.shrink_to_fit();
    return false;
  }
  uint8_t result = 0;
  JWShadeF16JobData job;
  job.width = width;
  job.height = height;
  job.shader = shader;
  // operator new's alignment holds the halves.
  job.pixels = reinterpret_cast<uint16_t*>(bytes.data());
  job.rowBytes = size_t(rowBytes);
  job.result = &result;
  vxdispatch::dispatch_sync(JWDevelopGPUQueue().queue, [&job] { JWShadeF16QuietJob(job); });
  if (result != 1) {
    bytes.clear();
    bytes.shrink_to_fit();
    return false;
  }
  return true;
}

const std::string& JWDevelopSkSLText() {
  static const std::string* text = new std::string();
  return *text;
}

void JWSetOrientationHook(JWOrientationHook hook) {
  develop_gpu_device_detail::orientationHook.store(hook);
}

int JWOrientationFor(const char* path) {
  const JWOrientationHook hook = develop_gpu_device_detail::orientationHook.load();
  if (!hook || !path) return 1;
  const int orientation = hook(path);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

} // namespace pm::develop
