// SPDX-License-Identifier: GPL-3.0-or-later
// The DCP camera profile catalogue: scans of the built-in and imported folders, camera aliases,
// and the per-camera profile list.
#include "raw/camera_profile_catalog.h"

#include "foundation/input_file.h"
#include "foundation/path.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace pm::raw {

namespace camera_profile_catalog_detail {

namespace fs = std::filesystem;

// Seconds from 1601-01-01 to 1970-01-01, in 100-ns ticks.
constexpr int64_t kTicksTo1970 = 116444736000000000;

// Process-wide state behind the catalogue's static methods; every field is read and written under
// the mutex. An unset optional means "not computed yet", while a set but empty one is a finished
// answer that is served from the cache.
struct CatalogState {
  std::mutex mutex;
  CameraProfileCatalog::Config config;
  std::optional<std::vector<CameraProfileEntry>> builtin;
  std::optional<std::vector<CameraProfileEntry>> imported;
  std::optional<std::map<std::string, std::set<std::string>>> aliases;
  // Derived from both profile lists, so it has to be dropped whenever either of them is.
  std::optional<std::set<std::string>> cameraModels;
  // Raised whenever a cached value is dropped, so a value computed before that is not stored.
  uint64_t generation = 0;
};

// A function-local static is built on first use, and the language makes that initialisation
// thread-safe.
CatalogState& catalogState() {
  static CatalogState state;
  return state;
}

// Hands out a copy so that callers can touch the disk without holding the mutex.
CameraProfileCatalog::Config configCopy() {
  CatalogState& s = catalogState();
  std::lock_guard lock(s.mutex);
  return s.config;
}

// Algorithm of every cached value: compute outside the mutex, the first value stored wins. A value
// computed while the caches were dropped (an import during the scan) is computed again rather than
// stored, so the cache never keeps a list that misses what was just imported.
template <class T, class Compute> T cachedValue(std::optional<T> CatalogState::*slot, Compute compute) {
  CatalogState& s = catalogState();
  for (;;) {
    CameraProfileCatalog::Config config;
    uint64_t generation = 0;
    {
      // Configuration and generation are read under one lock, so the generation later tells
      // whether this very configuration and the caches around it still stand.
      std::lock_guard lock(s.mutex);
      if ((s.*slot)) return *(s.*slot);
      config = s.config;
      generation = s.generation;
    }
    // Runs unlocked because it may scan folders, and because the camera-model computation comes
    // back into this function for the two lists; the mutex is not recursive, so holding it here
    // would deadlock. If compute throws, nothing has been stored and the next call starts afresh.
    T value = compute(config);
    std::lock_guard lock(s.mutex);
    if (s.generation != generation) continue;
    // Another thread may have stored its value for the same generation first. That one is kept and
    // returned, and this thread's result is discarded.
    if (!(s.*slot)) (s.*slot) = std::move(value);
    return *(s.*slot);
  }
}

// Changes only the bytes A to Z, whatever the locale, so the multi-byte sequences of UTF-8 names
// pass through intact.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Lexical normal form with "/" only and no trailing separator (a root stays "/").
fs::path lexicalKey(const fs::path& p) {
  // Works on the text alone, without reading the disk, so symbolic links are not resolved.
  // "/a/./b/../c/" becomes "/a/c/" here and "/a/c" once the trailing separator is gone; without
  // that last step the two spellings of a folder would compare unequal.
  fs::path n = p.lexically_normal();
  std::string s = n.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

// A missing or unreadable alias file gives empty text, which parses to no aliases instead of an
// error.
std::string readAliasText(const std::string& path) {
  std::string text;
  if (path.empty() || !readInputFile(path, text)) return {};
  return text;
}

// Skips to the next double quote and collects up to the closing one; a backslash makes the next
// character literal. False when no quote is left.
bool readQuotedString(std::string_view text, size_t& i, std::string& out) {
  out.clear();
  const size_t open = text.find('"', i);
  if (open == std::string_view::npos) {
    // Moving to the end makes the loops of parseCameraAliases stop as well.
    i = text.size();
    return false;
  }
  i = open + 1;
  // Text that ends before a closing quote still counts as a string holding the remainder. Escapes
  // are not translated: a backslash followed by n gives the letter n, and a backslash as the very
  // last character is kept.
  while (i < text.size() && text[i] != '"') {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i++];
  }
  if (i < text.size()) ++i; // the closing quote
  return true;
}

} // namespace camera_profile_catalog_detail

std::string normalizeCameraName(std::string_view name) {
  std::string out, word;
  // Ends the current word. Empty words are ignored, so leading, trailing and repeated separators
  // leave no extra spaces: "EOS__R5- " gives "eos r5".
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_') {
      flush();
    } else {
      word += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
  }
  flush();
  return out;
}

bool hasDcpExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A dot at the start of the name marks a hidden file, not an extension, so a file called just
  // ".dcp" is refused while "x.DCP" is accepted.
  if (dot == std::string_view::npos || dot == 0) return false;
  return camera_profile_catalog_detail::lowerAscii(name.substr(dot)) == ".dcp";
}

// Names that differ only in ASCII case are equivalent here, neither less than the other, so a
// stable sort keeps their earlier order.
bool lessIgnoringCase(std::string_view a, std::string_view b) {
  return camera_profile_catalog_detail::lowerAscii(a) < camera_profile_catalog_detail::lowerAscii(b);
}

// Expects a quoted name followed by a bracketed list of quoted names, repeated, and steps over
// what lies between. "EOS R5": ["Canon EOS R5"] maps both "eos r5" and "canon eos r5" to the set
// of the two.
std::map<std::string, std::set<std::string>> parseCameraAliases(std::string_view text) {
  namespace d = camera_profile_catalog_detail;
  std::map<std::string, std::set<std::string>> map;
  size_t i = 0;
  std::string key, name;
  while (i < text.size()) {
    if (!d::readQuotedString(text, i, key)) break;
    std::set<std::string> group{normalizeCameraName(key)};
    const size_t bracket = text.find('[', i);
    i = bracket == std::string_view::npos ? text.size() : bracket + 1;
    while (i < text.size()) {
      const char c = text[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == ',') {
        ++i;
        continue;
      }
      if (c == ']') {
        ++i;
        break;
      }
      if (!d::readQuotedString(text, i, name)) break;
      group.insert(normalizeCameraName(name));
    }
    // Inserting rather than assigning merges groups that share a name, but only for that name:
    // from the groups {a, b} and {b, c}, b maps to {a, b, c}, while a keeps {a, b} and c keeps {b,
    // c}.
    for (const std::string& k : group) map[k].insert(group.begin(), group.end());
  }
  return map;
}

// Gives nothing when the header can't be read or isn't a camera profile's, whatever the extension
// says. Kind and vendor start with the values for a plain folder, and the scans overwrite them
// where a file turns out to be bundled or imported.
std::optional<CameraProfileEntry> CameraProfileCatalog::entryForFile(const std::string& path) {
  ProfileFileHeader header;
  if (!CameraProfileReader::readProfileHeader(path, header) || !header.isCameraProfile) return std::nullopt;
  CameraProfileEntry e;
  e.path = path;
  e.name = header.profileName.empty() ? pm::path::stem(path) : header.profileName;
  e.cameraModel = header.uniqueCameraModel;
  e.kind = "adobe-folder";
  e.vendor = "Adobe";
  if (auto size = pm::path::fileSize(path)) e.fileSize = int64_t(*size);
  if (auto ns = pm::path::modificationTimeNs(path))
    e.modifiedTime = *ns / 100 + camera_profile_catalog_detail::kTicksTo1970;
  return e;
}

std::vector<CameraProfileEntry> CameraProfileCatalog::scanBuiltinFolder(const Config& config) {
  namespace fs = std::filesystem;
  std::vector<CameraProfileEntry> list;
  if (config.builtinFolder.empty()) return list;
  std::error_code ec;
  fs::directory_iterator it(config.builtinFolder, ec);
  // A folder that can't be opened counts as one without profiles, and that empty list is cached
  // until the next configure. An error midway throws instead, so a partial list never gets cached.
  if (ec) return list;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw fs::filesystem_error("builtin profile scan", config.builtinFolder, ec);
    const fs::path& p = it->path();
    if (!hasDcpExtension(p.string())) continue;
    const std::string stem = p.stem().string();
    // Named profiles are not tied to one camera, so they stay out of this list;
    // builtinNamedProfilePath finds them.
    if (std::find(config.builtinNames.begin(), config.builtinNames.end(), stem) != config.builtinNames.end())
      continue;
    auto e = entryForFile(p.string());
    // All bundled entries get the same name below, which leaves the camera model to tell them
    // apart, so a file without one is skipped.
    if (!e || e->cameraModel.empty()) continue;
    e->name = "Vorsk Standard";
    e->kind = "bundled";
    e->vendor.clear();
    list.push_back(std::move(*e));
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop; the error
  // is therefore caught here.
  if (ec) throw fs::filesystem_error("builtin profile scan", config.builtinFolder, ec);
  std::sort(list.begin(), list.end(), [](const CameraProfileEntry& a, const CameraProfileEntry& b) {
    return a.cameraModel < b.cameraModel;
  });
  return list;
}

std::vector<CameraProfileEntry> CameraProfileCatalog::scanImportedFolders(const Config& config) {
  namespace d = camera_profile_catalog_detail;
  namespace fs = std::filesystem;
  std::vector<CameraProfileEntry> list;
  // Extra folders come before the imported root, and this order decides which of two equally named
  // profiles pathForProfileName returns.
  std::vector<std::string> folders = config.extraFolders;
  if (!config.importedRoot.empty()) folders.push_back(config.importedRoot);
  const fs::path groupRoot = config.importedRoot.empty() ? fs::path() : d::lexicalKey(config.importedRoot);
  std::set<std::string> seen;
  for (const std::string& folder : folders) {
    // The lexical key makes "/p" and "/p/" one folder, which is then scanned once and not listed
    // twice.
    if (!seen.insert(d::lexicalKey(folder).string()).second) continue;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    // Unlike in the built-in scan, an error ends the walk of this folder only: entries found so
    // far are kept and the next folder follows.
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (p.filename().string().starts_with(".")) {
        std::error_code dec;
        const bool dir = it->is_directory(dec);
        if (dec && dec != std::errc::no_such_file_or_directory)
          throw fs::filesystem_error("imported profile scan", p, dec);
        // Skipping the entry alone would still descend into a hidden folder, so recursion is
        // switched off for it too.
        if (dir) it.disable_recursion_pending();
        continue;
      }
      if (!hasDcpExtension(p.string())) continue;
      auto e = entryForFile(p.string());
      if (!e) continue;
      if (!groupRoot.empty()) {
        // With the root "/imp", "/imp/Grp/x.dcp" becomes "Grp/x.dcp": two parts, so the vendor is
        // "Grp". "/imp/x.dcp" has one part and "/ext/x.dcp" begins with "..", so both keep the
        // kind and vendor from entryForFile.
        const fs::path rel = d::lexicalKey(p).lexically_relative(groupRoot);
        const auto count = std::distance(rel.begin(), rel.end());
        if (!rel.empty() && *rel.begin() != ".." && count > 1) {
          e->kind = "imported";
          e->vendor = rel.begin()->string();
        }
      }
      list.push_back(std::move(*e));
    }
  }
  return list;
}

void CameraProfileCatalog::configure(const Config& config) {
  auto& s = camera_profile_catalog_detail::catalogState();
  std::lock_guard lock(s.mutex);
  s.config = config;
  s.builtin.reset();
  s.imported.reset();
  s.aliases.reset();
  s.cameraModels.reset();
  // Raised under the same lock as the resets, so a scan still running with the old configuration
  // is repeated instead of stored.
  ++s.generation;
}

void CameraProfileCatalog::invalidateImported() {
  auto& s = camera_profile_catalog_detail::catalogState();
  std::lock_guard lock(s.mutex);
  // The built-in list and the aliases stay, since neither is built from the imported folders.
  s.imported.reset();
  s.cameraModels.reset();
  ++s.generation;
}

std::vector<CameraProfileEntry> CameraProfileCatalog::builtinProfiles() {
  return camera_profile_catalog_detail::cachedValue(&camera_profile_catalog_detail::CatalogState::builtin,
                                                    [](const Config& c) { return scanBuiltinFolder(c); });
}

std::vector<CameraProfileEntry> CameraProfileCatalog::importedProfiles() {
  return camera_profile_catalog_detail::cachedValue(&camera_profile_catalog_detail::CatalogState::imported,
                                                    [](const Config& c) { return scanImportedFolders(c); });
}

std::vector<CameraProfileEntry> CameraProfileCatalog::allProfiles() {
  // Built-in entries precede imported ones. Both lists are this call's own copies, so moving out
  // of them leaves the cache untouched.
  std::vector<CameraProfileEntry> all = builtinProfiles();
  std::vector<CameraProfileEntry> imported = importedProfiles();
  all.insert(all.end(), std::make_move_iterator(imported.begin()), std::make_move_iterator(imported.end()));
  return all;
}

std::set<std::string> CameraProfileCatalog::knownCameraModels() {
  // If an import drops the lists while this set is being built, the generation has changed and the
  // set is built again from the new lists.
  return camera_profile_catalog_detail::cachedValue(
      &camera_profile_catalog_detail::CatalogState::cameraModels, [](const Config&) {
        std::set<std::string> models;
        for (const auto& e : allProfiles()) models.insert(e.cameraModel);
        return models;
      });
}

std::set<std::string> CameraProfileCatalog::aliasesForCamera(std::string_view camera) {
  auto& s = camera_profile_catalog_detail::catalogState();
  const std::string key = normalizeCameraName(camera);
  std::lock_guard lock(s.mutex);
  // Read and parsed with the mutex held, so no generation check is needed; this happens once per
  // configuration.
  if (!s.aliases)
    s.aliases = parseCameraAliases(camera_profile_catalog_detail::readAliasText(s.config.aliasFile));
  auto it = s.aliases->find(key);
  std::set<std::string> result = it == s.aliases->end() ? std::set<std::string>{} : it->second;
  // The camera's own normalised name is always part of the answer, even when no alias group
  // mentions it.
  result.insert(key);
  return result;
}

std::vector<CameraProfileEntry> CameraProfileCatalog::profilesForCamera(std::string_view camera) {
  if (camera.empty()) return {};
  const std::set<std::string> keys = aliasesForCamera(camera);
  std::vector<CameraProfileEntry> first, second;
  for (auto& e : allProfiles()) {
    if (!keys.count(normalizeCameraName(e.cameraModel))) continue;
    (e.name == "Vorsk Standard" ? first : second).push_back(std::move(e));
  }
  // Being stable, the sort leaves equal names in catalogue order, which pathForProfileName relies
  // on.
  std::stable_sort(second.begin(), second.end(),
                   [](const CameraProfileEntry& a, const CameraProfileEntry& b) {
                     return lessIgnoringCase(a.name, b.name);
                   });
  first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
  return first;
}

std::string CameraProfileCatalog::pathForBundleId(std::string_view id) {
  constexpr std::string_view kPrefix = "bundle:";
  if (!id.starts_with(kPrefix)) return {};
  const std::string_view rest = id.substr(kPrefix.size());
  // Compares file stems, case included, because the entries' display names are all alike.
  for (const auto& e : builtinProfiles())
    if (std::filesystem::path(e.path).stem().string() == rest) return e.path;
  return {};
}

std::string CameraProfileCatalog::pathForProfileName(std::string_view name, std::string_view camera) {
  const std::string wanted = camera_profile_catalog_detail::lowerAscii(name);
  std::string result;
  // Runs on past a match, so the last one wins: among equal names an imported profile beats a
  // bundled one, and the imported root beats the extra folders.
  for (const auto& e : profilesForCamera(camera))
    if (camera_profile_catalog_detail::lowerAscii(e.name) == wanted) result = e.path;
  return result;
}

// Asks the disk on every call instead of caching, so a named profile added to or removed from the
// folder shows at once.
std::vector<std::string> CameraProfileCatalog::availableBuiltinNames() {
  const Config config = camera_profile_catalog_detail::configCopy();
  std::vector<std::string> names;
  if (config.builtinFolder.empty()) return names;
  for (const std::string& n : config.builtinNames)
    if (pm::path::exists(pm::path::join(config.builtinFolder, n + ".dcp"))) names.push_back(n);
  return names;
}

std::string CameraProfileCatalog::builtinNamedProfilePath(std::string_view name) {
  for (const std::string& n : availableBuiltinNames())
    if (n == name)
      return pm::path::join(camera_profile_catalog_detail::configCopy().builtinFolder, n + ".dcp");
  return {};
}

bool CameraProfileCatalog::isBuiltinProfilePath(std::string_view path) {
  namespace d = camera_profile_catalog_detail;
  const Config config = d::configCopy();
  if (config.builtinFolder.empty()) return false;
  // Only direct children count: with the folder "/b", "/b/x.dcp" is built-in and "/b/sub/x.dcp" is
  // not.
  return d::lexicalKey(std::filesystem::path(path).parent_path()) == d::lexicalKey(config.builtinFolder);
}

ProfileImportResult CameraProfileCatalog::importProfile(const std::string& sourcePath,
                                                        const std::string& importedRoot,
                                                        const std::string& fallbackGroup) {
  ProfileImportResult r = CameraProfileReader::importProfile(sourcePath, importedRoot, fallbackGroup);
  if (r.imported && !r.alreadyPresent) {
    // The imported list goes first. In the reverse order, a lookup running between the two calls
    // could refill its cache from the old list.
    invalidateImported();
    clearLookupCaches();
  }
  return r;
}

} // namespace pm::raw
