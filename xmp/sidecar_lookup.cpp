// SPDX-License-Identifier: GPL-3.0-or-later
// The sidecar files. Sections, in order: the per-folder sibling index, the journal of the
// program's own sidecar writes and the lookup rules; the write scope; the hooks installed at
// start-up; the file-system functions and whole-file reads; the per-sidecar lock; the atomic
// replacement of sidecars and undo snapshots.

#include "xmp/sidecar_lookup.h"

#include "foundation/atomic_write.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/crypto.h"
#include "foundation/file_lock.h"
#include "foundation/filetypes.h"
#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pm::xmp {

namespace {

// An index validated only by a journal replay, not a listing, is trusted this long (seconds).
constexpr double kIndexTrustSeconds = 30.0;
// Journal records older than this (seconds) no longer explain folder changes.
constexpr double kJournalWindowSeconds = 60.0;
// A folder's journal is halved when it reaches this many records.
constexpr size_t kJournalLimit = 8192;
// The index cache is emptied when it grows past this many folders.
constexpr size_t kIndexCacheLimit = 512;

// The steady clock measures ages here because a change of the system time cannot make it jump. The
// value has meaning only as a difference from another reading in the same process.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What is cached for one folder. folderStamp is the folder's modification time the index stands
// for, builtAt the steady time of the last real listing, and journalSequence the last journal
// number already worked in. stampAdvanced turns true once folderStamp was moved on by a replay
// instead of a listing; a replay leaves builtAt alone, so the trust time keeps running from the
// listing.
struct FolderIndexEntry {
  std::shared_ptr<const SiblingIndex> index;
  int64_t folderStamp = 0;
  double builtAt = 0;
  bool stampAdvanced = false;
  int64_t journalSequence = 0;
};

// One finished write by this process: the folder's stamp went from stampBefore to stampAfter while
// the file called name was written. time is a steady-clock reading used only to drop old records.
struct WriteJournalRecord {
  int64_t sequence = 0;
  std::string name;
  int64_t stampBefore = 0;
  int64_t stampAfter = 0;
  double time = 0;
};

// The first mutex guards the index cache, the journal, its sequence counter and activeWrites;
// hookMutex guards only the hooks. activeWrites holds a folder only while its count is above zero,
// so the other code tests for the key and not for the number.
struct SidecarIndexState {
  std::mutex mutex;
  std::unordered_map<std::string, FolderIndexEntry> indexCache;
  std::unordered_map<std::string, std::vector<WriteJournalRecord>> writeJournal;
  int64_t journalSequence = 0;
  std::unordered_map<std::string, int> activeWrites;

  std::mutex hookMutex;
  std::function<std::optional<std::string>(const std::string&)> locationOverride;
  std::function<void(const std::string&)> changedListener;
  std::function<std::optional<std::string>(const std::string&)> fileNameResolver;
  std::function<uint64_t(const std::string&, const std::optional<std::string>&)> ownChangeBegin;
  std::function<void(uint64_t, bool)> ownChangeEnd;
};

SidecarIndexState& state() {
  static SidecarIndexState* s = new SidecarIndexState; // lives until the process ends
  return *s;
}

const std::set<std::string>& sidecarPhotoExtensions() {
  static const std::set<std::string> set = [] {
    std::set<std::string> s = pm::filetypes::imageExtensions();
    s.insert(pm::filetypes::rawExtensions().begin(), pm::filetypes::rawExtensions().end());
    return s;
  }();
  return set;
}

// The order is a priority: raw extensions come first, sorted so that the result does not depend on
// the order of the source set, then the common picture formats. photoForBaseName returns the first
// candidate it accepts.
const std::vector<std::string>& baseNameCandidateExtensions() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> v(pm::filetypes::rawExtensions().begin(), pm::filetypes::rawExtensions().end());
    std::sort(v.begin(), v.end());
    for (const char* e : {"raw", "jpg", "jpeg", "png", "tiff", "tif", "bmp", "gif", "heic", "heif"})
      v.push_back(e);
    return v;
  }();
  return list;
}

std::string folderKeyOf(std::string_view folder) {
  return pm::path::key(folder);
}

// Enters one file name; false when it contradicts the index (outside a full build).
bool addToSiblingIndex(SiblingIndex& index, const std::string& name, bool fullBuild) {
  // A full build comes from a listing, so two raw files with one stem are a plain fact there and
  // the first one stays. During a replay the same clash means the index may no longer match the
  // folder, and the caller has to drop it.
  std::string lowerExt = pm::path::lowercaseExtension(name);
  if (pm::filetypes::rawExtensions().count(lowerExt)) {
    std::string key = pm::text::lowercase(pm::path::stem(name));
    auto [it, inserted] = index.rawByStem.emplace(key, name);
    if (inserted || fullBuild) return true;
    return it->second == name; // IMG_1.CR2 beside IMG_1.ARW contradicts
  }
  // Sidecar extensions match in any letter case: cameras and other tools write "XMP" too.
  if (lowerExt != "xmp") return true;
  // With IMG_1.jpg.xmp the stem is IMG_1.jpg, which itself has a photo extension, so "img_1.jpg"
  // is recorded as a photo with a sidecar under its whole name. IMG_1.xmp has the stem IMG_1 and
  // records nothing here.
  std::string stem = pm::path::stem(name);
  if (sidecarPhotoExtensions().count(pm::path::lowercaseExtension(stem)))
    index.photoNamedSidecars.insert(pm::text::lowercase(stem));
  for (auto& key : sidecarKeysOf(stem)) {
    // The first file to claim a key keeps it. When a replay brings a second file for that key, the
    // index cannot tell which one a fresh listing would give first, so the key is marked and
    // lookupSidecarByKey lists the folder again.
    auto [it, inserted] = index.sidecarByKey.emplace(key, name);
    if (!inserted && !fullBuild && it->second != name) index.ambiguousKeys.insert(std::move(key));
  }
  return true;
}

// Tells whether the recorded writes join up without a gap from one folder stamp to a later one.
// With from 10 and to 30, the records 10 to 20 and 20 to 30 cover it; 10 to 20 and 25 to 30 do
// not, as nothing explains the step from 20 to 25. The caller must hold the state mutex.
bool journalCoversLocked(SidecarIndexState& s, const std::string& folderKey, int64_t from, int64_t to) {
  if (from == to) return true;
  if (from > to) return false;
  auto it = s.writeJournal.find(folderKey);
  if (it == s.writeJournal.end() || it->second.empty()) return false;
  std::vector<WriteJournalRecord> records = it->second;
  // Records are stored in the order the writes finished, and overlapping writes may finish in
  // another order than they began. The chain needs them by starting stamp, so a copy is sorted and
  // the journal keeps its order.
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.stampBefore < b.stampBefore; });
  int64_t running = from;
  for (const auto& r : records) {
    if (running < r.stampBefore) break;
    // The maximum keeps the chain from stepping back when a short write lies inside a longer one,
    // or when a record ended before the range began.
    running = std::max(running, r.stampAfter);
    if (running >= to) return true;
  }
  return running >= to;
}

// Replays journal records newer than the entry into a copy of its index; false on a contradiction.
bool replayJournal(SidecarIndexState& s, const std::string& folderKey, FolderIndexEntry& entry) {
  std::shared_ptr<SiblingIndex> copy;
  bool ok = true;
  if (auto it = s.writeJournal.find(folderKey); it != s.writeJournal.end()) {
    for (const auto& r : it->second) {
      if (r.sequence <= entry.journalSequence) continue;
      // The index is copied only when there is something to add, and never changed in place,
      // because callers may still be reading the shared one without a lock.
      if (!copy) copy = std::make_shared<SiblingIndex>(*entry.index);
      if (!addToSiblingIndex(*copy, r.name, false)) {
        ok = false;
        break;
      }
    }
  }
  // After a contradiction the entry holds a partly updated copy. siblingIndexFor therefore passes
  // its own copy of the cache entry and stores it back only on success.
  if (copy) entry.index = std::move(copy);
  // The sequence counter is shared by all folders, so this also skips the numbers used elsewhere.
  // The next replay starts with the first write recorded after this moment.
  if (ok) entry.journalSequence = s.journalSequence;
  return ok;
}

// The first existing of folder/name.ext and folder/name.EXT.
std::optional<std::string> existingWithExtension(std::string_view folder, std::string_view name,
                                                 std::string_view lowerExt) {
  // Only the all-lower and all-upper spellings are tried, without a listing. A mixed one such as
  // IMG_1.Xmp is left to the index lookup, which compares lower-cased extensions.
  std::string lower = pm::path::join(folder, std::string(name) + "." + std::string(lowerExt));
  if (fileExists(lower)) return lower;
  std::string upperExt(lowerExt);
  // This arithmetic holds only for the letters a to z, so lowerExt must consist of those; the
  // callers pass "xmp" and "acr".
  for (char& c : upperExt) c = static_cast<char>(c - 'a' + 'A');
  std::string upper = pm::path::join(folder, std::string(name) + "." + upperExt);
  if (fileExists(upper)) return upper;
  return std::nullopt;
}

// Returns a copy of the hook so that it runs after hookMutex is released. A hook may then call
// back into this code, or take its time, without blocking others. A copy taken before a hook was
// replaced can still be called afterwards.
template <class F> auto copyHook(F SidecarIndexState::*hook) {
  auto& s = state();
  std::lock_guard lock(s.hookMutex);
  return s.*hook;
}

} // namespace

// The first key is the stem itself; more follow when it ends in a copy suffix. "IMG_1 (2)" gives
// "IMG_1 (2)", then "IMG_1" from the space and "IMG_1 " from the bracket, so a base name with or
// without the trailing space finds the file.
std::vector<std::string> sidecarKeysOf(std::string_view stem) {
  std::vector<std::string> keys{std::string(stem)};
  if (stem.empty() || stem.back() != ')') return keys;
  for (size_t pos = 0; pos < stem.size(); ++pos) {
    if (stem[pos] != '(' && stem[pos] != ' ') continue;
    // The rest must be zero or more spaces, then "(" ... ")" ending the stem.
    size_t i = pos;
    while (i < stem.size() && stem[i] == ' ') ++i;
    // A suffix at position 0 gives no key, because the name before it would be empty: "(2)" has
    // only itself as key.
    if (i < stem.size() && stem[i] == '(' && pos > 0) keys.emplace_back(stem.substr(0, pos));
  }
  return keys;
}

bool matchesWithCopySuffix(std::string_view name, std::string_view base) {
  if (name == base) return true;
  // When base is not empty an empty name fails starts_with, and two empty strings were equal
  // above, so back() is never reached on an empty name.
  if (!name.starts_with(base) || name.back() != ')') return false;
  size_t i = base.size();
  while (i < name.size() && name[i] == ' ') ++i;
  // "IMG_1 (2)" matches the base "IMG_1": the space is skipped and "(" follows. "IMG_1b (2)" does
  // not, since "b" stands where a space or bracket is needed.
  return i < name.size() && name[i] == '(';
}

std::shared_ptr<const SiblingIndex> siblingIndexFor(std::string_view folder) {
  auto& s = state();
  const std::string key = folderKeyOf(folder);
  // The stamp is read before the folder is listed. A change made during the listing then gives the
  // folder a later stamp than the one stored, and the next call notices it. Read afterwards, the
  // stamp could hide a file the listing missed.
  const std::optional<int64_t> stamp = fileTime(folder);
  const double now = steadySeconds();

  if (stamp) {
    std::unique_lock lock(s.mutex);
    if (auto it = s.indexCache.find(key); it != s.indexCache.end()) {
      FolderIndexEntry entry = it->second;
      // Counted from the last listing, so a folder that keeps changing through this program's own
      // writes is still listed again once its index is older than the trust time.
      const bool old = now - entry.builtAt > kIndexTrustSeconds;
      const bool differs = entry.folderStamp != *stamp;
      // An unchanged stamp leads to a replay, unless a replay had moved the stamp on and the index
      // is old. A changed stamp leads to a rebuild when old, to a replay when the journal explains
      // the whole change, and otherwise to keepIfWriting, which settles the matter by whether a
      // write is under way.
      enum { replay, keepIfWriting, rebuild } step;
      if (differs)
        step = old                                                       ? rebuild
               : !journalCoversLocked(s, key, entry.folderStamp, *stamp) ? keepIfWriting
                                                                         : replay;
      else
        step = entry.stampAdvanced && old ? rebuild : replay;
      if (step == replay) {
        if (replayJournal(s, key, entry)) {
          if (differs) {
            entry.folderStamp = *stamp;
            entry.stampAdvanced = true;
          }
          // Stored even when the stamp is the same, because the replay may have added names and
          // moved the sequence on.
          it->second = entry;
          return entry.index;
        }
        step = old ? rebuild : keepIfWriting;
      }
      // A write scope still open may have moved the stamp already, while its journal record comes
      // only with commit. Until then the old index is handed out and the cache entry stays
      // untouched, so that the record can explain the change later. With no open write in the
      // folder, the entry is dropped and the folder listed.
      if (step == keepIfWriting && differs && s.activeWrites.count(key)) return it->second.index;
      s.indexCache.erase(it);
    }
  }

  // The listing runs without the mutex, so slow folders do not hold up lookups elsewhere. Two
  // threads may build the same index at once; the later one to finish replaces the cache entry.
  auto index = std::make_shared<SiblingIndex>();
  std::vector<std::string> names;
  if (listFileNames(folder, names)) {
    for (const auto& name : names) addToSiblingIndex(*index, name, true);
  }
  // Without a stamp a later change could not be noticed, so this index is used once and not
  // cached.
  if (!stamp) return index;

  std::lock_guard lock(s.mutex);
  // Clearing the map does not harm indexes already handed out, since their callers share
  // ownership.
  if (s.indexCache.size() > kIndexCacheLimit) s.indexCache.clear();
  std::shared_ptr<SiblingIndex> replayed;
  if (auto it = s.writeJournal.find(key); it != s.writeJournal.end()) {
    for (const auto& r : it->second) {
      // Writes that ended after the stamp was read may or may not be in the listing, so they are
      // added again; entering the same name twice changes nothing.
      if (r.stampAfter <= *stamp) continue; // finished before the listing's stamp was read
      if (!replayed) replayed = std::make_shared<SiblingIndex>(*index);
      // The listing and the journal disagree, so the plain listing is returned but not cached, and
      // the next call lists the folder again.
      if (!addToSiblingIndex(*replayed, r.name, false)) return index;
    }
  }
  FolderIndexEntry entry;
  entry.index = replayed ? std::shared_ptr<const SiblingIndex>(replayed) : index;
  entry.folderStamp = *stamp;
  entry.builtAt = now;
  entry.journalSequence = s.journalSequence;
  s.indexCache[key] = entry;
  return entry.index;
}

// Gives the name a sidecar has without its extension. A raw photo uses its stem. Beside IMG_1.cr2,
// the photo IMG_1.jpg gets "IMG_1.jpg", which leaves IMG_1.xmp to the raw file; on its own it gets
// "IMG_1", unless IMG_1.jpg.xmp is already there.
std::string sidecarBaseName(std::string_view photo) {
  std::string stem = pm::path::stem(photo);
  std::string ext = pm::path::extension(photo);
  if (stem.empty() || ext.empty() || pm::filetypes::isRawFile(photo)) return stem;
  std::string full = stem + "." + ext;
  auto index = siblingIndexFor(pm::path::parent(photo));
  if (index->rawByStem.count(pm::text::lowercase(stem)) ||
      index->photoNamedSidecars.count(pm::text::lowercase(full)))
    return full;
  return stem;
}

// key is compared with its letter case as given, unlike the raw stems in the same index, which are
// lower-cased.
std::optional<std::string> lookupSidecarByKey(std::string_view key, std::string_view folder) {
  auto index = siblingIndexFor(folder);
  if (index->ambiguousKeys.count(std::string(key))) {
    forgetFolderIndex(folder);
    index = siblingIndexFor(folder);
  }
  if (auto it = index->sidecarByKey.find(std::string(key)); it != index->sidecarByKey.end())
    return pm::path::join(folder, it->second);
  return std::nullopt;
}

// A redirected photo is looked for only at the redirected place; a sidecar lying in the photo's
// folder is then not used as a substitute.
std::optional<std::string> findSidecar(std::string_view photo) {
  if (auto redirected = sidecarLocationOverride(photo)) {
    if (fileExists(*redirected)) return redirected;
    return std::nullopt;
  }
  const std::string folder = pm::path::parent(photo);
  const std::string base = sidecarBaseName(photo);
  const std::string ext = pm::path::extension(photo);
  std::optional<std::string> fullNameStem;
  // Stays unset when the base name already is the whole file name, so that the same two paths are
  // not tested twice.
  if (base == pm::path::stem(photo) && !ext.empty()) fullNameStem = base + "." + ext;

  auto fullName = [&]() -> std::optional<std::string> {
    return fullNameStem ? existingWithExtension(folder, *fullNameStem, "xmp") : std::nullopt;
  };
  // The order settles which sidecar wins when both exist. For IMG_1.jpg the more specific
  // IMG_1.jpg.xmp goes before IMG_1.xmp; for a raw photo IMG_1.xmp goes before the whole-name
  // form.
  if (!pm::filetypes::isRawFile(photo)) {
    if (auto p = fullName()) return p;
    if (auto p = existingWithExtension(folder, base, "xmp")) return p;
  } else {
    if (auto p = existingWithExtension(folder, base, "xmp")) return p;
    if (auto p = fullName()) return p;
  }
  // Reached only when the exact names are missing: this finds copies such as "IMG_1 (2).xmp" and
  // extensions in mixed case. An .acr file comes last, so it never hides an .xmp.
  if (auto p = lookupSidecarByKey(base, folder)) return p;
  if (auto p = existingWithExtension(folder, base, "acr")) return p;
  return std::nullopt;
}

// Gives the standard path whether or not a file is there; sidecarPathForWriting is the one that
// takes account of existing files.
std::string sidecarPathFor(std::string_view photo) {
  if (auto redirected = sidecarLocationOverride(photo)) return *redirected;
  return pm::path::join(pm::path::parent(photo), sidecarBaseName(photo) + ".xmp");
}

std::string sidecarPathForWriting(std::string_view photo) {
  std::string path = sidecarPathFor(photo);
  if (fileExists(path)) return path;
  if (auto found = findSidecar(photo); found && pm::path::lowercaseExtension(*found) == "xmp") return *found;
  return path;
}

std::vector<std::string> sidecarFilesOf(std::string_view photo) {
  std::vector<std::string> files;
  if (auto redirected = sidecarLocationOverride(photo)) {
    if (fileExists(*redirected)) files.push_back(*redirected);
    return files;
  }
  const std::string folder = pm::path::parent(photo);
  const std::string base = sidecarBaseName(photo);
  if (auto p = existingWithExtension(folder, base, "xmp")) files.push_back(*p);
  if (auto p = existingWithExtension(folder, base, "acr")) files.push_back(*p);
  // findSidecar may return a file already in the list, or one only it can find, such as a copy
  // with a number in brackets. The search keeps the same path from being listed twice.
  if (auto found = findSidecar(photo); found && std::find(files.begin(), files.end(), *found) == files.end())
    files.push_back(*found);
  return files;
}

// The reverse of sidecarBaseName: finds the photo a sidecar belongs to. A base name that already
// ends in a photo extension is tried as it stands first, so "IMG_1.jpg" gives that photo before
// "IMG_1.jpg.cr2" would be considered.
std::optional<std::string> photoForBaseName(std::string_view folder, std::string_view baseName) {
  const bool hasPhotoExtension = sidecarPhotoExtensions().count(pm::path::lowercaseExtension(baseName)) > 0;
  auto resolver = copyHook(&SidecarIndexState::fileNameResolver);
  // find(name) gives the path of the file stored under that name (in any case), or nothing.
  std::function<std::optional<std::string>(const std::string&)> find;
  // Declared outside the branch because the lambda below refers to it and is called after the
  // branch has ended.
  std::unordered_map<std::string, std::string> listed;
  if (resolver) {
    find = [&](const std::string& name) { return resolveFileName(folder, name); };
  } else {
    std::vector<std::string> names;
    listFileNames(folder, names);
    listed.reserve(names.size());
    // When two names differ only in letter case, emplace keeps the one listed first.
    for (auto& n : names) listed.emplace(pm::text::lowercase(n), n);
    find = [&](const std::string& name) -> std::optional<std::string> {
      auto it = listed.find(pm::text::lowercase(name));
      if (it == listed.end()) return std::nullopt;
      return pm::path::join(folder, it->second);
    };
  }
  if (hasPhotoExtension) {
    if (auto p = find(std::string(baseName))) return p;
  }
  for (const auto& ext : baseNameCandidateExtensions()) {
    std::string candidate = std::string(baseName) + "." + ext;
    auto p = find(candidate);
    if (!p) continue;
    // A raw file owns the base-name sidecar even if it has a whole-name one too, in line with
    // sidecarBaseName, which gives raw files their stem. IMG_1.jpg beside IMG_1.jpg.xmp is passed
    // over for the base "IMG_1".
    if (pm::filetypes::rawExtensions().count(ext)) return p;
    // A photo with its own whole-name sidecar does not own the base-name sidecar.
    if (!find(candidate + ".xmp")) return p;
  }
  return std::nullopt;
}

void forgetFolderIndex(std::string_view folder) {
  auto& s = state();
  std::string key = folderKeyOf(folder);
  std::lock_guard lock(s.mutex);
  s.indexCache.erase(key);
}

void forgetAllFolderIndexes() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.indexCache.clear();
}

void noteFolderChanged(std::string_view folder) {
  auto& s = state();
  std::string key = folderKeyOf(folder);
  std::optional<int64_t> stamp = fileTime(folder);
  std::lock_guard lock(s.mutex);
  // The folder is gone or cannot be examined, so there is no stamp left to check the cached index
  // against.
  if (!stamp) {
    s.indexCache.erase(key);
    return;
  }
  // On file systems with whole-second stamps a change within the same second leaves the stamp
  // as it was, so the index cannot notice it by itself.
  if (*stamp % 1000000000LL == 0) {
    auto j = s.writeJournal.find(key);
    // The index may stay if the latest recorded write ended at exactly this stamp, or if a write
    // is still open; otherwise it is dropped. Stamps with a fraction of a second need nothing
    // here, since siblingIndexFor compares them itself.
    bool explained = j != s.writeJournal.end() && !j->second.empty() && j->second.back().stampAfter == *stamp;
    if (!explained && !s.activeWrites.count(key)) s.indexCache.erase(key);
  }
}

bool folderChangeExplained(std::string_view folder, int64_t fromStamp, int64_t toStamp) {
  auto& s = state();
  std::string key = folderKeyOf(folder);
  std::lock_guard lock(s.mutex);
  // An open write counts as an explanation because its journal record does not exist before
  // commit.
  return journalCoversLocked(s, key, fromStamp, toStamp) || s.activeWrites.count(key) > 0;
}

// ---- Write scope ------------------------------------------------------------------------

namespace {

// The caller must hold the state mutex; that keeps the sequence numbers rising within each
// folder's list. Old records are dropped only when the same folder is written again.
void appendJournal(SidecarIndexState& s, const std::string& folderKey, const std::string& name,
                   int64_t before, int64_t after) {
  const double now = steadySeconds();
  ++s.journalSequence;
  auto& records = s.writeJournal[folderKey];
  // An index carried across a changed stamp is no older than the trust time of 30 s, so the
  // records it still lacks lie well within this window of 60 s. The window must stay the longer of
  // the two.
  std::erase_if(records, [&](const WriteJournalRecord& r) { return now - r.time > kJournalWindowSeconds; });
  if (records.size() >= kJournalLimit) {
    // At 8192 records the oldest 4096 go. The cached index may not have replayed them yet and
    // could not tell that they are missing, so it is dropped with them.
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(records.size() / 2));
    s.indexCache.erase(folderKey);
  }
  records.push_back({s.journalSequence, name, before, after, now});
}

} // namespace

// Create the scope before touching the file and call commit after the file is in place. The folder
// is counted as being written before its stamp is read, so a lookup on another thread that sees
// the stamp move already finds the open write.
SidecarWriteScope::SidecarWriteScope(std::string_view sidecarPath, std::string_view temporaryPath)
    : path_(sidecarPath), folderKey_(folderKeyOf(pm::path::parent(sidecarPath))) {
  if (auto begin = copyHook(&SidecarIndexState::ownChangeBegin))
    token_ = begin(path_, temporaryPath.empty() ? std::nullopt : std::optional<std::string>(temporaryPath));
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    ++s.activeWrites[folderKey_];
  }
  stampBefore_ = fileTime(pm::path::parent(path_));
}

// The end hook is told of success once only. A further call still adds a journal record, from the
// same starting stamp to the folder's present one. The folder stays counted as being written until
// the destructor, which leaves no moment between the open write and its record.
void SidecarWriteScope::commit() {
  if (!committed_) {
    committed_ = true;
    if (auto end = copyHook(&SidecarIndexState::ownChangeEnd)) end(token_, true);
  }
  // Without both stamps there is no range to record, and the next lookup judges the change as one
  // the journal does not explain.
  if (!stampBefore_) return;
  std::optional<int64_t> after = fileTime(pm::path::parent(path_));
  if (!after) return;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  appendJournal(s, folderKey_, pm::path::lastComponent(path_), *stampBefore_, *after);
}

// A scope that was never committed reports failure to the end hook and leaves no journal record.
// If the folder did change, the next lookup lists it again.
SidecarWriteScope::~SidecarWriteScope() {
  if (!committed_) {
    if (auto end = copyHook(&SidecarIndexState::ownChangeEnd)) end(token_, false);
  }
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Several scopes can be open in one folder, so the key goes only with the last of them.
  if (auto it = s.activeWrites.find(folderKey_); it != s.activeWrites.end() && --it->second < 1)
    s.activeWrites.erase(it);
}

// ---- Hooks ------------------------------------------------------------------------------

void setSidecarLocationOverride(std::function<std::optional<std::string>(const std::string&)> hook) {
  auto& s = state();
  std::lock_guard lock(s.hookMutex);
  s.locationOverride = std::move(hook);
}

// An empty result means the photo is not redirected, either because no hook is installed or
// because the hook gave nothing for this photo.
std::optional<std::string> sidecarLocationOverride(std::string_view photo) {
  auto hook = copyHook(&SidecarIndexState::locationOverride);
  if (!hook) return std::nullopt;
  return hook(std::string(photo));
}

void setSidecarChangedListener(std::function<void(const std::string&)> hook) {
  auto& s = state();
  std::lock_guard lock(s.hookMutex);
  s.changedListener = std::move(hook);
}

void notifySidecarChanged(std::string_view photo) {
  if (auto hook = copyHook(&SidecarIndexState::changedListener)) hook(std::string(photo));
}

void setFileNameResolver(std::function<std::optional<std::string>(const std::string&)> hook) {
  auto& s = state();
  std::lock_guard lock(s.hookMutex);
  s.fileNameResolver = std::move(hook);
}

// The hook receives the joined path and answers with the file name as stored, not a path, which is
// why the folder is joined on again.
std::optional<std::string> resolveFileName(std::string_view folder, std::string_view name) {
  auto hook = copyHook(&SidecarIndexState::fileNameResolver);
  if (!hook) return std::nullopt;
  auto stored = hook(pm::path::join(folder, name));
  if (!stored) return std::nullopt;
  return pm::path::join(folder, *stored);
}

// Both are replaced under one lock. The number begin returns is kept by the write scope and handed
// to end together with whether the write was committed.
void setOwnChangeHooks(std::function<uint64_t(const std::string&, const std::optional<std::string>&)> begin,
                       std::function<void(uint64_t, bool)> end) {
  auto& s = state();
  std::lock_guard lock(s.hookMutex);
  s.ownChangeBegin = std::move(begin);
  s.ownChangeEnd = std::move(end);
}

namespace detail {

// Takes the mutex itself, so it must not be called by code that already holds it; such code uses
// journalCoversLocked. folderKey is the key form of the folder, not the plain path.
bool journalCovers(const std::string& folderKey, int64_t from, int64_t to) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return journalCoversLocked(s, folderKey, from, to);
}

// Enters a record with stamps of the caller's choice, without any file being written.
void journalForTesting(const std::string& folderKey, const std::string& name, int64_t before, int64_t after) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  appendJournal(s, folderKey, name, before, after);
}

size_t journalSize(const std::string& folderKey) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.writeJournal.find(folderKey);
  return it == s.writeJournal.end() ? 0 : it->second.size();
}

size_t cachedFolderCount() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.indexCache.size();
}

} // namespace detail

} // namespace pm::xmp

// ---- File-system functions and whole-file reads ----------------------------------------

namespace pm::xmp {

namespace {

int64_t nanoseconds(const struct timespec& t) {
  // The parts become one number: 5 s and 7 ns give 5000000007. noteFolderChanged relies on this
  // form when it recognises whole-second stamps by a remainder of 0.
  return static_cast<int64_t>(t.tv_sec) * 1000000000LL + static_cast<int64_t>(t.tv_nsec);
}

constexpr const char* kLinkOutside = "it is a symbolic link to a file outside its folder";
constexpr const char* kDeclaresEntities = "it declares XML entities";
// Refused sidecars remembered for the once-only log line; past this the memory starts afresh.
constexpr size_t kMaxRefusalsRemembered = 4096;

std::string realPathOf(const std::string& path) {
  // realpath needs the whole path to exist, so the empty result also stands for a dangling link;
  // linkTargetOutsideFolder builds on that.
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// A link whose target (resolved, or for a dangling link the folder it would be created in) is
// not the sidecar's folder or below it.
bool linkTargetOutsideFolder(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself. Ordinary files and missing paths are no concern of this test
  // and pass it.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  const std::string folder = realPathOf(pm::path::parent(path).empty() ? "." : pm::path::parent(path));
  // If the folder or the target cannot be determined, the link counts as leading outside.
  if (folder.empty()) return true;
  std::string target = realPathOf(path);
  // A link to a device or FIFO is refused as no regular file, by the read itself.
  if (!target.empty() && (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) return false;
  if (target.empty()) {
    char raw[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), raw, sizeof raw - 1);
    if (n <= 0) return true;
    std::string written(raw, size_t(n));
    // A relative target is read from the link's folder. In /p, a dangling link to ../q/a.xmp ends
    // up as /q/a.xmp if /q is a real folder, which lies outside /p.
    if (written[0] != '/') written = folder + "/" + written;
    written = pm::path::normalized(written);
    const std::string targetFolder = realPathOf(pm::path::parent(written));
    if (targetFolder.empty()) return true;
    // Only the target's folder can be resolved, as the file itself is missing. Both sides of the
    // comparison below are then free of links.
    target = targetFolder + "/" + pm::path::lastComponent(written);
  }
  return !pm::path::isInside(target, folder, false);
}

// A document type declaration with an entity declaration in it, before the root element.
bool declaresEntities(const std::string& text) {
  // A plain text search, not a parse: any "<!ENTITY" after the first "<!DOCTYPE" counts, wherever
  // it stands, and the letter case must match.
  const size_t doctype = text.find("<!DOCTYPE");
  if (doctype == std::string::npos) return false;
  const size_t entity = text.find("<!ENTITY", doctype);
  return entity != std::string::npos;
}

} // namespace

bool fileExists(std::string_view path) {
  struct stat st;
  // lstat makes a dangling link count as existing, whereas fileTime and fileStamp follow links and
  // give nothing for one.
  return !path.empty() && lstat(std::string(path).c_str(), &st) == 0;
}

std::optional<int64_t> fileTime(std::string_view path) {
  struct stat st;
  if (path.empty() || stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  return nanoseconds(st.st_mtim);
}

std::optional<FileStamp> fileStamp(std::string_view path) {
  struct stat st;
  if (path.empty() || stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  // Time and size come from a single stat call, so they describe the same moment.
  return FileStamp{nanoseconds(st.st_mtim), static_cast<int64_t>(st.st_size)};
}

bool listFileNames(std::string_view folder, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = opendir(std::string(folder).c_str());
  if (!dir) return errno == EACCES; // no permission to read: an empty folder as far as we know
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It
    // has to be cleared before each call, since success leaves an old value standing. After an
    // error, names keeps what was read so far.
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) {
      ok = errno == 0;
      break;
    }
    if (entry->d_name[0] == '.') continue; // hidden files, "." and "..", atomic-write temporaries
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return ok;
}

// A maxBytes of 0 means no limit. With a limit of 4096, a file of 4096 bytes is read whole and a
// longer one gives its first 4096 bytes, also as a success.
bool readFileBytes(std::string_view path, std::string& out, size_t maxBytes, pm::InputFileFailure* failure) {
  out.clear();
  pm::InputFile file = pm::InputFile::open(std::string(path));
  if (!file.valid()) {
    if (failure) *failure = file.failure();
    return false;
  }
  bool ok = true;
  if (maxBytes == 0 || file.size() <= maxBytes) {
    ok = file.readAll(out);
  } else {
    // Only the head is wanted: read maxBytes, never the rest.
    out.resize(maxBytes);
    const ssize_t got = file.readAt(0, out.data(), maxBytes);
    // Cut to what really arrived. A short read returns false, yet out still holds those bytes.
    out.resize(got > 0 ? size_t(got) : 0);
    ok = got == ssize_t(maxBytes);
  }
  if (failure) *failure = ok ? pm::InputFileFailure::None : pm::InputFileFailure::Read;
  return ok;
}

// The link test runs before the file is opened, so a refused link is not read. Refusals are
// logged; a failed read or text that is not valid UTF-8 gives nothing without a log line from
// here.
std::optional<std::string> readUtf8File(std::string_view path, uint64_t maxSize) {
  if (std::string refusal = sidecarRefusal(path); !refusal.empty()) {
    noteSidecarRefused(path, refusal);
    return std::nullopt;
  }
  std::string bytes;
  if (!pm::readInputFile(std::string(path), bytes, nullptr, maxSize) || !pm::text::isValidUtf8(bytes))
    return std::nullopt;
  // The entity test needs the text and so has to wait for the read. The call also repeats the link
  // test, as the path may have changed since.
  if (std::string refusal = sidecarRefusal(path, &bytes); !refusal.empty()) {
    noteSidecarRefused(path, refusal);
    return std::nullopt;
  }
  return bytes;
}

// An empty string means no objection. Without text only the link is tested. The reason should
// reach noteSidecarRefused unchanged, because that function compares it to decide whether to add
// the link's target.
std::string sidecarRefusal(std::string_view sidecarPath, const std::string* text) {
  if (linkTargetOutsideFolder(std::string(sidecarPath))) return kLinkOutside;
  if (text && declaresEntities(*text)) return kDeclaresEntities;
  return {};
}

void noteSidecarRefused(std::string_view sidecarPath, const std::string& reason) {
  static std::mutex mutex;
  static auto* said = new std::set<std::string>; // lives to the end of the process
  const std::string path(sidecarPath);
  {
    std::lock_guard lock(mutex);
    // Forgetting everything at the limit bounds the memory, at the price that a sidecar already
    // reported can be logged once more.
    if (said->size() >= kMaxRefusalsRemembered) said->clear();
    // Path and reason together form the entry, so one sidecar refused for two different reasons is
    // logged for each.
    if (!said->insert(pm::path::key(path) + '\n' + reason).second) return;
  }
  std::string line = "sidecar " + pm::path::lastComponent(path) + " refused: " + reason;
  if (reason == kLinkOutside) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    // readlink does not end its result with a null character, so the length it returns has to be
    // used.
    if (n > 0) line += " (" + std::string(target, size_t(n)) + ")";
  }
  pm::log::write("xmp", line + " \xE2\x80\x94 " + path);
}

} // namespace pm::xmp

// ---- The per-sidecar lock --------------------------------------------------------------

namespace pm::xmp {
namespace {

// The lock files live here, inside the runtime folder.
constexpr const char* kLockFolder = "sidecar-locks";

// A lock the holding thread may take again, waited for up to a deadline. (Made of a mutex and a
// condition variable rather than a recursive timed mutex, whose timed wait on the steady clock
// the thread checker cannot see.)
struct Entry {
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;          // guarded by mutex; empty while nobody holds it
  int depth = 0;                  // holds by the owning thread (guarded by mutex)
  int users = 0;                  // threads holding or waiting for the lock (guarded by the registry)
  pm::ExclusiveFileLock fileLock; // the other processes' side, taken by the outermost hold

  // whenBusy is called (without the mutex) before waiting for another thread's hold.
  bool lockUntil(std::chrono::steady_clock::time_point deadline, const std::function<void()>& whenBusy) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock guard(mutex);
    // The owning thread comes in again without waiting; each such hold needs its own unlock.
    if (owner == self) {
      ++depth;
      return true;
    }
    if (owner != std::thread::id() && whenBusy) {
      // The holder needs this mutex to unlock, so it must be free while the callback runs. The
      // wait below tests the owner afresh, which covers a release in the meantime.
      guard.unlock();
      whenBusy();
      guard.lock();
    }
    // The condition is tested before the deadline matters, so a free lock is taken even if the
    // deadline has passed.
    if (!released.wait_until(guard, deadline, [&] { return owner == std::thread::id(); })) return false;
    owner = self;
    depth = 1;
    return true;
  }
  // The depth after this unlock; at 0 the lock is free.
  int unlock() {
    int left;
    {
      std::lock_guard guard(mutex);
      left = --depth;
      if (left == 0) owner = std::thread::id();
    }
    // One waiter is enough to wake, since only one can take the lock. The entry still exists here
    // because the caller gives up its place in the registry only afterwards.
    if (left == 0) released.notify_one();
    return left;
  }
  // Whether the calling thread's hold is its outermost one (depth 1).
  bool outermost() {
    std::lock_guard guard(mutex);
    return depth == 1;
  }
};

// Entries are held by pointer, so their address stays the same while the map changes; threads wait
// on them without holding the registry's mutex.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Entry>> entries;
};

Registry& registry() {
  static auto* r = new Registry; // lives to the end of the process
  return *r;
}

std::atomic<int64_t> configuredWaitMs{0};
std::atomic<SidecarLockWaitHook> lockWaitHook{nullptr};

std::chrono::milliseconds currentLockWait() {
  const int64_t ms = configuredWaitMs.load();
  // Zero or a negative setting selects the default wait.
  return ms > 0 ? std::chrono::milliseconds(ms) : kSidecarLockWait;
}

std::string lockRealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// The absolute path with links resolved: the file's own when it exists, else its folder's
// followed by the name (a sidecar about to be created), else the absolute path as written.
std::string resolvedPath(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + "/" + absolute;
  }
  absolute = pm::path::normalized(absolute);
  // The result serves as the lock's key, so different spellings of one file must end in the same
  // string.
  if (std::string real = lockRealPath(absolute); !real.empty()) return real;
  const auto slash = absolute.find_last_of('/');
  if (slash != std::string::npos && slash + 1 < absolute.size()) {
    std::string folder = lockRealPath(slash == 0 ? std::string("/") : absolute.substr(0, slash));
    // If /p is a link to /data, a sidecar /p/new.xmp not yet created becomes /data/new.xmp, the
    // same key it has once it exists. For a file directly in "/" the folder is left out, so that
    // no double slash arises.
    if (!folder.empty()) return (folder == "/" ? std::string() : folder) + absolute.substr(slash);
  }
  return absolute;
}

std::string lockFileFor(const std::string& resolved) {
  const std::string runtime = pm::folders::runtime();
  if (runtime.empty()) return {};
  const std::string folder = runtime + "/" + kLockFolder;
  // A folder that already exists is fine. The mode gives access to the owner only. The empty
  // result tells the caller that no lock file can be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // The hash turns a path of any length into a fixed file name without slashes, and each process
  // computes the same one from the same resolved path.
  return folder + "/" + pm::crypto::sha256Hex(resolved) + ".lock";
}

// Said once per process: from then on edits go on guarded only inside this process.
void noteUnguarded(const std::string& why) {
  static std::atomic<bool> said{false};
  // exchange returns the earlier value, so just one thread sees false and writes the line.
  if (!said.exchange(true))
    pm::log::write("xmp", "sidecar edits of other processes are not excluded: " + why);
}

std::string lockWaitText(std::chrono::milliseconds wait) {
  char seconds[32];
  // A wait of 2500 ms reads as "2.5" and one of 3000 ms as "3".
  std::snprintf(seconds, sizeof seconds, "%g", double(wait.count()) / 1000.0);
  return std::string("another edit of it did not finish within ") + seconds +
         " s (nothing was changed; try again)";
}

Entry* enterEntry(const std::string& key) {
  auto& r = registry();
  std::lock_guard guard(r.mutex);
  auto& slot = r.entries[key];
  if (!slot) slot = std::make_unique<Entry>();
  // Counted before the caller starts to wait, so the entry cannot be erased under it by another
  // thread that leaves.
  ++slot->users;
  return slot.get();
}

void leaveEntry(const std::string& key) {
  auto& r = registry();
  std::lock_guard guard(r.mutex);
  const auto it = r.entries.find(key);
  // Each enterEntry needs exactly one call here; the entry disappears with its last holder or
  // waiter, which keeps the map as small as the number of sidecars in use.
  if (--it->second->users == 0) r.entries.erase(it);
}

} // namespace

// Takes the lock between threads first and then the one between processes, both against the same
// deadline, so the two waits together keep to the set time. On a timeout refusal_ holds the text,
// everything taken is given back and held_ is not set.
SidecarPathLock::SidecarPathLock(const std::string& sidecarPath) : key_(resolvedPath(sidecarPath)) {
  const auto wait = currentLockWait();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const SidecarLockWaitHook hook = lockWaitHook.load();
  const std::function<void()> threadBusy =
      hook ? std::function<void()>([&] { hook(sidecarPath); }) : std::function<void()>();
  Entry* entry = enterEntry(key_);
  if (!entry->lockUntil(deadline, threadBusy)) {
    refusal_ = lockWaitText(wait);
    leaveEntry(key_);
    return;
  }
  // A nested hold on the same thread is already covered by the file lock of the outermost one.
  if (entry->outermost()) {
    const std::string file = lockFileFor(key_);
    if (file.empty()) {
      noteUnguarded("no runtime folder for their lock files");
    } else {
      pm::ExclusiveFileLock fileLock = pm::ExclusiveFileLock::acquire(file, deadline, [&] {
        pm::log::write("xmp", "an edit of " + sidecarPath + " waits for another program's edit of it");
        if (hook) hook(sidecarPath);
      });
      if (fileLock.failure() == pm::FileLockFailure::TimedOut) {
        refusal_ = lockWaitText(wait);
        // The thread lock is already held at this point, so it has to be undone before the place
        // in the registry is given up.
        entry->unlock();
        leaveEntry(key_);
        return;
      }
      // Only a timeout refuses the edit. Any other failure of the file lock is noted once, and the
      // edit goes on with the lock between threads alone.
      if (!fileLock) noteUnguarded(file + " cannot be locked: " + std::strerror(fileLock.errorNumber()));
      entry->fileLock = std::move(fileLock);
    }
  }
  held_ = true;
}

// Must run on the thread that took the lock, since owner and depth belong to that thread. A
// refused lock has nothing to give back.
SidecarPathLock::~SidecarPathLock() {
  if (!held_) return;
  Entry* entry;
  {
    auto& r = registry();
    std::lock_guard guard(r.mutex);
    entry = r.entries.find(key_)->second.get(); // still there: this hold counts as a user
  }
  // The file lock goes before the thread lock, while this thread still owns the entry.
  if (entry->outermost()) entry->fileLock.release();
  entry->unlock();
  leaveEntry(key_);
}

// Creates the lock folder if needed, but not the lock file. Empty when there is no runtime folder
// or the lock folder cannot be made.
std::string sidecarLockFilePath(const std::string& sidecarPath) {
  return lockFileFor(resolvedPath(sidecarPath));
}

void setSidecarLockWait(std::chrono::milliseconds wait) {
  configuredWaitMs.store(wait.count());
}

void setSidecarLockWaitHook(SidecarLockWaitHook hook) {
  lockWaitHook.store(hook);
}

} // namespace pm::xmp

// ---- Atomic replacement ----------------------------------------------------------------

namespace pm::xmp {
namespace {

namespace fs = std::filesystem;

// 8 upper-case hex digits of a fresh UUID (4 random bytes); empty when the generator fails.
std::string randomToken() {
  return pm::crypto::uuidString().substr(0, 8);
}

} // namespace

void setFileError(std::string* error, std::string_view text, int errorCode) {
  // Callers that do not want the text pass null. A code of 0 leaves out the system's message;
  // otherwise it follows after a colon.
  if (!error) return;
  error->assign(text);
  if (errorCode != 0) {
    *error += ": ";
    *error += std::generic_category().message(errorCode);
  }
}

std::string temporaryPathFor(std::string_view destination) {
  if (destination.empty()) return {};
  const fs::path path{std::string(destination)};
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return {};
  // For /p/IMG_1.xmp this gives something like /p/.IMG_1.xmp.1A2B3C4D.tmp. It lies in the same
  // folder so that the final rename stays on one file system, and the leading dot keeps it out of
  // listFileNames.
  const std::string temporary = "." + name + "." + randomToken() + ".tmp";
  return (path.parent_path() / temporary).string();
}

bool isSidecarTemporaryName(std::string_view name) {
  // "." NAME "." 8 hex ".tmp", NAME ending ".xmp" or ".acr"
  constexpr size_t kTail = 1 + 8 + 4; // ".XXXXXXXX.tmp"
  // The tail takes 13 characters, so the shortest accepted name has 19, such as
  // ".a.xmp.1A2B3C4D.tmp". The check also keeps the substr positions below inside the name.
  if (name.size() < 1 + 5 + kTail || name[0] != '.' || !name.ends_with(".tmp")) return false;
  const std::string_view token = name.substr(name.size() - kTail, 9);
  if (token[0] != '.') return false;
  // Only the upper-case digits that randomToken is described to yield are accepted, which makes it
  // less likely that a foreign file is taken for a temporary and swept. The two must change
  // together.
  for (const char c : token.substr(1))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  const std::string extension = pm::text::asciiLowercase(name.substr(name.size() - kTail - 4, 4));
  return extension == ".xmp" || extension == ".acr";
}

size_t sweepStaleSidecarTemporaries(std::string_view folder, bool force) {
  const std::string dirPath = folder.empty() ? std::string(".") : std::string(folder);
  const auto now = std::chrono::steady_clock::now();
  if (!force) {
    static std::mutex mutex;
    static std::map<std::string, std::chrono::steady_clock::time_point> swept; // bounded below
    std::lock_guard lock(mutex);
    auto [it, first] = swept.try_emplace(dirPath, now);
    // Without force a folder is swept at most once per interval while it is remembered. The time
    // is stored before the work, so other threads do not sweep it at the same moment.
    if (!first && now - it->second < kStaleSidecarSweepInterval) return 0;
    it->second = now;
    if (swept.size() > 4096) swept.clear();
  }
  DIR* dir = opendir(dirPath.c_str());
  if (!dir) return 0;
  const int dirFd = dirfd(dir);
  const auto oldest =
      std::chrono::system_clock::now() -
      std::chrono::duration_cast<std::chrono::system_clock::duration>(kStaleSidecarTemporaryAge);
  const int64_t oldestSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(oldest.time_since_epoch()).count();
  size_t removed = 0;
  while (const dirent* entry = readdir(dir)) {
    if (!isSidecarTemporaryName(entry->d_name)) continue;
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a FIFO with a matching name
    // from halting the sweep.
    const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // The conditions run from left to right and the deletion comes last, so a file is removed only
    // if it is regular, old enough, not locked by anyone and still the same device and inode under
    // that name.
    struct stat opened {};
    struct stat named {};
    // A live writer holds its temporary locked; the name must still be the file looked at.
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_mtim.tv_sec < oldestSeconds &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino && unlinkat(dirFd, entry->d_name, 0) == 0)
      ++removed;
    // Closing also gives up the lock taken above, for files that were kept as well.
    close(fd);
  }
  closedir(dir);
  return removed;
}

bool writeThroughTemporary(std::string_view destination, std::string_view temporary, std::string_view bytes,
                           std::string* error) {
  const fs::path target{std::string(destination)};
  // Only the file name of the temporary path is passed on; the folder part is ignored.
  const std::string tempName = fs::path(std::string(temporary)).filename().string();
  if (destination.empty() || tempName.empty() || target.filename().empty()) {
    setFileError(error, "the destination path is empty", 0);
    return false;
  }
  // Writers killed mid-write leave temporaries of other sidecars of the folder behind too.
  if (isSidecarTemporaryName(tempName)) sweepStaleSidecarTemporaries(target.parent_path().string());
  // The foundation's one atomic writer: our temporary name (its random token makes it
  // unique), fsync, rename, folder fsync; links written through, modes kept, read-only
  // targets refused; temporaries of killed writers of this file are cleared first.
  AtomicWriteOptions options;
  options.tempName = tempName;
  // For IMG_1.xmp the prefix is ".IMG_1.xmp.", the fixed start of its temporary names. The closing
  // dot keeps it from matching those of a file such as IMG_1.xmp2.
  const std::string stalePrefix = "." + target.filename().string() + ".";
  options.staleTempPrefix = stalePrefix;
  const AtomicWriteResult result = atomicWriteFile(target.string(), bytes, options);
  if (result.ok) return true;
  switch (result.failure) {
  case AtomicWriteFailure::CreateTemp:
    setFileError(error, "could not create a temporary file next to the destination", 0);
    break;
  case AtomicWriteFailure::Write:
  case AtomicWriteFailure::Sync:
    setFileError(error, "could not write the temporary file", 0);
    break;
  // Only this branch adds the system's message to the text.
  default:
    setFileError(error, "could not replace the destination file", result.errorNumber);
    break;
  }
  return false;
}

bool writeFileAtomically(std::string_view destination, std::string_view bytes, std::string* error) {
  // An empty or unusable destination gives an empty temporary name, which the called function
  // turns into an error.
  return writeThroughTemporary(destination, temporaryPathFor(destination), bytes, error);
}

bool ensureFolder(std::string_view folder, std::string* error) {
  std::error_code ec;
  const fs::path path{std::string(folder)};
  fs::create_directories(path, ec);
  if (!ec) return true;
  std::error_code statusError;
  // The folder may be there in spite of the error, for instance because another process made it
  // meanwhile. The second error code keeps the first one intact for the message.
  if (fs::is_directory(fs::status(path, statusError))) return true;
  setFileError(error, "could not create the folder", ec.value());
  return false;
}

bool deleteFile(std::string_view path, std::string* error) {
  if (::unlink(std::string(path).c_str()) == 0) return true;
  // Saved at once, because later calls may overwrite errno. A missing file counts as a failure,
  // with a text of its own. On a link, unlink removes the link and leaves its target.
  const int code = errno;
  if (code == ENOENT) {
    setFileError(error, "the file does not exist", 0);
    return false;
  }
  setFileError(error, "could not delete the file", code);
  return false;
}

} // namespace pm::xmp
