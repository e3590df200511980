// SPDX-License-Identifier: GPL-3.0-or-later
// The sidecar manager: per-manager cache of parsed sidecars, the process-wide photo cache with
// load coordination, packet/sidecar merging, and the read-only shared-folder registry.
#include "xmp/sidecar_manager.h"

#include "foundation/path.h"
#include "xmp/develop_settings.h"
#include "xmp/embedded_xmp.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_parser.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

namespace pm::xmp {

namespace {

// Photo cache: trimmed to the most recently used half when it outgrows this many photos.
constexpr size_t kPhotoCacheLimit = 20000;
constexpr size_t kPhotoCacheKeep = 10000;
// Per-manager sidecar cache: the same, in sidecar files.
constexpr size_t kSidecarCacheLimit = 4096;
constexpr size_t kSidecarCacheKeep = 2048;

struct PhotoMetadataEntry {
  std::optional<int64_t> photoTime;
  std::optional<std::string> sidecarPath;
  std::optional<int64_t> sidecarTime;
  std::shared_ptr<const XMPMetadata> metadata;
  int64_t lastUse = 0;
};

// A record is a few kilobytes (every develop setting is a field); most photos of a folder have
// the same one (a picture with no packet of its own gets the same small packet as its
// neighbours), so equal records are held once: the last few distinct ones are kept to share.
constexpr size_t kSharedRecords = 4;

struct PhotoMetadataCache {
  std::mutex cacheMutex;
  std::unordered_map<std::string, PhotoMetadataEntry> entries;
  int64_t useCounter = 0;
  std::vector<std::shared_ptr<const XMPMetadata>> shared; // under cacheMutex, newest last
  std::mutex loadMutex;
  std::condition_variable loadDone;
  std::unordered_set<std::string> inFlight;
};

PhotoMetadataCache& photoCache() {
  static auto* cache = new PhotoMetadataCache; // shared by all managers, never destroyed
  return *cache;
}

// Appends the keywords the list lacks (compared exactly), keeping their order.
void mergeKeywords(std::optional<std::vector<std::string>>& into, const std::vector<std::string>& more) {
  if (!into) into.emplace();
  for (const std::string& k : more) {
    if (std::find(into->begin(), into->end(), k) == into->end()) into->push_back(k);
  }
}

struct ReadOnlyShareRegistry {
  std::mutex mutex;
  std::vector<std::string> first, second;
};

ReadOnlyShareRegistry& readOnlyRegistry() {
  static auto* registry = new ReadOnlyShareRegistry;
  return *registry;
}

// Erases the least recently used entries (ties by key) until keep remain.
template <class Map> void trimByLastUse(Map& map, size_t keep) {
  std::vector<std::pair<int64_t, std::string>> order;
  order.reserve(map.size());
  for (const auto& [key, entry] : map) order.emplace_back(entry.lastUse, key);
  std::sort(order.begin(), order.end());
  for (size_t i = 0; i + keep < order.size(); ++i) map.erase(order[i].second);
}

} // namespace

struct SidecarCacheEntry {
  FileStamp stamp;
  std::shared_ptr<const XMPMetadata> metadata;
  int64_t lastUse = 0;
};

// The scans of the sidecars parsed last are kept this long: the develop that asked for a record
// reads its settings from the scan next, while a few thousand kept records hold no scan each.
constexpr size_t kRecentScans = 8;
// A scan holds every tag of its text besides the record's copy of it: a sidecar past this size
// (another tool's endless lists) is parsed alone, within twice its size, and its develop scans it.
constexpr size_t kMaxScannedSidecarBytes = size_t(1) << 20;

struct XMPSidecarManager::State {
  std::mutex mutex;
  std::unordered_map<std::string, SidecarCacheEntry> entries{8};
  int64_t useCounter = 0;
  std::vector<std::shared_ptr<const ScannedXmpText>> recentScans; // the newest last
};

XMPSidecarManager::XMPSidecarManager() : state_(std::make_unique<State>()) {}
XMPSidecarManager::~XMPSidecarManager() = default;

std::shared_ptr<const XMPMetadata> XMPSidecarManager::metadataFor(std::string_view photo) {
  auto& cache = photoCache();
  const std::string key = pm::path::key(photo);
  const std::optional<std::string> sidecar = pm::xmp::findSidecar(photo);
  const std::optional<int64_t> photoTime = fileTime(photo);
  const std::optional<int64_t> sidecarTime = sidecar ? fileTime(*sidecar) : std::nullopt;

  auto lookUp = [&]() -> std::optional<std::shared_ptr<const XMPMetadata>> {
    std::lock_guard lock(cache.cacheMutex);
    auto it = cache.entries.find(key);
    if (it == cache.entries.end() || it->second.photoTime != photoTime || it->second.sidecarPath != sidecar ||
        it->second.sidecarTime != sidecarTime)
      return std::nullopt;
    it->second.lastUse = ++cache.useCounter;
    return it->second.metadata;
  };
  if (auto hit = lookUp()) return *hit;

  {
    std::unique_lock load(cache.loadMutex);
    for (;;) {
      if (!cache.inFlight.count(key)) {
        if (auto hit = lookUp()) return *hit;
        cache.inFlight.insert(key);
        break;
      }
      cache.loadDone.wait(load);
    }
  }
  // Whatever happens below, the key leaves inFlight and the waiters wake.
  struct Release {
    PhotoMetadataCache& cache;
    const std::string& key;
    ~Release() {
      {
        std::lock_guard load(cache.loadMutex);
        cache.inFlight.erase(key);
      }
      cache.loadDone.notify_all();
    }
  } release{cache, key};

  std::shared_ptr<const XMPMetadata> metadata;
  std::optional<XMPMetadata> loaded;
  std::optional<std::string> packetText = embeddedXMPText(std::string(photo));
  if (!packetText) {
    // The sidecar's record as it is: shared with the sidecar cache, not copied (it holds the
    // whole sidecar text).
    if (sidecar) metadata = metadataOfSidecar(*sidecar);
  } else {
    loaded = loadMetadata(photo, packetText, sidecar);
  }
  {
    std::lock_guard lock(cache.cacheMutex);
    if (loaded) {
      auto same = std::find_if(cache.shared.rbegin(), cache.shared.rend(),
                               [&](const auto& record) { return *record == *loaded; });
      if (same != cache.shared.rend()) {
        metadata = *same;
      } else {
        metadata = std::make_shared<const XMPMetadata>(std::move(*loaded));
        cache.shared.push_back(metadata);
        if (cache.shared.size() > kSharedRecords) cache.shared.erase(cache.shared.begin());
      }
    }
    cache.entries[key] = PhotoMetadataEntry{photoTime, sidecar, sidecarTime, metadata, ++cache.useCounter};
    if (cache.entries.size() > kPhotoCacheLimit) trimByLastUse(cache.entries, kPhotoCacheKeep);
  }
  return metadata; // a null result is cached too, until a stamp changes
}

std::shared_ptr<const XMPMetadata> XMPSidecarManager::metadataOfSidecar(std::string_view sidecar) {
  State& s = *state_;
  const std::string key = pm::path::key(sidecar);
  const std::optional<FileStamp> stamp = fileStamp(sidecar);
  {
    std::lock_guard lock(s.mutex);
    auto it = s.entries.find(key);
    if (it != s.entries.end()) {
      if (stamp && it->second.stamp == *stamp) {
        it->second.lastUse = ++s.useCounter;
        return it->second.metadata;
      }
      s.entries.erase(it);
    }
  }
  auto text = readUtf8File(sidecar);
  if (!text) return nullptr;
  // One pass parses the record and scans the text for the develop.
  auto scanned = std::make_shared<ScannedXmpText>();
  XMPParser parser;
  std::optional<XMPMetadata> parsed;
  if (text->size() <= kMaxScannedSidecarBytes) {
    scanned->text = std::move(*text);
    parsed = parser.parse(scanned->text, &scanned->scan);
  } else {
    parsed = parser.parse(std::move(*text));
  }
  if (!parsed) return nullptr; // failures are not cached
  if (scanned->scan) parsed->scanned.scan = scanned;
  logBoundedDevelop(sidecar, parser.boundedValues());
  std::string ext = pm::path::lowercaseExtension(sidecar);
  if (ext == "xmp")
    parsed->origin = kOriginSidecar;
  else if (ext == "acr")
    parsed->origin = kOriginAcr;
  auto metadata = std::make_shared<const XMPMetadata>(std::move(*parsed));
  if (stamp) {
    std::lock_guard lock(s.mutex);
    s.entries[key] = SidecarCacheEntry{*stamp, metadata, ++s.useCounter};
    if (s.entries.size() > kSidecarCacheLimit) trimByLastUse(s.entries, kSidecarCacheKeep);
    if (scanned->scan) {
      s.recentScans.push_back(std::move(scanned));
      if (s.recentScans.size() > kRecentScans) s.recentScans.erase(s.recentScans.begin());
    }
  }
  return metadata;
}

std::optional<XMPMetadata> XMPSidecarManager::loadMetadata(std::string_view photo,
                                                           const std::optional<std::string>& xmpText,
                                                           const std::optional<std::string>& sidecar) {
  std::shared_ptr<const XMPMetadata> sidecarRecord;
  if (sidecar) sidecarRecord = metadataOfSidecar(*sidecar);
  std::optional<std::string> packetText = xmpText ? xmpText : embeddedXMPText(std::string(photo));
  std::optional<XMPMetadata> packet;
  if (packetText) {
    // The sidecar's develop stands: the packet's is not read.
    XMPParser parser;
    parser.readDevelop(!(sidecarRecord && sidecarRecord->cameraRaw));
    packet = parser.parse(*packetText);
  }
  if (packet) {
    packet->origin = kOriginEmbedded;
    if (sidecarRecord) {
      // The sidecar holds the photographer's decisions; descriptive texts stay the packet's.
      packet->origin = kOriginSidecar;
      packet->develop = sidecarRecord->develop;
      if (sidecarRecord->cameraRaw) packet->cameraRaw = sidecarRecord->cameraRaw;
      if (sidecarRecord->basic) packet->basic = sidecarRecord->basic;
      packet->orientation = sidecarRecord->orientation;
      // Keywords are added in both places (the camera or an editor in the picture, keywording
      // tools in the sidecar): the photo has those of both.
      if (sidecarRecord->dc && sidecarRecord->dc->subject) {
        if (!packet->dc) packet->dc.emplace();
        mergeKeywords(packet->dc->subject, *sidecarRecord->dc->subject);
      }
      if (sidecarRecord->hierarchicalSubject)
        mergeKeywords(packet->hierarchicalSubject, *sidecarRecord->hierarchicalSubject);
    } else {
      packet->orientation.reset(); // the picture's own orientation applies
    }
    return packet;
  }
  if (sidecarRecord) return *sidecarRecord;
  return std::nullopt;
}

std::optional<XMPMetadata> XMPSidecarManager::metadataCopy(std::string_view photo,
                                                           const std::optional<std::string>& xmpText) {
  if (xmpText) return loadMetadata(photo, xmpText, pm::xmp::findSidecar(photo));
  if (auto shared = metadataFor(photo)) return *shared;
  return std::nullopt;
}

void XMPSidecarManager::forgetSidecar(std::string_view sidecar) {
  std::string key = pm::path::key(sidecar);
  std::lock_guard lock(state_->mutex);
  state_->entries.erase(key);
}

std::optional<std::string> XMPSidecarManager::findSidecar(std::string_view photo) {
  return pm::xmp::findSidecar(photo);
}

bool XMPSidecarManager::hasSidecar(std::string_view photo) {
  return pm::xmp::findSidecar(photo).has_value();
}

std::vector<std::string> XMPSidecarManager::sidecarFiles(std::string_view photo) {
  return sidecarFilesOf(photo);
}

void forgetCachedMetadata(std::string_view path) {
  auto& cache = photoCache();
  std::string key = pm::path::key(path);
  {
    std::lock_guard lock(cache.cacheMutex);
    cache.entries.erase(key);
  }
  noteFolderChanged(pm::path::parent(path));
}

void forgetAllCachedMetadata() {
  auto& cache = photoCache();
  {
    std::lock_guard lock(cache.cacheMutex);
    cache.entries.clear();
    cache.shared.clear();
  }
  forgetAllFolderIndexes();
}

void setReadOnlySharedFolders(std::vector<std::string> first, std::vector<std::string> second) {
  auto& r = readOnlyRegistry();
  std::lock_guard lock(r.mutex);
  r.first = std::move(first);
  r.second = std::move(second);
}

bool isInReadOnlySharedFolder(std::string_view path) {
  auto& r = readOnlyRegistry();
  std::vector<std::string> folders;
  {
    std::lock_guard lock(r.mutex);
    if (r.first.empty() && r.second.empty()) return false;
    folders = r.first;
    folders.insert(folders.end(), r.second.begin(), r.second.end());
  }
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return pm::path::isInside(path, folder, true); });
}

std::string sharedReadOnlyRefusal(std::string_view path) {
  if (!isInReadOnlySharedFolder(path)) return std::string();
  return "\xE2\x80\x9C" + pm::path::lastComponent(path) +
         "\xE2\x80\x9D is in a folder shared with you as read-only. Ask the owner for editing access.";
}

std::string notAPhotoRefusal(std::string_view path) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::string();
  return pm::path::lastComponent(path) +
         (S_ISDIR(st.st_mode) ? " is a folder, not a photo" : " is not a regular file") +
         ": no sidecar is written for it.";
}

namespace detail {
size_t cachedPhotoCount() {
  auto& cache = photoCache();
  std::lock_guard lock(cache.cacheMutex);
  return cache.entries.size();
}
} // namespace detail

} // namespace pm::xmp
