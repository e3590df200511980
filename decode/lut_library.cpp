// SPDX-License-Identifier: GPL-3.0-or-later
// The LUT library: scanning the two LUT folders, lookup keys and the resolver slot.
#include "decode/lut_library.h"

#include "foundation/compat/ns_strings.h"
#include "foundation/folders.h"
#include "foundation/path.h"
#include "foundation/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pm::decode {

namespace lut_library_detail {

bool isTrimmed(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The names directly inside a folder (not "." and ".."), in byte order; what was read before a
// listing error is kept.
std::vector<std::string> folderNames(DIR* dir) {
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    // Copied at once, because the next readdir call may overwrite the entry it returned.
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace lut_library_detail

std::string lowerForLookup(const std::string& text) {
  // Unicode case mapping needs well-formed text, so any other byte string takes the ASCII path,
  // which leaves its high bytes as they are.
  if (!pm::text::isValidUtf8(text)) return pm::text::asciiLowercase(text);
  return pm::text::lowercase(text);
}

// " Warm.CUBE\n" is trimmed to "Warm.CUBE", loses its extension and becomes "warm". A bare ".cube"
// keeps its text, since the length must exceed that of the extension. Library names and requested
// names both pass through here, so a change to the rules affects both sides of the look-up.
std::string lutKey(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && lut_library_detail::isTrimmed(text[begin])) ++begin;
  while (end > begin && lut_library_detail::isTrimmed(text[end - 1])) --end;
  std::string core = text.substr(begin, end - begin);
  constexpr std::string_view kExtension = ".cube";
  if (core.size() > kExtension.size() &&
      pm::text::asciiLowercase(std::string_view(core).substr(core.size() - kExtension.size())) == kExtension)
    core.resize(core.size() - kExtension.size());
  return lowerForLookup(core);
}

std::string userLutFolder() {
  // roamingData creates the folder with its parents; "" when it cannot.
  return pm::folders::roamingData("LUTs");
}

// Appends to what the caller passes in. refreshLocked hands the same list and map to two calls,
// user folder first, so a user file hides a built-in one with the same key.
void scanLutFolder(const std::string& folder, std::vector<LutLibrary::Entry>& list,
                   std::map<std::string, std::string>& map) {
  // An empty or unreadable folder adds nothing and is no error. The test also keeps back() below
  // from being called on an empty string.
  if (folder.empty()) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const std::vector<std::string> names = lut_library_detail::folderNames(dir);
  // The descriptor belongs to dir: it must not be closed on its own, and it is valid only until
  // closedir.
  const int dirFd = dirfd(dir);
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  for (const std::string& fileName : names) {
    const std::filesystem::path asPath(fileName);
    // A file named just ".cube" is skipped here, because std::filesystem treats a leading dot as
    // part of the stem and reports no extension.
    if (pm::text::asciiLowercase(asPath.extension().string()) != ".cube") continue;
    // Followed: a link to a LUT elsewhere is a LUT; a link to a FIFO or folder is not.
    struct stat st {};
    if (fstatat(dirFd, fileName.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string name = asPath.stem().string();
    std::string key = lutKey(name);
    if (map.count(key)) continue;
    std::string path = prefix + fileName;
    map.emplace(std::move(key), path);
    list.push_back({std::move(name), std::move(path)});
  }
  closedir(dir);
}

LutLibrary::LutLibrary()
    : LutLibrary(Sources{userLutFolder, [] { return pm::folders::resources("BaseLUTs"); },
                         [] { return std::chrono::steady_clock::now(); }}) {}

LutLibrary::LutLibrary(Sources sources) : sources_(std::move(sources)) {}

// The caller must hold mutex_. The source functions run under that lock, so they must not call
// back into the same library, whose mutex is not recursive.
void LutLibrary::refreshLocked() {
  // Read before the scan, so a slow scan counts towards the interval. With a scan begun at 10 s, a
  // call at 14.9 s reuses its result and one at 15 s scans again.
  const auto now = sources_.clock();
  if (scanned_ && now - lastScan_ < kRescanInterval) return;
  // The scan fills locals, so the members keep the previous result until both folders have been
  // read.
  std::vector<Entry> list;
  std::map<std::string, std::string> map;
  scanLutFolder(sources_.userFolder ? sources_.userFolder() : std::string(), list, map);
  scanLutFolder(sources_.baseFolder ? sources_.baseFolder() : std::string(), list, map);
  // Keys are unique, so the lower-cased names never tie.
  std::vector<std::pair<std::string, Entry>> keyed;
  keyed.reserve(list.size());
  // The lower-cased name is a finished temporary before the entry is moved from. Computing it once
  // here also spares the sort from folding names at each comparison.
  for (Entry& e : list) keyed.emplace_back(lowerForLookup(e.name), std::move(e));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  entries_.clear();
  for (auto& [lower, entry] : keyed) entries_.push_back(std::move(entry));
  byKey_ = std::move(map);
  lastScan_ = now;
  scanned_ = true;
}

// Tries the name, then the path itself, then the file name of the path. With no name and the path
// "D:\LUTs\Warm.cube", the path is refused as not absolute, and its leaf "Warm.cube" is looked up
// as "warm".
std::string LutLibrary::resolve(const std::string& name, const std::string& path) {
  {
    // This scope ends before the path is examined, so other threads are not held up by the file
    // system calls of lutFileRefusal.
    std::lock_guard lock(mutex_);
    refreshLocked();
    if (!name.empty()) {
      if (auto it = byKey_.find(lutKey(name)); it != byKey_.end()) return it->second;
    }
  }
  if (path.empty()) return {};
  if (lutFileRefusal(path).empty()) return path;
  // Sidecars written on Windows carry "\" separators.
  const std::string fileName = pm::path::leafName(path);
  if (fileName.empty()) return {};
  const std::string key = lutKey(fileName);
  std::lock_guard lock(mutex_);
  // Uses the map as the last refresh left it, by this call or by another thread since; there is no
  // second refresh. The result is copied while the lock is held.
  if (auto it = byKey_.find(key); it != byKey_.end()) return it->second;
  return {};
}

std::vector<LutLibrary::Entry> LutLibrary::list() {
  std::lock_guard lock(mutex_);
  refreshLocked();
  // Returns a copy made under the lock, so a later rescan cannot change what the caller holds.
  return entries_;
}

LutLibrary& lutLibrary() {
  static LutLibrary* library = new LutLibrary(); // never destroyed: develops may run at exit
  return *library;
}

std::function<std::string(const std::string&, const std::string&)>& lutResolverSlot() {
  static auto* slot = new std::function<std::string(const std::string&, const std::string&)>();
  return *slot;
}

void installLUTResolver() {
  std::function<std::string(const std::string&, const std::string&)> resolver =
      [](const std::string& name, const std::string& path) { return resolveLut(name, path); };
  // After the swap the local holds the earlier resolver, which is destroyed on return, when the
  // slot already has the new one.
  lutResolverSlot().swap(resolver);
}

std::string resolveLut(const std::string& name, const std::string& path) {
  return lutLibrary().resolve(name, path);
}

std::vector<LutLibrary::Entry> listLuts() {
  return lutLibrary().list();
}

std::string lutFileRefusal(const std::string& path) {
  // Must come first, since realpath would resolve a relative path against the process's current
  // folder.
  if (path.empty() || path[0] != '/') return "it is not an absolute path";
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer))
    return std::string("it cannot be found (") + std::strerror(errno) + ")";
  // The checks from here on use the resolved path, so a link in an ordinary folder that leads into
  // /dev is refused too. The slash test keeps a folder such as "/device" from matching "/dev"; the
  // index is in range because the string starts with the prefix and is not equal to it.
  const std::string_view real(buffer);
  for (std::string_view system : {"/proc", "/sys", "/dev"})
    if (real == system || (real.starts_with(system) && real[system.size()] == '/'))
      return "it lies in " + std::string(system);
  struct stat st {};
  if (::stat(buffer, &st) != 0) return std::string("it cannot be found (") + std::strerror(errno) + ")";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  const std::string_view name = real.substr(real.rfind('/') + 1);
  // The length test refuses a file named only ".cube" and keeps the subtraction from wrapping.
  if (name.size() <= 5 || pm::text::asciiLowercase(name.substr(name.size() - 5)) != ".cube")
    return "it is not a .cube file";
  // The limit works out at 65 × 65 × 65 × 64 + 1,048,576 = 18,624,576 bytes; a file of exactly
  // that size is accepted.
  if (uint64_t(st.st_size) > kMaxLutFileBytes)
    return "it is larger than the largest LUT (" + std::to_string(st.st_size) + " bytes, at most " +
           std::to_string(kMaxLutFileBytes) + ")";
  return {};
}

std::string lutPathForPhoto(const std::string& lutPath, const std::string& photoPath) {
  if (lutPath.empty() || lutPath[0] == '/' || photoPath.empty() || lutPath.find('\\') != std::string::npos)
    return lutPath;
  // The slash is kept in the prefix, so a photo at "/x.jpg" still gives the folder "/". For
  // "/p/b/x.jpg" and "luts/a.cube" the joined text is "/p/b/luts/a.cube".
  const size_t slash = photoPath.rfind('/');
  if (slash == std::string::npos) return lutPath;
  return pm::path::normalized(photoPath.substr(0, slash + 1) + lutPath);
}

} // namespace pm::decode
