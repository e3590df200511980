// SPDX-License-Identifier: GPL-3.0-or-later
// The develop step "nr" (see the header).
#include "develop/nr_step.h"

#include "develop/develop_core_lock.h"
#include "develop/develop_preparation.h"
#include "develop/develop_step_log.h"
#include "develop/image_utilities.h"
#include "develop/noise_profiles.h"
#include "develop/nr_passes.h"
#include "develop/step_memo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

namespace pm::develop {

namespace nr_step_detail {

constexpr uint64_t kHashBasis = 0x14650fb0739d0383ull;
// Compared with the raw slider value, not the 0 to 1 fraction that unit() returns.
constexpr float kActiveAmount = 0.001f;
// Slots of the six sliders: L amount, L detail, L contrast, C amount, C detail, C smoothness.
constexpr int kFirstSlot = 57;
constexpr int kSliderCount = 6;

// The source is held weakly: its id is never reused, so once it has gone its entry can never be
// asked for again, and the result (a whole picture) goes with it.
struct MemoEntry {
  // Id and hash together form the key a lookup matches.
  uint64_t sourceId = 0;
  std::weak_ptr<const Raster> source;
  uint64_t hash = 0;
  RasterRef result;
};

// Oldest first; touched only under JWDevelopCoreLock().
std::list<MemoEntry>& cpuMemo() {
  // Allocated once and never deleted, so the list stays usable while other static objects are
  // destroyed at exit.
  static auto* list = new std::list<MemoEntry>();
  return *list;
}

std::mutex& passesMutex() {
  static auto* m = new std::mutex();
  return *m;
}
// Read or replaced only with passesMutex() held.
JWNRStepPasses& installedPasses() {
  static auto* p = new JWNRStepPasses();
  return *p;
}

// Slider 50 gives 0.5; values below 0 or above 100 are held at 0 and 1.
float unit(float slider) {
  return std::clamp(slider / 100.0f, 0.0f, 1.0f);
}

} // namespace nr_step_detail

JWNRPassParameters JWNRPassParametersFor(const JWAdjustValues& v) {
  namespace d = nr_step_detail;
  const float a = d::unit(v.slots[57]) * 3.0f, det = d::unit(v.slots[58]), e = d::unit(v.slots[59]);
  const float l = d::unit(v.slots[60]) * 6.0f, m = d::unit(v.slots[61]), h = d::unit(v.slots[62]);
  // As e goes from 0 to 1, o falls from 1 to 0.2 and weakens levels 2 to 4; as det does, t falls
  // from 1.35 to 0.55 and weakens levels 0 and 1.
  const float o = 1.0f - 0.8f * e, t = 1.35f - 0.8f * det;
  JWNRPassParameters out;
  auto& p = out.p;
  p[0] = t * a;
  // Level 1 takes the mean of t and 1. With the three luma sliders at 50, a is 1.5, o is 0.6 and t
  // is 0.95, so p0 to p4 are 1.425, 1.17, 0.72, 0.495 and 0.315.
  p[1] = (1.0f - 0.4f * e) * (t + 1.0f) / 2.0f * a;
  p[2] = 0.8f * a * o;
  p[3] = 0.55f * a * o;
  p[4] = 0.35f * a * o;
  // With the three colour sliders at 50, l is 3, so p5 and p6 are 2.85, p7 is 3, and p8 and p9 are
  // 3.3.
  p[5] = p[6] = (1.5f - 1.1f * m) * l;
  p[7] = l;
  p[8] = p[9] = (1.4f * h + 0.4f) * l;
  p[10] = det;
  p[11] = 0.5f * m;
  out.lumaOn = a > 0.0f;
  out.colourOn = l > 0.0f;
  return out;
}

JWNRParams JWNRParamsFrom(const JWNRPassParameters& in) {
  JWNRParams out;
  // The end of each range is exclusive: p0 to p4 go to luma, p5 to p9 to colour.
  std::copy(in.p.begin(), in.p.begin() + 5, out.lumaK);
  std::copy(in.p.begin() + 5, in.p.begin() + 10, out.chromaK);
  out.lumaShape = in.p[10];
  out.chromaShape = in.p[11];
  out.lumaOn = in.lumaOn;
  out.chromaOn = in.colourOn;
  return out;
}

// Hashes the sliders before clamping, so 100 and 150 give the same parameters but different
// hashes; that costs a second run, not a wrong result.
uint64_t JWNRParameterHash(const JWAdjustValues& v) {
  namespace d = nr_step_detail;
  uint8_t bytes[d::kSliderCount * 4];
  for (int i = 0; i < d::kSliderCount; ++i) {
    uint32_t bits = 0;
    const float f = v.slots[size_t(d::kFirstSlot + i)];
    std::memcpy(&bits, &f, 4);
    for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = uint8_t(bits >> (8 * k)); // little-endian
  }
  return JWHashFNV1a64(bytes, sizeof bytes, d::kHashBasis);
}

RasterRef JWDevelopStepNR(const RasterRef& source, const JWAdjustValues& values, DevelopGPUDevice* context,
                          JWNRMemo* memo, bool flag) {
  namespace d = nr_step_detail;
  if (!source || (values.sectionsBypassed & kBypassDetail) != 0) return nullptr;
  // Written as a negated comparison so that a NaN amount counts as off.
  if (!(values.slots[57] > d::kActiveAmount) && !(values.slots[60] > d::kActiveAmount)) return nullptr;

  const uint64_t hash = JWNRParameterHash(values);
  const uint64_t id = source->uniqueId();
  if (context) {
    // A hit needs every input of the GPU pass to match, the flag included; it returns without
    // taking the core lock.
    if (memo && memo->result && memo->sourceId == id && memo->parameterHash == hash &&
        memo->context == context && memo->flag == flag)
      return memo->result;
  } else {
    // Declared before the lock guard because locals are destroyed in reverse order: the lock is
    // released first, then the pictures.
    std::list<d::MemoEntry> orphans; // freed after the lock
    std::lock_guard<std::mutex> lock(JWDevelopCoreLock());
    std::list<d::MemoEntry>& list = d::cpuMemo();
    orphans = takeOrphans(list);
    for (auto it = list.begin(); it != list.end(); ++it) {
      // The flag is not part of this key, since the CPU pass does not take it.
      if (it->sourceId != id || it->hash != hash) continue;
      // Splicing relinks the node without copying it, and leaves the least recently used entry at
      // the front, where eviction starts.
      list.splice(list.end(), list, it); // newest last
      return list.back().result;
    }
  }

  // The core lock is not held from here until the insertion, so simultaneous misses on one key
  // each run the pass.
  const JWNRParams params = JWNRParamsFrom(JWNRPassParametersFor(values));
  double profileMs = 0;
  const JWNoiseProfile profile = JWNoiseProfileFor(source, context, &profileMs);

  JWNRStepPasses passes;
  {
    std::lock_guard<std::mutex> lock(d::passesMutex());
    // Copied so that the pass runs without the mutex; a later install affects only later steps.
    passes = d::installedPasses();
  }
  auto cpuPass = [&] {
    return passes.cpu ? passes.cpu(source, profile, params) : JWDenoiseCPU(source, context, profile, params);
  };

  // Started after the profile is obtained, so the report can add profileMs without counting it
  // twice.
  const int64_t start = JWDevelopStepTicks();
  RasterRef result;
  const char* engine = "cpu";
  if (context) {
    engine = "gpu";
    result = passes.gpu ? passes.gpu(context, source, profile, params, flag)
                        : JWDenoiseGPU(context, source, profile, params, flag);
    // Every raster lives in memory, so a refused device pass can always be redone on the CPU.
    if (!result) {
      engine = "cpu (gpu refused)";
      result = cpuPass();
    }
  } else {
    result = cpuPass();
  }
  const double passMs = JWDevelopTicksToMs(start, JWDevelopStepTicks());

  char line[320];
  std::snprintf(line, sizeof line,
                "develop step nr %.0f ms (%s, %dx%d, profile %.0f ms %s, %d blocks; L %.0f/%.0f/%.0f C "
                "%.0f/%.0f/%.0f)%s",
                passMs, engine, source->width(), source->height(), profileMs,
                profileMs > 0 ? "measured" : "memo", profile.cells, double(values.slots[57]),
                double(values.slots[58]), double(values.slots[59]), double(values.slots[60]),
                double(values.slots[61]), double(values.slots[62]),
                result ? "" : " FAILED: input developed as it is");
  JWDevelopStepReport(line, passMs + profileMs);

  // Leaving before the memo is written means the next call tries the pass again.
  if (!result) return nullptr;
  // The CPU list is used only without a device. A CPU result that replaced a refused GPU pass goes
  // into the caller's memo, so repeating the request returns it without trying the device again.
  if (!context) {
    std::list<d::MemoEntry> orphans; // freed after the lock
    std::lock_guard<std::mutex> lock(JWDevelopCoreLock());
    std::list<d::MemoEntry>& list = d::cpuMemo();
    orphans = takeOrphans(list);
    list.push_back({id, source, hash, result});
    while (list.size() > kNRMemoEntries) list.pop_front();
  } else if (memo) {
    *memo = JWNRMemo{id, hash, context, flag, result};
  }
  return result;
}

void JWInstallNRStepPassesForTesting(JWNRStepPasses passes) {
  std::lock_guard<std::mutex> lock(nr_step_detail::passesMutex());
  nr_step_detail::installedPasses() = std::move(passes);
}

void JWNRMemoDropOrphans() {
  std::list<nr_step_detail::MemoEntry> orphans; // freed after the lock
  std::lock_guard<std::mutex> lock(JWDevelopCoreLock());
  orphans = takeOrphans(nr_step_detail::cpuMemo());
}

void JWNRMemoClearForTesting() {
  std::lock_guard<std::mutex> lock(JWDevelopCoreLock());
  nr_step_detail::cpuMemo().clear();
}

std::vector<std::pair<uint64_t, uint64_t>> JWNRMemoEntries() {
  std::lock_guard<std::mutex> lock(JWDevelopCoreLock());
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const auto& e : nr_step_detail::cpuMemo()) out.emplace_back(e.sourceId, e.hash);
  return out;
}

} // namespace pm::develop
