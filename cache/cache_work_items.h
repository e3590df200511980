// SPDX-License-Identifier: GPL-3.0-or-later
// The cache's work items: one level of a source, or several levels of one source in one job.
// Items move into a queue and out of it to the worker that runs them; their callbacks travel with
// them and are answered exactly once, or destroyed unanswered when the cache stops.
#pragma once

#include "cache/multi_resolution_cache.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pm::cache {

struct CacheWorkItem {
  std::string path;
  std::string pathKey;   // pm::path::key(path): every comparison uses keys
  std::string folderKey; // key of the source's folder
  Resolution resolution = Resolution::r256;
  XMPTransformState recipe; // the develop state when the request was made
  int32_t attempt = 0;
  int32_t priority = 0; // only its comparison with 500 matters (the viewer hold)
  Lane lane = Lane::visible;
  MultiResolutionCache::ResultCompletion completion;
  // May be empty: takes the level's picture as soon as it is made, before it is encoded and
  // written, with the develop state's key its file will carry.
  std::function<void(ImagePtr, const std::string& recipeKey)> levelReady;
  std::string key;           // the in-flight key that duplicate requests join
  uint64_t registration = 0; // this job's entry under `key` in the in-flight set
  bool heavy = false;
  bool secondaryVolume = false;
  double queuedAt = 0; // monotonic seconds
};

struct BatchCacheWorkItem {
  std::string path;
  std::string pathKey;
  std::string folderKey;
  std::vector<Resolution> resolutions; // the levels to make
  XMPTransformState recipe;
  int32_t priority = 0;
  LevelMap existing; // levels usable when the request was made
  std::string key;
  Lane lane = Lane::visible;
  MultiResolutionCache::LevelReady levelReady;      // may be empty
  MultiResolutionCache::BatchCompletion completion; // may be empty
  bool heavy = false;
  bool secondaryVolume = false;
  double queuedAt = 0;
  bool overwrite = false; // rebuild jobs of a rotation
};

// The levels as decimal texts sorted as strings and joined with ",": 1024,256,512.
std::string levelsKey(const std::vector<Resolution>& levels);

// Workers (and the limit of items in flight) for a hardware thread count: count − 1, at most 10,
// and 2 when that gives less than 3.
int32_t workerCountFor(unsigned hardwareThreads);

// Further workers that take only focused work (the viewer photo, the selection, recently requested
// visible photos) once the background fills the others: half as many, at least 2. Without them a
// visible cell waits for a folder walk's item to end, seconds for a large photo.
int32_t focusedWorkerCountFor(int32_t workers);

} // namespace pm::cache
