// SPDX-License-Identifier: GPL-3.0-or-later
// The render's source picture and the decoded-source cache.
#include "develop/render_source.h"

#include "develop/decoded_records.h"
#include "develop/develop_preparation.h"
#include "develop/encoded_source.h"
#include "develop/image_geometry.h"
#include "develop/linear_f16.h"
#include "develop/pixel_budget.h"
#include "develop/raw_decode.h"
#include "develop/raw_engine_switches.h"
#include "foundation/compat/ns_format.h"
#include "foundation/imageio/image_source.h"
#include "foundation/log.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <list>
#include <memory>
#include <mutex>

namespace pm::develop {

namespace render_source_detail {

struct Entry {
  std::string key;
  RasterRef image;
  float longSide = 0;
  uint64_t bytes = 0;
};

// The decoded-source cache: most recently used first. Lives to the end of the process.
struct Cache {
  std::mutex mutex;
  std::list<Entry> entries;
  uint64_t total = 0;
};

Cache& cache() {
  static Cache* c = new Cache(); // never destroyed: renders may run while the process exits
  return *c;
}

std::mutex& callsMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}

std::shared_ptr<const RenderSourceCalls>& installedCalls() {
  static auto* calls = new std::shared_ptr<const RenderSourceCalls>(std::make_shared<RenderSourceCalls>());
  return *calls;
}

std::shared_ptr<const RenderSourceCalls> currentCalls() {
  std::lock_guard<std::mutex> lock(callsMutex());
  return installedCalls();
}

FennicImage* rawDecodeSized(const RenderSourceCalls& calls, const std::string& path, int64_t maxSide,
                            bool* halfSize, bool* sizeUnknown) {
  if (calls.rawDecodeSized) return calls.rawDecodeSized(path, maxSide, halfSize, sizeUnknown);
  // The decode road counts sides in 32 bits; a larger side asks for the full size all the same.
  const auto side = int32_t(
      std::clamp<int64_t>(maxSide, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  return JWRawDecodeForSide(path, side, halfSize, sizeUnknown);
}

} // namespace render_source_detail

void JWInstallRenderSourceCalls(RenderSourceCalls calls) {
  auto next = std::make_shared<const RenderSourceCalls>(std::move(calls));
  std::lock_guard<std::mutex> lock(render_source_detail::callsMutex());
  render_source_detail::installedCalls() = std::move(next);
}

std::string JWRenderSourceCacheKey(const std::string& path, const JWRawDevelopArgs& args, int64_t maxSide) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
  const double modified = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) * 1e-9;
  std::string key = ns::format("%@|%llu|%.9f|%ld|%d|%d|%d", path, uint64_t(st.st_size), modified, maxSide,
                               args.orientation, int32_t(args.denoise != 0), JWRawDecoderModeFor(path));
  if (JWRawThreadWide()) key += "|wide";
  if (args.assignMode != 0) {
    key += "|";
    key += JWAssignModeName(args.assignMode);
  }
  return key;
}

float JWSourceLongSideFromFile(const std::string& path) {
  CFRef<const VXImageSource> source(CGImageSourceCreateWithURL(path.c_str()));
  if (!source) return 0;
  CFRef<const __CFDictionary> properties(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  if (!properties) return 0;
  const int64_t w = properties->dictionary.get("PixelWidth").integerValue();
  const int64_t h = properties->dictionary.get("PixelHeight").integerValue();
  return float(std::max<int64_t>({w, h, 0}));
}

std::optional<std::array<int32_t, 2>> JWSourceFrameFromFile(const std::string& path, int32_t orientation) {
  CFRef<const VXImageSource> source(CGImageSourceCreateWithURL(path.c_str()));
  if (!source) return std::nullopt;
  CFRef<const __CFDictionary> properties(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  if (!properties) return std::nullopt;
  const int64_t w = properties->dictionary.get("PixelWidth").integerValue();
  const int64_t h = properties->dictionary.get("PixelHeight").integerValue();
  if (w < 1 || h < 1 || w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  const int64_t own = properties->dictionary.get("Orientation").integerValue();
  // Orientations 5 to 8 exchange the sides; two such turns give them back.
  const bool across = (own >= 5 && own <= 8) != (orientation >= 5 && orientation <= 8);
  return across ? std::array<int32_t, 2>{int32_t(h), int32_t(w)}
                : std::array<int32_t, 2>{int32_t(w), int32_t(h)};
}

RasterRef JWRawDevelopSourceImage(const std::string& path, const JWRawDevelopArgs& args,
                                  const JWRawDevelopRenderBase* base, int64_t maxSide, float* longSide) {
  using render_source_detail::cache;
  using render_source_detail::Entry;
  const std::shared_ptr<const RenderSourceCalls> calls = render_source_detail::currentCalls();
  const bool hasBase = base != nullptr && base->image != nullptr;
  const int32_t assign = args.assignMode;

  std::string key;
  if (!hasBase) key = JWRenderSourceCacheKey(path, args, maxSide);
  if (!key.empty()) {
    render_source_detail::Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto hit =
        std::find_if(c.entries.begin(), c.entries.end(), [&](const Entry& e) { return e.key == key; });
    if (hit != c.entries.end()) {
      c.entries.splice(c.entries.begin(), c.entries, hit);
      if (longSide) *longSide = hit->longSide;
      return hit->image;
    }
  }

  if (longSide) *longSide = 0;
  float side = 0;
  RasterRef image;
  if (hasBase) {
    image = base->image;
    side = base->longSide;
  }
  // An assigned interpretation applies to ordinary images only.
  const bool skipRaw = !image && assign != 0 && !JWIsRawPath(path);
  if (!image && !skipRaw && (args.denoise != 0 || JWRawAppleModeFor(path))) {
    pm::log::writef(
        "cameraraw",
        "[JWRawDevelopRenderer] denoise: CIRAWFilter non decodifica %s \xE2\x80\x94 ritorno alla base "
        "normale (fennic, o ImageIO se non e' un RAW)",
        path.c_str());
  }
  if (!image && !skipRaw) {
    bool halfSize = true, sizeUnknown = false;
    if (FennicImage* record =
            render_source_detail::rawDecodeSized(*calls, path, maxSide, &halfSize, &sizeUnknown)) {
      if (!sizeUnknown) {
        const float longer = float(std::max(record->width, record->height));
        side = halfSize ? longer * 2 : longer;
      }
      image = calls->imageFromRecord ? calls->imageFromRecord(record) : JWImageFromFennicReleasing(record);
      if (calls->releaseRecord) {
        calls->releaseRecord(record);
      } else {
        JWRawImageRelease(record);
      }
    }
  }
  if (!image) {
    // A RAW file the develop core did not decode is read here as well.
    const size_t budget = size_t(pixelBudgetForSide(maxSide));
    image = calls->encodedSource ? calls->encodedSource(path, budget, assign)
                                 : JWRawEncodedSource(path, nullptr, nullptr, budget, assign);
  }
  if (!image) return nullptr;
  image = JWOrientImage(image, args.orientation);
  if (!image) return nullptr;
  if (side <= 0 && !path.empty()) {
    side = calls->longSideFromFile ? calls->longSideFromFile(path) : JWSourceLongSideFromFile(path);
  }

  if (!key.empty()) {
    const uint64_t bytes = uint64_t(image->width()) * uint64_t(image->height()) * 8;
    if (bytes <= kRenderSourceEntryLimit) {
      render_source_detail::Cache& c = cache();
      std::lock_guard<std::mutex> lock(c.mutex);
      for (auto it = c.entries.begin(); it != c.entries.end();) {
        if (it->key == key) {
          c.total -= it->bytes;
          it = c.entries.erase(it);
        } else {
          ++it;
        }
      }
      while (!c.entries.empty() && c.total + bytes > kRenderSourceCacheLimit) {
        c.total -= c.entries.back().bytes;
        c.entries.pop_back();
      }
      c.entries.push_front(Entry{key, image, side, bytes});
      c.total += bytes;
    }
  }
  if (longSide) *longSide = side;
  return image;
}

std::vector<RenderSourceCacheEntryInfo> JWRenderSourceCacheEntries() {
  render_source_detail::Cache& c = render_source_detail::cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  std::vector<RenderSourceCacheEntryInfo> out;
  for (const auto& e : c.entries)
    out.push_back({e.key, e.bytes, e.longSide, e.image ? e.image->uniqueId() : 0});
  return out;
}

uint64_t JWRenderSourceCacheBytes() {
  render_source_detail::Cache& c = render_source_detail::cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.total;
}

namespace detail {
void clearRenderSourceCacheForTesting() {
  render_source_detail::Cache& c = render_source_detail::cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.entries.clear();
  c.total = 0;
}
} // namespace detail

} // namespace pm::develop
