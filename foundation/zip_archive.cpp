// SPDX-License-Identifier: GPL-3.0-or-later
// ZIP archives held in memory, read and written through libzip.
#include "foundation/zip_archive.h"

#include <algorithm>
#include <deque>
#include <sys/stat.h>
#include <zip.h>

namespace pm::zip {

namespace {

// Pieces an entry is streamed in.
constexpr size_t kStreamPiece = 65536;
// What read() reserves up front at most: the stored size is the archive's claim, not a promise.
constexpr uint64_t kReserveLimit = 64u << 20;
// The MS-DOS attribute bit of a folder, in the low byte of the external attributes.
constexpr uint32_t kDosDirectory = 0x10;

// The fallback is needed because building a std::string from a null pointer is undefined. The text
// is copied, so it outlives the zip_error_fini that callers run right afterwards.
std::string errorText(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text ? text : "unknown libzip error";
}

// A null out drops the message, which keeps the error parameters of the public methods optional.
void setError(std::string* out, std::string text) {
  if (out) *out = std::move(text);
}

// libzip takes names as C strings, so a name with a NUL inside would end there: "a.txt\0b" would
// be treated as "a.txt". Reader::find and Writer's mayAdd turn such names away first.
bool holdsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

} // namespace

// Owns the open handle. zip_discard closes it without writing and also releases the source that
// the handle took over when it was opened.
struct Reader::Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip) zip_discard(zip);
  }
};

Reader::Reader(std::unique_ptr<Archive> archive) : archive_(std::move(archive)) {}

Reader::~Reader() = default;

std::unique_ptr<Reader> Reader::open(std::string_view bytes, std::string* error) {
  if (bytes.empty()) {
    setError(error, "Not a zip archive");
    return nullptr;
  }
  zip_error_t ze;
  zip_error_init(&ze);
  // The 0 tells libzip not to free the buffer. It reads from the caller's memory in place, during
  // later stream() calls too, which is why bytes must outlive the Reader.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
  if (!source) {
    setError(error, errorText(&ze));
    zip_error_fini(&ze);
    return nullptr;
  }
  auto archive = std::make_unique<Archive>();
  archive->zip = zip_open_from_source(source, ZIP_RDONLY, &ze);
  if (!archive->zip) {
    setError(error, errorText(&ze));
    // A failed open leaves the source with the caller. After a successful one the archive owns it,
    // and freeing it here would release it twice.
    zip_source_free(source);
    zip_error_fini(&ze);
    return nullptr;
  }
  zip_error_fini(&ze);
  std::unique_ptr<Reader> reader(new Reader(std::move(archive)));
  zip_t* zip = reader->archive_->zip;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    Entry entry;
    entry.index = uint64_t(i);
    // ZIP_FL_ENC_RAW returns the stored bytes without conversion to UTF-8. find() passes the same
    // flag, so both see a name in the same form.
    const char* name = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    entry.name = name ? name : "";
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) entry.size = st.size;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, zip_uint64_t(i), 0, &system, &attributes) == 0) {
      // The upper 16 bits hold a Unix st_mode if the host system is Unix. For 0x81A40000 the mode
      // is 0x81A4: type 0x8000 (S_IFREG) and permissions 0x1A4, octal 0644.
      const uint32_t mode = attributes >> 16;
      if (system == ZIP_OPSYS_UNIX && mode != 0) {
        entry.unixAttributes = true;
        entry.unixType = mode & S_IFMT;
        entry.unixMode = mode & 07777;
      }
      if (attributes & kDosDirectory) entry.directory = true;
    }
    if (entry.unixType == S_IFDIR) entry.directory = true;
    // Tested apart from the attributes, so a folder is still recognised when those are zero or
    // cannot be read.
    if (!entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\'))
      entry.directory = true;
    // No index is skipped, so an entry's position in the vector equals its index. read() relies on
    // this to look up a size.
    reader->entries_.push_back(std::move(entry));
  }
  return reader;
}

std::optional<uint64_t> Reader::find(std::string_view name) const {
  if (holdsNul(name)) return std::nullopt;
  const zip_int64_t index =
      zip_name_locate(archive_->zip, std::string(name).c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  return uint64_t(index);
}

bool Reader::stream(uint64_t index, const std::function<bool(const void* data, size_t size)>& sink,
                    std::string* error) const {
  zip_file_t* file = zip_fopen_index(archive_->zip, index, 0);
  if (!file) {
    setError(error, zip_strerror(archive_->zip));
    return false;
  }
  std::vector<char> piece(kStreamPiece);
  bool ok = true;
  for (;;) {
    // The loop runs until a read returns 0 instead of stopping at the recorded size, because
    // libzip compares the CRC-32 when it reaches the end of the data.
    const zip_int64_t n = zip_fread(file, piece.data(), piece.size());
    if (n < 0) {
      setError(error, zip_file_strerror(file));
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!sink(piece.data(), size_t(n))) {
      setError(error, "the entry's reader stopped");
      ok = false;
      break;
    }
  }
  const int closed = zip_fclose(file);
  // A close error counts only after a clean loop, so it never replaces the more exact message set
  // there.
  if (ok && closed != 0) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, closed);
    setError(error, errorText(&ze));
    zip_error_fini(&ze);
    ok = false;
  }
  return ok;
}

std::optional<std::string> Reader::read(uint64_t index, std::string* error, uint64_t maxBytes) const {
  // Refuses on the recorded size before anything is unpacked. An index past the end skips this and
  // is left for stream() to fail on.
  if (index < entries_.size() && entries_[index].size > maxBytes) {
    setError(error, "the entry is too large");
    return std::nullopt;
  }
  std::string bytes;
  if (index < entries_.size()) bytes.reserve(size_t(std::min(entries_[index].size, kReserveLimit)));
  bool tooLarge = false;
  const bool ok = stream(
      index,
      [&](const void* data, size_t size) {
        // Counts the bytes that really arrive, since the recorded size may be missing. With
        // maxBytes 100000 and full pieces, the first 65536 bytes fit; the second piece would make
        // 131072 and is not appended.
        if (bytes.size() + size > maxBytes) {
          tooLarge = true;
          return false;
        }
        bytes.append(static_cast<const char*>(data), size);
        return true;
      },
      error);
  // Must follow stream(), which reports the sink's false with its own general message; this
  // replaces it with the real cause.
  if (tooLarge) setError(error, "the entry is too large");
  if (!ok) return std::nullopt;
  return bytes;
}

struct Writer::Archive {
  zip_source_t* source = nullptr; // our reference: the archive's bytes after zip_close
  zip_t* zip = nullptr;
  // A deque leaves its strings in place as it grows. A vector would move them, and a short
  // string's characters, stored inside the object, would move too, leaving earlier sources with
  // dangling pointers.
  std::deque<std::string> contents; // what the entries' buffer sources point into until zip_close
  std::string error;
  size_t entries = 0;
  // Whether an entry of that name can be added now; error set when not.
  bool mayAdd(std::string_view name, std::string* out) const {
    if (!zip) {
      setError(out, error.empty() ? "the archive is already finished" : error);
      return false;
    }
    if (name.empty() || holdsNul(name)) {
      setError(out, "not an entry name");
      return false;
    }
    return true;
  }
  ~Archive() {
    // The handle goes while contents still exists: members are destroyed only after this body
    // ends.
    if (zip) zip_discard(zip);
    if (source) zip_source_free(source);
  }
};

Writer::Writer() : archive_(std::make_unique<Archive>()) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &ze);
  if (source) {
    archive_->zip = zip_open_from_source(source, ZIP_TRUNCATE, &ze);
    if (archive_->zip) {
      // zip_close gives up the archive's own reference to the source; this extra one keeps the
      // written bytes readable for finish().
      zip_source_keep(source);
      archive_->source = source;
    } else {
      zip_source_free(source);
    }
  }
  if (!archive_->zip) archive_->error = errorText(&ze);
  zip_error_fini(&ze);
}

Writer::~Writer() = default;

bool Writer::addFile(std::string_view name, std::string_view bytes, Compression compression, uint32_t mode,
                     std::string* error) {
  Archive& a = *archive_;
  if (!a.mayAdd(name, error)) return false;
  // libzip reads an entry's data only in zip_close, long after the caller's view may be gone,
  // hence the copy.
  a.contents.emplace_back(bytes);
  const std::string& kept = a.contents.back();
  zip_source_t* source = zip_source_buffer(a.zip, kept.data(), kept.size(), 0);
  // With ZIP_FL_OVERWRITE a second file of the same name replaces the first. addFolder passes no
  // such flag, so a repeated folder name fails.
  const zip_int64_t index =
      source ? zip_file_add(a.zip, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
             : -1;
  if (index < 0) {
    // The archive takes over the source only when the add succeeds.
    if (source) zip_source_free(source);
    a.error = zip_strerror(a.zip);
    setError(error, a.error);
    return false;
  }
  const zip_int32_t method = compression == Compression::stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  if (zip_set_file_compression(a.zip, zip_uint64_t(index), method, 0) != 0 ||
      zip_file_set_external_attributes(a.zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                       zip_uint32_t(S_IFREG | (mode & 07777)) << 16) != 0) {
    a.error = zip_strerror(a.zip);
    setError(error, a.error);
    return false;
  }
  ++a.entries;
  return true;
}

bool Writer::addFolder(std::string_view name, std::string* error) {
  Archive& a = *archive_;
  if (!a.mayAdd(name, error)) return false;
  const zip_int64_t index = zip_dir_add(a.zip, std::string(name).c_str(), ZIP_FL_ENC_UTF_8);
  if (index < 0 || zip_file_set_external_attributes(a.zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                    zip_uint32_t(S_IFDIR | 0755) << 16) != 0) {
    a.error = zip_strerror(a.zip);
    setError(error, a.error);
    return false;
  }
  ++a.entries;
  return true;
}

std::optional<std::string> Writer::finish(std::string* error) {
  Archive& a = *archive_;
  if (!a.zip || !a.source) {
    setError(error, a.error.empty() ? "the archive is already finished" : a.error);
    return std::nullopt;
  }
  if (a.entries == 0) {
    // libzip writes nothing at all for an archive without entries; the empty archive is its
    // end-of-central-directory record alone.
    zip_discard(a.zip);
    a.zip = nullptr;
    // 22 bytes is the record's fixed size without a comment. Apart from the signature it is all
    // zeros: no entries, no directory, no comment.
    std::string empty(22, '\0');
    empty.replace(0, 4, "PK\x05\x06", 4);
    return empty;
  }
  if (zip_close(a.zip) != 0) {
    a.error = zip_strerror(a.zip);
    setError(error, a.error);
    return std::nullopt; // the destructor discards the archive
  }
  // A successful zip_close has freed the handle, so the destructor must not see it again. Only now
  // may the contents go as well.
  a.zip = nullptr;
  a.contents.clear();
  std::string bytes;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(a.source, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(a.source) != 0) {
    setError(error, "the archive's bytes could not be read back");
    return std::nullopt;
  }
  bytes.resize(size_t(st.size));
  const zip_int64_t n = bytes.empty() ? 0 : zip_source_read(a.source, bytes.data(), bytes.size());
  zip_source_close(a.source);
  // The sign is tested first, because a negative n cast to uint64_t would become a huge count.
  if (n < 0 || uint64_t(n) != st.size) {
    setError(error, "the archive's bytes could not be read back");
    return std::nullopt;
  }
  return bytes;
}

} // namespace pm::zip
