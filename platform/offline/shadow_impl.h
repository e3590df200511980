// SPDX-License-Identifier: GPL-3.0-or-later
// The offline disk shadow's state, shared by its source files (not part of the layer's interface).
#pragma once

#include "model/work_queues.h"
#include "platform/offline/offline_disk_shadow.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace pm::offline {

struct OfflineDiskShadow::Impl {
  explicit Impl(Config c);

  Config config;
  std::atomic<ThumbnailCache*> cache{nullptr};
  std::atomic<bool> stopping{false};
  std::atomic<bool> anyOffline{false};
  std::mutex mutex;
  std::mutex saveMutex;         // one save at a time, so an older snapshot never overwrites a newer one
  std::condition_variable wake; // walk pauses end early when generation or stopping changes
  std::unordered_map<std::string, ShadowVolume> volumes;
  std::set<std::string> offlineRoots;
  std::set<std::string> dirtyVolumes;
  std::set<std::string> knownFolders;
  struct TransformEntry {
    XMPTransformState state;
    std::optional<std::string> suffix;
  };
  std::unordered_map<std::string, TransformEntry> transformMemo;
  std::set<std::string> orientationWarned;
  bool saveScheduled = false;
  uint32_t generation = 0;
  std::atomic<uint64_t> indexWrites{0};
  pm::model::SerialQueue shadowQueue{"plovermark.offline-shadow"};
  pm::model::SerialQueue walkQueue{"plovermark.offline-walk"};
  pm::model::DelayTimer saveTimer;

  bool off() const { return config.folder.empty() || stopping.load(); }

  // Index and store (offline_disk_shadow.cpp).
  void load();
  void save();
  void scheduleSave();
  void refreshOfflineRoots();
  ShadowVolume* findOfflineVolume(const std::string& pathKey, std::string* folderKey); // mutex held
  void ensureFolder(const std::string& path);
  void deliver(std::function<void()> fn);
  std::string sidecarFolder(const std::string& volumeKey, const std::string& relative) const;

  // Lookups and transfers (shadow_lookups.cpp).
  std::optional<ShadowFile> lookupFile(const std::string& path);
  std::optional<std::string> copySidecarIntoShadow(const std::string& sidecarPath,
                                                   const VolumeIdentity& identity,
                                                   const std::string& relativeFolder);

  // Recording (shadow_recording.cpp).
  void recordListing(const std::string& normalised, std::vector<std::string> names,
                     const std::vector<std::string>& paths);
  void recordFolder(const VolumeIdentity& identity, const std::string& relative,
                    std::vector<std::string> names, const std::vector<std::string>& imagePaths,
                    std::optional<double> dirMtime);

  // Reconciliation (shadow_reconcile.cpp).
  void reconcileNow(const std::string& mountPoint);
  void refreshShadowSidecarFacts(const VolumeIdentity& identity, const std::string& relative,
                                 const std::string& name, const std::string& photo);

  // Volumes (shadow_volumes.cpp).
  void rekeyThumbnails(const std::string& volumeKey, const std::string& folderPath,
                       const std::string& relative);

  // Walk (shadow_walk.cpp).
  void walkTree(const std::vector<std::string>& roots, uint32_t walkGeneration);
  bool walkGate(uint32_t walkGeneration, int& listings, bool& holdsSlot);
  // Waits up to seconds; false when the walk must give up (generation changed or stopping).
  bool walkPause(uint32_t walkGeneration, double seconds);
  bool walkSuperseded(uint32_t walkGeneration);

  // Answers (shadow_answers.cpp).
  std::optional<TransformEntry> transformFor(const std::string& photo);
};

// The volume identity of the volume holding path; nothing without a root, on the system volume,
// or when the volume gives no information.
std::optional<VolumeIdentity> volumeIdentityOf(const std::string& path);

// Seconds since 1970 on the folder model's clock (tests move it).
double shadowNow();

// Logs under the category "offline".
void shadowLog(const std::string& message);

} // namespace pm::offline
