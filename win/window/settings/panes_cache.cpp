// SPDX-License-Identifier: GPL-3.0-or-later
// The Cache, Display, Editor, Print simulation and Plugins panes, and the state the panes share.
#include "browser/services/browser_services.h"
#include "cache/folder_preview_cache.h"
#include "cache/multi_resolution_cache.h"
#include "decode/raw_decode_cache.h"
#include "decode/raw_engine.h"
#include "develop/ofx/plugin_scan.h"
#include "foundation/folders.h"
#include "foundation/log.h"
#include "model/folder_manager.h"
#include "win/native/ui_services.h"
#include "win/native/ui_theme.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"
#include "win/window/hdr_output.h"
#include "win/window/settings/settings_panes.h"
#include "win/window/settings/settings_window.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace pm::settings::detail {
namespace {

using pm::ui::Form;
using pm::ui::MenuEntry;

// Draws five panes of the settings window from stored preferences and one shared PaneState. A draw
// call reads current values and hands callbacks to the form; a callback stores the new value and
// calls redraw(), which brings the pane up to date. Slow work, such as measuring folders, emptying
// the decoded RAW cache or scanning plugins, runs on a detached thread and posts its result back
// with runOnUiThread. PaneState therefore has no lock: the workers here touch it just inside those
// posted callbacks. The folder-listing hook is the exception, since worker threads read it, and it
// has its own mutex.
std::mutex& listHookLock() {
  static std::mutex m;
  return m;
}
// Read and replaced under listHookLock(). An empty function means that no listing is made to fail.
std::function<bool(const std::string&)>& listHook() {
  static std::function<bool(const std::string&)> hook;
  return hook;
}

// The hook runs while the lock is held, and std::mutex is not recursive, so a hook must not call
// setFolderListFailureForTesting() itself.
bool listingFails(const std::string& folder) {
  std::lock_guard<std::mutex> lock(listHookLock());
  return listHook() && listHook()(folder);
}

// The bytes below an open folder descriptor; the descriptor is consumed.
uint64_t bytesBelow(int fd, const std::string& path, const std::string& skip, int depth) {
  // Deep enough for any real cache, shallow enough that a pathological tree cannot exhaust the stack.
  constexpr int kMaxDepth = 64;
  // A simulated failure still has to close the descriptor, because the caller handed it over.
  if (listingFails(path)) {
    close(fd);
    return 0;
  }
  DIR* dir = fdopendir(fd);
  if (!dir) {
    // fdopendir() takes over the descriptor only when it succeeds; after a failure it is still
    // ours to close.
    close(fd);
    return 0;
  }
  uint64_t total = 0;
  while (dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW describes the link itself, so a symbolic link is neither a directory nor
    // a regular file below and adds nothing. An entry deleted since readdir() fails here and is
    // passed over.
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The skip name is compared at the top level alone, because the recursive call passes an
      // empty one. A deeper folder of the same name is counted.
      if (!skip.empty() && skip == name) continue;
      // The starting folder has depth 0, so folders down to depth 64 are listed and those below
      // are left out of the total. Each level keeps its directory open while it recurses, so the
      // limit also caps this walk at 65 open descriptors.
      if (depth >= kMaxDepth) continue;
      // Opening relative to the parent's descriptor avoids resolving the whole path again.
      // O_NOFOLLOW makes the open fail if the entry was swapped for a link after fstatat() looked
      // at it.
      const int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) total += bytesBelow(sub, path + "/" + name, {}, depth + 1);
    } else if (S_ISREG(st.st_mode)) {
      // This adds file lengths, not allocated disk blocks, so the total can differ from what a
      // disk usage tool reports.
      total += uint64_t(st.st_size);
    }
  }
  // Also closes fd, which the stream has owned since fdopendir().
  closedir(dir);
  return total;
}

// The last component of a path.
std::string lastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One entry of the smallest-file menu: a label to be translated and the threshold it stores.
struct CacheFloor {
  const char* label;
  int32_t bytes;
};
// The callback in drawCache() uses the menu index as an index into this table, so menu and table
// must keep the same order. 204800, the preference's default, should stay among the values or the
// default will show as a bare byte count.
constexpr CacheFloor kCacheFloors[] = {{"Off", 0},         {"50 KB", 51200},   {"100 KB", 102400},
                                       {"200 KB", 204800}, {"500 KB", 512000}, {"1 MB", 1048576}};

// Sets the flag that disables the button, starts the clearing, and leaves the rest to a completion
// callback that runs on the UI thread. The last redraw() shows "Clearing…" in the meantime.
void clearThumbnails() {
  PaneState& s = paneState();
  s.clearingThumbnails = true;
  pm::log::write("app", "settings: Clear Cache");
  pm::cache::MultiResolutionCache* cache = pm::browser::isRunning() ? pm::browser::services().cache : nullptr;
  // Called either by the cache when it has finished or directly below when there is no cache.
  // Posting to the UI thread makes both routes end the same way, whichever thread makes the call.
  auto finish = [] {
    pm::runOnUiThread([] {
      // Asked again because the browser may have stopped between the click and this callback; the
      // services are fetched afresh for the same reason.
      if (pm::browser::isRunning()) {
        pm::browser::Services& services = pm::browser::services();
        if (services.folderPreviews) services.folderPreviews->clear();
        if (services.folderManager) services.folderManager->rescanNow();
      }
      PaneState& st = paneState();
      st.clearingThumbnails = false;
      // -1 means "not known": sizeText() shows it as "…" until measureThumbnailCache() delivers
      // the new total.
      st.thumbnailCacheBytes = -1;
      measureThumbnailCache();
      redraw();
    });
  };
  if (cache)
    cache->clearCache(finish);
  else
    finish();
  redraw();
}

// The deletion runs on its own thread so that the window stays responsive. The value it returns is
// taken as the bytes still on disk, so no separate measurement follows.
void clearRawCache() {
  paneState().clearingRawCache = true;
  pm::log::write("app", "settings: Clear Decoded RAW Cache");
  std::thread([] {
    const uint64_t left = pm::decode::clearRawDecodeCache();
    pm::runOnUiThread([left] {
      paneState().clearingRawCache = false;
      paneState().rawCacheBytes = int64_t(left);
      redraw();
    });
  }).detach();
  redraw();
}

// The report of an earlier scan is not cleared here, so it stays visible until the new one
// replaces it. The flag keeps the button disabled, which prevents a second scan from being started
// there.
void startPluginScan() {
  paneState().scanningPlugins = true;
  std::thread([] {
    std::string report = jwofx::scanPlugins();
    pm::runOnUiThread([report = std::move(report)] {
      paneState().pluginScanReport = report;
      paneState().scanningPlugins = false;
      redraw();
    });
  }).detach();
  redraw();
}

} // namespace

// Allocated once and not destroyed at exit, so a late callback from a detached thread cannot meet
// a destroyed object.
PaneState& paneState() {
  static PaneState* s = new PaneState; // lives for the process
  return *s;
}

// Milliseconds on the steady clock, which changes to the system time do not affect. The added 1
// keeps the result above 0, because the time stamps compared with it use 0 for "not read yet".
uint64_t tickMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) + 1;
}

// A negative size stands for one not measured yet; 0 is a real result and is formatted as such.
std::string sizeText(int64_t bytes) {
  return bytes < 0 ? std::string("…") : pm::ui::formatBytes(uint64_t(bytes));
}

// An empty path or a folder that cannot be opened counts as 0 bytes. The starting folder may
// itself be a symbolic link, since this open() lacks O_NOFOLLOW; links found inside it are not
// followed.
uint64_t folderBytes(const std::string& folder, const std::string& skip) {
  if (folder.empty()) return 0;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  return bytesBelow(fd, folder, skip, 0);
}

// Passing an empty function removes the hook. The lock is needed because a measurement may be
// reading the hook on another thread.
void setFolderListFailureForTesting(std::function<bool(const std::string&)> fails) {
  std::lock_guard<std::mutex> lock(listHookLock());
  listHook() = std::move(fails);
}

// Both paths are read before the thread starts and are copied into it. The decoded RAW cache has a
// row of its own, so a folder with its name directly inside the thumbnail cache is left out of
// this total.
void measureThumbnailCache() {
  const std::string folder = pm::folders::cache();
  const std::string skip = lastComponent(pm::folders::rawDecodeCache());
  std::thread([folder, skip] {
    const uint64_t n = folderBytes(folder, skip);
    pm::runOnUiThread([n] {
      paneState().thumbnailCacheBytes = int64_t(n);
      redraw();
    });
  }).detach();
}

// The folder is copied under the engine's mutex, which is released before the thread starts, so
// the slow measurement does not hold up the decoder. With no folder set the size is 0.
void measureRawDecodeCache() {
  std::string folder;
  {
    pm::decode::RawEngineState& engines = pm::decode::rawEngineState();
    std::lock_guard<std::mutex> lock(engines.mutex);
    folder = engines.rawDecodeCacheFolder;
  }
  std::thread([folder] {
    const uint64_t n = folder.empty() ? 0 : pm::decode::rawDecodeCacheSize(folder);
    pm::runOnUiThread([n] {
      paneState().rawCacheBytes = int64_t(n);
      redraw();
    });
  }).detach();
}

void drawCache(Form& form) {
  PaneState& s = paneState();
  form.section("");
  const int32_t c = pm::prefs::integerForKey("KQCacheMinBytes", 204800);
  // Fallback text for a stored threshold that matches no menu entry: 300000 shows as "300000
  // bytes" with nothing checked, while 204800 is replaced by the label "200 KB".
  std::string value = std::to_string(c) + tr(" bytes");
  std::vector<MenuEntry> entries;
  for (const CacheFloor& f : kCacheFloors) {
    MenuEntry e;
    e.label = tr(f.label);
    e.checked = f.bytes == c;
    if (e.checked) value = e.label;
    entries.push_back(e);
  }
  form.choice(tr("Don't cache files smaller than"), "", value, entries, true, [](int i) {
    if (i < 0 || i >= int(std::size(kCacheFloors))) return;
    pm::prefs::setInteger("KQCacheMinBytes", kCacheFloors[i].bytes);
    redraw();
  });
  form.note(
      tr("Small images are usually thumbnails or caches of other apps; they are shown as they are. Below "
         "this size nothing is written to the thumbnail cache and nothing is queued to build one: the file "
         "is decoded straight from the original, which for a file this small is the faster of the two. RAW "
         "files and page documents (PDF, SVG, Illustrator, EPS) are never treated as small — those need the "
         "cache whatever they weigh."),
      secondary());
  form.valueRow(tr("Thumbnail cache"), "", sizeText(s.thumbnailCacheBytes), false);
  // The button is live only when no clearing is under way and the browser is running, since the
  // cache is reached through the browser's services.
  form.buttons({{s.clearingThumbnails ? tr("Clearing…") : tr("Clear Cache"),
                 !s.clearingThumbnails && pm::browser::isRunning(), clearThumbnails, false}});
  form.note(
      tr("Clearing throws away every thumbnail on disk. Nothing of yours is lost — photos, sidecars and "
         "edits are untouched — but every folder you open has to build its thumbnails again."),
      secondary());
  form.valueRow(tr("Decoded RAW cache"), "", sizeText(s.rawCacheBytes), false);
  form.buttons({{tr("Clear Decoded RAW Cache"), !s.clearingRawCache, clearRawCache, false}});
  form.note(
      tr("Decoded RAW files are kept on disk, up to 5 GB, so a photo opened again comes back without "
         "decoding it a second time. The oldest go first when the cache is full. Clearing it only costs "
         "time: the next time a RAW is shown, it is decoded again."),
      secondary());
}

void drawDisplay(Form& form) {
  form.section("");
  form.toggle(tr("At the end of a folder, continue to the next folder"), "",
              pm::prefs::boolForKey("ViewerContinueToNextFolder", true), true, [](bool on) {
                pm::prefs::setBool("ViewerContinueToNextFolder", on);
                redraw();
              });
  form.note(
      tr("In the full-screen viewer, → on the last photo opens the next folder that has photos, and ← on "
         "the first photo opens the previous one."),
      secondary());
  form.section("");
  const char* separate = tr("Not a separate setting in Plovermark for Linux: see HDR display output, below.");
  // Shown for information: the row is disabled and has no entries and no callback. The same goes
  // for the toggle below it.
  form.choice(tr("RAW preview color depth"), separate, tr("8 bit"), {}, false, {});
  form.toggle(tr("HDR highlights (EDR)"), separate, false, false, {});
  form.section("");
  const bool on = pm::prefs::boolForKey(pm::stage::kHdrPreferenceKey, false);
  // The stage shows HDR only where the display runs in HDR mode; none does here yet.
  const bool hdr = pm::stage::hdrOutputState();
  // A choice that is already on stays changeable without an HDR display, so it can still be turned
  // off. With both false the toggle is disabled and its text explains how to enable HDR.
  const bool enabled = hdr || on;
  form.toggle(
      tr("HDR display output"),
      enabled ? tr("Experimental: never run on an HDR display. The window is drawn for an HDR screen, and "
                   "an HDR or wide-gamut photo in the RAW editor keeps its highlights above white. The "
                   "full-screen viewer and the thumbnails stay SDR. Takes effect the next time Plovermark "
                   "starts.")
              : tr("This display is not in HDR mode: turn on HDR in your desktop's display settings, then "
                   "open this window again."),
      on, enabled, [](bool v) {
        pm::prefs::setBool(pm::stage::kHdrPreferenceKey, v);
        pm::log::write("app", v ? "settings: HDR display output on (from the next launch)"
                                : "settings: HDR display output off (from the next launch)");
        redraw();
      });
  // Compares the saved choice with the state this run is using. Saving does not change the running
  // output, so the two can differ after a click.
  if (on != pm::stage::hdrOutputState())
    form.note(tr("Restart Plovermark to apply this change."), secondary());
}

void drawEditor(Form& form) {
  const std::string engine = pm::prefs::stringForKey("RawDecoderEngine", "");
  // Only the exact value "classic" selects Classic; an empty or unknown value shows as fennic.
  const bool classic = engine == "classic";
  form.section("");
  std::vector<MenuEntry> entries(2);
  entries[0].label = "fennic";
  entries[0].checked = !classic;
  entries[1].label = tr("Classic");
  entries[1].checked = classic;
  // Index 1 is Classic because of the order in which the entries were filled above; the callback
  // must change with that order.
  form.choice(tr("RAW engine"), "", classic ? entries[1].label : entries[0].label, entries, true, [](int i) {
    const char* value = i == 1 ? "classic" : "fennic";
    pm::prefs::setString("RawDecoderEngine", value);
    // Storing alone serves later reads of the preference; this call hands the new choice to the
    // decoder in the running program.
    pm::decode::applyEnginePreference(value, "Preferences");
    redraw();
  });
  form.note(
      tr("fennic, the default, decodes every RAW format Plovermark reads. Classic decodes most RAW files "
         "and leaves the formats it cannot read (CR3, SRW…) to fennic. A photo whose sidecar names its own "
         "decoder keeps it. Changing the engine redraws RAW thumbnails as they are shown again."),
      secondary());
  form.section("");
  form.toggle(tr("Auto-rotate scans with AI"), tr("Auto-rotate has no model in Plovermark for Linux yet."),
              false, false, {});
  form.choice(tr("Auto-rotate confidence"), "", "0.90", {}, false, {});
}

// Draws one slider bound to a preference. The callback outlives this call, so it holds its own
// copies of the key and the default and reads the stored value afresh each time.
void cmykSlider(Form& form, const std::string& label, const std::string& key, double minimum, double maximum,
                double defaultValue, bool reset) {
  const double value = pm::prefs::doubleForKey(key, defaultValue);
  form.slider(
      label, value, minimum, maximum,
      [key, defaultValue](double x) {
        // Rounds to the two decimals the slider shows. With 1.00 stored, a move to 1.004 rounds
        // back to 1.00 and writes nothing, while 1.006 becomes 1.01 and is saved. This spares a
        // write and a redraw for movements too small to show.
        const double rounded = std::round(x * 100) / 100;
        const double stored = pm::prefs::doubleForKey(key, defaultValue);
        if (std::fabs(rounded - stored) >= 0.0001) {
          pm::prefs::setDouble(key, rounded);
          redraw();
        }
      },
      reset, defaultValue, 2, "", true);
}

void drawPrint(Form& form) {
  // One slider: its label, preference key, range, default and the reset flag passed on to the
  // form.
  struct Row {
    const char* label;
    const char* key;
    double minimum, maximum, defaultValue;
    bool reset;
  };
  static constexpr Row kBlack[] = {{"Black start", "RawCMYKBlackStart", 0, 0.95, 0, false},
                                   {"Black gamma", "RawCMYKBlackGamma", 0.2, 3.0, 1.0, false},
                                   {"Black maximum", "RawCMYKBlackMax", 0, 1.0, 1.0, false}};
  // Static storage matters here: the reset callback reads this table after drawPrint() has
  // returned.
  static constexpr Row kInks[] = {{"Cyan", "RawCMYKInkCyan", 0, 2.0, 1.0, true},
                                  {"Magenta", "RawCMYKInkMagenta", 0, 2.0, 1.0, true},
                                  {"Yellow", "RawCMYKInkYellow", 0, 2.0, 1.0, true},
                                  {"Black", "RawCMYKInkBlack", 0, 2.0, 1.0, true}};
  form.section("");
  for (const Row& r : kBlack)
    cmykSlider(form, tr(r.label), r.key, r.minimum, r.maximum, r.defaultValue, r.reset);
  form.note(
      tr("The black-generation curve for \"CMYK separation\": black starts where min(C,M,Y) passes the start "
         "point, grows with the given gamma up to the maximum, and is subtracted from the three colors "
         "(UCR). The four inks compose in multiply, in printing order C → M → Y → K."),
      secondary());
  form.section(tr("Ink intensity"));
  bool differs = false;
  for (const Row& r : kInks) {
    cmykSlider(form, tr(r.label), r.key, r.minimum, r.maximum, r.defaultValue, r.reset);
    // Slider values are saved in hundredths, so the smallest real change, 0.01, exceeds 0.004
    // while floating-point noise does not. The 1 here and in the reset callback repeats the
    // table's default; change them together.
    if (std::fabs(pm::prefs::doubleForKey(r.key, 1) - 1) > 0.004) differs = true;
  }
  form.buttons({{tr("Reset Ink Intensities"), differs,
                 [] {
                   // All four inks are written before the single redraw.
                   for (const Row& r : kInks) pm::prefs::setDouble(r.key, 1.0);
                   redraw();
                 },
                 false}});
  form.note(
      tr("The intensity of each ink: 1.00 prints it as it is, 0 leaves the plate out, 2.00 lays down twice "
         "the ink film. It changes the density of the same dots, so the whole tonal scale of that color gets "
         "darker or lighter together."),
      secondary());
}

void drawPlugins(Form& form) {
  PaneState& s = paneState();
  form.section("");
  form.buttons({{s.scanningPlugins ? tr("Scanning…") : tr("Scan OFX plugins"), !s.scanningPlugins,
                 startPluginScan, false}});
  if (!s.pluginScanReport.empty()) form.monoText(s.pluginScanReport);
  std::string folders;
  // Joins the folders with ", " and puts no separator before the first.
  for (const std::string& f : jwofx::pluginFolders()) folders += (folders.empty() ? "" : ", ") + f;
  form.note(pm::l10n::format("Finds and describes the OpenFX plugins in %s.", folders.c_str()), secondary());
}

} // namespace pm::settings::detail
