// SPDX-License-Identifier: GPL-3.0-or-later
// ZIP archives held in memory, read and written through libzip.
//
// The reader lists entries with their names exactly as stored, streams or reads one entry with
// libzip's CRC-32 check, and finds an entry by name ignoring ASCII case. It judges no name: what
// a name may do on disk is the extracting caller's rule. The writer builds a new archive in memory.
// A Reader or Writer belongs to one thread at a time; separate ones may run on any threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::zip {

struct Entry {
  uint64_t index = 0;
  std::string name;            // as stored, byte for byte ("a/b.txt", "dir/", maybe "a\b" or "/x")
  bool directory = false;      // a folder: the name ends with "/" or "\", or its attributes say so
  bool unixAttributes = false; // the entry was stored by a Unix tool with a Unix mode
  uint32_t unixType = 0;       // the S_IFMT bits of that mode (S_IFREG, S_IFDIR, S_IFLNK, ...); 0 when none
  uint32_t unixMode = 0;       // its permission bits (07777)
  uint64_t size = 0;           // uncompressed bytes
};

class Reader {
public:
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens the archive in bytes, which must stay alive and unchanged while the reader lives.
  // Nothing, with error (when given) set to libzip's reason, when the bytes are not a ZIP archive
  // (an empty buffer included).
  static std::unique_ptr<Reader> open(std::string_view bytes, std::string* error = nullptr);

  // Every entry, in the archive's order.
  const std::vector<Entry>& entries() const { return entries_; }

  // The index of the entry whose whole name equals name ignoring ASCII case; nothing when none.
  std::optional<uint64_t> find(std::string_view name) const;

  // Streams the entry's bytes to sink in pieces; a false from sink stops with failure. False with
  // error set when the entry cannot be read: its data is damaged, its CRC-32 does not match
  // ("CRC error"), it is encrypted, or sink stopped.
  bool stream(uint64_t index, const std::function<bool(const void* data, size_t size)>& sink,
              std::string* error = nullptr) const;

  // The whole entry; nothing (error set) as for stream, or when it is larger than maxBytes.
  std::optional<std::string> read(uint64_t index, std::string* error = nullptr,
                                  uint64_t maxBytes = UINT64_MAX) const;

private:
  struct Archive;
  explicit Reader(std::unique_ptr<Archive> archive);
  std::unique_ptr<Archive> archive_;
  std::vector<Entry> entries_;
};

enum class Compression { stored, deflated };

class Writer {
public:
  Writer();
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Adds a file entry (its name as given, marked UTF-8) with a Unix mode. The bytes are copied.
  bool addFile(std::string_view name, std::string_view bytes, Compression compression = Compression::deflated,
               uint32_t mode = 0644, std::string* error = nullptr);
  // Adds a folder entry; a "/" is added to the name when it lacks one.
  bool addFolder(std::string_view name, std::string* error = nullptr);

  // The finished archive's bytes; the writer is spent afterwards. Nothing (error set) when an
  // earlier add failed or libzip could not write it.
  std::optional<std::string> finish(std::string* error = nullptr);

private:
  struct Archive;
  std::unique_ptr<Archive> archive_;
};

} // namespace pm::zip
