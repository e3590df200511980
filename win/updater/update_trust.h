// SPDX-License-Identifier: GPL-3.0-or-later
// The version check of a staged update: the version note the build puts into the program, read
// from the new executable and compared with what the feed announced.
//
// A package is trusted for its Ed25519 signature, which covers the whole package and so the
// executable's version note: an older signed package offered as a newer version fails here.
// Stateless; any thread.
#pragma once

#include "win/updater/appcast.h"

#include <cstdint>
#include <string>

namespace vxupdate {

// The owner name and type of the version note (an ELF note whose description is three
// little-endian 32-bit numbers: major, minor, build).
inline constexpr const char* kVersionNoteName = "Plovermark";
inline constexpr uint32_t kVersionNoteType = 0x504d5601;

struct FileVersion {
  bool found = false;
  uint32_t major = 0, minor = 0, build = 0;
};

// The version note of the ELF file at path; not found when the file is no ELF file or has none.
FileVersion file_version(const std::string& path);

// Whether the file's version is the one the item announces: a plain build number (no ".")
// compares with the build, anything else as "major.minor" with the item's display version.
// text (when given) receives "%u.%u (build %u)", also when nothing was found.
bool version_matches(const FileVersion& version, const AppcastItem& item, std::string* text = nullptr);

// The running package's identity: always empty here (no installed package carries one).
std::string package_name();
std::string package_publisher();

} // namespace vxupdate
