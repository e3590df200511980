// SPDX-License-Identifier: GPL-3.0-or-later
// The claim of written part files taken off the threads that write them: a part file is synced and
// given its free name (claimFreeName) on the "export claims" queue while its writer begins the next
// picture, so a run's processors encode while the disk takes the files already written, instead of
// waiting for each file's sync in turn. The name still appears only once the bytes are on the disk.
//
// Every function may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pm::exportsvc {

// The claims of one run. At most inFlight run at once: a hand-over beyond them waits until one
// has ended, which bounds how far the writers run ahead of the disk. The destructor waits for
// every claim handed over.
class PartFileClaims {
public:
  // What writeUnderFreeName answers, given once the claim has ended, on the thread that ended it:
  // the final path, or none with the reason (empty when the file was no longer wanted).
  using Done = std::function<void(std::optional<std::string> final, const std::string& error)>;

  explicit PartFileClaims(size_t inFlight);
  ~PartFileClaims();
  PartFileClaims(const PartFileClaims&) = delete;
  PartFileClaims& operator=(const PartFileClaims&) = delete;

  // Runs claim on the queue (on this thread when the queue can have no thread), after waiting for
  // room. claim must not throw.
  void handOver(std::function<void()> claim);

  // Waits until every claim handed over has ended (done called).
  void waitForAll();

private:
  struct State {
    std::mutex mutex;
    std::condition_variable ended;
    size_t running = 0;
  };
  const size_t inFlight_;
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

// writeUnderFreeName with the claim handed to claims: returns once write has run, and done receives
// what writeUnderFreeName would have returned: here at once when the part file could not be made
// or written, else when its claim has ended. wanted (when given) is asked as the claim begins:
// false removes the part file (done gets none and no reason). stop (when given, kept alive by the
// caller until done) is claimFreeName's: raised, no name is taken after it.
void writeUnderFreeName(const std::string& folder, const std::string& stem, const std::string& extension,
                        std::string_view separator, const std::string& sourcePath, bool neutralSidecar,
                        const std::function<bool(const std::string& partFile, std::string* error)>& write,
                        PartFileClaims& claims, PartFileClaims::Done done, std::function<bool()> wanted = {},
                        const std::atomic<bool>* stop = nullptr);

} // namespace pm::exportsvc
