// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide AI mask store where the develop side and the AI layer meet: the AI layer's
// provider, the computed mask bitmaps, the ids that failed lately, the rasters shaped from the
// bitmaps, a generation counter and a log function; the computation of one mask through the
// provider and the frame hooks (the mask provider slot the AI layer fills at start).
//
// Every function may be called from any thread. The store's one mutex is held only to look up,
// reorder, insert and trim; never while a provider runs or a raster is shaped.
#pragma once

#include "develop/mask_records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pm::develop {

using JWMaskBitmapRef = std::shared_ptr<const JWMaskBitmap>;
// Delivers the bitmap of a request; with compute false it only loads one stored under the
// request's bitmap id. May write the request's bitmap id, model text and message.
using JWMaskProviderFunction = std::function<JWMaskBitmapRef(JWMaskRasterRequest& request, bool compute)>;
// Writes one line of the develop side's AI raster log (the text carries its own tag).
using JWMaskLogFunction = void (*)(const char* text);

// Bitmaps kept: the most recent always, then while both limits hold.
inline constexpr size_t kMaskBitmapEntries = 24;
inline constexpr uint64_t kMaskBitmapBytes = 536870912; // 512 MiB of pixels
// Failed ids remembered, so an id that cannot be loaded is not asked for on every read.
inline constexpr size_t kMaskFailedIds = 64;
// Shaped rasters kept: the newest always, then while both limits hold.
inline constexpr size_t kMaskRasterEntries = 12;
inline constexpr uint64_t kMaskRasterBytes = 805306368; // 768 MiB of float values

// A one-channel mask of at least width × height bytes: the only bitmaps the store keeps and the
// develop side shapes (four-channel frames are never stored).
bool JWMaskBitmapIsMask(const JWMaskBitmap* bitmap);

class JWMaskBitmapRegistry {
public:
  // The process's store: made on first use, never destroyed.
  static JWMaskBitmapRegistry& shared();

  // Stores a computed mask at the front (an earlier entry of the id goes), trims the bitmaps,
  // drops the rasters keyed "<id>|...", empties the failed ids and raises the generation. An
  // empty id or a bitmap that is not a one-channel mask changes nothing.
  void put(const std::string& bitmapId, JWMaskBitmapRef bitmap);

  // Installs the provider (empty: none), empties the failed ids and raises the generation.
  void setProvider(JWMaskProviderFunction provider);
  // A copy of the provider, to be called without the lock; empty when none is installed.
  JWMaskProviderFunction provider() const;
  bool hasProvider() const;
  void setLogFunction(JWMaskLogFunction log);
  JWMaskLogFunction logFunction() const;
  uint64_t generation() const;

  // What a load of the id finds, under one lock: the cached bitmap (moved to the front), else
  // whether the id failed lately, else a copy of the provider.
  struct Lookup {
    JWMaskBitmapRef bitmap;
    bool failed = false;
    JWMaskProviderFunction provider;
  };
  Lookup lookup(const std::string& bitmapId);
  // Appends an id to the failed list (the oldest goes past kMaskFailedIds).
  void noteFailed(const std::string& bitmapId);
  // Empties the failed ids; raises the generation when there were any (a model became ready).
  void forgetFailedIds();

  // The raster cached under the key (the order is kept), or null.
  JWMaskRasterMapRef findRaster(const std::string& key) const;
  // Inserts at the front and trims by count and bytes; the newest always stays.
  void insertRaster(const std::string& key, JWMaskRasterMapRef raster);

  // For tests and diagnostics: the ids and keys in cache order, the failed ids oldest first.
  std::vector<std::string> bitmapIds() const;
  std::vector<std::string> rasterKeys() const;
  std::vector<std::string> failedIds() const;

private:
  JWMaskBitmapRegistry() = default;

  struct BitmapEntry {
    std::string id;
    JWMaskBitmapRef bitmap;
  };
  struct RasterEntry {
    std::string key;
    JWMaskRasterMapRef raster;
  };

  mutable std::mutex lock_;
  JWMaskProviderFunction provider_;
  std::list<BitmapEntry> bitmaps_;     // most recent first
  std::vector<std::string> failedIds_; // oldest first
  std::list<RasterEntry> rasters_;     // newest first
  uint64_t generation_ = 1;
  JWMaskLogFunction log_ = nullptr;
};

// Runs the provider with the compute flag set and keeps an accepted bitmap (a one-channel mask
// and a bitmap id written) in the store under the request's id. Null with the request's message
// set otherwise: "No mask provider in this app", the provider's own text, or "The mask could not
// be computed".
JWMaskBitmapRef runMaskProvider(JWMaskRasterRequest& request);

// The store's generation: raised by every put, by installing a provider and by emptying a
// non-empty failed list. Cached mask maps carry it in their keys.
uint64_t maskProviderGeneration();

// The frame hooks of an AI mask computation, installed once by the AI layer; each may be null.
// prepare fills the frame (one or four channels) with the photo's pixels as the mask needs them,
// or writes why not; begin and end bracket one computation on one thread.
struct JWMaskProvider {
  bool (*prepare)(const std::string& photoPath, const JWMaskRasterRequest& request, float straightenAngle,
                  JWMaskBitmap& frame, std::string& error) = nullptr;
  void* (*begin)() = nullptr;
  void (*end)(void* context) = nullptr;
};

// Copies the hooks into the process-wide slot under its own lock.
void JWSetMaskProvider(const JWMaskProvider& provider);
// A copy of the hooks (all null until set).
JWMaskProvider JWCurrentMaskProvider();

} // namespace pm::develop
