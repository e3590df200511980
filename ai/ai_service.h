// SPDX-License-Identifier: GPL-3.0-or-later
// The AI mask service: the one object that turns a request for an AI mask into a mask bitmap. It
// answers from a stored PNG, computes at once (inside an AI compute scope, or for the photo in
// view) or hands the request to the masks queue; it opens each kind's model once and keeps it
// open, refines, names and stores what it computed. Below: the mask store (the cache root, the
// index from bitmap id to its PNG and the time of the last rescan).
//
// Layout below the cache root ($XDG_DATA_HOME/plovermark/DevelopCache): "_masks" holds the masks
// of every photo outside the root; a photo inside it keeps its masks in "<first folder>/masks".
// A mask is "<id>.png". The index lives in memory only and is rebuilt from the folders, at most
// once every 10 seconds.
//
// Threads: cacheRoot, maskIndex and lastScan are read and written only under stateLock; the
// folder walk runs without it. computeLock serialises mask computations (and so the writes).
#pragma once

#include "ai/mask_bitmap.h"
#include "ai/model_handle.h"
#include "ai/model_table.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pm::ai {

using JWMaskRasterRequest = pm::develop::JWMaskRasterRequest;
using MaskBitmapRef = std::shared_ptr<const JWMaskBitmap>;

// Fills frame with the picture a mask is computed from, or writes why not (the full-resolution
// frame's signature).
using FrameFunction = std::function<bool(const std::string& photoPath, const JWMaskRasterRequest& request,
                                         float straightenAngle, JWMaskBitmap& frame, std::string& error)>;

// A mask with no byte above this is empty.
inline constexpr uint8_t kEmptyMaskLevel = 12;
// The largest raster side the develop core renders for a mask frame once the service runs.
inline constexpr int32_t kServiceFrameSide = 8192;

// The shortest time between two walks of the mask folders.
inline constexpr int64_t kMaskRescanIntervalNs = 10'000'000'000;

struct Service {
  std::mutex stateLock;
  std::mutex computeLock;

  std::string cacheRoot;                        // empty: nothing is stored or found
  std::map<std::string, std::string> maskIndex; // bitmap id → full path of its PNG
  int64_t lastScan = 0;                         // steady-clock ns of the last rescan; 0 never
  std::map<models::Model, std::shared_ptr<OpenModel>> openModels; // one per model asked for
  std::atomic<bool> installed{false};

  // The process's service, made on first use and never destroyed.
  static Service& instance();

  // The first call sets the cache root and the frame side and installs the provider and the log
  // function in the develop side's registry; later calls do nothing.
  void install();
  // The model's handle, opened once (its file checked against the table first) and then handed
  // out again; null with error set. A failed open is tried again on the next call.
  std::shared_ptr<VXAIModel> model(models::Model model, std::string& error);
  // The provider function: a stored mask by the request's id, else (compute true) computed now,
  // noted for a missing model or queued; null with the request's message set (left alone when
  // compute is false and nothing is stored).
  MaskBitmapRef rasterFor(JWMaskRasterRequest& request, bool compute);
  // As computeMaskBitmap, from the full-resolution frame when it can be prepared, else frame.
  MaskBitmapRef computeWithFullResolution(JWMaskRasterRequest& request, const JWMaskBitmap* frame);
  // Computes, refines, names and stores one mask. The caller holds computeLock.
  MaskBitmapRef computeMaskBitmap(JWMaskRasterRequest& request, const JWMaskBitmap* frame);

  // Tests: replaces the full-resolution frame; empty uses the real one.
  FrameFunction frameFunctionForTesting;

  // The photo's mask folder (not created); empty without a cache root. Lexical only.
  std::string masksFolderFor(const std::string& photoPath);
  // The stored PNG of a valid id, rescanning once when the index lacks it or its file went; empty
  // when it is not stored.
  std::string pathForBitmapId(const std::string& id);
  // Rebuilds the index from the folders unless the last rescan is 10 seconds old or less.
  void rescanMasks();

  // Tests: the steady clock in nanoseconds; empty uses the real one.
  std::function<int64_t()> steadyNowForTesting;

private:
  int64_t steadyNow() const;
};

// Writes a one-channel mask as an 8-bit grey PNG at path (folders created), atomically: true once
// the complete file is in place under its name. A bitmap that is not a valid one-channel mask
// writes nothing.
bool saveMaskPNG(const JWMaskBitmap& bitmap, const std::string& path);

// Reads a PNG as a one-channel mask (colour converted to grey, alpha dropped); null for anything
// unreadable, not a PNG, or with a side above the largest frame side.
std::shared_ptr<JWMaskBitmap> loadMaskPNG(const std::string& path);

// pm::ai::Service::instance().install().
void installService();
// The kind's model (after "background" is read as "subject"); false when the kind has none.
bool modelForKind(const std::string& kind, models::Model& model);
// The queue's computation of one job: computeWithFullResolution under computeLock.
MaskBitmapRef computeMaskForJob(JWMaskRasterRequest& request, const JWMaskBitmap* frame);
// Empties the registry's failed ids, raising its generation when there were any.
void forgetFailedMasks();
// One "app" line "[VX-MAC-117] " + the printf-formatted text (cut at 1023 bytes).
void serviceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests: how many model runs the service has started in this process.
int serviceModelRunsForTesting();

} // namespace pm::ai
