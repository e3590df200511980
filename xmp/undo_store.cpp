// SPDX-License-Identifier: GPL-3.0-or-later
// The content-addressed store of sidecar byte snapshots behind the browser's undo, and the
// recorder that fills it during one gesture.
#include "xmp/undo_store.h"

#include "foundation/crypto.h"
#include "foundation/folders.h"
#include "foundation/input_file.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "xmp/sidecar_lookup.h"

#include <filesystem>

namespace pm::xmp {
namespace {

// Past this total the store drops every snapshot no gesture refers to any more.
constexpr uint64_t kStoreCapBytes = 268435456; // 256 MiB

// Sidecars are small; a snapshot bigger than this is not a sidecar and is not kept.
constexpr uint64_t kMaxSnapshotBytes = 256u << 20;

std::atomic<UndoSnapshotReadHook> snapshotReadHook{nullptr};
std::atomic<UndoCaptureWaitHook> captureWaitHook{nullptr};

std::atomic<uint64_t> lastUndoSequence{0};

// The whole file, or nothing when it cannot be read or is too big to be a sidecar.
std::optional<std::string> readWholeFile(const std::string& path) {
  std::string bytes;
  if (!pm::readInputFile(path, bytes, nullptr, kMaxSnapshotBytes)) return std::nullopt;
  return bytes;
}

} // namespace

void setUndoSnapshotReadHook(UndoSnapshotReadHook hook) {
  snapshotReadHook.store(hook);
}

void setUndoCaptureWaitHook(UndoCaptureWaitHook hook) {
  captureWaitHook.store(hook);
}

uint64_t nextUndoSequence() {
  return lastUndoSequence.fetch_add(1) + 1;
}

bool sameContent(const SidecarFileState& a, const SidecarFileState& b) {
  return a.contentHash == b.contentHash && a.byteSize == b.byteSize;
}

SidecarUndoStore::SidecarUndoStore(std::string folder)
    : folder_(std::move(folder)), capBytes_(kStoreCapBytes) {}

std::string SidecarUndoStore::defaultFolder() {
  return pm::path::join(pm::folders::roamingDataRoot(), "UndoSnapshots");
}

std::string SidecarUndoStore::blobPath(const std::string& hash) const {
  return pm::path::join(folder_, hash + ".blob");
}

SidecarFileState SidecarUndoStore::readState(const std::string& path, std::string* bytesOut) const {
  SidecarFileState state;
  if (const auto hook = snapshotReadHook.load()) hook(path);
  auto bytes = readWholeFile(path);
  if (!bytes) return state;
  std::string hash = pm::crypto::sha256Hex(bytes->data(), bytes->size());
  if (hash.empty()) return state;
  state.contentHash = std::move(hash);
  state.byteSize = bytes->size();
  if (const auto stamp = fileStamp(path)) state.modifiedNs = stamp->modifiedNs;
  if (bytesOut) *bytesOut = std::move(*bytes);
  return state;
}

void SidecarUndoStore::storeBlobLocked(const std::string& bytes, const SidecarFileState& state) {
  if (!state.contentHash) return;
  const std::string path = blobPath(*state.contentHash);
  if (fileExists(path)) return;
  std::string error;
  if (ensureFolder(folder_, &error) && writeFileAtomically(path, bytes, &error)) return;
  pm::log::write("undo", "snapshot NOT stored (" + std::to_string(bytes.size()) + " B): " + error +
                             ". The gesture in progress cannot be undone.");
}

void SidecarUndoStore::storeBlob(const std::string& bytes, const SidecarFileState& state) {
  std::lock_guard guard(mutex_);
  storeBlobLocked(bytes, state);
}

SidecarFileState SidecarUndoStore::snapshotAndStore(const std::string& path) {
  std::string bytes;
  SidecarFileState state = readState(path, &bytes);
  if (state.contentHash) storeBlob(bytes, state);
  return state;
}

SidecarFileState SidecarUndoStore::snapshotStoreAndHold(const std::string& path) {
  std::string bytes;
  SidecarFileState state = readState(path, &bytes);
  if (!state.contentHash) return state;
  std::lock_guard guard(mutex_);
  storeBlobLocked(bytes, state);
  ++held_[*state.contentHash]; // in the same locked step, so no sweep slips in between
  return state;
}

void SidecarUndoStore::hold(const std::optional<std::string>& hash) {
  if (!hash) return;
  std::lock_guard guard(mutex_);
  ++held_[*hash];
}

void SidecarUndoStore::release(const std::optional<std::string>& hash) {
  if (!hash) return;
  std::lock_guard guard(mutex_);
  const auto it = held_.find(*hash);
  if (it != held_.end() && --it->second <= 0) held_.erase(it);
}

bool SidecarUndoStore::restore(const SidecarFileState& state, const std::string& path,
                               std::string* error) const {
  const std::string name = pm::path::lastComponent(path);
  if (state.contentHash) {
    const auto bytes = readWholeFile(blobPath(*state.contentHash));
    if (!bytes) {
      if (error) *error = "the bytes of " + name + " are no longer in the undo store";
      return false;
    }
    if (pm::crypto::sha256Hex(bytes->data(), bytes->size()) != *state.contentHash) {
      if (error) *error = "the stored snapshot of " + name + " does not match its hash: nothing is rewritten";
      return false;
    }
    std::string writeError;
    if (!ensureFolder(pm::path::parent(path), &writeError) ||
        !writeFileAtomically(path, *bytes, &writeError)) {
      if (error) *error = "could not rewrite " + name + ": " + writeError;
      return false;
    }
    return true;
  }
  if (!fileExists(path)) return true;
  return deleteFile(path, error);
}

int32_t SidecarUndoStore::sweep(const std::set<std::string>& referenced) {
  if (folder_.empty()) return 0;
  std::vector<std::string> names;
  if (!listFileNames(folder_, names)) return 0;
  uint64_t total = 0;
  for (const auto& name : names) {
    if (const auto stamp = fileStamp(pm::path::join(folder_, name)))
      total += static_cast<uint64_t>(stamp->size);
  }
  if (total <= capBytes_.load()) return 0;
  int32_t removed = 0;
  for (const auto& name : names) {
    const std::string hash = pm::path::stem(name);
    if (referenced.count(hash)) continue;
    std::lock_guard guard(mutex_);
    if (held_.count(hash)) continue; // an open gesture still needs it
    if (deleteFile(pm::path::join(folder_, name), nullptr)) ++removed;
  }
  pm::log::write("undo", "undo store over its cap (" + std::to_string(total / (1024 * 1024)) +
                             " MB): " + std::to_string(removed) + " snapshots swept");
  return removed;
}

void SidecarUndoStore::noteFirstCapture(const std::string& key, SidecarUndoRecorder* by,
                                        const SidecarFileState& state) {
  std::lock_guard guard(openMutex_);
  const auto [first, last] = openCaptures_.equal_range(key);
  for (auto it = first; it != last; ++it)
    if (it->second != by) it->second->handOver(key, state);
  openCaptures_.emplace(key, by);
}

void SidecarUndoStore::closeGesture(SidecarUndoRecorder* recorder) {
  std::lock_guard guard(openMutex_);
  for (auto it = openCaptures_.begin(); it != openCaptures_.end();) {
    if (it->second == recorder)
      it = openCaptures_.erase(it);
    else
      ++it;
  }
}

void SidecarUndoStore::clear() {
  if (folder_.empty()) return;
  std::lock_guard guard(mutex_);
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

std::set<std::string> hashesReferencedBy(const std::vector<SidecarUndoChange>& changes) {
  std::set<std::string> out;
  for (const auto& c : changes) {
    if (c.after.contentHash) out.insert(*c.after.contentHash);
    if (c.before.contentHash) out.insert(*c.before.contentHash);
  }
  return out;
}

SidecarUndoGesture invertGesture(const SidecarUndoGesture& gesture) {
  SidecarUndoGesture inverted = gesture;
  for (auto& c : inverted.changes) std::swap(c.after, c.before);
  return inverted;
}

SidecarUndoRecorder::SidecarUndoRecorder(SidecarUndoStore* store, std::string title, FinishCallback finish)
    : store_(store), title_(std::move(title)), finish_(std::move(finish)) {}

SidecarUndoRecorder::~SidecarUndoRecorder() {
  if (!store_) return;
  store_->closeGesture(this);
  releaseHolds();
}

void SidecarUndoRecorder::releaseHolds() {
  std::lock_guard lock(mutex_);
  if (released_) return;
  released_ = true;
  for (const auto& [key, entry] : entries_) {
    store_->release(entry.before.contentHash);
    if (entry.handedOver) store_->release(entry.handedOver->contentHash);
  }
}

void SidecarUndoRecorder::handOver(const std::string& key, const SidecarFileState& state) {
  std::lock_guard lock(mutex_);
  if (committed_) return;
  const auto it = entries_.find(key);
  // A file still being copied by this gesture's own capture keeps the end state its commit finds.
  if (it == entries_.end() || !it->second.ready || it->second.handedOver) return;
  store_->hold(state.contentHash);
  it->second.handedOver = state;
}

void SidecarUndoRecorder::capture(const std::string& photoPath) {
  if (!store_) return;
  for (const std::string& path : captureSetFor(photoPath)) {
    const std::string key = pm::path::key(path);
    {
      std::unique_lock lock(mutex_);
      if (committing_) return;
      const auto it = entries_.find(key);
      if (it != entries_.end()) {
        // Another capture is copying this file: the caller is about to overwrite it, so it
        // must wait until the earlier bytes are safe.
        if (const auto hook = captureWaitHook.load(); hook && !it->second.ready) hook(path);
        snapshotStored_.wait(lock, [&] { return entries_.at(key).ready; });
        continue;
      }
      entries_.emplace(key, Entry{photoPath, path, {}, false, std::nullopt});
      order_.push_back(key);
      if (sequence_ == 0) sequence_ = nextUndoSequence();
    }
    SidecarFileState state = store_->snapshotStoreAndHold(path);
    {
      std::lock_guard lock(mutex_);
      auto& entry = entries_.at(key);
      entry.before = state;
      entry.ready = true;
    }
    snapshotStored_.notify_all();
    store_->noteFirstCapture(key, this, state);
  }
}

void SidecarUndoRecorder::commit() {
  if (!store_) return;
  std::vector<std::string> order;
  std::map<std::string, Entry> entries;
  {
    std::lock_guard lock(mutex_);
    if (committing_) return;
    committing_ = true;
    order = order_;
    entries = entries_;
  }
  // The end states are read while the gesture still takes hand-overs, and it is closed only then:
  // a later change of a file that begins before the close hands its start state over instead, and
  // one that begins after it finds the file as it was read here.
  std::map<std::string, SidecarFileState> read;
  for (const auto& key : order) {
    const Entry& entry = entries.at(key);
    if (!entry.handedOver) read[key] = store_->snapshotStoreAndHold(entry.sidecarPath);
  }
  store_->closeGesture(this);
  uint64_t sequence = 0;
  {
    std::lock_guard lock(mutex_);
    committed_ = true;
    entries = entries_;
    sequence = sequence_;
  }
  if (!order.empty()) {
    SidecarUndoGesture gesture;
    gesture.title = title_;
    gesture.sequence = sequence;
    for (const auto& key : order) {
      const Entry& entry = entries.at(key);
      // A file that a later gesture changed next ends where that gesture found it.
      SidecarFileState after = entry.handedOver ? *entry.handedOver : read.at(key);
      if (sameContent(entry.before, after)) continue;
      gesture.changes.push_back({entry.photoPath, entry.sidecarPath, std::move(after), entry.before});
    }
    if (!gesture.changes.empty() && finish_) finish_(std::move(gesture));
  }
  // The gesture now lives in the owner's undo list, which names its hashes to the sweep.
  for (const auto& [key, state] : read) store_->release(state.contentHash);
  releaseHolds();
}

} // namespace pm::xmp
