// SPDX-License-Identifier: GPL-3.0-or-later
// The claims of written part files, on a queue of their own while the writers go on.
#include "export/part_file_claims.h"

#include "export/export_files.h"
#include "foundation/dispatch.h"

#include <exception>
#include <utility>

namespace pm::exportsvc {

namespace {

// Concurrent: a claim spends its time waiting for the disk, and syncs of several files at once
// let the disk order their writes as it likes.
const vxdispatch::dispatch_queue_t& claimQueue() {
  static const vxdispatch::dispatch_queue_t queue =
      vxdispatch::dispatch_queue_create("export claims", vxdispatch::kQueueConcurrent);
  return queue;
}

} // namespace

PartFileClaims::PartFileClaims(size_t inFlight) : inFlight_(inFlight < 1 ? 1 : inFlight) {}

PartFileClaims::~PartFileClaims() {
  waitForAll();
}

void PartFileClaims::handOver(std::function<void()> claim) {
  {
    std::unique_lock lock(state_->mutex);
    state_->ended.wait(lock, [this] { return state_->running < inFlight_; });
    ++state_->running;
  }
  // The state outlives the claims object while a task still has to count itself out, which it
  // does however the claim ends, so that no wait is left waiting for it.
  auto task = [state = state_, claim = std::move(claim)] {
    struct CountOut {
      State& state;
      ~CountOut() {
        std::lock_guard lock(state.mutex);
        --state.running;
        state.ended.notify_all();
      }
    } countOut{*state};
    claim();
  };
  if (!claimQueue()->pushOrWithdraw(task)) task();
}

void PartFileClaims::waitForAll() {
  std::unique_lock lock(state_->mutex);
  state_->ended.wait(lock, [this] { return state_->running == 0; });
}

void writeUnderFreeName(const std::string& folder, const std::string& stem, const std::string& extension,
                        std::string_view separator, const std::string& sourcePath, bool neutralSidecar,
                        const std::function<bool(const std::string& partFile, std::string* error)>& write,
                        PartFileClaims& claims, PartFileClaims::Done done, std::function<bool()> wanted,
                        const std::atomic<bool>* stop) {
  std::string error;
  const std::optional<std::string> part = createPartFile(folder, stem, extension, &error);
  if (!part) {
    done(std::nullopt, error);
    return;
  }
  if (!write(*part, &error)) {
    removePartialFile(*part);
    done(std::nullopt, error);
    return;
  }
  claims.handOver([part = *part, folder, stem, extension, separator = std::string(separator), sourcePath,
                   neutralSidecar, done = std::move(done), wanted = std::move(wanted), stop] {
    std::optional<std::string> final;
    std::string reason;
    try {
      if (wanted && !wanted()) {
        removePartialFile(part);
      } else {
        final = claimFreeName(part, folder, stem, extension, separator, sourcePath, &reason, stop);
        if (final && neutralSidecar) writeNeutralSidecar(*final);
      }
    } catch (const std::exception& e) {
      // Memory ran out on the way. A file that has its name is whole; one that has none is removed.
      if (!final) {
        removePartialFile(part);
        reason = std::string("the converted file could not be given its name: ") + e.what();
      }
    }
    done(std::move(final), reason);
  });
}

} // namespace pm::exportsvc
