// SPDX-License-Identifier: GPL-3.0-or-later
// Quick export: the selection written silently with the stored quick-export choices. A run is
// checked and planned on the UI thread, queued on the one quick-export thread (runs never overlap),
// written photo by photo behind the open folder's own work, and its outcome handed back to the UI
// thread as a notice or to the caller's done. The application's exit waits for the photo being
// written.
//
// quickExportSelection and finishQuickExportBeforeQuit belong to the UI thread; enqueueQuickExport
// may be called from any thread. The detail functions are the run's own pieces, open to tests.
#pragma once

#include "export/convert_file.h"
#include "export/quick_export_records.h"
#include "export/quick_export_settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::exportsvc {

// The Quick Export command on the browser's selection (or the photo open in the editor); the
// shell's pm::exportsvc::quickExportSelection reaches it through the export service.
void quickExportCommand(const std::vector<std::string>& selection);

// The orderly exit's wait: raises the quitting flag (every run stops before its next photo) and
// waits up to seconds for the photo being written.
void finishQuickExportBeforeQuit(double seconds);

// Whether this process's quick exports keep the priority the program was started with (a command
// line's, whose user waits for them) or run below the program's other work (the program's own,
// behind the open folder). Below until set; any thread; the next run takes it.
void setQuickExportInForeground(bool foreground);

// Queues a run on the quick-export thread, starting the thread on first use. False, with run
// destroyed unrun, when the thread could not be started; the next call tries again.
bool enqueueQuickExport(std::function<void()> run);

namespace detail {

// Checks paths against the choices and queues the run. Empty when queued: done (or the notice,
// when done is empty) then follows once on the UI thread. Otherwise the refusal text, nothing
// queued and done never called. A raised stop ends the run before its next photo (the plan's).
std::string startQuickExport(const std::vector<std::string>& paths, const Values& values,
                             std::function<void(const Outcome&)> done,
                             std::shared_ptr<const std::atomic<bool>> stop = {});

// The notice of a finished run. UI thread only.
void reportQuickExport(const Outcome& outcome);

// A name part as a file name may carry it: "/", "\\", ":", "*", "?", '"', "<", ">", "|" and
// control bytes become "-", and white space is trimmed from both ends.
std::string sanitizeFileNamePart(std::string_view text);

// The output of one source in folder: reserved and written, or replaced through a hidden
// temporary. The written path, or none with the reason logged and given in *reason (when not
// null; empty when there is none to give, as for a run stopped). Quick-export thread only.
std::optional<std::string> exportOnePhoto(const Plan& plan, const std::string& source,
                                          const std::string& folder, std::string* reason = nullptr);
// As above, with the photo's rendering and preparation given by prepared (called where the
// conversion renders; the run makes them ahead while the photos before it are written). Empty
// renders here.
std::optional<std::string> exportOnePhoto(const Plan& plan, const std::string& source,
                                          const std::string& folder,
                                          const std::function<PreparedPhoto()>& prepared,
                                          std::string* reason = nullptr);

// Renders of the photos after the one being written, made meanwhile on a queue of their own (at
// the quick-export thread's priority), at most `depth` at once. A run gets photo i's rendering
// through take(i) after ahead(i); from then on the photos from i on are rendered in order, up to
// 2 × depth - 1 past i: a render that ends begins the next itself, so the renders do not wait for
// a slow photo to be written. A render done that waits with a picture or file of largeHeldBytes
// or more counts against the depth as a running one. A photo never taken was rendered for
// nothing. Rendering writes no file, and a photo's own lines (its notes, its failure) are logged
// where it is converted, in order. The destructor waits for every render begun. One thread uses
// it.
class RenderAhead {
public:
  static constexpr uint64_t kLargeHeldBytes = uint64_t(32) << 20;

  RenderAhead(std::vector<std::string> paths, ConvertSettings settings, size_t depth,
              uint64_t largeHeldBytes = kLargeHeldBytes);
  ~RenderAhead();
  RenderAhead(const RenderAhead&) = delete;
  RenderAhead& operator=(const RenderAhead&) = delete;

  // The run writes photo index now: begins the renders from it on, as far as the bounds allow.
  void ahead(size_t index);
  // Photo index's rendering: the one made ahead (waited for), or made here when none was begun.
  PreparedPhoto take(size_t index);

  // Tests: the renders done and not taken that hold a large picture.
  size_t heldLargeForTesting() const;

private:
  struct Slot;
  struct State;
  // Begins what the bounds allow; called with the state's mutex held through `lock`.
  static void begin(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock);

  std::shared_ptr<State> state_;
};

// The renders a run keeps going at once: as many as the processors, at most 16, one for each GiB
// of installed memory, and as many of the run's largest conversions (heldBytes, what one holds; 0
// when not known) as fit in an eighth of the memory, at most 768 MiB: a few full-size pictures,
// not one a processor (at least one); below 2 every photo is rendered where it is written.
size_t rendersAheadFor(unsigned processors, uint64_t installedBytes, uint64_t heldBytes = 0);
// rendersAheadFor the processors this process may run on, the installed memory and heldBytes.
size_t rendersAheadHere(uint64_t heldBytes = 0);
// The most any of the photos' conversions with the settings holds (conversionHeldBytes).
uint64_t largestHeldBytes(const std::vector<std::string>& paths, const ConvertSettings& settings);

// The comparison keys that guard a run's sources: each path's key and its resolved path's key.
std::set<std::string> sourceKeysOf(const std::vector<std::string>& paths);

// Whether a quality lies within 0.001 of a quality choice, and a long edge is a size choice.
bool isQualityChoice(double quality);
bool isLongEdgeChoice(int32_t pixels);

// Tests: lowers the quitting flag again (it is raised once for the process otherwise).
void resetQuickExportQuitting();

// Tests: the photo rows the run chooses from (empty restores the format table's).
void setQuickExportFormatRows(std::function<std::vector<ExportFormatRow>()> rows);
// The rows in use.
std::vector<ExportFormatRow> quickExportFormatRows();

} // namespace detail

} // namespace pm::exportsvc
