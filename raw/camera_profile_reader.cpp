// SPDX-License-Identifier: GPL-3.0-or-later
// DCP header reading, maker labels and the import of a chosen profile into the imported tree.
#include "raw/camera_profile_reader.h"

#include "foundation/input_file.h"
#include "foundation/path.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace pm::raw {

namespace camera_profile_reader_detail {

// Entry counts past this are not a real IFD0; it also bounds the one read of the entries.
constexpr uint32_t kMaxIfdEntries = 4096;
// Text tags longer than this are not identifying texts.
constexpr uint32_t kMaxTextBytes = 65536;
// Copy and compare in pieces of this size, so a large file never sits in memory whole.
constexpr size_t kCopyChunk = 1 << 16;

// Unlike isspace, this does not depend on the locale, and a negative char such as a UTF-8 lead
// byte is simply not a space.
bool isProfileSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Folds only A to Z and leaves other bytes alone, so the result keeps the source's length and an
// offset found in it is valid in the original. profileMakerLabel erases text by such offsets.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Cuts at the first NUL before trimming, so bytes after the terminator never count. The eight
// bytes "Adobe \0x" give "Adobe": end stops at 6, then steps back to 5. Text of white space alone
// leaves begin equal to end and yields an empty string.
std::string trimmedText(const uint8_t* bytes, size_t count) {
  size_t end = 0;
  while (end < count && bytes[end] != 0) ++end;
  size_t begin = 0;
  while (end > begin && isProfileSpace(char(bytes[end - 1]))) --end;
  while (begin < end && isProfileSpace(char(bytes[begin]))) ++begin;
  return std::string(reinterpret_cast<const char*>(bytes) + begin, end - begin);
}

bool hasDcpExt(const std::filesystem::path& p) {
  const std::string name = p.filename().string();
  const size_t dot = name.rfind('.');
  // A dot at position 0 marks a hidden name, so a file called just ".dcp" has no extension here.
  // Import temporaries fail the test below, because their last dot is followed by the random
  // suffix.
  if (dot == std::string::npos || dot == 0) return false;
  return asciiLower(std::string_view(name).substr(dot)) == ".dcp";
}

std::string errnoText(int err) {
  return std::error_code(err, std::generic_category()).message();
}

// A process killed between creating its import temporary and renaming it leaves a hidden
// ".NAME.dcp-import.XXXXXX" behind. Nothing else writes such names, and an import in flight
// renames its temporary within moments, so ones untouched for an hour are leftovers.
void sweepStaleImportTemporaries(const std::string& folder) {
  constexpr time_t kStaleSeconds = 3600;
  const time_t now = ::time(nullptr);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 2 || name[0] != '.' || name.find(".dcp-import.") == std::string::npos) continue;
    const std::string full = it->path().string();
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link with a matching name is skipped and not
    // followed.
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A modification time in the future gives a negative age and keeps the file. A failed unlink
    // is ignored; the next import into this folder tries again.
    if (now - st.st_mtime >= kStaleSeconds) ::unlink(full.c_str());
  }
}

// Copies source into a hidden temporary in folder (the catalogue skips dot names), then renames it
// to the first free candidate without replacing anything. Returns 0 and the final path, or an
// errno value (-1 when the failure has none).
int copyWithoutReplacing(const std::string& source, const std::string& folder, const std::string& base,
                         std::string& finalPath) {
  std::string openError;
  InputFile in = InputFile::open(source, &openError);
  if (!in) return in.openErrno() ? in.openErrno() : -1;
  sweepStaleImportTemporaries(folder);
  // The temporary sits in the destination folder, so the later rename stays within one file system
  // and needs no second copy.
  std::string tmpl = pm::path::join(folder, "." + base + ".dcp-import.XXXXXX");
  // mkostemp writes its chosen suffix over the six X characters, so it needs a mutable buffer that
  // ends in NUL.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int out = ::mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) return errno;
  const std::string tmpPath(name.data());
  int err = 0;
  std::vector<uint8_t> buf(kCopyChunk);
  uint64_t offset = 0;
  for (;;) {
    const ssize_t got = in.readAt(offset, buf.data(), buf.size());
    if (got < 0) {
      err = errno ? errno : -1;
      break;
    }
    if (got == 0) break;
    size_t done = 0;
    // write may take fewer bytes than asked. If 40000 of 65536 go out, done becomes 40000 and the
    // next call sends the remaining 25536. A call interrupted by a signal is repeated unchanged.
    while (done < size_t(got)) {
      const ssize_t w = ::write(out, buf.data() + done, size_t(got) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = w < 0 ? errno : -1;
        break;
      }
      done += size_t(w);
    }
    if (err) break;
    offset += uint64_t(got);
  }
  if (offset != in.size() && !err) err = -1; // the source shrank while copied
  // Contents are flushed before the file gets its final name, so a crash after the rename does not
  // leave a ".dcp" whose data never reached the disk.
  if (!err && ::fsync(out) != 0) err = errno;
  // The descriptor is closed on failure too, but a close error is kept only when nothing failed
  // earlier, so the first cause is the one reported.
  if (::close(out) != 0 && !err) err = errno;
  if (!err) {
    std::string candidate = pm::path::join(folder, base + ".dcp");
    // For base "X" the names tried are "X.dcp", "X 2.dcp", "X 3.dcp" and so on.
    for (int n = 2;; ++n) {
      struct stat st {};
      // lstat also reports a dangling symbolic link as present, so such a name counts as taken.
      if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) {
        // Another process can take the name after the lstat. RENAME_NOREPLACE then fails with
        // EEXIST instead of replacing the file, and the loop goes on to the next number.
        if (::renameat2(AT_FDCWD, tmpPath.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
          finalPath = candidate;
          break;
        }
        if (errno != EEXIST) {
          err = errno;
          break;
        }
      }
      candidate = pm::path::join(folder, base + " " + std::to_string(n) + ".dcp");
    }
  }
  if (err) {
    ::unlink(tmpPath.c_str());
    return err;
  }
  // Flushing the folder makes the new name itself durable. Failure here is ignored, since the
  // profile is already in place.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

} // namespace camera_profile_reader_detail

bool CameraProfileReader::readProfileHeader(const std::string& path, ProfileFileHeader& header) {
  namespace d = camera_profile_reader_detail;
  InputFile file = InputFile::open(path);
  if (!file) return false;
  uint8_t head[8];
  if (file.readAt(0, head, 8) != 8) return false;
  const bool little = head[0] == 'I' && head[1] == 'I';
  if (!little && !(head[0] == 'M' && head[1] == 'M')) return false;
  // Both readers follow the file's byte order: the bytes 00 0C are 12 in an "MM" file and 3072 in
  // an "II" file.
  auto u16 = [little](const uint8_t* p) {
    return little ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
  };
  // Each byte is widened to uint32_t before shifting; a plain uint8_t would promote to signed int,
  // and a high byte shifted by 24 could reach the sign bit.
  auto u32 = [little](const uint8_t* p) {
    return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                  : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
  };
  header = ProfileFileHeader{};
  const uint32_t magic = u16(head + 2);
  // Only this little-endian magic marks a profile. The other accepted magics let the same code
  // read photos, with isCameraProfile left false.
  if (little && magic == 0x4352) {
    header.isCameraProfile = true;
  } else if (magic != 42 && magic != 0x55 && magic != 0x4F52 && magic != 0x5352) {
    return false;
  }
  // Held in 64 bits so that ifd + 2 cannot wrap for an offset near 4 GiB.
  const uint64_t ifd = u32(head + 4);
  uint8_t countBytes[2];
  if (file.readAt(ifd, countBytes, 2) != 2) return false;
  const uint32_t count = u16(countBytes);
  if (count < 1 || count > d::kMaxIfdEntries) return false;
  std::vector<uint8_t> entries(size_t(count) * 12);
  if (file.readAt(ifd + 2, entries.data(), entries.size()) != ssize_t(entries.size())) return false;
  std::vector<uint8_t> text;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + size_t(i) * 12;
    // An entry is 12 bytes: tag at 0, type at 2, value count at 4, and at 8 either the value or
    // its file offset.
    const uint32_t tag = u16(e), type = u16(e + 2), n = u32(e + 4);
    if (tag == 50938 || tag == 50939 || tag == 50982) {
      header.hasProfileTables = true;
      continue;
    }
    std::string* field = tag == 271     ? &header.make
                         : tag == 272   ? &header.model
                         : tag == 50708 ? &header.uniqueCameraModel
                         : tag == 50936 ? &header.profileName
                         : tag == 50942 ? &header.copyright
                                        : nullptr;
    // Type 2 is TIFF's ASCII, where the count is in bytes. An unsuitable entry is skipped and the
    // remaining ones are still read.
    if (!field || type != 2 || n < 1 || n > d::kMaxTextBytes) continue;
    // Values of up to four bytes sit in the entry itself, so treating those bytes as an offset
    // would read unrelated data.
    if (n <= 4) {
      *field = d::trimmedText(e + 8, n);
      continue;
    }
    text.resize(n);
    if (file.readAt(u32(e + 8), text.data(), n) != ssize_t(n)) continue; // points past the end
    *field = d::trimmedText(text.data(), n);
  }
  return true;
}

std::string CameraProfileReader::profileMakerLabel(const ProfileFileHeader& header) {
  namespace d = camera_profile_reader_detail;
  const std::string t = d::asciiLower(header.copyright);
  static constexpr std::pair<const char*, const char*> kKnown[] = {
      {"adobe", "Adobe"}, {"capture one", "Capture One"}, {"phase one", "Capture One"}, {"dxo", "DxO"}};
  for (const auto& [pattern, label] : kKnown)
    if (t.find(pattern) != std::string::npos) return label;
  // These texts state a licence and need not name a maker. The empty result makes importProfile
  // use its fallback group.
  if (t.empty() || t.find("public domain") != std::string::npos ||
      t.find("creative commons") != std::string::npos || t.find("gpl") != std::string::npos)
    return {};
  std::string s = header.copyright;
  for (const char* word : {"(c)", "\xC2\xA9", "copyright"}) {
    const size_t len = std::strlen(word);
    // The lowered copy is rebuilt after each erase, because erasing shifts the offsets of what
    // follows.
    for (size_t at; (at = d::asciiLower(s).find(word)) != std::string::npos;) s.erase(at, len);
  }
  static constexpr const char* kStops[] = {"inc",  "inc.",  "ltd", "ltd.", "llc",    "gmbh",
                                           "corp", "corp.", "co.", "all",  "rights", "reserved"};
  std::string out;
  int kept = 0;
  size_t i = 0;
  while (i < s.size() && kept < 3) {
    while (i < s.size() && (s[i] == ' ' || s[i] == ',' || s[i] == ';')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != ',' && s[j] != ';') ++j;
    if (j == i) break;
    const std::string token = s.substr(i, j - i);
    i = j;
    const bool digitsOnly = token.find_first_not_of("0123456789") == std::string::npos;
    // Drops years and ranges such as "2012-2015", and with them hyphenated words. Skipped tokens
    // do not count towards the three kept.
    if (digitsOnly || token.find('-') != std::string::npos) continue;
    const std::string lower = d::asciiLower(token);
    bool stop = false;
    for (const char* w : kStops) stop = stop || lower == w;
    if (stop) break;
    if (!out.empty()) out += ' ';
    out += token;
    ++kept;
  }
  return out;
}

// "Foo/Bar." becomes "Foo Bar". ".." is trimmed to nothing and becomes "Imported", so the result
// cannot name a parent folder.
std::string importFolderName(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\0' || c == '/' || c == ':' || c == '\\') c = ' ';
  auto trim = [](char c) { return camera_profile_reader_detail::isProfileSpace(c) || c == '.'; };
  size_t b = 0, e = s.size();
  while (b < e && trim(s[b])) ++b;
  while (e > b && trim(s[e - 1])) --e;
  s = s.substr(b, e - b);
  return s.empty() ? std::string("Imported") : s;
}

// Compares chunk by chunk and stops at the first difference. An open or read failure gives false,
// so importProfile treats that file as different. Two empty files are equal.
bool filesHaveSameContent(const std::string& a, const std::string& b) {
  InputFile fa = InputFile::open(a), fb = InputFile::open(b);
  if (!fa || !fb) return false;
  std::vector<uint8_t> ba(camera_profile_reader_detail::kCopyChunk), bb(ba.size());
  for (uint64_t offset = 0;;) {
    const ssize_t ga = fa.readAt(offset, ba.data(), ba.size());
    const ssize_t gb = fb.readAt(offset, bb.data(), bb.size());
    if (ga < 0 || gb < 0 || ga != gb) return false;
    if (ga == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), size_t(ga)) != 0) return false;
    offset += uint64_t(ga);
  }
}

// Checks the header, picks group and name, looks through the whole imported tree for an identical
// file, and copies only when none is found. Failures return with error set and imported still
// false.
ProfileImportResult CameraProfileReader::importProfile(const std::string& sourcePath,
                                                       const std::string& importedRoot,
                                                       const std::string& fallbackGroup) {
  namespace d = camera_profile_reader_detail;
  namespace fs = std::filesystem;
  ProfileImportResult r;
  ProfileFileHeader header;
  if (!readProfileHeader(sourcePath, header) || !header.isCameraProfile) {
    r.error = "not a camera profile";
    return r;
  }
  const std::string stem = fs::path(sourcePath).stem().string();
  std::string group = profileMakerLabel(header);
  if (group.empty()) group = fallbackGroup;
  if (group.empty()) group = "Imported";
  r.group = importFolderName(group);
  r.name = header.profileName.empty() ? stem : header.profileName;

  std::error_code ec;
  // Without a known size the search for duplicates is skipped and the copy is still attempted.
  const auto sourceSize = pm::path::fileSize(sourcePath);
  if (sourceSize && !importedRoot.empty()) {
    // A root that does not exist yet only sets ec, so the loop never runs and create_directories
    // makes the folder below.
    fs::recursive_directory_iterator it(importedRoot, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (!d::hasDcpExt(p)) continue;
      // A separate error code keeps one unreadable file from ending the walk, which stops on ec.
      std::error_code sec;
      const auto size = fs::file_size(p, sec);
      // The size is compared first, so contents are read only for files of equal length.
      if (sec || size != *sourceSize || !filesHaveSameContent(p.string(), sourcePath)) continue;
      r.imported = true;
      r.alreadyPresent = true;
      // Reports the folder where the copy was found, which may differ from the group worked out
      // above.
      r.group = p.parent_path().filename().string();
      r.path = p.string();
      return r;
    }
  }

  const std::string folder = pm::path::join(importedRoot, r.group);
  fs::create_directories(folder, ec);
  if (ec) {
    r.error = ec.message();
    return r;
  }
  std::string finalPath;
  // The stem is cleaned like a folder name, since it becomes part of a file name.
  const int err = d::copyWithoutReplacing(sourcePath, folder, importFolderName(stem), finalPath);
  if (err) {
    r.error = err > 0 ? d::errnoText(err) : std::string("copy failed");
    return r;
  }
  r.imported = true;
  r.path = finalPath;
  return r;
}

} // namespace pm::raw
