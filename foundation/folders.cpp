// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program keeps things: per-user data, settings, caches and resources.
#include "foundation/folders.h"

#include "foundation/log.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pm::folders {

namespace {

// Part of the data, settings, cache and runtime paths alike; with another value the program would
// no longer find what it stored before.
constexpr const char* kProductFolder = "plovermark";
constexpr size_t kMaxExecutablePath = 1 << 16; // far beyond PATH_MAX; stops a runaway loop

// Follows links, so a link to a folder counts as one, unlike in privateFolder.
bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with mode 0700 for each folder made; true when the path is a folder afterwards
// (a folder that another thread made meanwhile counts as made).
bool makeFolders(const std::string& path) {
  if (isDirectory(path)) return true;
  // Starting behind the first character keeps the leading "/" from giving an empty prefix. "/a/b"
  // is made as "/a" (pos 1, next 2), then "/a/b" (pos 3, next 4).
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    const std::string prefix = path.substr(0, next);
    // A prefix ending in "/" comes from a doubled separator, as "/a/" in "/a//b", and was already
    // handled. EEXIST may also mean a file of that name; the check at the end then gives false.
    if (!prefix.empty() && prefix.back() != '/' && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return isDirectory(path);
    }
    pos = next + 1;
  }
  return isDirectory(path);
}

// Drops leading and trailing "/" of a caller's sub-folder; inner ones stay as given.
std::string_view trimSeparators(std::string_view sub) {
  while (!sub.empty() && sub.front() == '/') sub.remove_prefix(1);
  while (!sub.empty() && sub.back() == '/') sub.remove_suffix(1);
  return sub;
}

// Stops at one character so that the root "/" does not become empty.
std::string stripTrailing(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Made when missing; a real folder of ours, narrowed to 0700 when others may enter it.
bool privateFolder(const std::string& path) {
  // EEXIST says only that something has this name; what it is gets decided below.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat describes a link itself instead of its target, so a link fails the folder test.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  // 077 covers the group and other bits: 0755 leaves 055 and needs the chmod, 0700 leaves 0 and
  // does not.
  return (st.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
}

} // namespace

std::string homeFolder() {
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
  // getpwuid_r stores the strings in this buffer, so pw_dir is valid only while it lives; the
  // return below copies the text. A missing entry is reported as success with a null result, hence
  // both tests.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  return {};
}

// privateFolder makes only the last component, so a missing XDG_RUNTIME_DIR leads to the fallback.
// The user id in that name keeps users apart in the shared /tmp.
std::string runtime() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
    const std::string folder = stripTrailing(xdg) + "/" + kProductFolder;
    if (privateFolder(folder)) return folder;
  }
  const std::string fallback = "/tmp/" + std::string(kProductFolder) + "-" + std::to_string(geteuid());
  return privateFolder(fallback) ? fallback : std::string();
}

std::string baseFolder(Base base) {
  // The local data values are the starting point; the other two bases replace them.
  const char* var = "XDG_DATA_HOME";
  const char* fallback = "/.local/share";
  if (base == Base::roamingData) {
    var = "XDG_CONFIG_HOME";
    fallback = "/.config";
  } else if (base == Base::cache) {
    var = "XDG_CACHE_HOME";
    fallback = "/.cache";
  }
  // A relative value is invalid under the XDG rules and is ignored.
  if (const char* v = std::getenv(var); v && v[0] == '/') return stripTrailing(v);
  const std::string home = homeFolder();
  if (home.empty()) return {};
  return stripTrailing(home) + fallback;
}

std::string appDataFolder(Base base, std::string_view sub) {
  std::string path = baseFolder(base);
  if (path.empty()) return {};
  // baseFolder can return the bare root, which already ends in "/". With XDG_DATA_HOME "/d/" and
  // sub "/Logs/" the result is "/d/plovermark/Logs".
  if (path.back() != '/') path += '/';
  path += kProductFolder;
  sub = trimSeparators(sub);
  if (!sub.empty()) {
    path += '/';
    path += sub;
  }
  if (!makeFolders(path)) return {};
  return path;
}

std::string localData(std::string_view sub) {
  return appDataFolder(Base::localData, sub);
}
std::string roamingData(std::string_view sub) {
  return appDataFolder(Base::roamingData, sub);
}
std::string cacheData(std::string_view sub) {
  return appDataFolder(Base::cache, sub);
}

std::string localDataRoot() {
  return localData({});
}
std::string cache() {
  return cacheData({});
}
std::string rawDecodeCache() {
  return cacheData("RawDecode");
}
std::string noiseProfiles() {
  return localData("NoiseProfiles");
}
std::string roamingDataRoot() {
  return roamingData({});
}
std::string presets() {
  return roamingData("Presets");
}

// readlink adds no terminator and cuts a long path without an error. A result that fills the
// buffer may therefore be cut, and is read again with twice the room until the limit is reached.
std::string executableFolder() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return {};
    if (size_t(n) < buf.size()) {
      std::string path(buf.data(), size_t(n));
      const size_t slash = path.rfind('/');
      if (slash == std::string::npos) return {};
      // For a program directly in the root, the text before the slash would be empty, which
      // callers take as unknown.
      if (slash == 0) return "/";
      return path.substr(0, slash);
    }
    if (buf.size() >= kMaxExecutablePath) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string resources(std::string_view sub) {
  std::string base = executableFolder();
  if (base.empty()) return {};
  if (base.back() != '/') base += '/';
  // The choice depends on the Resources folder alone: when it exists, a sub-folder present only
  // beside the executable is not found.
  if (isDirectory(base + "Resources")) base += "Resources/";
  sub = trimSeparators(sub);
  base += sub;
  return stripTrailing(base);
}

std::string resourcePath(std::string_view sub) {
  return resources(sub);
}

std::string appFonts() {
  return resources("fonts");
}

std::string logFilePath() {
  return pm::log::filePathUtf8();
}

// Asking for the path creates the settings folder, but not the file.
std::string settingsFilePath() {
  const std::string folder = roamingDataRoot();
  return folder.empty() ? std::string() : folder + "/settings.json";
}

// Unavailable folders stay in the list with an empty path, so it has ten entries in every case.
std::vector<std::pair<std::string, std::string>> summary() {
  return {
      {"data", localDataRoot()},
      {"config", roamingDataRoot()},
      {"cache", cache()},
      {"raw-decode-cache", rawDecodeCache()},
      {"presets", presets()},
      {"log", logFilePath()},
      {"settings", settingsFilePath()},
      {"executable", executableFolder()},
      {"resources", resources("")},
      {"fonts", appFonts()},
  };
}

} // namespace pm::folders
