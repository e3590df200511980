// SPDX-License-Identifier: GPL-3.0-or-later
// Noise profiles: the region grid, the fit, the profile files and the bookkeeping of which
// decoded records are to be measured.
#include "develop/noise_profiles.h"

#include "develop/develop_core_lock.h"
#include "foundation/atomic_write.h"
#include "foundation/dispatch.h"
#include "foundation/input_file.h"
#include "foundation/json.h"
#include "foundation/path.h"
#include "foundation/time.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

namespace pm::develop {

namespace noise_profiles_detail {

// A profile file is a few kilobytes; anything far larger is not ours and is not read whole.
constexpr uint64_t kProfileFileMaxBytes = 1 << 20;
// Utility quality of service: recording never competes with what the user waits for.
constexpr long kRecordQualityOfService = 17;

// The merge finds stored pairs under these same names. With a renamed key the pairs in existing
// files would not be found, and their terms would start again from the new measurement while
// "files" kept counting.
constexpr const char* kChannelKeys[kNoiseChannels] = {"Y", "Cb", "Cr"};
constexpr const char* kModelText = "variance = a * signal + b per wavelet level (B3 a trous, 5 levels) and "
                                   "channel (Y, Cb = B - Y, Cr = R - Y; "
                                   "linear light, as decoded); signal = local luma";
constexpr const char* kSourceText =
    "measured on the decoded files (JWNREstimateProfile), running mean over them";

// A decode puts its record into pending, and the hand-off moves that record's path into measured.
// Releasing a record instead drops its pending entry.
struct Bookkeeping {
  // Keyed by address, so an entry has to go before its record does: another record could later get
  // the same address and be taken for this one.
  std::map<const FennicImage*, JWNoiseRecordSource> pending;
  // Paths only enter this set, when their measurement is scheduled, so a measurement that fails is
  // not tried again in the same run.
  std::set<std::string> measured;
  std::string folder;
  JWNoiseRecordScheduler scheduler;
};

// Guarded by JWDevelopCoreLock().
Bookkeeping& bookkeeping() {
  static Bookkeeping b;
  return b;
}

std::string fixedText(const char* text, size_t capacity) {
  // strnlen stops at the capacity, so a field filled to its last byte without a terminator is
  // still read within its bounds.
  return std::string(text, strnlen(text, capacity));
}

// The numeric value of member `key` of an object, 0 when missing or not a number.
double numberOf(const vxjson::JsonValue& object, std::string_view key) {
  const vxjson::JsonValue* v = object.find(key);
  return v && v->kind == vxjson::JsonValue::Kind::Number ? v->number : 0.0;
}

// Fits v = a·s + b over the bins with weights 1/v², as the fit section of the header says.
void fitLine(const std::vector<double>& s, const std::vector<double>& v, float& aOut, float& bOut) {
  double S = 0, Sx = 0, Sxx = 0, Sy = 0, Sxy = 0;
  for (size_t j = 0; j < s.size(); ++j) {
    // Weighting by 1/v² makes relative errors count alike, so bright, noisy bins do not drown the
    // dark ones. The floor keeps a bin of variance 0 from dividing by zero.
    const double w = 1.0 / std::max(v[j] * v[j], 1e-30);
    S += w;
    Sx += w * s[j];
    Sxx += w * s[j] * s[j];
    Sy += w * v[j];
    Sxy += w * v[j] * s[j];
  }
  // The weighted mean variance is the answer when no slope can be found, as with a single bin.
  const double flat = S != 0.0 ? Sy / S : 0.0;
  double a = 0.0, b = flat;
  if (s.size() > 1) {
    // D is the determinant of the normal equations and vanishes when all bins share one signal.
    // For the points (0, 1) and (1, 2) the weights are 1 and 0.25, D is 0.25, and both b and a
    // come out as 1.
    const double D = Sxx * S - Sx * Sx;
    if (D > std::max(Sxx * S, 1.0) * 1e-30) {
      b = (Sy * Sxx - Sxy * Sx) / D;
      a = (Sxy * S - Sy * Sx) / D;
      // A negative b is not just cut to 0: the slope is fitted again for a line through the
      // origin. The points (1, 1) and (2, 4) first give a = 3, b = -2, and end as a = 1.2, b = 0.
      if (b < 0.0) {
        b = 0.0;
        a = Sxx != 0.0 ? Sxy / Sxx : 0.0;
      } else if (a < 0.0) {
        // Variance falling with signal is replaced by the flat line. Clearing a alone would leave
        // b at the height of the sloped line's dark end.
        a = 0.0;
        b = flat;
      }
    }
  }
  aOut = static_cast<float>(std::max(a, 0.0));
  bOut = static_cast<float>(std::max(b, 0.0));
}

void postOnUtilityQueue(std::function<void()> job) {
  vxdispatch::dispatch_async(vxdispatch::dispatch_get_global_queue(kRecordQualityOfService, 0),
                             std::move(job));
}

} // namespace noise_profiles_detail

std::vector<JWNoiseRegionRect> JWNoiseRegionGrid(int32_t width, int32_t height) {
  std::vector<JWNoiseRegionRect> regions;
  if (width < 16 || height < 16) return regions;
  // A side shorter than one spacing divides to 0 and is raised to one region. A side of 1000 gives
  // 3, and very long sides stop at the grid's limit.
  const int32_t ny = std::clamp(height / kNoiseGridSpacing, 1, kNoiseGridMaxRows);
  const int32_t nx = std::clamp(width / kNoiseGridSpacing, 1, kNoiseGridMaxColumns);
  const int32_t half = kNoiseRegionSide / 2;
  regions.reserve(size_t(nx) * size_t(ny));
  for (int32_t k = 0; k < nx * ny; ++k) {
    const int32_t column = k % nx, row = k / nx;
    // Regions sit on the centres of equal cells: a width of 1000 has 3 columns, the first centred
    // at 166, so its region starts at 134.
    const auto cx = static_cast<int32_t>((column + 0.5) * width / nx);
    const auto cy = static_cast<int32_t>((row + 0.5) * height / ny);
    JWNoiseRegionRect r;
    // The limit to 0 must come last. For a width of 40 the right-hand limit is -24, which becomes
    // 0, and the region is then cut to 40 pixels.
    r.x0 = std::max(std::min(cx - half, width - kNoiseRegionSide), 0);
    r.y0 = std::max(std::min(cy - half, height - kNoiseRegionSide), 0);
    r.width = std::min(width - r.x0, kNoiseRegionSide);
    r.height = std::min(height - r.y0, kNoiseRegionSide);
    r.bufferX0 = std::max(r.x0 - kNoiseRegionMargin, 0);
    r.bufferY0 = std::max(r.y0 - kNoiseRegionMargin, 0);
    // The right end is clipped before the start is subtracted, so margins can differ in size. For
    // width 1000 and x0 = 134 the buffer runs from 70 to 262, 192 wide; for width 100 it covers
    // all 100 pixels.
    r.bufferWidth = std::min(r.x0 + r.width + kNoiseRegionMargin, width) - r.bufferX0;
    r.bufferHeight = std::min(r.y0 + r.height + kNoiseRegionMargin, height) - r.bufferY0;
    regions.push_back(r);
  }
  return regions;
}

bool JWNoiseProfileIsZero(const JWNoiseProfile& p) {
  for (int level = 0; level < kNRLevels; ++level)
    for (int c = 0; c < kNoiseChannels; ++c)
      if (p.a[level][c] != 0.0f || p.b[level][c] != 0.0f) return false;
  // The counts matter too: a picture that was measured but whose fitted terms are all 0 does not
  // read as unmeasured.
  return p.cells == 0 && p.bins == 0;
}

JWNoiseProfile JWFitNoiseProfile(std::vector<JWNRBlockRecord> records) {
  namespace d = noise_profiles_detail;
  JWNoiseProfile profile;
  const size_t n = records.size();
  if (n == 0) return profile;
  // The stable sort keeps records of equal signal in the order they came, so the same input always
  // fills the bins alike.
  std::stable_sort(records.begin(), records.end(),
                   [](const JWNRBlockRecord& l, const JWNRBlockRecord& r) { return l[0] < r[0]; });
  // Aims at eight or more records per bin: 5 records make one bin, 40 make five, and 128 or more
  // make sixteen.
  const size_t bins = std::clamp<size_t>(n / 8, 1, 16);
  std::vector<double> signal(bins);
  std::vector<std::vector<double>> value(kNRLevels * kNoiseChannels, std::vector<double>(bins));
  std::vector<float> scratch;
  for (size_t j = 0; j < bins; ++j) {
    // Neighbouring bins share a bound, so no record is lost or counted twice: 29 records split
    // into 0 to 9, 9 to 19 and 19 to 29, ends excluded. There are never more bins than records, so
    // no bin is empty and the subtractions of 1 below cannot wrap.
    const size_t first = n * j / bins, end = n * (j + 1) / bins;
    const size_t last = end - 1;
    signal[j] = records[first + (last - first) / 2][0];
    const size_t m = end - first;
    for (int e = 0; e < kNRLevels * kNoiseChannels; ++e) {
      scratch.clear();
      for (size_t i = first; i < end; ++i) scratch.push_back(records[i][1 + e]);
      // Picture detail raises a block's variance, so a low percentile follows the flat blocks
      // better than a mean would. Of ten values this takes index 1, the second smallest.
      const size_t at = static_cast<size_t>(std::floor(double(m - 1) * 0.2));
      std::nth_element(scratch.begin(), scratch.begin() + long(at), scratch.end());
      value[e][j] = scratch[at];
    }
  }
  // The flat index runs through the channels of one level before the next: 7 is level 2, channel 1
  // (Cb).
  for (int e = 0; e < kNRLevels * kNoiseChannels; ++e)
    d::fitLine(signal, value[e], profile.a[e / kNoiseChannels][e % kNoiseChannels],
               profile.b[e / kNoiseChannels][e % kNoiseChannels]);
  profile.cells = static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
  profile.bins = static_cast<int32_t>(bins);
  return profile;
}

std::string JWNoiseProfileCameraFolderName(std::string_view camera) {
  std::string name = camera.empty() ? std::string("Unknown") : std::string(camera);
  std::replace(name.begin(), name.end(), '/', '-');
  std::replace(name.begin(), name.end(), ':', '-');
  const size_t first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return "Unknown";
  // Trimming comes before the dot check, so that " .. " is caught as well.
  name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  // "." and ".." are not names: the profile would land in the folder above the camera's.
  if (name == "." || name == "..") return "Unknown";
  return name;
}

std::string JWNoiseProfileFileName(double iso, int32_t width, int32_t height) {
  char name[96];
  // The ISO is rounded to a whole number, so 100 and 100.4 share a file, while each picture size
  // keeps a mean of its own.
  std::snprintf(name, sizeof name, "ISO%.0f_%dx%d.json", iso, width, height);
  return name;
}

bool JWNoiseProfileMergeIntoFile(const JWNoiseProfile& profile, int32_t width, int32_t height,
                                 const JWNoiseRecordSource& source, const std::string& folder) {
  namespace d = noise_profiles_detail;
  using vxjson::JsonValue;
  if (profile.cells <= 0 || folder.empty()) return false;
  const std::string camera = JWNoiseProfileCameraFolderName(source.camera);
  const std::string directory = pm::path::join(folder, camera);
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored); // a failure shows in the write below
  const std::string file = pm::path::join(directory, JWNoiseProfileFileName(source.iso, width, height));

  // A missing file, one far too large to be ours or one that does not parse starts the mean
  // again. A file that is there but cannot be read now (an I/O error, no permission) is left as it
  // is: replacing it would throw away every measurement it holds.
  JsonValue old;
  struct stat present {};
  if (::lstat(file.c_str(), &present) == 0) {
    std::string bytes;
    pm::InputFileFailure failure = pm::InputFileFailure::None;
    if (!pm::readInputFile(file, bytes, nullptr, d::kProfileFileMaxBytes, &failure)) {
      // A file that is too large leaves the old value empty, so it is treated like a missing one.
      if (failure != pm::InputFileFailure::TooLarge) return false;
    } else if (!vxjson::parse(bytes, &old)) {
      old = JsonValue();
    }
  } else if (errno != ENOENT) {
    return false;
  }
  const bool isObject = old.kind == JsonValue::Kind::Object;
  const int64_t oldFiles = isObject ? old.getInteger("files", 0) : 0;
  const JsonValue* oldLevels = isObject ? old.find("levels") : nullptr;
  // Without all five levels and a positive count there is no mean to continue, and the file starts
  // again at one measurement.
  const bool merge = oldLevels && oldLevels->kind == JsonValue::Kind::Array &&
                     oldLevels->elements.size() == size_t(kNRLevels) && oldFiles > 0;
  const double count = merge ? double(oldFiles) : 0.0;

  JsonValue levels = JsonValue::array();
  for (int level = 0; level < kNRLevels; ++level) {
    JsonValue entry = JsonValue::object();
    for (int c = 0; c < kNoiseChannels; ++c) {
      double a = profile.a[level][c];
      double b = profile.b[level][c];
      const JsonValue* stored = merge ? oldLevels->elements[size_t(level)].find(d::kChannelKeys[c]) : nullptr;
      if (stored && stored->kind == JsonValue::Kind::Object) {
        // The stored mean counts once for each earlier file: 0.002 over 3 files and a new 0.006
        // give 0.003.
        a = (d::numberOf(*stored, "a") * count + a) / (count + 1.0);
        b = (d::numberOf(*stored, "b") * count + b) / (count + 1.0);
      }
      JsonValue pair = JsonValue::object();
      pair.set("a", JsonValue::fromNumber(a));
      pair.set("b", JsonValue::fromNumber(b));
      entry.set(d::kChannelKeys[c], std::move(pair));
    }
    levels.push(std::move(entry));
  }

  JsonValue root = JsonValue::object();
  root.set("camera", JsonValue::fromString(camera));
  root.set("iso", JsonValue::fromNumber(source.iso));
  root.set("width", JsonValue::fromNumber(width));
  root.set("height", JsonValue::fromNumber(height));
  root.set("model", JsonValue::fromString(d::kModelText));
  root.set("source", JsonValue::fromString(d::kSourceText));
  root.set("files", JsonValue::fromNumber(merge ? count + 1.0 : 1.0));
  // This and the block count describe only the latest measurement, unlike the averaged levels.
  root.set("lastFile", JsonValue::fromString(source.path));
  root.set("lastBlocks", JsonValue::fromNumber(profile.cells));
  root.set("updated", JsonValue::fromString(pm::time::isoString(pm::time::now())));
  root.set("levels", std::move(levels));
  return pm::atomicWriteFile(file, vxjson::serialize(root, true)).ok;
}

void JWNoiseProfileSetFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(JWDevelopCoreLock());
  noise_profiles_detail::bookkeeping().folder = folder;
}

std::string JWNoiseProfileFolder() {
  std::lock_guard<std::mutex> lock(JWDevelopCoreLock());
  return noise_profiles_detail::bookkeeping().folder;
}

bool JWNoiseProfileRegisterDecode(const FennicImage* record, const std::string& path, bool halfSize) {
  namespace d = noise_profiles_detail;
  // Written as a negated comparison so that a NaN ISO is refused too; infinity is caught by the
  // last test.
  if (!record || halfSize || !(record->iso > 0.0f) || !std::isfinite(record->iso)) return false;
  JWNoiseRecordSource source;
  source.path = path;
  source.camera = d::fixedText(record->make, sizeof record->make) + " " +
                  d::fixedText(record->model, sizeof record->model);
  source.iso = record->iso;
  std::lock_guard<std::mutex> lock(JWDevelopCoreLock());
  d::Bookkeeping& book = d::bookkeeping();
  if (book.folder.empty() || book.measured.count(path)) return false;
  book.pending[record] = std::move(source);
  return true;
}

void JWNoiseProfileForgetRecord(const FennicImage* record) {
  std::lock_guard<std::mutex> lock(JWDevelopCoreLock());
  noise_profiles_detail::bookkeeping().pending.erase(record);
}

void JWInstallNoiseRecordScheduler(JWNoiseRecordScheduler scheduler) {
  std::lock_guard<std::mutex> lock(JWDevelopCoreLock());
  // A hand-off works on its own copy, so replacing the scheduler does not disturb one already
  // under way.
  noise_profiles_detail::bookkeeping().scheduler = std::move(scheduler);
}

void JWNoiseProfileHandOff(const FennicImage* record, const RasterRef& picture) {
  namespace d = noise_profiles_detail;
  if (!record || !picture) return;
  JWNoiseRecordSource source;
  std::string folder;
  JWNoiseRecordScheduler scheduler;
  {
    std::lock_guard<std::mutex> lock(JWDevelopCoreLock());
    d::Bookkeeping& book = d::bookkeeping();
    auto it = book.pending.find(record);
    if (it == book.pending.end()) return;
    source = std::move(it->second);
    // The entry goes even when nothing is scheduled below, so a second hand-off of the same record
    // finds none.
    book.pending.erase(it);
    folder = book.folder;
    // One insertion both tests and marks the path under the lock, so of two records decoded from
    // one path only the first is measured.
    if (folder.empty() || !book.measured.insert(source.path).second) return;
    scheduler = book.scheduler;
  }
  auto job = [picture, source = std::move(source), folder = std::move(folder)] {
    JWNRRecordProfile(picture, source, folder);
  };
  // Called after the lock is released: a scheduler that runs the job in place would otherwise hold
  // it for the whole measurement, and would deadlock if it used a function here that takes the
  // lock.
  if (scheduler) {
    scheduler(std::move(job));
  } else {
    d::postOnUtilityQueue(std::move(job));
  }
}

} // namespace pm::develop
