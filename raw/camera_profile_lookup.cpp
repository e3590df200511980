// SPDX-License-Identifier: GPL-3.0-or-later
// Camera-profile answers for one photo file: its camera key, its default profile, the DCP and look
// files of a profile id and the specification text naming them, cached per file.
#include "raw/camera_profile_catalog.h"

#include "foundation/filetypes.h"

#include "foundation/input_file.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "raw/looks.h"
#include "xmp/xmp_text.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace pm::raw {

namespace camera_profile_lookup_detail {

// Each cache is emptied before a store once it holds more than this, so it stays bounded.
constexpr size_t kMaxCacheEntries = 20000;
// Shifts a Unix time in 100-ns ticks to one counted from 1601, the same offset that the catalogue
// adds for modifiedTime.
constexpr int64_t kTicksTo1970 = 116444736000000000;

// Shared state of the per-file lookups, with a mutex separate from the catalogue's. Headers and
// defaults are keyed by file signature, so an edited file misses its old entry; cameras are keyed
// by plain path, and resolutions by id, look and photo signature.
struct LookupState {
  std::mutex mutex;
  CameraProfileCatalog::CameraIdentityFallback fallback;
  std::map<std::string, ProfileFileHeader> headers;
  std::map<std::string, std::string> cameras;
  std::map<std::string, std::string> defaults;
  std::map<std::string, std::string> resolutions;
};

LookupState& lookupState() {
  static LookupState state;
  return state;
}

// The caller must hold the mutex. The size is checked before the insert, so a cache can reach
// 20001 entries; the next store empties it and leaves one.
template <class V>
void storeBounded(std::map<std::string, V>& cache, const std::string& key, const V& value) {
  if (cache.size() > kMaxCacheEntries) cache.clear();
  cache[key] = value;
}

std::string lowerAsciiCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

} // namespace camera_profile_lookup_detail

// Changes with the path, the size or the modification time, which is what lets it serve as a cache
// key. A time one second after 1970 is 1000000000 ns, or 10000000 ticks, and is written as
// 116444736010000000.
std::string fileSignature(const std::string& path) {
  const auto size = pm::path::fileSize(path);
  const auto ns = pm::path::modificationTimeNs(path);
  if (!size || !ns) return {};
  return path + "|" + std::to_string(*size) + "|" +
         std::to_string(*ns / 100 + camera_profile_lookup_detail::kTicksTo1970);
}

std::string profileFileSpec(const std::string& path) {
  const std::string sig = fileSignature(path);
  if (sig.empty()) return {};
  // The signature ends "|size|time"; the path itself may hold "|".
  const size_t timeBar = sig.rfind('|');
  // Searching from the right finds the two bars that fileSignature added. "/a/b.dcp|500|T" gives
  // "b.dcp|500", and then "|T" for a file that is not built-in.
  const size_t sizeBar = sig.rfind('|', timeBar - 1);
  std::string spec = pm::path::lastComponent(path) + sig.substr(sizeBar, timeBar - sizeBar);
  if (!CameraProfileCatalog::isBuiltinProfilePath(path)) spec += sig.substr(timeBar);
  return spec;
}

bool isDngPath(std::string_view path) {
  return camera_profile_lookup_detail::lowerAsciiCopy(pm::path::extension(path)) == "dng";
}

bool readRafIdentity(const std::string& path, std::string& make, std::string& model) {
  InputFile file = InputFile::open(path);
  // Just large enough for the model field, which starts at byte 28 and is 32 bytes long, so it
  // ends at byte 60. A shorter file is refused.
  char head[60];
  if (!file || file.readAt(0, head, sizeof head) != ssize_t(sizeof head)) return false;
  if (std::memcmp(head, "FUJIFILMCCD-RAW", 15) != 0) return false;
  make = "FUJIFILM";
  // The bound matters when the model fills all 32 bytes and no NUL follows.
  model.assign(head + 28, strnlen(head + 28, 32));
  return !model.empty();
}

bool CameraProfileCatalog::readDngHeader(const std::string& path, ProfileFileHeader& header) {
  namespace d = camera_profile_lookup_detail;
  if (!isDngPath(path)) return false;
  const std::string sig = fileSignature(path);
  if (sig.empty()) return false;
  auto& s = d::lookupState();
  {
    // Held only for the map access, and released before the file is read so that other lookups
    // don't wait for the disk.
    std::lock_guard lock(s.mutex);
    if (auto it = s.headers.find(sig); it != s.headers.end()) {
      header = it->second;
      // isCameraProfile doubles as the refusal mark in this cache, so an unreadable file isn't
      // read again until its signature changes.
      return !header.isCameraProfile;
    }
  }
  ProfileFileHeader read;
  if (!readProfileHeader(path, read)) read.isCameraProfile = true; // remembered as a refusal
  std::lock_guard lock(s.mutex);
  d::storeBounded(s.headers, sig, read);
  header = read;
  return !header.isCameraProfile;
}

// A camera model alone is enough here, whereas hasEmbeddedTables insists on profile tables. A DNG
// can therefore be asked for its embedded profile explicitly without getting it as the default.
bool CameraProfileCatalog::hasEmbeddedProfile(const std::string& path) {
  ProfileFileHeader h;
  return readDngHeader(path, h) && (!h.uniqueCameraModel.empty() || h.hasProfileTables);
}

bool CameraProfileCatalog::hasEmbeddedTables(const std::string& path) {
  ProfileFileHeader h;
  return readDngHeader(path, h) && h.hasProfileTables;
}

std::string CameraProfileCatalog::matchCameraKey(std::string_view make, std::string_view model) {
  const std::string m = normalizeCameraName(model);
  if (m.empty()) return {};
  // Only the first word of the make counts, so "NIKON CORPORATION" gives "nikon".
  const std::string w = normalizeCameraName(make.substr(0, make.find(' ')));
  // Looks up the bare model as well as make plus model, since a profile or alias may use either
  // form: "D850" yields the candidates "d850" and "nikon d850" along with their aliases.
  std::set<std::string> candidates = aliasesForCamera(model);
  const std::set<std::string> more = aliasesForCamera(w + " " + std::string(model));
  candidates.insert(more.begin(), more.end());
  const std::set<std::string> known = knownCameraModels();
  // Returns the model as the profile spells it, not the normalised form. The set is sorted, so the
  // first match in that order wins.
  for (const std::string& k : known)
    if (candidates.count(normalizeCameraName(k))) return k;
  // Second attempt, for known names with extra words in the middle: make "Foo" and model "X1"
  // match "Foo Pro X1". The leading space keeps "X1" from matching the end of "AX1".
  const std::string tail = " " + m;
  for (const std::string& k : known) {
    const std::string n = normalizeCameraName(k);
    if (n.starts_with(w) && n.ends_with(tail)) return k;
  }
  return {};
}

std::string CameraProfileCatalog::cameraKeyForFile(const std::string& path) {
  namespace d = camera_profile_lookup_detail;
  if (path.empty()) return {};
  auto& s = d::lookupState();
  CameraIdentityFallback fallback;
  {
    std::lock_guard lock(s.mutex);
    if (auto it = s.cameras.find(path); it != s.cameras.end()) return it->second;
    // Copied under the lock so that it can be called without it; a callback that used these
    // lookups would otherwise deadlock.
    fallback = s.fallback;
  }
  std::string key;
  ProfileFileHeader dng;
  if (readDngHeader(path, dng) && !dng.uniqueCameraModel.empty()) {
    // The DNG's own model is taken as it is, without being matched against the known profiles.
    key = dng.uniqueCameraModel;
  } else {
    std::string make, model;
    ProfileFileHeader h;
    // Sources are tried in order: the file's header, the RAF header, then the installed fallback.
    // A header that belongs to a camera profile is passed over, since it doesn't describe a photo.
    if (readProfileHeader(path, h) && !h.isCameraProfile && !h.model.empty()) {
      make = h.make;
      model = h.model;
    } else if (readRafIdentity(path, make, model)) {
    } else if (!(fallback && fallback(path, make, model))) {
      model.clear();
    }
    if (!model.empty()) key = matchCameraKey(make, model);
  }
  // A failure isn't remembered, so the next call tries again and can succeed once a matching
  // profile or a fallback has been added.
  if (!key.empty()) {
    std::lock_guard lock(s.mutex);
    d::storeBounded(s.cameras, path, key);
  }
  return key;
}

void CameraProfileCatalog::setCameraIdentityFallback(CameraIdentityFallback fallback) {
  auto& s = camera_profile_lookup_detail::lookupState();
  std::lock_guard lock(s.mutex);
  s.fallback = std::move(fallback);
}

bool isDevelopableRaw(const std::string& path) {
  return pm::filetypes::isRawFile(path) && !pm::filetypes::isPreviewOnlyRaw(path);
}

std::optional<std::pair<std::string, std::string>>
effectiveCameraProfile(const std::string& path, const std::string& profile, const std::string& look) {
  if (!isDevelopableRaw(path)) return std::nullopt;
  if (!profile.empty() || !look.empty()) {
    // "classic" turns the profile off, but together with a look it is passed on, because the look
    // still has to be applied.
    if (profile == "classic" && look.empty()) return std::nullopt;
    return std::make_pair(profile, look);
  }
  std::string fallback = CameraProfileCatalog::profilesForFile(path);
  if (fallback.empty()) return std::nullopt;
  return std::make_pair(std::move(fallback), std::string());
}

std::optional<std::pair<std::string, std::string>>
effectiveCameraProfile(const std::string& path, const pm::xmp::CameraRawSettings* settings) {
  // Null settings, an absent field and one holding only whitespace all give the empty text, which
  // makes the other overload use the camera's default.
  const auto chosen = [&](const std::optional<std::string> pm::xmp::CameraRawSettings::*field) {
    return settings && (settings->*field) ? pm::text::trimWhitespace(*(settings->*field)) : std::string();
  };
  return effectiveCameraProfile(path, chosen(&pm::xmp::CameraRawSettings::jwCameraProfile),
                                chosen(&pm::xmp::CameraRawSettings::jwCameraProfileLook));
}

std::string CameraProfileCatalog::profilesForFile(const std::string& path) {
  namespace d = camera_profile_lookup_detail;
  if (path.empty()) return {};
  const std::string sig = fileSignature(path);
  if (sig.empty()) return {};
  auto& s = d::lookupState();
  {
    std::lock_guard lock(s.mutex);
    if (auto it = s.defaults.find(sig); it != s.defaults.end()) return it->second;
  }
  std::string answer;
  // Tables embedded in the photo win over the catalogue. After them come the bundled profile, one
  // named "Adobe Standard" in any case, and finally the first of the camera's list.
  if (hasEmbeddedTables(path)) {
    answer = "embedded";
  } else if (const std::string key = cameraKeyForFile(path); !key.empty()) {
    const auto list = profilesForCamera(key);
    bool vorsk = false;
    for (const auto& e : list) vorsk = vorsk || e.name == "Vorsk Standard";
    if (vorsk) {
      answer = "Vorsk Standard";
    } else {
      for (const auto& e : list)
        if (d::lowerAsciiCopy(e.name) == "adobe standard") {
          answer = e.path;
          break;
        }
      if (answer.empty() && !list.empty()) answer = list.front().path;
    }
  }
  std::lock_guard lock(s.mutex);
  // An empty answer is stored too, so a photo without a default isn't searched again until
  // clearLookupCaches runs or the file changes.
  d::storeBounded(s.defaults, sig, answer);
  return answer;
}

// The order of the tests settles ambiguous ids: reserved words, then built-in names, absolute
// paths, bundle ids, and last a profile name, the one form that needs the photo's camera. An
// absolute path is returned without checking that the file exists.
std::string CameraProfileCatalog::profilePathForId(std::string_view id, const std::string& photoPath) {
  if (id.empty() || id == "classic") return {};
  if (camera_profile_lookup_detail::lowerAsciiCopy(id) == "embedded")
    return hasEmbeddedProfile(photoPath) ? photoPath : std::string();
  if (std::string named = builtinNamedProfilePath(id); !named.empty()) return named;
  if (id.front() == '/') return std::string(id);
  if (id.starts_with("bundle:")) return pathForBundleId(id);
  const std::string key = cameraKeyForFile(photoPath);
  if (key.empty()) return {};
  return pathForProfileName(pm::xmp::decodeXmlEntities(id), key);
}

std::string CameraProfileCatalog::lookPathForFile(std::string_view look, const std::string& photoPath) {
  return pm::looks::pathForName(look, cameraKeyForFile(photoPath));
}

std::string CameraProfileCatalog::resolveProfileUncached(std::string_view id, std::string_view look,
                                                         const std::string& photoPath) {
  std::string p = id == "classic" ? std::string() : std::string(id);
  const std::string lookFile = look.empty() ? std::string() : lookPathForFile(look, photoPath);
  // A look without a profile is based on "Adobe Standard". With "classic" there is no base, so the
  // profile part becomes "-", as in "dcp=-|look=...|p1".
  if (p.empty() && !look.empty() && id != "classic") p = "Adobe Standard";
  const std::string dcpFile = profilePathForId(p, photoPath);
  if (dcpFile.empty() && lookFile.empty()) return {};
  std::string spec = "dcp=" + (dcpFile.empty() ? std::string("-") : profileFileSpec(dcpFile));
  if (!lookFile.empty()) spec += "|look=" + profileFileSpec(lookFile);
  return spec + "|p1";
}

std::string CameraProfileCatalog::resolveProfile(std::string_view id, std::string_view look,
                                                 const std::string& photoPath) {
  namespace d = camera_profile_lookup_detail;
  // The separator keeps the parts distinct: without it, id "ab" with look "c" would share a key
  // with id "a" and look "bc".
  const std::string key = std::string(id) + '\x1F' + std::string(look) + '\x1F' + fileSignature(photoPath);
  auto& s = d::lookupState();
  {
    std::lock_guard lock(s.mutex);
    if (auto it = s.resolutions.find(key); it != s.resolutions.end()) return it->second;
  }
  // Called without the mutex, because the lookups inside take it themselves.
  const std::string spec = resolveProfileUncached(id, look, photoPath);
  std::lock_guard lock(s.mutex);
  d::storeBounded(s.resolutions, key, spec);
  return spec;
}

bool CameraProfileCatalog::resolveProfilePathHook(const char* id, const char* photoPath, char* dcpPath,
                                                  size_t dcpCapacity, char* photoOut, size_t photoCapacity) {
  const std::string photo = photoPath ? photoPath : "";
  const std::string dcp = profilePathForId(id ? id : "", photo);
  // A path that does not fit whole would make the loader open another file: refuse instead.
  if (dcp.empty() || !dcpPath || dcp.size() >= dcpCapacity) return false;
  // The photo path is optional: with no path or no buffer for it, the call still succeeds and
  // fills only the profile path.
  const bool writePhoto = !photo.empty() && photoOut && photoCapacity > 0;
  // Checked before either buffer is written, so a refusal leaves both untouched. The comparison
  // includes equality because of the closing NUL: 10 characters need a capacity of 11.
  if (writePhoto && photo.size() >= photoCapacity) return false;
  std::memcpy(dcpPath, dcp.c_str(), dcp.size() + 1);
  if (writePhoto) std::memcpy(photoOut, photo.c_str(), photo.size() + 1);
  return true;
}

std::string CameraProfileCatalog::profileDisplayName(std::string_view id, std::string_view look) {
  // A look hides the profile's name completely, so the id isn't examined when one is set.
  if (!look.empty()) return pm::xmp::decodeXmlEntities(look);
  if (id.empty() || id == "classic") return {};
  if (id.starts_with("bundle:")) return std::string(id.substr(7));
  if (camera_profile_lookup_detail::lowerAsciiCopy(id) == "embedded") return "Embedded";
  if (id.front() != '/') return pm::xmp::decodeXmlEntities(id);
  // Only an absolute path causes a file read; an unreadable or unnamed profile is shown by its
  // file stem.
  ProfileFileHeader h;
  if (readProfileHeader(std::string(id), h) && !h.profileName.empty()) return h.profileName;
  return std::filesystem::path(id).stem().string();
}

void CameraProfileCatalog::clearLookupCaches() {
  auto& s = camera_profile_lookup_detail::lookupState();
  // Headers are kept, since they depend on nothing but the file their signature identifies. The
  // other three caches can hold answers drawn from the profile lists, which an import changes.
  std::lock_guard lock(s.mutex);
  s.cameras.clear();
  s.defaults.clear();
  s.resolutions.clear();
}

size_t CameraProfileCatalog::lookupCacheSize(int which) {
  auto& s = camera_profile_lookup_detail::lookupState();
  std::lock_guard lock(s.mutex);
  return which == 0 ? s.cameras.size() : which == 1 ? s.defaults.size() : s.resolutions.size();
}

} // namespace pm::raw
