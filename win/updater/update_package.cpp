// SPDX-License-Identifier: GPL-3.0-or-later
// Update packages: unpacking a verified zip into the staging folder, reading one named entry, the
// identity of a bundle, and the version token that names packages and staging folders.
#include "win/updater/update_package.h"

#include "foundation/input_file.h"
#include "foundation/zip_archive.h"
#include "win/updater/update_signature.h"
#include "win/updater/xml_scan.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxupdate {

namespace {

// Unpacks update packages into a staging folder, reads single entries from them and derives names
// from versions. extract_zip and zip_entry_text both go through openPackage, which maps the file
// and puts an archive reader on top of the mapping. extract_zip judges all names and kinds before
// it writes, then opens each target relative to a folder descriptor, so no link below the staging
// folder is followed. bundle_identity reads the manifest through zip_entry_text and scans it as
// plain text with find_identity and manifest_attr. A failed extraction leaves the files written so
// far in place.
constexpr const char* kBundleManifest = "AppxMetadata/AppxBundleManifest.xml";
constexpr mode_t kFolderMode = 0755;
// An extracted file keeps at most these of its entry's permission bits (no set-id, no sticky bit,
// no write for others), so the program stays executable and nothing more.
constexpr mode_t kFileModeMask = 0755;
// For entries without Unix attributes; files unpacked from them are not executable.
constexpr mode_t kFileModeWithoutUnix = 0644;

// Archive names may use either slash. is_safe_entry and common_root split at both, so a backslash
// cannot hide a ".." component or a top folder.
bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Sole owner of a file descriptor: copying is disabled so that it is closed once. get only lends
// the number, and a negative value means nothing is held.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_;
};

// The components of a relative name with "/" separators; empty and "." components dropped.
std::vector<std::string> componentsOf(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The test includes size() so that the part after a last "/" is looked at too; it is empty and
  // dropped. "lib//x/./y" gives "lib", "x", "y".
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

// Opens (creating when missing) the folders parts[0, count) below base, none of them followed
// when it is a symbolic link; -1 when one cannot be made or opened.
int openFolders(int base, const std::vector<std::string>& parts, size_t count) {
  // Works on a duplicate, so the caller's base stays open while each step closes the folder before
  // it.
  Descriptor current(::dup(base));
  for (size_t i = 0; i < count && current.get() >= 0; ++i) {
    // EEXIST is normal, since earlier entries share folders. If the existing name is a file or a
    // link, the openat below refuses it.
    if (::mkdirat(current.get(), parts[i].c_str(), kFolderMode) != 0 && errno != EEXIST) return -1;
    // The child is opened relative to the current folder before reset closes that one.
    current.reset(::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  const int fd = current.get();
  if (fd < 0) return -1;
  // Duplicated because current closes its own descriptor on return; the caller owns the result. A
  // count of 0 gives a duplicate of base.
  return ::dup(fd);
}

// The package mapped read-only: the archive reader pages through the file, so a package is never
// copied whole into the program's memory. The file is the updater's own verified download in its
// own folder, which nothing shortens while it is unpacked.
struct MappedPackage {
  // MAP_FAILED, not null, marks that nothing is mapped, as mmap reports failure with it; the
  // destructor relies on this.
  void* data = MAP_FAILED;
  size_t size = 0;
  MappedPackage() = default;
  MappedPackage(const MappedPackage&) = delete;
  MappedPackage& operator=(const MappedPackage&) = delete;
  ~MappedPackage() {
    if (data != MAP_FAILED) ::munmap(data, size);
  }
};

// Members are destroyed in reverse order, so the reader goes before the mapping it reads from.
// Keep mapped declared first.
struct OpenedPackage {
  MappedPackage mapped; // outlives the reader, which reads from it
  std::unique_ptr<pm::zip::Reader> reader;
};

// Maps the package and opens it; error text set on failure.
bool openPackage(const std::string& package, OpenedPackage& opened, std::string& error) {
  const pm::InputFile file = pm::InputFile::open(package);
  if (!file) {
    error = "the package could not be read";
    return false;
  }
  std::string_view bytes;
  // mmap refuses a length of 0, so an empty file reaches the reader as an empty view. The mapping
  // made here stays valid after file is closed.
  if (file.size() > 0) {
    opened.mapped.size = size_t(file.size());
    opened.mapped.data = ::mmap(nullptr, opened.mapped.size, PROT_READ, MAP_PRIVATE, file.fd(), 0);
    if (opened.mapped.data == MAP_FAILED) {
      error = "the package could not be read";
      return false;
    }
    bytes = std::string_view(static_cast<const char*>(opened.mapped.data), opened.mapped.size);
  }
  opened.reader = pm::zip::Reader::open(bytes);
  if (!opened.reader) {
    error = "the package is not a zip archive";
    return false;
  }
  return true;
}

// The exits of extract_zip pass through here, so a caller that gave a report also gets the root
// and file count reached before a failure.
bool finish(ExtractReport& local, ExtractReport* report, bool ok) {
  if (report) *report = local;
  return ok;
}

} // namespace

bool extract_zip(const std::string& package, const std::string& staging, ExtractReport* report) {
  ExtractReport local;
  OpenedPackage opened;
  if (!openPackage(package, opened, local.error)) return finish(local, report, false);
  const std::vector<pm::zip::Entry>& entries = opened.reader->entries();
  if (entries.empty()) {
    local.error = "the package is empty";
    return finish(local, report, false);
  }
  // First pass: every name and kind is judged before anything is written.
  std::vector<std::string> names;
  for (const pm::zip::Entry& entry : entries) {
    // Symbolic links, devices and other special kinds are refused; 0 is let through as an entry
    // that states no type.
    const bool plainKind = entry.unixType == 0 || entry.unixType == S_IFREG || entry.unixType == S_IFDIR;
    if (!is_safe_entry(entry.name) || !plainKind) {
      local.error = "the package contains an unsafe path: " + entry.name;
      return finish(local, report, false);
    }
    names.push_back(entry.name);
  }
  local.root = common_root(names);

  std::error_code ec;
  std::filesystem::create_directories(staging, ec);
  // Everything below is opened relative to this descriptor. Existing content of the folder is not
  // cleared.
  Descriptor stagingFolder(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (ec || stagingFolder.get() < 0) {
    local.error = "the staging folder could not be created";
    return finish(local, report, false);
  }

  // Second pass: folders and files, in the archive's order.
  for (const pm::zip::Entry& entry : entries) {
    std::string relative = entry.name;
    // common_root guarantees that each name starts with the root and a separator: with root "app",
    // "app/bin/tool" loses 4 characters and becomes "bin/tool".
    if (!local.root.empty()) relative.erase(0, local.root.size() + 1);
    // componentsOf splits at "/" only, so backslashes must be turned before it runs.
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    if (relative.empty()) continue; // the top folder's own entry
    const std::vector<std::string> parts = componentsOf(relative);
    if (entry.directory || parts.empty()) {
      Descriptor folder(
          openFolders(stagingFolder.get(), parts, parts.size())); // a failure shows at its files
      continue;
    }
    Descriptor parent(openFolders(stagingFolder.get(), parts, parts.size() - 1));
    // A mode of 04775 becomes 0755: the set-id bit and the group's write bit are dropped.
    const mode_t mode = entry.unixAttributes ? mode_t(entry.unixMode & kFileModeMask) : kFileModeWithoutUnix;
    ChunkFile file;
    if (parent.get() >= 0) {
      // O_NOFOLLOW makes a link in the file's own place an error. A later entry with the same name
      // overwrites the earlier one.
      file.fd = ::openat(parent.get(), parts.back().c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    }
    // Takes over closing the file on every way out of this pass; file.fd stays a borrowed number.
    Descriptor output(file.fd);
    // The umask may have reduced the mode at creation, and an existing file keeps its old one, so
    // the mode is set explicitly.
    if (file.fd < 0 || ::fchmod(file.fd, mode) != 0) {
      local.error = "could not write " + relative;
      return finish(local, report, false);
    }
    uint64_t offset = 0;
    const bool streamed = opened.reader->stream(entry.index, [&](const void* data, size_t size) {
      const size_t written = write_chunk(file, offset, data, size);
      offset += written;
      // A chunk that was not written in full returns false, which ends the entry's stream.
      return written == size;
    });
    if (!streamed || file.failed) {
      local.error = "could not extract " + relative;
      return finish(local, report, false);
    }
    // Counts files only; folder entries have left the loop earlier.
    ++local.files;
  }
  local.error.clear();
  return finish(local, report, true);
}

// Refuses absolute names, a colon in second place as in "C:x", and any component that is exactly
// "..". So "a\..\b" is refused while "a..b" passes.
bool is_safe_entry(std::string_view name) {
  if (name.empty() || isSeparator(name[0])) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return false;
    if (end >= name.size()) return true;
    start = end + 1;
  }
}

// Gives the top folder only when all names lie below the same one: "app/" and "app/bin/x" give
// "app", but adding "readme" gives an empty string, because a name without a separator lies at the
// top.
std::string common_root(const std::vector<std::string>& names) {
  std::string root;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    size_t separator = 0;
    while (separator < name.size() && !isSeparator(name[separator])) ++separator;
    if (name.empty() || separator == name.size() || separator == 0) return {};
    const std::string_view first(name.data(), separator);
    if (i == 0) {
      root = first;
    } else if (first != root) {
      return {};
    }
  }
  return root;
}

// Returns the whole length or 0, nothing between, even when part of the chunk reached the file. A
// failure sticks, so later calls write nothing. The position is ignored: data goes to the
// descriptor's current place, so chunks must arrive in order.
size_t write_chunk(ChunkFile& file, uint64_t, const void* data, size_t length) {
  if (file.failed) return 0;
  const char* p = static_cast<const char*>(data);
  size_t left = length;
  while (left > 0) {
    const ssize_t n = ::write(file.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      file.failed = true;
      return 0;
    }
    p += n;
    left -= size_t(n);
  }
  return length;
}

bool zip_entry_text(const std::string& package, const std::string& entry, std::string& text,
                    std::string* error) {
  std::string why;
  OpenedPackage opened;
  bool ok = openPackage(package, opened, why);
  if (ok) {
    const std::optional<uint64_t> index = opened.reader->find(entry);
    std::optional<std::string> bytes;
    if (!index) {
      why = "the package has no " + entry;
    } else if (!(bytes = opened.reader->read(*index))) {
      // The entry exists but its content could not be read. text is assigned only on success, so
      // the caller's string is untouched after a failure.
      why = "could not extract " + entry;
    } else {
      text = std::move(*bytes);
    }
    ok = why.empty();
  }
  if (!ok && error) *error = why;
  return ok;
}

bool bundle_identity(const std::string& package, BundleIdentity& identity, std::string* error) {
  std::string manifest;
  if (!zip_entry_text(package, kBundleManifest, manifest, error)) return false;
  if (!find_identity(manifest, identity)) {
    if (error) *error = "the bundle manifest has no Identity";
    return false;
  }
  return true;
}

// A text search, not an XML parser. It takes the first tag of exactly this name that white space
// follows, and identity changes only when the search succeeds.
bool find_identity(std::string_view manifest, BundleIdentity& identity) {
  static constexpr std::string_view kTag = "<Identity";
  size_t at = 0;
  for (;;) {
    at = manifest.find(kTag, at);
    if (at == std::string_view::npos) return false;
    const size_t after = at + kTag.size();
    if (after < manifest.size() && isSpace(manifest[after])) break;
    at = after; // an element such as <IdentityInfo>
  }
  const size_t close = manifest.find('>', at);
  if (close == std::string_view::npos) return false;
  const std::string_view element = manifest.substr(at, close - at);
  BundleIdentity found{manifest_attr(element, "Name"), manifest_attr(element, "Publisher"),
                       manifest_attr(element, "Version")};
  // Name and publisher are required; a missing version is accepted and left empty.
  if (found.name.empty() || found.publisher.empty()) return false;
  identity = std::move(found);
  return true;
}

std::string manifest_attr(std::string_view element, std::string_view name) {
  if (name.empty()) return {};
  const std::string key = std::string(name) + "=";
  size_t at = 0;
  for (;;) {
    at = element.find(key, at);
    if (at == std::string_view::npos) return {};
    // White space must come before the key, so that looking for "Name" does not stop inside
    // "DisplayName=".
    if (at == 0 || isSpace(element[at - 1])) break;
    at += key.size();
  }
  const size_t open = at + key.size();
  // No space is accepted around the equals sign. The closing quote must match the opening one, so
  // the other kind may occur inside the value.
  if (open >= element.size() || (element[open] != '"' && element[open] != '\'')) return {};
  const size_t end = element.find(element[open], open + 1);
  if (end == std::string_view::npos) return {};
  return xml_unescape(element.substr(open + 1, end - open - 1));
}

// Drops everything but ASCII letters, digits, "-", "." and "_", so the token holds no path
// separator: "1.2/../3" becomes "1.2..3". If nothing is left, "unknown" keeps the file name from
// having an empty version part.
std::string safe_token(std::string_view version) {
  std::string token;
  for (const char c : version) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
        c == '_') {
      token.push_back(c);
    }
  }
  return token.empty() ? "unknown" : token;
}

} // namespace vxupdate
