// SPDX-License-Identifier: GPL-3.0-or-later
// Sidecar lookup: the per-folder sibling index, the journal of the program's own sidecar writes,
// the lookup rules and the hooks installed at start-up.
#include "xmp/sidecar_lookup.h"

#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "foundation/text.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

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

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct FolderIndexEntry {
  std::shared_ptr<const SiblingIndex> index;
  int64_t folderStamp = 0;
  double builtAt = 0;
  bool stampAdvanced = false;
  int64_t journalSequence = 0;
};

struct WriteJournalRecord {
  int64_t sequence = 0;
  std::string name;
  int64_t stampBefore = 0;
  int64_t stampAfter = 0;
  double time = 0;
};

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
  std::string lowerExt = pm::path::lowercaseExtension(name);
  if (pm::filetypes::rawExtensions().count(lowerExt)) {
    std::string key = pm::text::lowercase(pm::path::stem(name));
    auto [it, inserted] = index.rawByStem.emplace(key, name);
    if (inserted || fullBuild) return true;
    return it->second == name; // IMG_1.CR2 beside IMG_1.ARW contradicts
  }
  // Sidecar extensions match in any letter case: cameras and other tools write "XMP" too.
  if (lowerExt != "xmp") return true;
  std::string stem = pm::path::stem(name);
  if (sidecarPhotoExtensions().count(pm::path::lowercaseExtension(stem)))
    index.photoNamedSidecars.insert(pm::text::lowercase(stem));
  for (auto& key : sidecarKeysOf(stem)) {
    auto [it, inserted] = index.sidecarByKey.emplace(key, name);
    if (!inserted && !fullBuild && it->second != name) index.ambiguousKeys.insert(std::move(key));
  }
  return true;
}

bool journalCoversLocked(SidecarIndexState& s, const std::string& folderKey, int64_t from, int64_t to) {
  if (from == to) return true;
  if (from > to) return false;
  auto it = s.writeJournal.find(folderKey);
  if (it == s.writeJournal.end() || it->second.empty()) return false;
  std::vector<WriteJournalRecord> records = it->second;
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.stampBefore < b.stampBefore; });
  int64_t running = from;
  for (const auto& r : records) {
    if (running < r.stampBefore) break;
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
      if (!copy) copy = std::make_shared<SiblingIndex>(*entry.index);
      if (!addToSiblingIndex(*copy, r.name, false)) {
        ok = false;
        break;
      }
    }
  }
  if (copy) entry.index = std::move(copy);
  if (ok) entry.journalSequence = s.journalSequence;
  return ok;
}

// The first existing of folder/name.ext and folder/name.EXT.
std::optional<std::string> existingWithExtension(std::string_view folder, std::string_view name,
                                                 std::string_view lowerExt) {
  std::string lower = pm::path::join(folder, std::string(name) + "." + std::string(lowerExt));
  if (fileExists(lower)) return lower;
  std::string upperExt(lowerExt);
  for (char& c : upperExt) c = static_cast<char>(c - 'a' + 'A');
  std::string upper = pm::path::join(folder, std::string(name) + "." + upperExt);
  if (fileExists(upper)) return upper;
  return std::nullopt;
}

template <class F> auto copyHook(F SidecarIndexState::*hook) {
  auto& s = state();
  std::lock_guard lock(s.hookMutex);
  return s.*hook;
}

} // namespace

std::vector<std::string> sidecarKeysOf(std::string_view stem) {
  std::vector<std::string> keys{std::string(stem)};
  if (stem.empty() || stem.back() != ')') return keys;
  for (size_t pos = 0; pos < stem.size(); ++pos) {
    if (stem[pos] != '(' && stem[pos] != ' ') continue;
    // The rest must be zero or more spaces, then "(" ... ")" ending the stem.
    size_t i = pos;
    while (i < stem.size() && stem[i] == ' ') ++i;
    if (i < stem.size() && stem[i] == '(' && pos > 0) keys.emplace_back(stem.substr(0, pos));
  }
  return keys;
}

bool matchesWithCopySuffix(std::string_view name, std::string_view base) {
  if (name == base) return true;
  if (!name.starts_with(base) || name.back() != ')') return false;
  size_t i = base.size();
  while (i < name.size() && name[i] == ' ') ++i;
  return i < name.size() && name[i] == '(';
}

std::shared_ptr<const SiblingIndex> siblingIndexFor(std::string_view folder) {
  auto& s = state();
  const std::string key = folderKeyOf(folder);
  const std::optional<int64_t> stamp = fileTime(folder);
  const double now = steadySeconds();

  if (stamp) {
    std::unique_lock lock(s.mutex);
    if (auto it = s.indexCache.find(key); it != s.indexCache.end()) {
      FolderIndexEntry entry = it->second;
      const bool old = now - entry.builtAt > kIndexTrustSeconds;
      const bool differs = entry.folderStamp != *stamp;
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
          it->second = entry;
          return entry.index;
        }
        step = old ? rebuild : keepIfWriting;
      }
      if (step == keepIfWriting && differs && s.activeWrites.count(key)) return it->second.index;
      s.indexCache.erase(it);
    }
  }

  auto index = std::make_shared<SiblingIndex>();
  std::vector<std::string> names;
  if (listFileNames(folder, names)) {
    for (const auto& name : names) addToSiblingIndex(*index, name, true);
  }
  if (!stamp) return index;

  std::lock_guard lock(s.mutex);
  if (s.indexCache.size() > kIndexCacheLimit) s.indexCache.clear();
  std::shared_ptr<SiblingIndex> replayed;
  if (auto it = s.writeJournal.find(key); it != s.writeJournal.end()) {
    for (const auto& r : it->second) {
      if (r.stampAfter <= *stamp) continue; // finished before the listing's stamp was read
      if (!replayed) replayed = std::make_shared<SiblingIndex>(*index);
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

std::optional<std::string> findSidecar(std::string_view photo) {
  if (auto redirected = sidecarLocationOverride(photo)) {
    if (fileExists(*redirected)) return redirected;
    return std::nullopt;
  }
  const std::string folder = pm::path::parent(photo);
  const std::string base = sidecarBaseName(photo);
  const std::string ext = pm::path::extension(photo);
  std::optional<std::string> fullNameStem;
  if (base == pm::path::stem(photo) && !ext.empty()) fullNameStem = base + "." + ext;

  auto fullName = [&]() -> std::optional<std::string> {
    return fullNameStem ? existingWithExtension(folder, *fullNameStem, "xmp") : std::nullopt;
  };
  if (!pm::filetypes::isRawFile(photo)) {
    if (auto p = fullName()) return p;
    if (auto p = existingWithExtension(folder, base, "xmp")) return p;
  } else {
    if (auto p = existingWithExtension(folder, base, "xmp")) return p;
    if (auto p = fullName()) return p;
  }
  if (auto p = lookupSidecarByKey(base, folder)) return p;
  if (auto p = existingWithExtension(folder, base, "acr")) return p;
  return std::nullopt;
}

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
  if (auto found = findSidecar(photo); found && std::find(files.begin(), files.end(), *found) == files.end())
    files.push_back(*found);
  return files;
}

std::optional<std::string> photoForBaseName(std::string_view folder, std::string_view baseName) {
  const bool hasPhotoExtension = sidecarPhotoExtensions().count(pm::path::lowercaseExtension(baseName)) > 0;
  auto resolver = copyHook(&SidecarIndexState::fileNameResolver);
  // find(name) gives the path of the file stored under that name (in any case), or nothing.
  std::function<std::optional<std::string>(const std::string&)> find;
  std::unordered_map<std::string, std::string> listed;
  if (resolver) {
    find = [&](const std::string& name) { return resolveFileName(folder, name); };
  } else {
    std::vector<std::string> names;
    listFileNames(folder, names);
    listed.reserve(names.size());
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
  if (!stamp) {
    s.indexCache.erase(key);
    return;
  }
  // On file systems with whole-second stamps a change within the same second leaves the stamp
  // as it was, so the index cannot notice it by itself.
  if (*stamp % 1000000000LL == 0) {
    auto j = s.writeJournal.find(key);
    bool explained = j != s.writeJournal.end() && !j->second.empty() && j->second.back().stampAfter == *stamp;
    if (!explained && !s.activeWrites.count(key)) s.indexCache.erase(key);
  }
}

bool folderChangeExplained(std::string_view folder, int64_t fromStamp, int64_t toStamp) {
  auto& s = state();
  std::string key = folderKeyOf(folder);
  std::lock_guard lock(s.mutex);
  return journalCoversLocked(s, key, fromStamp, toStamp) || s.activeWrites.count(key) > 0;
}

// ---- Write scope ------------------------------------------------------------------------

namespace {

void appendJournal(SidecarIndexState& s, const std::string& folderKey, const std::string& name,
                   int64_t before, int64_t after) {
  const double now = steadySeconds();
  ++s.journalSequence;
  auto& records = s.writeJournal[folderKey];
  std::erase_if(records, [&](const WriteJournalRecord& r) { return now - r.time > kJournalWindowSeconds; });
  if (records.size() >= kJournalLimit) {
    records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(records.size() / 2));
    s.indexCache.erase(folderKey);
  }
  records.push_back({s.journalSequence, name, before, after, now});
}

} // namespace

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

void SidecarWriteScope::commit() {
  if (!committed_) {
    committed_ = true;
    if (auto end = copyHook(&SidecarIndexState::ownChangeEnd)) end(token_, true);
  }
  if (!stampBefore_) return;
  std::optional<int64_t> after = fileTime(pm::path::parent(path_));
  if (!after) return;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  appendJournal(s, folderKey_, pm::path::lastComponent(path_), *stampBefore_, *after);
}

SidecarWriteScope::~SidecarWriteScope() {
  if (!committed_) {
    if (auto end = copyHook(&SidecarIndexState::ownChangeEnd)) end(token_, false);
  }
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (auto it = s.activeWrites.find(folderKey_); it != s.activeWrites.end() && --it->second < 1)
    s.activeWrites.erase(it);
}

// ---- Hooks ------------------------------------------------------------------------------

void setSidecarLocationOverride(std::function<std::optional<std::string>(const std::string&)> hook) {
  auto& s = state();
  std::lock_guard lock(s.hookMutex);
  s.locationOverride = std::move(hook);
}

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

std::optional<std::string> resolveFileName(std::string_view folder, std::string_view name) {
  auto hook = copyHook(&SidecarIndexState::fileNameResolver);
  if (!hook) return std::nullopt;
  auto stored = hook(pm::path::join(folder, name));
  if (!stored) return std::nullopt;
  return pm::path::join(folder, *stored);
}

void setOwnChangeHooks(std::function<uint64_t(const std::string&, const std::optional<std::string>&)> begin,
                       std::function<void(uint64_t, bool)> end) {
  auto& s = state();
  std::lock_guard lock(s.hookMutex);
  s.ownChangeBegin = std::move(begin);
  s.ownChangeEnd = std::move(end);
}

namespace detail {

bool journalCovers(const std::string& folderKey, int64_t from, int64_t to) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return journalCoversLocked(s, folderKey, from, to);
}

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
