// SPDX-License-Identifier: GPL-3.0-or-later
// Path text: parsing, the normalised form and comparison key, name pieces and status queries.
#include "foundation/path.h"

#include "foundation/crypto.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace pm::path {

namespace {

constexpr char kSep = '/';

// Result of one status query on the file system.
enum class Status { failed, notFound, regularFile, folder, other };

// The outcome of statx on a path, following symbolic links.
struct StatResult {
  Status status = Status::failed;
  struct statx sx {};
};

StatResult statPath(const std::string& p) {
  StatResult r;
  if (p.empty()) {
    r.status = Status::notFound;
    return r;
  }
  unsigned mask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
  if (statx(AT_FDCWD, p.c_str(), AT_STATX_SYNC_AS_STAT, mask, &r.sx) != 0) {
    // A missing entry, or a path that runs through a file, is "not found"; anything else
    // (no permission, a link loop, a name too long) is a failure.
    r.status = (errno == ENOENT || errno == ENOTDIR) ? Status::notFound : Status::failed;
    return r;
  }
  if (S_ISREG(r.sx.stx_mode))
    r.status = Status::regularFile;
  else if (S_ISDIR(r.sx.stx_mode))
    r.status = Status::folder;
  else
    r.status = Status::other;
  return r;
}

bool found(Status s) {
  return s != Status::failed && s != Status::notFound;
}

// Seconds and nanoseconds since 1970 as nanoseconds, in wrapping 64-bit arithmetic (a time
// stamp far outside the representable range wraps instead of being undefined).
int64_t toNs(const struct statx_timestamp& t) {
  uint64_t ns = static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
  return static_cast<int64_t>(ns);
}

double toSeconds(const struct statx_timestamp& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::optional<double> birthSeconds(const struct statx& sx) {
  if (!(sx.stx_mask & STATX_BTIME)) return std::nullopt;
  return static_cast<double>(sx.stx_btime.tv_sec);
}

std::string_view lastComponentView(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == kSep) --end;
  std::string_view trimmed = path.substr(0, end);
  size_t slash = trimmed.rfind(kSep);
  return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

// Position of the extension's dot in a last component, or npos when it has no extension.
size_t extensionDot(std::string_view component) {
  size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) return std::string_view::npos;
  return dot;
}

} // namespace

ParsedPath parse(std::string_view path) {
  ParsedPath parsed;
  parsed.hasRootDirectory = !path.empty() && path.front() == kSep;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == kSep) ++i;
    if (i >= path.size()) break;
    size_t end = path.find(kSep, i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(i, end - i);
    i = end;
    if (segment == ".") continue;
    if (segment == "..") {
      if (!parsed.components.empty() && parsed.components.back() != "..")
        parsed.components.pop_back();
      else if (!parsed.hasRootDirectory)
        parsed.components.emplace_back(segment); // a relative path keeps its leading ".."
      continue;                                  // ".." above "/" stays at "/"
    }
    parsed.components.emplace_back(segment);
  }
  return parsed;
}

namespace {

// Whether normalising would give the path back unchanged: no empty, "." or ".." component and
// no separator at the end (but "/" itself). Most paths the program handles are already so.
bool isNormalForm(std::string_view path) {
  if (path.empty() || path == "/") return true;
  if (path.back() == kSep) return false;
  size_t start = path.front() == kSep ? 1 : 0;
  for (;;) {
    size_t end = path.find(kSep, start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

} // namespace

std::string normalized(std::string_view path) {
  if (isNormalForm(path)) return std::string(path);
  ParsedPath p = parse(path);
  std::string out = p.root;
  if (p.components.empty()) {
    if (p.hasRootDirectory) out += kSep;
    return out;
  }
  for (size_t i = 0; i < p.components.size(); ++i) {
    if (p.hasRootDirectory || i > 0) out += kSep;
    out += p.components[i];
  }
  return out;
}

std::string takeNormalized(std::string&& path) {
  if (isNormalForm(path)) return std::move(path);
  return normalized(path);
}

std::string key(std::string_view path) {
  return normalized(path);
}

std::string keyDigest(std::string_view path) {
  return pm::crypto::sha256Hex(key(path));
}

std::string longPathForm(std::string_view path) {
  return std::string(path);
}

std::string toWide(std::string_view path) {
  return normalized(path);
}

bool isInside(std::string_view path, std::string_view folder, bool orEqual) {
  std::string p = key(path);
  std::string f = key(folder);
  if (p.empty() || f.empty()) return false;
  if (p == f) return orEqual;
  if (p.size() <= f.size() || p.compare(0, f.size(), f) != 0) return false;
  return f.back() == kSep || p[f.size()] == kSep;
}

bool samePath(std::string_view a, std::string_view b) {
  return key(a) == key(b);
}

std::optional<std::string> rebase(std::string_view path, std::string_view oldBase,
                                  std::string_view newBase) {
  std::string p = normalized(path);
  std::string from = normalized(oldBase);
  std::string to = normalized(newBase);
  if (p.empty() || from.empty() || to.empty()) return std::nullopt;
  if (samePath(p, from)) return to;
  if (!isInside(p, from, false)) return std::nullopt;
  std::string_view rest = std::string_view(p).substr(from.size());
  while (!rest.empty() && rest.front() == kSep) rest.remove_prefix(1);
  return join(to, rest);
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size()); // one allocation for the whole path
  out += folder;
  if (!out.empty() && out.back() != kSep) out += kSep;
  out += name;
  return out;
}

std::string lastComponent(std::string_view path) {
  return std::string(lastComponentView(path));
}

std::string leafName(std::string_view text) {
  const size_t cut = text.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(kSep, start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string parent(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == kSep) --end;
  if (end == 0) return {};
  size_t slash = path.substr(0, end).rfind(kSep);
  if (slash == std::string_view::npos) return {};
  size_t keep = slash;
  while (keep > 0 && path[keep - 1] == kSep) --keep;
  if (keep == 0) return std::string(path.substr(0, 1)); // "/name" has the root as its parent
  return std::string(path.substr(0, keep));
}

std::string stem(std::string_view path) {
  std::string_view c = lastComponentView(path);
  size_t dot = extensionDot(c);
  return std::string(dot == std::string_view::npos ? c : c.substr(0, dot));
}

std::string extension(std::string_view path) {
  std::string_view c = lastComponentView(path);
  size_t dot = extensionDot(c);
  return dot == std::string_view::npos ? std::string() : std::string(c.substr(dot + 1));
}

std::string lowercaseExtension(std::string_view path) {
  std::string e = extension(path);
  for (char& ch : e)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
  return e;
}

std::string maskFilePath(std::string_view path) {
  std::string out = parent(path);
  if (!out.empty() && out.back() != kSep) out += kSep;
  out += stem(path);
  out += ".mask.png";
  return out;
}

bool isVolumeRoot(std::string_view path) {
  std::string n = normalized(path);
  return n.empty() || n == "/";
}

bool exists(std::string_view path) {
  if (path.empty()) return false;
  return found(statPath(toWide(path)).status);
}

bool isDirectory(std::string_view path) {
  if (path.empty()) return false;
  return statPath(toWide(path)).status == Status::folder;
}

std::optional<uint64_t> fileSize(std::string_view path) {
  StatResult r = statPath(toWide(path));
  if (r.status != Status::regularFile) return std::nullopt;
  return r.sx.stx_size;
}

std::optional<double> modificationTime(std::string_view path) {
  StatResult r = statPath(toWide(path));
  if (!found(r.status)) return std::nullopt;
  return toSeconds(r.sx.stx_mtime);
}

std::optional<int64_t> modificationTimeNs(std::string_view path) {
  StatResult r = statPath(toWide(path));
  if (!found(r.status)) return std::nullopt;
  return toNs(r.sx.stx_mtime);
}

std::optional<double> creationTime(std::string_view path) {
  StatResult r = statPath(toWide(path));
  if (!found(r.status)) return std::nullopt;
  return birthSeconds(r.sx);
}

std::optional<FileStatus> statusTimes(std::string_view path) {
  StatResult r = statPath(toWide(path));
  if (!found(r.status)) return std::nullopt;
  FileStatus fs;
  fs.size = static_cast<int64_t>(r.sx.stx_size);
  fs.creationTime = birthSeconds(r.sx);
  fs.modificationTime = toSeconds(r.sx.stx_mtime);
  return fs;
}

std::optional<TimeAndSize> timeAndSize(std::string_view path) {
  // Following the link gives the target's time and size, which is what the entry's own
  // attributes would give for anything that is not a link.
  StatResult r = statPath(toWide(path));
  if (!found(r.status)) return std::nullopt;
  TimeAndSize ts;
  ts.modifiedNs = toNs(r.sx.stx_mtime);
  ts.size = r.status == Status::regularFile ? r.sx.stx_size : 0;
  return ts;
}

} // namespace pm::path
