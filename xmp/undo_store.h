// SPDX-License-Identifier: GPL-3.0-or-later
// The content-addressed store of sidecar byte snapshots behind the browser's undo, and the
// recorder that fills it during one gesture.
#pragma once

#include "xmp/sidecar_edits.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pm::xmp {

// The state of one sidecar path at one moment. No hash stands for "no file".
struct SidecarFileState {
  std::optional<std::string> contentHash; // SHA-256, 64 lower-case hex digits
  uint64_t byteSize = 0;
  std::optional<int64_t> modifiedNs; // informative only, never compared
};

// Same file content: hash presence, hash text and size agree.
bool sameContent(const SidecarFileState& a, const SidecarFileState& b);

struct SidecarUndoChange {
  std::string photoPath;
  std::string sidecarPath;
  SidecarFileState after;
  SidecarFileState before;
};

struct SidecarUndoGesture {
  std::string title;
  std::vector<SidecarUndoChange> changes; // in the order their paths were first captured
  // When the gesture first touched a file, among all gestures of the process (nextUndoSequence):
  // the order of the user's steps, whichever gesture finishes first.
  uint64_t sequence = 0;
};

// The next number of a process-wide counter that starts at 1; any thread.
uint64_t nextUndoSequence();

class SidecarUndoRecorder;

// One file per distinct content, "<sha256>.blob", in one folder. Blob writes, deletions,
// the sweep's deletions and clear are serialised by the store's mutex.
class SidecarUndoStore {
public:
  explicit SidecarUndoStore(std::string folder);

  // Folder beside the other per-user roaming data ("UndoSnapshots").
  static std::string defaultFolder();

  const std::string& folder() const { return folder_; }
  std::string blobPath(const std::string& hash) const;
  SidecarFileState readState(const std::string& path, std::string* bytes = nullptr) const;
  SidecarFileState snapshotAndStore(const std::string& path);
  SidecarFileState peek(const std::string& path) const { return readState(path); }
  void storeBlob(const std::string& bytes, const SidecarFileState& state);
  bool restore(const SidecarFileState& state, const std::string& path, std::string* error = nullptr) const;
  // Above the size cap, removes every blob whose hash is neither in `referenced` nor held by
  // an open gesture. Returns the number of files removed.
  int32_t sweep(const std::set<std::string>& referenced);
  void clear();

  // Hashes an open gesture still needs: the sweep keeps their blobs. Counted, so two gestures
  // holding one content keep it until both release it.
  SidecarFileState snapshotStoreAndHold(const std::string& path);
  // One more hold of a content that is already stored (a finished gesture on its way to the
  // undo list); undone by release.
  void hold(const std::optional<std::string>& hash);
  void release(const std::optional<std::string>& hash);

  // The total above which the sweep deletes (256 MiB); tests lower it.
  void setCapBytes(uint64_t bytes) { capBytes_.store(bytes); }

private:
  friend class SidecarUndoRecorder;

  void storeBlobLocked(const std::string& bytes, const SidecarFileState& state);
  // A gesture took its first snapshot of a file (by path key) before changing it: every other
  // open gesture that changed the file earlier ends there, with that snapshot as its `after`, so
  // that a gesture finishing late does not take in what a later one wrote.
  void noteFirstCapture(const std::string& key, SidecarUndoRecorder* by, const SidecarFileState& state);
  // The gesture commits or goes: it takes no more handed-over states.
  void closeGesture(SidecarUndoRecorder* recorder);

  std::string folder_;
  std::mutex mutex_;
  std::map<std::string, int> held_; // guarded by mutex_
  std::atomic<uint64_t> capBytes_;
  // Lock order: openMutex_ before a recorder's own mutex.
  std::mutex openMutex_;
  std::multimap<std::string, SidecarUndoRecorder*> openCaptures_; // guarded by openMutex_
};

// Tests only: called before the store reads a file for a snapshot (null removes it).
using UndoSnapshotReadHook = void (*)(const std::string& path);
void setUndoSnapshotReadHook(UndoSnapshotReadHook hook);
// Tests only: called when a capture finds another capture copying the same file and begins to
// wait for its bytes to be safe, with the file's path (null removes it).
using UndoCaptureWaitHook = void (*)(const std::string& path);
void setUndoCaptureWaitHook(UndoCaptureWaitHook hook);

std::set<std::string> hashesReferencedBy(const std::vector<SidecarUndoChange>& changes);
SidecarUndoGesture invertGesture(const SidecarUndoGesture& gesture);

// The transaction of one gesture: the first capture of each file copies its bytes into the
// store; commit compares with the bytes at the end and hands the changes to `finish`.
class SidecarUndoRecorder : public SidecarUndoTransaction {
public:
  using FinishCallback = std::function<void(SidecarUndoGesture)>;

  SidecarUndoRecorder(SidecarUndoStore* store, std::string title, FinishCallback finish);
  ~SidecarUndoRecorder() override;

  void capture(const std::string& photoPath) override;
  void commit() override;

private:
  friend class SidecarUndoStore;

  struct Entry {
    std::string photoPath;
    std::string sidecarPath;
    SidecarFileState before;
    bool ready = false; // the snapshot of `before` is stored
    // The file as a later gesture found it before changing it (its content held in the store).
    std::optional<SidecarFileState> handedOver;
  };

  // Called by the store with its open-gestures lock held.
  void handOver(const std::string& key, const SidecarFileState& state);
  void releaseHolds();

  SidecarUndoStore* store_;
  std::string title_;
  FinishCallback finish_;
  std::mutex mutex_;
  std::condition_variable snapshotStored_;
  std::map<std::string, Entry> entries_; // by path key
  std::vector<std::string> order_;
  uint64_t sequence_ = 0;   // set at the first capture
  bool committing_ = false; // no more captures
  bool committed_ = false;  // no more hand-overs
  bool released_ = false;
};

} // namespace pm::xmp
