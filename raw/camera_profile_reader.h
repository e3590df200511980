// SPDX-License-Identifier: GPL-3.0-or-later
// DCP camera profiles: the identifying IFD0 texts of a profile or TIFF-structured photo, the maker
// label from a profile's copyright, and importing a chosen profile into the imported tree.
#pragma once

#include <string>
#include <string_view>

namespace pm::raw {

// The IFD0 texts that name a DCP (or a TIFF-structured photo) and two flags. Texts hold the tag's
// bytes as stored (cut at NUL, white space trimmed), with no character-set conversion.
struct ProfileFileHeader {
  std::string profileName;       // ProfileName, 50936
  std::string uniqueCameraModel; // UniqueCameraModel, 50708
  std::string copyright;         // ProfileCopyright, 50942
  std::string make;              // Make, 271
  std::string model;             // Model, 272
  bool hasProfileTables = false; // IFD0 has 50938, 50939 or 50982
  bool isCameraProfile = false;  // "II" with magic 0x4352
};

struct ProfileImportResult {
  bool imported = false;       // the profile is in the imported tree after the call
  bool alreadyPresent = false; // an identical file was there already; nothing copied
  std::string name;            // profileName, or the chosen file's stem
  std::string group;           // the group folder's name
  std::string path;            // the profile's path in the imported tree
  std::string error;           // empty on success
};

// The reader's entry points live with the catalogue so callers find one type. All of these are
// safe on any thread; the import takes the catalogue's and then the lookups' mutex, never both.
struct CameraProfileReader {
  // Reads IFD0 of path into header; true when IFD0 was read. On a file that is not TIFF-shaped
  // (or cannot be read) the header is left untouched.
  static bool readProfileHeader(const std::string& path, ProfileFileHeader& header);
  // "Adobe", "Capture One", "DxO", the copyright holder's first words, or empty.
  static std::string profileMakerLabel(const ProfileFileHeader& header);
  // Copies source into importedRoot/<group>/ under a free name (never overwriting, never leaving
  // a partial ".dcp"), or finds an identical copy already there. Tells no cache:
  // CameraProfileCatalog::importProfile does that.
  static ProfileImportResult importProfile(const std::string& sourcePath, const std::string& importedRoot,
                                           const std::string& fallbackGroup);
};

// A text usable as one folder name: NUL, "/", ":" and "\" become spaces; white space and "." are
// trimmed from both ends; empty becomes "Imported".
std::string importFolderName(std::string_view text);

// True when both files open and hold the same bytes.
bool filesHaveSameContent(const std::string& a, const std::string& b);

} // namespace pm::raw
