// SPDX-License-Identifier: GPL-3.0-or-later
// RAW decode pipeline: LibRaw unpacks; levels, demosaic, crops, colour, half size, distortion
// and orientation are ours, in float, with highlight headroom kept above the white level. The
// develop runs in tiles on a pool of threads that lives for the call, reads the samples where
// LibRaw unpacked them and writes the picture once, into the block the caller receives.
#include "fennic_ffi/decode_core.h"

#include "fennic_ffi/camera_corrections.h"
#include "fennic_ffi/colour_setup.h"
#include "fennic_ffi/distortion.h"
#include "fennic_ffi/hot_pixels.h"
#include "fennic_ffi/proxy_colour.h"
#include "fennic_ffi/worker_pool.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace fennic {
namespace decode_core_detail {

// Switches the lens distortion correction off when set (any value).
constexpr const char* kNoDistortionVariable = "FENNIC_FFI_NO_DISTORTION";
// Threads that fault a picture's memory in at once: past a few, the memory bus is the limit.
constexpr unsigned kPopulateThreads = 6;
// The same for a picture in shared memory, whose pages join one page cache under one lock: past
// two threads they mostly wait on it (a 24 MP picture's 274 MB took 0.2 CPU-s more with six, and
// was ready no sooner).
constexpr unsigned kSharedPopulateThreads = 2;

unsigned populateThreads(const PixelBlock& block) {
  return block.isShared() ? kSharedPopulateThreads : kPopulateThreads;
}

std::string extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The crop of a half-size picture: the crop (or active) area relative to the active area,
// halved and truncated; none when it does not fit.
std::optional<Rect> halvedCrop(const RawImage& raw, size_t half_w, size_t half_h) {
  std::optional<Rect> crop = raw.crop_area ? raw.crop_area : raw.active_area;
  if (!crop) return std::nullopt;
  Rect c = *crop;
  if (raw.crop_area && raw.active_area) {
    const Rect& a = *raw.active_area;
    if (!(c.x >= a.x && c.y >= a.y && c.width <= a.width && c.height <= a.height)) return std::nullopt;
    c.x -= a.x;
    c.y -= a.y;
  } else if (!raw.crop_area) {
    c.x = c.y = 0; // the active area relative to itself
  }
  const Rect h{uint32_t(float(c.x) * 0.5f), uint32_t(float(c.y) * 0.5f), uint32_t(float(c.width) * 0.5f),
               uint32_t(float(c.height) * 0.5f)};
  if (h.width == 0 || h.height == 0 || uint64_t(h.x) + h.width > half_w || uint64_t(h.y) + h.height > half_h)
    return std::nullopt;
  return h;
}

// Floats of the picture a file's visible area gives: what the develop will write, or a little
// more (a crop is smaller), known before the samples are unpacked.
size_t expectedFloats(const UnpackPreview& p, bool half) {
  const uint64_t w = p.visible_width ? p.visible_width : p.raw_width;
  const uint64_t h = p.visible_height ? p.visible_height : p.raw_height;
  return size_t(half ? (w / 2) * (h / 2) * 3 : w * h * 3);
}

// What the develop reads: LibRaw's own mosaic buffer when it was left there, else our copy.
SampleSource samplesOf(LoadedRaw& loaded) {
  SampleSource s;
  const RawImage& raw = loaded.raw;
  s.components = raw.components;
  if (loaded.mosaic != nullptr) {
    s.u16 = loaded.mosaic;
    s.pitch = loaded.mosaic_pitch;
  } else if (raw.is_float) {
    s.f32 = raw.float_samples.data();
    s.pitch = size_t(raw.width) * raw.components;
  } else {
    s.u16 = raw.samples.data();
    s.pitch = size_t(raw.width) * raw.components;
  }
  return s;
}

// Plans the develop as the decode has always run it: demosaic (or superpixels) over the active
// area, then the crop, the colour conversion and, for half size without superpixels, averaging.
std::optional<DevelopJob> planDevelop(const RawImage& raw, bool half) {
  DevelopJob job;
  job.raw = &raw;
  job.active = raw.active_area.value_or(Rect{0, 0, raw.width, raw.height});
  const Rect& active = job.active;
  bool halved = false;
  if (raw.components == 1 && raw.cfa) {
    const bool bayer = isBayer2x2(*raw.cfa) && raw.cfa->planes == 3;
    if (half && bayer) {
      const uint32_t hw = active.width / 2, hh = active.height / 2;
      if (hw > 0 && hh > 0) {
        job.kind = DevelopKind::Superpixel;
        job.region = halvedCrop(raw, hw, hh).value_or(Rect{0, 0, hw, hh});
        halved = true;
      }
    }
    if (!halved) job.kind = bayer ? DevelopKind::Bayer : DevelopKind::Pattern;
  } else if (raw.components == 3) {
    job.kind = DevelopKind::Linear;
  } else {
    return std::nullopt;
  }
  if (!halved) {
    job.region = Rect{0, 0, active.width, active.height};
    if (raw.crop_area) {
      const Rect& c = *raw.crop_area;
      if (c.x >= active.x && c.y >= active.y && uint64_t(c.x - active.x) + c.width <= active.width &&
          uint64_t(c.y - active.y) + c.height <= active.height && c.width > 0 && c.height > 0)
        job.region = Rect{c.x - active.x, c.y - active.y, c.width, c.height};
    }
  }
  if (job.region.width == 0 || job.region.height == 0) return std::nullopt;
  job.average_half = half && !halved && job.region.width >= 2 && job.region.height >= 2;
  return job;
}

} // namespace decode_core_detail

void pictureWhiteBalance(const RawImage& raw, float out[3]) {
  const bool usable = std::isfinite(raw.wb[0]) && raw.wb[0] > 0 && std::isfinite(raw.wb[1]) &&
                      raw.wb[1] > 0 && std::isfinite(raw.wb[2]) && raw.wb[2] > 0;
  for (int i = 0; i < 3; ++i) out[i] = usable ? raw.wb[i] : 1.0f;
}

namespace {

// The picture's block: in the caller's memfd when one came with the request, else a new one.
PixelBlock pictureBlock(size_t floats, const DecodeTuning& tuning) {
  if (tuning.shared_pixels && tuning.given_memory >= 0) {
    pm::helper::UniqueFd memory(::fcntl(tuning.given_memory, F_DUPFD_CLOEXEC, 0));
    return memory.valid() ? PixelBlock::allocateInto(std::move(memory), floats) : PixelBlock();
  }
  return PixelBlock::allocate(floats, tuning.shared_pixels);
}

} // namespace

std::optional<DecodedPicture> decodeCore(const std::string& path, bool half, bool hot_pixels, float k,
                                         FennicHotPixelStats& stats, const DecodeTuning& tuning) {
  namespace detail = decode_core_detail;
  // Declared before the pool, whose background job fills it: the pool is joined first.
  PixelBlock block;
  PagePopulation pages; // the block's, while it is made ready
  WorkerPool pool(tuning.threads != 0 ? tuning.threads : availableProcessors());
  // While LibRaw unpacks on this thread, a worker makes the picture's memory ready, with a few
  // threads of its own: the pool's other workers wait for the unpack anyway. This thread takes the
  // pieces still left once it has unpacked.
  auto prepare = [&](const UnpackPreview& preview) {
    block = pictureBlock(detail::expectedFloats(preview, half), tuning);
    block.population(pages);
    const unsigned helpers = std::min(pool.size() > 2 ? pool.size() - 1 : 1u, detail::populateThreads(block));
    pool.background([&pages, helpers] { pages.run(helpers); });
  };
  auto loaded = loadRaw(path, LoadDepth::SamplesInPlace, prepare);
  pages.join();
  pool.waitBackground();
  if (!loaded) return std::nullopt;
  RawImage& raw = loaded->raw;
  if (raw.rotated_storage) return std::nullopt; // 45-degree sensor layouts are not developed

  const SampleSource samples = detail::samplesOf(*loaded);
  repairHotPixelsIn(raw, const_cast<uint16_t*>(samples.u16), const_cast<float*>(samples.f32), samples.pitch,
                    hot_pixels, k, stats, &pool);

  auto job = detail::planDevelop(raw, half);
  if (!job) return std::nullopt;
  job->samples = samples;
  job->white = raw.white_levels.empty() ? 65535.0f : float(raw.white_levels[0]);
  const float black = raw.black_levels.empty() ? 0.0f : float(raw.black_levels[0].value());
  const float range = std::max(job->white - black, 1.0f);
  pictureWhiteBalance(raw, job->gains);
  if (const auto model = buildProxyColourModel(raw, black, range, detail::extensionOf(path))) {
    job->colour.has_model = true;
    job->colour.model = *model;
  }
  std::copy_n(job->gains, 3, job->colour.gains);

  uint32_t width = 0, height = 0;
  developedSize(*job, width, height);
  const size_t floats = size_t(width) * height * 3;
  if (block.size() < floats) {
    block = pictureBlock(floats, tuning);
    block.populate(std::min(pool.size(), detail::populateThreads(block)));
  }
  if (block.data() == nullptr) return std::nullopt;
  block.shrink(floats);

  const ShotFacts facts = loaded->facts.value_or(ShotFacts{});
  const int orientation = facts.orientation && *facts.orientation != 0 ? *facts.orientation : 1;
  const auto k123 = readRw2Distortion(path);
  if (k123 && std::getenv(detail::kNoDistortionVariable) == nullptr) {
    // The lens correction samples anywhere in the picture: develop it whole first, correct into a
    // second block, then turn it upright into the first.
    if (!developPicture(*job, 1, block.data(), pool, tuning.tiles)) return std::nullopt;
    PixelBlock corrected = PixelBlock::allocate(floats);
    if (corrected.data() == nullptr) return std::nullopt;
    corrected.populate(std::min(pool.size(), detail::kPopulateThreads));
    if (!correctRadialDistortionInto(block.data(), width, height, (*k123)[0], (*k123)[1], (*k123)[2],
                                     corrected.data(), pool) ||
        !placeOriented(corrected.data(), width, height, orientation, block.data(), pool))
      return std::nullopt;
  } else if (!developPicture(*job, orientation, block.data(), pool, tuning.tiles)) {
    return std::nullopt;
  }

  DecodedPicture out;
  const bool turned = orientation >= 5 && orientation <= 8;
  out.width = int32_t(turned ? height : width);
  out.height = int32_t(turned ? width : height);
  out.orientation = orientation;
  out.pixels = std::move(block);
  if (loaded->facts) {
    out.iso = facts.iso();
    out.exposure_time = facts.exposureTime();
    out.f_number = facts.fNumber();
    out.focal_length = facts.focalLength();
    out.make = facts.make;
    out.model = facts.model;
  }
  std::copy_n(job->gains, 3, out.wb);
  return out;
}

} // namespace fennic
