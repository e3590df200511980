// SPDX-License-Identifier: GPL-3.0-or-later
// Quick export's run: the start's checks and plan, the one queue thread, the photo-by-photo run,
// the notice, the command on the selection and the wait at quit.
#include "export/quick_export.h"

#include "browser/services/browser_service_objects.h"
#include "browser/services/browser_services.h"
#include "cache/governor.h"
#include "export/export_dialogs.h"
#include "export/export_files.h"
#include "export/export_writers.h"
#include "export/selection_snapshot.h"
#include "foundation/dispatch.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace pm::exportsvc {

namespace {

// Before each photo the run waits at most this long for the open folder's foreground work.
constexpr double kForegroundWaitSeconds = 60.0;
constexpr auto kForegroundPoll = std::chrono::milliseconds(250);
// How often the exit looks whether the photo being written is done.
constexpr auto kQuitPoll = std::chrono::milliseconds(25);

constexpr const char* kCouldNotStart = "Quick Export: the export could not be started";

// Photos rendered at once while the one before them is written. Their RAW files unpack side by
// side in the RAW helpers (one a processor), while the others develop and prepare their pictures,
// which keeps the processors busy; each holds a full-size develop in memory, hence no more than
// this, and no more than the memory holds.
constexpr size_t kMostRendersAtOnce = 16;
constexpr uint64_t kMemoryPerRender = uint64_t(1) << 30;
// What the renders at once may hold at most (rendersAheadFor): four full-size 24-megapixel
// pictures at 16 bits a channel.
constexpr uint64_t kMostHeldBytes = uint64_t(768) << 20;

uint64_t installedMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
}

// The processors this process may run on: a taskset or a container's CPU set gives it fewer than
// the machine has, and renders beyond them only wait for one while holding their memory.
unsigned processorsHere() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return unsigned(CPU_COUNT(&allowed));
  return vxdispatch::hardwareThreads();
}

// Raised once by the exit's wait; runs stop before their next photo.
std::atomic<bool> quickExportQuitting{false};
// Set by a command line: its runs keep the priority the program was started with.
std::atomic<bool> quickExportInForeground{false};

std::mutex formatRowsMutex;
std::function<std::vector<ExportFormatRow>()> formatRowsSource;

void logQuickExport(const std::string& text) {
  pm::log::write("app", text);
}

struct QuickExportQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> runs;
  bool threadStarted = false;
};

QuickExportQueue& queue() {
  static QuickExportQueue* q = new QuickExportQueue; // lives until the process ends
  return *q;
}

// Runs a run to its end: on the queue thread, which keeps the program's priority, when a command
// line asked for it; else on a thread of its own below the program's other work (its renders take
// that priority), since a thread lowered once cannot be raised again for a later run.
void runAtItsPriority(const std::function<void()>& run) {
  if (quickExportInForeground.load()) return run();
  // No thread to lower: made here rather than not at all.
  if (!runOnWorkThread([&run] { run(); }, true)) run();
}

[[noreturn]] void quickExportQueueThread() {
  QuickExportQueue& q = queue();
  for (;;) {
    std::function<void()> run;
    {
      std::unique_lock<std::mutex> lock(q.mutex);
      q.wake.wait(lock, [&q] { return !q.runs.empty(); });
      run = std::move(q.runs.front());
      q.runs.pop_front();
    }
    runAtItsPriority(run);
  }
}

// Queues run; onQueued (when set) runs under the queue's lock once the run is in, so that what it
// logs comes before anything the run logs.
bool enqueueRun(std::function<void()> run, const std::function<void()>& onQueued) {
  QuickExportQueue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (!q.threadStarted) {
    if (!startLastingWorkThread([] { quickExportQueueThread(); }, false)) return false;
    q.threadStarted = true;
  }
  q.runs.push_back(std::move(run));
  if (onQueued) onQueued();
  q.wake.notify_one();
  return true;
}

std::string summaryOf(const ExportFormatRow& format, int32_t longEdge, int32_t colorSpace) {
  std::string text = format.name;
  text += longEdge < 1 ? std::string(" full size") : " " + std::to_string(longEdge) + " px";
  if (colorSpace != 0) text += std::string(" ") + colorSpaceLabel(colorSpace);
  return text;
}

std::string stripTrailingDotsAndSpaces(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

// Gives the open folder's foreground work the machine first, for at most a minute.
void waitBehindOpenFolder() {
  pm::cache::Governor* governor = pm::browser::services().governor;
  if (!governor || !governor->isForegroundBusy()) return;
  const auto began = std::chrono::steady_clock::now();
  bool logged = false;
  while (!quickExportQuitting.load()) {
    if (std::chrono::steady_clock::now() - began >= std::chrono::duration<double>(kForegroundWaitSeconds))
      return;
    if (!logged) {
      logQuickExport("quick export: waiting behind the open folder");
      logged = true;
    }
    std::this_thread::sleep_for(kForegroundPoll);
    if (!governor->isForegroundBusy()) return;
  }
}

// The folder a source's output goes into, made when it is a subfolder not there yet; none when it
// cannot be had (logged, and said in reason).
std::optional<std::string> destinationFolderOf(const detail::Plan& plan, const std::string& source,
                                               const std::string& name, std::string& reason) {
  if (plan.folder) return *plan.folder;
  if (!plan.subfolder) return pm::path::parent(source);
  const std::string folder = pm::path::join(pm::path::parent(source), *plan.subfolder);
  if (!isDirectory(folder)) {
    int code = 0;
    if (!createFolder(folder, &code) && code != EEXIST) {
      reason = systemErrorText("the subfolder \"" + *plan.subfolder + "\" could not be created", code);
      logQuickExport("quick export: " + name + " — " + reason);
      return std::nullopt;
    }
    if (!isDirectory(folder)) {
      reason = "\"" + *plan.subfolder + "\" exists and is not a folder";
      logQuickExport("quick export: " + name + " — " + reason);
      return std::nullopt;
    }
  }
  return folder;
}

detail::Outcome outcomeOf(const detail::Plan& plan) {
  detail::Outcome outcome;
  outcome.exported = plan.exported;
  outcome.failed = plan.failed;
  outcome.skipped = plan.skipped;
  outcome.destinationText = plan.destinationText;
  outcome.summary = plan.summary;
  outcome.seconds = plan.seconds;
  outcome.notes = plan.notes;
  return outcome;
}

// The workers that render photos ahead; they take the quick-export thread's priority.
const vxdispatch::dispatch_queue_t& renderQueue() {
  static const auto* queue = new vxdispatch::dispatch_queue_t(
      vxdispatch::dispatch_queue_create("quick export render", vxdispatch::kQueueConcurrent));
  return *queue;
}

int threadNice() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
  return errno != 0 ? 0 : nice;
}

// Lowers the calling thread to nice (Linux keeps the value per thread); never raises it.
void lowerThreadTo(int nice) {
  if (threadNice() < nice) ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), nice);
}

detail::Outcome runQuickExport(const detail::Plan& plan, const ExportActivity& activity) {
  const auto began = std::chrono::steady_clock::now();
  detail::Outcome outcome = outcomeOf(plan);
  const ExportDialogs& dialogs = exportDialogs();
  const int32_t total = int32_t(plan.paths.size());
  int32_t written = 0, failed = 0;
  const ConvertSettings settings{plan.format, plan.quality, plan.longEdge, plan.colorSpace, plan.keepMetadata};
  detail::RenderAhead renders(plan.paths, settings,
                              detail::rendersAheadHere(detail::largestHeldBytes(plan.paths, settings)));
  for (size_t index = 0; index < plan.paths.size(); ++index) {
    const std::string& source = plan.paths[index];
    waitBehindOpenFolder();
    const std::string name = pm::path::lastComponent(source);
    quickExportWriting.exchange(1);
    WritingGuard writing;
    if (quickExportQuitting.load()) {
      logQuickExport("quick export: stopped because Plovermark is quitting — " +
                     std::to_string(total - written - failed) + " of " + std::to_string(total) +
                     " photo(s) not exported");
      break;
    }
    if (plan.stopped()) {
      logQuickExport("quick export: stopped when asked — " + std::to_string(total - written - failed) + " of " +
                     std::to_string(total) + " photo(s) not exported");
      break;
    }
    // The photos after this one are rendered while it is written; it is written as before.
    renders.ahead(index);
    std::optional<std::string> target;
    std::string reason;
    if (const std::optional<std::string> folder = destinationFolderOf(plan, source, name, reason))
      target = detail::exportOnePhoto(
          plan, source, *folder, [&renders, index] { return renders.take(index); }, &reason);
    if (target) {
      outcome.exported.push_back(*target);
      ++written;
    } else {
      // As a conversion names its failures: the photo and why.
      outcome.failed.push_back(reason.empty() ? name : name + " (" + reason + ")");
      ++failed;
    }
    dialogs.updateActivity(activity, written + failed, total, failed, name);
  }
  dialogs.endActivity(
      activity, pm::l10n::format("%d exported — %s", int(outcome.exported.size()), plan.summary.c_str()),
      int32_t(outcome.failed.size()));
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", outcome.seconds);
  std::string line = "quick export: " + std::to_string(outcome.exported.size()) + " photo(s) → " +
                     outcome.destinationText + " (" + outcome.summary + ") in " + seconds + "s";
  if (!outcome.failed.empty()) line += ", " + std::to_string(outcome.failed.size()) + " failed";
  if (!outcome.skipped.empty()) line += ", " + std::to_string(outcome.skipped.size()) + " skipped";
  logQuickExport(line);
  return outcome;
}

} // namespace

void setQuickExportInForeground(bool foreground) {
  quickExportInForeground.store(foreground);
}

bool enqueueQuickExport(std::function<void()> run) {
  return enqueueRun(std::move(run), {});
}

void finishQuickExportBeforeQuit(double seconds) {
  quickExportQuitting.exchange(true);
  if (quickExportWriting.load() == 0) return;
  logQuickExport("quick export: Plovermark is quitting — waiting for the photo being written");
  const auto began = std::chrono::steady_clock::now();
  while (quickExportWriting.load() != 0) {
    if (std::chrono::steady_clock::now() - began >= std::chrono::duration<double>(seconds)) {
      logQuickExport(
          "quick export: still writing after the wait — quitting anyway: the last exported file may be "
          "incomplete");
      return;
    }
    std::this_thread::sleep_for(kQuitPoll);
  }
}

void quickExportCommand(const std::vector<std::string>& selection) {
  if (selection.empty()) {
    pm::browser::showNotice(pm::l10n::tr("Nothing selected"),
                            pm::l10n::tr("Select the photos to export first."), 1, {});
    return;
  }
  const std::optional<std::string> open = pm::browser::browserSlots().editorOpenPhoto();
  const bool editorPhoto = open && selection.size() == 1 && pm::path::samePath(selection.front(), *open);
  if (!editorPhoto && !selectionStillValid(SelectionSnapshot("Quick Export", selection))) return;
  const std::string refusal = detail::startQuickExport(selection, readQuickExportValues(), {});
  if (refusal.empty()) return;
  logQuickExport("quick export: not started — " + refusal);
  pm::browser::showNotice(refusal, "", 1, {});
}

namespace detail {

struct RenderAhead::Slot {
  bool done = false;      // under the state's mutex, as the two below
  bool withdrawn = false; // no worker took it: whoever takes it renders it
  bool large = false;     // done, it holds a large picture (or file) until it is taken
  PreparedPhoto result;
};

// What the run and its renders share: the renders outlive no run, but a render that ends begins
// the next one itself, without waiting for the run to reach the photo it holds up.
struct RenderAhead::State {
  std::vector<std::string> paths;
  ConvertSettings settings;
  size_t depth = 0;
  int nice = 0;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<Slot>> slots; // a photo's, from its render's beginning to its taking
  std::vector<bool> begun;
  size_t next = 0;    // the first photo not begun
  size_t reached = 0; // the photo the run writes now
  size_t running = 0;
  uint64_t largeFrom = 0; // a picture or file of this many bytes waits as a large one
  size_t heldLarge = 0;   // renders done and not taken that hold a large one
  bool ending = false;    // the run is over, or the queue took no more: nothing more begins
};

// At most `depth` renders at once, and none more than twice the depth past the photo being written.
// A render done ahead holds only its prepared picture while it waits, most often a coded file far
// smaller than a running develop; one that waits with a large one (a full-size TIFF, pixels not
// coded ahead) counts as running, so that no more pictures are held than before.
void RenderAhead::begin(const std::shared_ptr<State>& state, std::unique_lock<std::mutex>& lock) {
  State& st = *state;
  while (!st.ending && st.running + st.heldLarge < st.depth && st.next < st.paths.size() &&
         st.next < st.reached + 2 * st.depth) {
    const size_t index = st.next;
    if (st.begun[index]) {
      ++st.next;
      continue;
    }
    auto slot = std::make_shared<Slot>();
    st.slots[index] = slot;
    st.begun[index] = true;
    ++st.next;
    ++st.running;
    const int nice = st.nice;
    lock.unlock();
    const bool queued = renderQueue()->pushOrWithdraw([state, slot, index, nice] {
      lowerThreadTo(nice);
      PreparedPhoto result;
      try {
        result = preparePhoto(state->paths[index], state->settings);
        // Coded here as well, beside the other renders, rather than one photo after the other
        // where the run writes them; what waits for its writing is then the file, not its pixels.
        if (result.ok)
          encodeAhead(result.picture, state->settings.format, state->settings.quality,
                      metadataSourceOf(state->paths[index], state->settings));
      } catch (...) { // the slot is filled whatever happens, so that take never waits for nothing
        result = PreparedPhoto{};
        result.error = "the conversion stopped";
      }
      const uint64_t held = result.picture.encoded.size() + result.picture.image.pixels.size() +
                            result.picture.recodedJpeg.size();
      std::unique_lock<std::mutex> done(state->mutex);
      slot->result = std::move(result);
      slot->done = true;
      slot->large = held >= state->largeFrom;
      if (slot->large) ++state->heldLarge;
      --state->running;
      state->changed.notify_all();
      begin(state, done);
    });
    lock.lock();
    if (!queued) {
      // No worker could start: this photo and the ones left are rendered where they are written
      // (the run may already wait for this one).
      --st.running;
      slot->withdrawn = slot->done = true;
      st.ending = true;
      st.changed.notify_all();
    }
  }
}

RenderAhead::RenderAhead(std::vector<std::string> paths, ConvertSettings settings, size_t depth,
                         uint64_t largeHeldBytes)
    : state_(std::make_shared<State>()) {
  state_->paths = std::move(paths);
  state_->settings = std::move(settings);
  state_->depth = depth;
  state_->largeFrom = largeHeldBytes;
  state_->slots.resize(state_->paths.size());
  state_->begun.assign(state_->paths.size(), false);
}

RenderAhead::~RenderAhead() {
  // Renders still running reach nothing of the run, but none outlives it.
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->ending = true;
  state_->changed.wait(lock, [this] { return state_->running == 0; });
}

void RenderAhead::ahead(size_t index) {
  if (state_->depth < 2) return; // one at a time: each photo is rendered where it is written
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->nice = threadNice();
  state_->reached = index;
  if (state_->next < index) state_->next = index;
  begin(state_, lock);
}

size_t RenderAhead::heldLargeForTesting() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->heldLarge;
}

PreparedPhoto RenderAhead::take(size_t index) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  std::shared_ptr<Slot> slot = index < state_->slots.size() ? std::move(state_->slots[index]) : nullptr;
  if (slot) {
    state_->changed.wait(lock, [&slot] { return slot->done; });
    if (!slot->withdrawn) {
      if (slot->large) {
        --state_->heldLarge;
        begin(state_, lock);
      }
      return std::move(slot->result);
    }
  } else if (index < state_->begun.size()) {
    state_->begun[index] = true; // not begun ahead, and now never to be
  }
  // Made here: not begun ahead, or no worker took it.
  lock.unlock();
  return preparePhoto(state_->paths[index], state_->settings);
}

size_t rendersAheadFor(unsigned processors, uint64_t installedBytes, uint64_t heldBytes) {
  const uint64_t byMemory = installedBytes / kMemoryPerRender;
  const uint64_t bound = std::min(installedBytes / 8, kMostHeldBytes);
  const uint64_t byPictures = heldBytes > 0 ? bound / heldBytes : kMostRendersAtOnce;
  return size_t(
      std::max<uint64_t>(1, std::min<uint64_t>({kMostRendersAtOnce, processors, byMemory, byPictures})));
}

size_t rendersAheadHere(uint64_t heldBytes) {
  return rendersAheadFor(processorsHere(), installedMemory(), heldBytes);
}

uint64_t largestHeldBytes(const std::vector<std::string>& paths, const ConvertSettings& settings) {
  uint64_t largest = 0;
  for (const std::string& path : paths) largest = std::max(largest, conversionHeldBytes(path, settings));
  return largest;
}

std::string sanitizeFileNamePart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool forbidden = byte < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' ||
                           c == '"' || c == '<' || c == '>' || c == '|';
    out.push_back(forbidden ? '-' : c);
  }
  const char* blanks = " \t\r\n";
  const size_t first = out.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(blanks) - first + 1);
}

std::set<std::string> sourceKeysOf(const std::vector<std::string>& paths) {
  std::set<std::string> keys;
  for (const std::string& path : paths) {
    keys.insert(pm::path::key(path));
    // A source reached through a link guards the file it stands for as well.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      keys.insert(pm::path::key(resolved));
      std::free(resolved);
    }
  }
  return keys;
}

void setQuickExportFormatRows(std::function<std::vector<ExportFormatRow>()> rows) {
  std::lock_guard<std::mutex> lock(formatRowsMutex);
  formatRowsSource = std::move(rows);
}

std::vector<ExportFormatRow> quickExportFormatRows() {
  std::lock_guard<std::mutex> lock(formatRowsMutex);
  return formatRowsSource ? formatRowsSource() : photoFormats();
}

bool isQualityChoice(double quality) {
  for (const QualityChoice& choice : qualityChoices())
    if (std::fabs(choice.value - quality) <= 0.001) return true;
  return false;
}

bool isLongEdgeChoice(int32_t pixels) {
  for (const LongEdgeChoice& choice : longEdgeChoices())
    if (choice.pixels == pixels) return true;
  return false;
}

void resetQuickExportQuitting() {
  quickExportQuitting.store(false);
}

std::string startQuickExport(const std::vector<std::string>& paths, const Values& values,
                             std::function<void(const Outcome&)> done,
                             std::shared_ptr<const std::atomic<bool>> stop) {
  auto plan = std::make_shared<Plan>();
  plan->stop = std::move(stop);
  size_t media = 0;
  for (const std::string& path : paths) {
    if (pm::filetypes::isMediaFile(path)) {
      ++media;
      plan->skipped.push_back(pm::path::lastComponent(path));
    } else if (pm::filetypes::isVectorDocument(path)) {
      plan->skipped.push_back(pm::path::lastComponent(path));
    } else {
      plan->paths.push_back(path);
    }
  }
  if (media > 0) logQuickExport("quick export: " + std::to_string(media) + " video / audio file(s) skipped");
  if (plan->paths.empty()) {
    const int skipped = int(plan->skipped.size());
    return media == plan->skipped.size()
               ? pm::l10n::format("Quick Export: video and audio files are not exported (%d skipped)",
                                  skipped)
               : pm::l10n::format("Quick Export: vector documents are not exported (%d skipped)", skipped);
  }

  const std::vector<ExportFormatRow> rows = quickExportFormatRows();
  const ExportFormatRow* chosen = nullptr;
  for (const ExportFormatRow& row : rows) {
    if (row.unwritableReason) continue;
    if (row.extension == values.format) {
      chosen = &row;
      break;
    }
    if (!chosen) chosen = &row;
  }
  if (!chosen) return pm::l10n::tr("Quick Export: this PC cannot write any photo format");
  plan->format = *chosen;
  if (chosen->extension != values.format)
    plan->notes.push_back("format \"" + values.format + "\" is not writable on Linux: " + chosen->name +
                          " instead");

  plan->quality = isQualityChoice(values.quality) ? values.quality : 0.85;
  plan->longEdge = isLongEdgeChoice(values.longEdge) ? values.longEdge : 2048;
  if (colorSpaceProblem(values.colorSpace, plan->format)) {
    plan->notes.push_back(std::string(colorSpaceLabel(values.colorSpace)) + " cannot be carried by " +
                          plan->format.name + " on Linux: Photo's own instead");
    plan->colorSpace = 0;
  } else {
    plan->colorSpace = values.colorSpace;
  }
  plan->keepMetadata = values.keepMetadata;

  switch (DestinationMode(values.destination)) {
  case DestinationMode::subfolder: {
    std::string name = stripTrailingDotsAndSpaces(sanitizeFileNamePart(values.subfolder));
    if (name.empty()) name = "Export";
    plan->subfolder = name;
    plan->destinationText = pm::l10n::format("subfolder «%s»", name.c_str());
    break;
  }
  case DestinationMode::folder:
    if (values.folder.empty())
      return pm::l10n::tr("Quick Export: no folder chosen — Settings ▸ Quick Export");
    if (!isDirectory(values.folder) || !canWriteFolder(values.folder))
      return pm::l10n::format("Quick Export: the folder “%s” cannot be reached", values.folder.c_str());
    plan->folder = values.folder;
    plan->destinationText = values.folder;
    break;
  default:
    plan->destinationText = pm::l10n::tr("next to the originals");
    break;
  }
  plan->summary = summaryOf(plan->format, plan->longEdge, plan->colorSpace);
  plan->suffix = sanitizeFileNamePart(values.suffix);
  plan->overwrite = values.overwrite;
  plan->sourceKeys = sourceKeysOf(plan->paths);

  const int32_t count = int32_t(plan->paths.size());
  std::string startLine = "quick export: " + std::to_string(count) + " photo(s) → " + plan->destinationText +
                          " (" + plan->summary + ")";
  for (size_t i = 0; i < plan->notes.size(); ++i) startLine += (i == 0 ? " — " : "; ") + plan->notes[i];
  if (plan->overwrite && plan->suffix.empty())
    startLine += " — Overwrite is not applied with an empty suffix";

  exportsRunning().fetch_add(1);
  const ExportDialogs& dialogs = exportDialogs();
  ExportActivity activity = dialogs.beginActivity(pm::l10n::tr("Quick Export…"), 1, count);
  auto job = [plan, activity, done = std::move(done)]() mutable {
    auto outcome = std::make_shared<const Outcome>(runQuickExport(*plan, activity));
    exportsRunning().fetch_sub(1);
    pm::runOnUiThread([outcome, done = std::move(done)] {
      if (!outcome->exported.empty())
        if (pm::model::FolderManager* model = pm::browser::services().folderManager) model->rescanNow();
      if (done) {
        done(*outcome);
      } else {
        reportQuickExport(*outcome);
      }
    });
  };
  if (enqueueRun(std::move(job), [&startLine] { logQuickExport(startLine); })) return {};
  dialogs.endActivity(activity, pm::l10n::tr(kCouldNotStart), count);
  exportsRunning().fetch_sub(1);
  return pm::l10n::tr(kCouldNotStart);
}

void reportQuickExport(const Outcome& outcome) {
  const int written = int(outcome.exported.size());
  const int failed = int(outcome.failed.size());
  const int skipped = int(outcome.skipped.size());
  std::string title = failed == 0 ? pm::l10n::plural("1 photo exported", "%d photos exported", written)
                                  : pm::l10n::format("%d exported, %d failed", written, failed);
  // The skipped list holds videos, audio files and vector documents alike: counted as files.
  if (skipped > 0) title += " · " + pm::l10n::plural("1 file skipped", "%d files skipped", skipped);
  std::string detail;
  std::function<void()> action;
  if (written > 0) {
    const std::string first = outcome.exported.front();
    detail = pm::l10n::format("Click to show “%s” in File Manager", pm::path::lastComponent(first).c_str());
    action = [first] { exportDialogs().reveal(first); };
  }
  pm::browser::showNotice(title, detail, written > 0 && failed == 0 ? 0 : 1, std::move(action));
}

} // namespace detail

} // namespace pm::exportsvc
