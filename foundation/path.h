// SPDX-License-Identifier: GPL-3.0-or-later
// Path text: parsing, the normalised form and comparison key, name pieces and status queries.
//
// Paths are POSIX: "/" is the only separator, and every other byte (a backslash included)
// belongs to a name. The comparison key is the normalised path byte for byte: Linux file
// systems are case-sensitive, so IMG_1.JPG and img_1.jpg are two files with two keys.
//
// Every function here is a pure function of its arguments (plus the file system for the
// status queries) and may be called from any thread; nothing is cached. None throws: the
// lexical operations always answer (possibly with an empty text) and the status queries
// answer false or nothing on any failure, without logging.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::path {

// The parsed form of a path. On POSIX there is neither a drive nor a network share, so the
// only root is "/"; `kind` stays `other` and `root` stays empty for every path.
struct ParsedPath {
  enum Kind : int32_t { drive = 0, network = 1, other = 2 };
  int32_t kind = other;
  std::string root;
  bool hasRootDirectory = false;       // the text begins with "/"
  std::vector<std::string> components; // "." removed, ".." resolved lexically
};

// Result of statusTimes.
struct FileStatus {
  int64_t size = 0; // bytes
  std::optional<double>
      creationTime; // seconds since 1970 (whole); only where the file system keeps a birth time
  std::optional<double> modificationTime; // seconds since 1970, with fraction
};

// Result of timeAndSize.
struct TimeAndSize {
  int64_t modifiedNs = 0; // nanoseconds since 1970-01-01 UTC
  uint64_t size = 0;      // bytes; 0 for anything that is not a regular file
};

// Splits path text into its root and components ("." dropped, ".." resolved; a relative path
// keeps its leading ".." segments, ".." above "/" stays at "/").
ParsedPath parse(std::string_view path);

// The normalised text: "//a/./b/../c/" gives "/a/c", "a/.." gives "", "/.." gives "/".
// Idempotent; empty in, empty out.
std::string normalized(std::string_view path);
// The same, taking the text over: a path already in normal form is returned as it is, its
// storage reused (no copy).
std::string takeNormalized(std::string&& path);

// The comparison key: the normalised text, byte-exact (not lower-cased).
std::string key(std::string_view path);

// SHA-256 of the key's bytes as 64 lower-case hex digits (names thumbnail cache entries).
std::string keyDigest(std::string_view path);

// The form handed to file-system calls. Linux has no path-length prefix: the text unchanged.
std::string longPathForm(std::string_view path);

// The text handed to the status queries: the normalised path (UTF-8 on Linux).
std::string toWide(std::string_view path);

// Whether path lies below folder (compared by key); equal keys answer orEqual. A path is
// never inside an empty folder text, and "/a2" is not inside "/a".
bool isInside(std::string_view path, std::string_view folder, bool orEqual);

// Whether the keys of a and b are equal (two empty texts are the same path).
bool samePath(std::string_view a, std::string_view b);

// The path carried from oldBase to newBase, all three normalised first: newBase when path is
// oldBase, newBase joined with the rest when path lies strictly inside it, nothing otherwise
// ("/p2" is not inside "/p"; an empty text in any place gives nothing). Used when a volume or folder turns up at another place.
std::optional<std::string> rebase(std::string_view path, std::string_view oldBase,
                                  std::string_view newBase);

// folder + "/" + name; no "/" is added when the folder is empty or already ends with one.
// Neither part is normalised.
std::string join(std::string_view folder, std::string_view name);

// The last name, trailing "/" ignored: "/a/b/" gives "b", "/" gives "".
std::string lastComponent(std::string_view path);

// The text after the last "/" or backslash, the whole text when it has neither: the file name of a
// path another system wrote ("C:\LUTs\Film.cube" gives "Film.cube"). A text ending in a separator
// gives "".
std::string leafName(std::string_view text);

// The names between "/" separators, empty ones left out: "/a//b/" gives a, b.
std::vector<std::string> components(std::string_view path);

// The folder part, lexically: "/a/b" gives "/a", "/a" gives "/", "a" and "/" give "".
std::string parent(std::string_view path);

// The last component without its extension (".profile" and "name." are their own stems).
std::string stem(std::string_view path);

// The extension of the last component without the dot, case kept; empty when the only dot is
// the component's first or last byte.
std::string extension(std::string_view path);

// extension() with A-Z mapped to a-z, every other byte unchanged.
std::string lowercaseExtension(std::string_view path);

// The mask image beside a photo: "/p/IMG_1.CR3" gives "/p/IMG_1.mask.png".
std::string maskFilePath(std::string_view path);

// Whether going up from this path is impossible: true for "/" and for an empty text.
bool isVolumeRoot(std::string_view path);

// Status queries. Symbolic links are followed; a missing path (ENOENT, or ENOTDIR for a
// path running through a file) counts as not found, every other error as failed.
bool exists(std::string_view path);
bool isDirectory(std::string_view path);
std::optional<uint64_t> fileSize(std::string_view path);          // regular files only
std::optional<double> modificationTime(std::string_view path);    // seconds since 1970, with fraction
std::optional<int64_t> modificationTimeNs(std::string_view path); // nanoseconds since 1970
// The file system's birth time (whole seconds) where it keeps one; never the inode change time.
std::optional<double> creationTime(std::string_view path);
std::optional<FileStatus> statusTimes(std::string_view path);
std::optional<TimeAndSize> timeAndSize(std::string_view path);

} // namespace pm::path
