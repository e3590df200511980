// SPDX-License-Identifier: GPL-3.0-or-later
// The develop step "nr": the six noise-reduction sliders turned into the wavelet pass's twelve
// parameters, the picture's noise profile, the pass on the device or on the CPU, a memo of the
// last results so that edits of other sliders do not repeat it, and one timing line.
//
// Any thread. The CPU memo (the two most recent results, of sources still alive) lives under
// JWDevelopCoreLock(), held only for a lookup or an insertion; a GPU memo record belongs to its
// caller.
#pragma once

#include "develop/adjust_values.h"
#include "develop/develop_gpu.h"
#include "develop/nr_tiles.h"
#include "develop/raster.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace pm::develop {

// CPU results kept.
inline constexpr size_t kNRMemoEntries = 2;

// A caller's memo of its last GPU result.
struct JWNRMemo {
  uint64_t sourceId = 0;
  uint64_t parameterHash = 0;
  DevelopGPUDevice* context = nullptr; // compared for identity only
  bool flag = false;
  RasterRef result;
};

// The pass parameters: p0…p4 the luma thresholds of levels 0…4, p5…p9 the colour ones, p10 the
// luma shape, p11 the colour shape; each group runs only while its switch is on.
struct JWNRPassParameters {
  std::array<float, 12> p{};
  bool lumaOn = false;
  bool colourOn = false;
};

// The parameters of the sliders in slots 57 to 62.
JWNRPassParameters JWNRPassParametersFor(const JWAdjustValues& values);
// The same as the pass takes them.
JWNRParams JWNRParamsFrom(const JWNRPassParameters& parameters);
// FNV-1a (basis 0x14650fb0739d0383) over the six slider floats, little-endian, in slot order.
uint64_t JWNRParameterHash(const JWAdjustValues& values);

// The denoised picture, or null when the develop uses its input as it is: no source, the detail
// section bypassed, both amounts (slots 57 and 60) at 0.001 or less, or a failed pass (logged with
// " FAILED: input developed as it is", never memoised). `context` null runs on the CPU; `memo` (may
// be null) is the caller's GPU memo; `flag` goes to the GPU pass (mipmaps on its last surface).
RasterRef JWDevelopStepNR(const RasterRef& source, const JWAdjustValues& values,
                          DevelopGPUDevice* context = nullptr, JWNRMemo* memo = nullptr, bool flag = false);

// Tests only: the passes the step runs (empty members restore JWDenoiseCPU and JWDenoiseGPU).
struct JWNRStepPasses {
  std::function<RasterRef(const RasterRef& image, const JWNoiseProfile& profile, const JWNRParams& params)>
      cpu;
  std::function<RasterRef(DevelopGPUDevice* context, const RasterRef& image, const JWNoiseProfile& profile,
                          const JWNRParams& params, bool flag)>
      gpu;
};
void JWInstallNRStepPassesForTesting(JWNRStepPasses passes);
// Lets go of the CPU memo's results whose source has gone (they can never be asked for again).
void JWNRMemoDropOrphans();
// Tests only: empties the CPU memo.
void JWNRMemoClearForTesting();
// The CPU memo as (source id, hash), oldest first.
std::vector<std::pair<uint64_t, uint64_t>> JWNRMemoEntries();

} // namespace pm::develop
