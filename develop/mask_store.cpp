// SPDX-License-Identifier: GPL-3.0-or-later
// The AI mask store, one mask computation and the frame hooks' slot (see the header).
#include "develop/mask_store.h"

#include "foundation/compat/ns_utilities.h"
#include "foundation/stand_ins.h"

#include <algorithm>

namespace pm::develop {

namespace mask_store_detail {

// The AI layer fills the provider at start; until it is built the store has none.
constexpr const char* kProviderStandIn = "pm::ai::Service";

void listEmptyStoreSlots(pm::standin::Names& out) {
  pm::standin::addWhenEmpty(out, !JWMaskBitmapRegistry::shared().hasProvider(), {kProviderStandIn});
}

[[maybe_unused]] const bool storeCensus = pm::standin::registerTable("mask store", listEmptyStoreSlots);

std::mutex& hooksLock() {
  static auto* m = new std::mutex(); // lives until the process exits
  return *m;
}

// Read and written under hooksLock, which is held just for the copy and never while a hook runs.
JWMaskProvider& hooks() {
  static JWMaskProvider slot;
  return slot;
}

uint64_t pixelBytes(const JWMaskBitmapRef& bitmap) {
  return bitmap ? uint64_t(bitmap->pixels.size()) : 0;
}

// Counts bytes, not values, to match kMaskRasterBytes; a null raster counts as 0.
uint64_t valueBytes(const JWMaskRasterMapRef& raster) {
  return raster ? uint64_t(raster->values.size()) * sizeof(float) : 0;
}

// Writes into the caller's error text when one was given.
void say(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Calls end with begin's context however the computation is left.
struct ComputationScope {
  // end stays null until begin has returned, so nothing is called for a computation that never
  // began.
  void (*end)(void*) = nullptr;
  void* context = nullptr;
  ~ComputationScope() {
    if (end) end(context);
  }
};

} // namespace mask_store_detail

// The area is worked out in 64 bits so that large sides do not wrap. Extra bytes after the last
// row are accepted.
bool JWMaskBitmapIsMask(const JWMaskBitmap* bitmap) {
  return bitmap && bitmap->width >= 1 && bitmap->height >= 1 && bitmap->channels == 1 &&
         uint64_t(bitmap->pixels.size()) >= uint64_t(bitmap->width) * uint64_t(bitmap->height);
}

JWMaskBitmapRegistry& JWMaskBitmapRegistry::shared() {
  static auto* registry = new JWMaskBitmapRegistry(); // never destroyed: render threads may outlive main
  return *registry;
}

void JWMaskBitmapRegistry::put(const std::string& bitmapId, JWMaskBitmapRef bitmap) {
  using mask_store_detail::pixelBytes;
  if (bitmapId.empty() || !JWMaskBitmapIsMask(bitmap.get())) return;
  std::lock_guard<std::mutex> guard(lock_);
  // Removing the old entry first keeps one entry per id, which lets lookup stop at its first
  // match.
  bitmaps_.remove_if([&](const BitmapEntry& e) { return e.id == bitmapId; });
  bitmaps_.push_front({bitmapId, std::move(bitmap)});
  uint64_t total = 0;
  size_t kept = 0;
  // Walks from the newest entry and cuts the list at the first one that breaks a limit, along with
  // everything older. With bitmaps of 200 MiB the third would make 600 MiB, so two stay. The kept
  // > 0 test spares the newest even when it alone exceeds the byte limit.
  for (auto it = bitmaps_.begin(); it != bitmaps_.end(); ++it, ++kept) {
    const uint64_t bytes = pixelBytes(it->bitmap);
    if (kept > 0 && (kept >= kMaskBitmapEntries || total + bytes > kMaskBitmapBytes)) {
      bitmaps_.erase(it, bitmaps_.end());
      break;
    }
    total += bytes;
  }
  // The separator belongs to the prefix, so storing "a1" does not drop the rasters of "a12".
  const std::string prefix = bitmapId + "|";
  rasters_.remove_if([&](const RasterEntry& e) { return e.key.compare(0, prefix.size(), prefix) == 0; });
  // Every failed id is cleared, not just this one, so other ids get another attempt after a
  // success.
  failedIds_.clear();
  ++generation_;
}

void JWMaskBitmapRegistry::setProvider(JWMaskProviderFunction provider) {
  std::lock_guard<std::mutex> guard(lock_);
  provider_ = std::move(provider);
  // The failures came from the previous provider, so the new one may be asked for those ids again.
  failedIds_.clear();
  ++generation_;
}

JWMaskProviderFunction JWMaskBitmapRegistry::provider() const {
  std::lock_guard<std::mutex> guard(lock_);
  return provider_;
}

bool JWMaskBitmapRegistry::hasProvider() const {
  std::lock_guard<std::mutex> guard(lock_);
  return bool(provider_);
}

void JWMaskBitmapRegistry::setLogFunction(JWMaskLogFunction log) {
  std::lock_guard<std::mutex> guard(lock_);
  log_ = log;
}

JWMaskLogFunction JWMaskBitmapRegistry::logFunction() const {
  std::lock_guard<std::mutex> guard(lock_);
  return log_;
}

uint64_t JWMaskBitmapRegistry::generation() const {
  std::lock_guard<std::mutex> guard(lock_);
  return generation_;
}

JWMaskBitmapRegistry::Lookup JWMaskBitmapRegistry::lookup(const std::string& bitmapId) {
  Lookup found;
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = bitmaps_.begin(); it != bitmaps_.end(); ++it) {
    if (it->id != bitmapId) continue;
    // splice relinks the node without copying it or invalidating iterators, so the entry found is
    // now the front one.
    if (it != bitmaps_.begin()) bitmaps_.splice(bitmaps_.begin(), bitmaps_, it);
    found.bitmap = bitmaps_.front().bitmap;
    return found;
  }
  // Checked after the bitmaps, so a cached bitmap wins over a noted failure.
  if (std::find(failedIds_.begin(), failedIds_.end(), bitmapId) != failedIds_.end()) {
    found.failed = true;
    return found;
  }
  // With no provider installed this is empty too, and the caller gets a result with nothing set.
  found.provider = provider_;
  return found;
}

// An id already listed keeps its place and age. The 65th distinct id pushes out the oldest. The
// generation is not raised here.
void JWMaskBitmapRegistry::noteFailed(const std::string& bitmapId) {
  std::lock_guard<std::mutex> guard(lock_);
  if (std::find(failedIds_.begin(), failedIds_.end(), bitmapId) != failedIds_.end()) return;
  failedIds_.push_back(bitmapId);
  if (failedIds_.size() > kMaskFailedIds) failedIds_.erase(failedIds_.begin());
}

void JWMaskBitmapRegistry::forgetFailedIds() {
  std::lock_guard<std::mutex> guard(lock_);
  if (failedIds_.empty()) return;
  failedIds_.clear();
  ++generation_;
}

// Unlike lookup, a hit does not move the entry, so rasters leave the cache by age of insertion and
// not by last use.
JWMaskRasterMapRef JWMaskBitmapRegistry::findRaster(const std::string& key) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const RasterEntry& e : rasters_)
    if (e.key == key) return e.raster;
  return nullptr;
}

// An entry already under the key is not removed; it stays behind the new one, and findRaster
// returns the newer.
void JWMaskBitmapRegistry::insertRaster(const std::string& key, JWMaskRasterMapRef raster) {
  using mask_store_detail::valueBytes;
  std::lock_guard<std::mutex> guard(lock_);
  rasters_.push_front({key, std::move(raster)});
  uint64_t total = 0;
  size_t kept = 0;
  for (auto it = rasters_.begin(); it != rasters_.end(); ++it, ++kept) {
    const uint64_t bytes = valueBytes(it->raster);
    if (kept > 0 && (kept >= kMaskRasterEntries || total + bytes > kMaskRasterBytes)) {
      rasters_.erase(it, rasters_.end());
      break;
    }
    total += bytes;
  }
}

std::vector<std::string> JWMaskBitmapRegistry::bitmapIds() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> ids;
  for (const BitmapEntry& e : bitmaps_) ids.push_back(e.id);
  return ids;
}

std::vector<std::string> JWMaskBitmapRegistry::rasterKeys() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> keys;
  for (const RasterEntry& e : rasters_) keys.push_back(e.key);
  return keys;
}

std::vector<std::string> JWMaskBitmapRegistry::failedIds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return failedIds_;
}

JWMaskBitmapRef runMaskProvider(JWMaskRasterRequest& request) {
  const JWMaskProviderFunction provider = JWMaskBitmapRegistry::shared().provider();
  if (!provider) {
    pm::standin::announce("app", mask_store_detail::kProviderStandIn);
    request.message = "No mask provider in this app";
    return nullptr;
  }
  // The provider is called through a local copy, so the store's lock is free and the provider may
  // itself use the store.
  JWMaskBitmapRef bitmap = provider(request, true);
  // The id is tested after the call because the provider may be the one that writes it.
  if (JWMaskBitmapIsMask(bitmap.get()) && !request.bitmapId.empty()) {
    JWMaskBitmapRegistry::shared().put(request.bitmapId, bitmap);
    return bitmap;
  }
  if (request.message.empty()) request.message = "The mask could not be computed";
  return nullptr;
}

uint64_t maskProviderGeneration() {
  return JWMaskBitmapRegistry::shared().generation();
}

// Refuses on the main thread, without a provider or without a prepare hook before any work starts.
// The bitmap is not returned: on true it is in the store under the request's bitmapId.
bool JWMaskRasterRequest::compute(std::string* error) {
  using mask_store_detail::say;
  if (ns::isMainThread()) {
    say(error, "An AI mask is never computed on the main thread");
    return false;
  }
  if (!JWMaskBitmapRegistry::shared().hasProvider()) {
    pm::standin::announce("app", mask_store_detail::kProviderStandIn);
    say(error, "No mask provider in this app");
    return false;
  }
  const JWMaskProvider hooks = JWCurrentMaskProvider();
  if (!hooks.prepare) {
    say(error, "AI masks are not available in this host");
    return false;
  }
  // Declared before the frame so that it is destroyed after it: end runs last on every return
  // below, with a null context if there is no begin hook.
  mask_store_detail::ComputationScope scope;
  if (hooks.begin) scope.context = hooks.begin();
  scope.end = hooks.end;
  JWMaskBitmap prepared; // 0 × 0, one channel, no bytes
  std::string prepareError;
  if (!hooks.prepare(photoPath, *this, straightenAngle, prepared, prepareError)) {
    say(error, prepareError);
    return false;
  }
  frame = &prepared;
  const JWMaskBitmapRef bitmap = runMaskProvider(*this);
  // The frame is a local of this call, so the request must not keep pointing at it.
  frame = nullptr;
  if (bitmap) return true;
  say(error, message.empty() ? std::string("The mask could not be computed") : message);
  return false;
}

// All three hooks are replaced under one lock, so a reader never gets a mix of two sets.
void JWSetMaskProvider(const JWMaskProvider& provider) {
  std::lock_guard<std::mutex> guard(mask_store_detail::hooksLock());
  mask_store_detail::hooks() = provider;
}

JWMaskProvider JWCurrentMaskProvider() {
  std::lock_guard<std::mutex> guard(mask_store_detail::hooksLock());
  return mask_store_detail::hooks();
}

} // namespace pm::develop
