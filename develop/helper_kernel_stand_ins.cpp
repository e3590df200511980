// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins for the helper effects' kernels whose arithmetic is not built yet. Each logs
// "stand-in: <name>" (category "app") once per process and declines, so a render of its effect
// gives nothing and the step that asked goes on without it. A kernel's real body replaces its
// stand-in here.
#include "develop/helper_effects.h"

#include "foundation/log.h"

#include <mutex>
#include <set>
#include <string>

namespace pm::develop {

namespace helper_kernel_stand_ins_detail {

bool declineOnce(const char* name) {
  static std::mutex m;
  static std::set<std::string> logged;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(m);
    first = logged.insert(name).second;
  }
  if (first) pm::log::write("app", std::string("stand-in: ") + name);
  return false;
}

} // namespace helper_kernel_stand_ins_detail

bool JWLensCorrectF16Kernel(const HelperShader&, int32_t, int32_t, int32_t, float*) {
  return helper_kernel_stand_ins_detail::declineOnce("JWLensCorrectF16Kernel");
}
bool JWCalibrationKernel(const HelperShader&, int32_t, int32_t, int32_t, float*) {
  return helper_kernel_stand_ins_detail::declineOnce("JWCalibrationKernel");
}
bool JWCameraProfileKernel(const HelperShader&, int32_t, int32_t, int32_t, float*) {
  return helper_kernel_stand_ins_detail::declineOnce("JWCameraProfileKernel");
}
bool JWCameraProfileLeanKernel(const HelperShader&, int32_t, int32_t, int32_t, float*) {
  return helper_kernel_stand_ins_detail::declineOnce("JWCameraProfileLeanKernel");
}

} // namespace pm::develop
