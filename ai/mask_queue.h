// SPDX-License-Identifier: GPL-3.0-or-later
// The AI masks queue: masks of photos the user is not looking at, computed one at a time on one
// low-priority worker thread, the user's own work first and a photo that came into view next; a
// computed mask goes into the develop side's registry and the photo's thumbnails are rebuilt. It
// also remembers the photos that wait for a model which is not on this PC.
//
// The queue knows nothing of the browser: four hooks (each may be empty) say whether a photo is in
// view and whether the user is busy, and hear that a mask landed or a model is missing. A hook is
// never called under the queue's lock. Every function may be called from any thread. The worker
// is detached; a process that ends mid-job loses only that job (computed again next run).
#pragma once

#include "ai/mask_bitmap.h"
#include "ai/model_table.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pm::ai {

// One queued request: the fields of the mask request it was made from, with its own frame.
struct MaskJob {
  std::string kind;
  std::string bitmapId; // the de-duplication key
  std::string modelTag;
  std::string photoPath;
  float straightenAngle = 0;
  std::array<float, 4> box = {0, 0, 1, 1};
  std::shared_ptr<JWMaskBitmap> frame; // may be empty

  // Waits in 500 ms steps of the model clock while the user is busy and the photo is not in view.
  void waitWhileUserBusy() const;
};

struct QueueHooks {
  std::function<bool(const std::string& path)> isInFocus;
  std::function<bool()> isUserBusy;
  std::function<void(const std::string& path)> masksLanded;
  std::function<void(models::Model model, const std::string& path)> modelMissing;
};

// Queues the job, or lets it widen the frame of a waiting job of the same id; an id queued before
// in this process is never queued again. Starts the worker when none runs.
void enqueueMaskJob(MaskJob job);
// The hook's answer; false for an empty path or without the hook.
bool isInFocus(const std::string& path);
// Remembers the photo for the model; the hook hears of the model the first time only.
void noteMissingModel(models::Model model, const std::string& path);
// The photos remembered for the model, sorted; they are forgotten.
std::vector<std::string> takeWaitingForModel(models::Model model);
void setQueueHooks(QueueHooks hooks);
QueueHooks queueHooks();
// The text after the last "/" or "\"; "?" when that is empty.
std::string photoFileName(const std::string& path);

// Tests: the computation a job runs (empty: the service's) and a refusal of the worker's thread
// start (true refuses it). Both process-wide.
using JobComputation = std::function<std::shared_ptr<const JWMaskBitmap>(
    pm::develop::JWMaskRasterRequest& request, const JWMaskBitmap* frame)>;
void setJobComputationForTesting(JobComputation computation);
void setWorkerStartRefusedForTesting(std::function<bool()> refuse);
// Tests: blocks until no job waits and no worker runs.
void waitUntilQueueIdleForTesting();
// Tests: how many jobs wait.
size_t waitingJobCountForTesting();

} // namespace pm::ai
