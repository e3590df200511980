// SPDX-License-Identifier: GPL-3.0-or-later
// The version note of an executable, read with libelf, and its comparison with a feed item.
#include "win/updater/update_trust.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vxupdate {

namespace {

uint32_t noteWord(const unsigned char* bytes, bool bigEndian) {
  return bigEndian
             ? (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3]
             : (uint32_t(bytes[3]) << 24) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[1]) << 8) | bytes[0];
}

bool findVersionNote(Elf* elf, FileVersion& out) {
  GElf_Ehdr header;
  if (!gelf_getehdr(elf, &header)) return false;
  const bool bigEndian = header.e_ident[EI_DATA] == ELFDATA2MSB;
  Elf_Scn* section = nullptr;
  while ((section = elf_nextscn(elf, section)) != nullptr) {
    GElf_Shdr sectionHeader;
    if (!gelf_getshdr(section, &sectionHeader) || sectionHeader.sh_type != SHT_NOTE) continue;
    Elf_Data* data = elf_getdata(section, nullptr);
    if (!data || !data->d_buf) continue;
    size_t offset = 0;
    GElf_Nhdr note;
    size_t nameOffset = 0, descOffset = 0;
    while (offset < data->d_size &&
           (offset = gelf_getnote(data, offset, &note, &nameOffset, &descOffset)) > 0) {
      const char* bytes = static_cast<const char*>(data->d_buf);
      const size_t nameLength = std::strlen(kVersionNoteName) + 1;
      if (note.n_type == kVersionNoteType && note.n_namesz == nameLength &&
          std::memcmp(bytes + nameOffset, kVersionNoteName, nameLength) == 0 && note.n_descsz >= 12) {
        const auto* desc = reinterpret_cast<const unsigned char*>(bytes + descOffset);
        out.found = true;
        out.major = noteWord(desc, bigEndian);
        out.minor = noteWord(desc + 4, bigEndian);
        out.build = noteWord(desc + 8, bigEndian);
        return true;
      }
    }
  }
  return false;
}

} // namespace

FileVersion file_version(const std::string& path) {
  FileVersion version;
  if (elf_version(EV_CURRENT) == EV_NONE) return version;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return version;
  if (Elf* elf = elf_begin(fd, ELF_C_READ, nullptr)) {
    if (elf_kind(elf) == ELF_K_ELF && !findVersionNote(elf, version)) version = FileVersion{};
    elf_end(elf);
  }
  ::close(fd);
  return version;
}

bool version_matches(const FileVersion& version, const AppcastItem& item, std::string* text) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%u.%u (build %u)", version.major, version.minor, version.build);
  if (text) *text = buffer;
  if (!version.found) return false;
  const std::string& v = item.version;
  if (!v.empty() && v.find('.') == std::string::npos)
    return std::strtoul(v.c_str(), nullptr, 10) == version.build;
  std::snprintf(buffer, sizeof buffer, "%u.%u", version.major, version.minor);
  return version_compare(buffer, version_display(item)) == 0;
}

std::string package_name() {
  return {};
}

std::string package_publisher() {
  return {};
}

} // namespace vxupdate
