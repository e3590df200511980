// SPDX-License-Identifier: GPL-3.0-or-later
// Update packages: unpacking a verified zip into the staging folder, reading one named entry, the
// identity of a bundle, and the version token that names packages and staging folders.
//
// Every entry name is judged before anything is written: an absolute name, a drive-letter name,
// one with a ".." component, and an entry that is neither a file nor a folder (a symbolic link,
// a device) refuse the whole package. Below the staging folder every folder and file is opened
// without following symbolic links, so a link already there is never followed. Everything runs on
// the staging worker's thread and keeps no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxupdate {

struct ExtractReport {
  uint64_t files = 0; // files written
  std::string root;   // the common top folder stripped from every entry name, or empty
  std::string error;  // for updater.log; empty on success
};

struct BundleIdentity {
  std::string name;
  std::string publisher;
  std::string version;
};

// Unpacks the zip at package into staging (created with its missing parents): an entry's mode is
// kept masked with 0755 (0644 without Unix attributes), folders are 0755, and a top folder that
// holds every entry is dropped. True when every entry was extracted; the report is filled either
// way. A failure after the first file leaves what was written for the caller to remove.
bool extract_zip(const std::string& package, const std::string& staging, ExtractReport* report = nullptr);

// False for a name the extraction refuses, judged on the name as stored: empty; beginning with
// "/" or "\"; a second character ":" (C:x); a component, split at "/" and "\", that is "..".
bool is_safe_entry(std::string_view name);

// The first path component every name shares (compared byte for byte), or empty when any name is
// empty, has no separator or starts with one, or the names differ.
std::string common_root(const std::vector<std::string>& names);

// An extracted file being written: its descriptor and whether a write of it failed.
struct ChunkFile {
  int fd = -1;
  bool failed = false;
};

// Writes one block of an entry (the offset is not used: blocks come in order). Returns length
// when it was written whole, 0 otherwise and from then on.
size_t write_chunk(ChunkFile& file, uint64_t offset, const void* data, size_t length);

// The bytes of the entry named entry (the whole name, ignoring ASCII case) of the zip at package.
bool zip_entry_text(const std::string& package, const std::string& entry, std::string& text,
                    std::string* error = nullptr);

// Name, publisher and version of a bundle, from its "AppxMetadata/AppxBundleManifest.xml".
bool bundle_identity(const std::string& package, BundleIdentity& identity, std::string* error = nullptr);

// The first <Identity ...> element of a manifest, when it has a non-empty Name and Publisher.
bool find_identity(std::string_view manifest, BundleIdentity& identity);

// The entity-decoded value of attribute name in one element's text (name="v" or name='v', at the
// start or after white space, no white space around "="); empty when absent.
std::string manifest_attr(std::string_view element, std::string_view name);

// The version text reduced to 0-9, a-z, A-Z, "-", "." and "_"; "unknown" when nothing is left.
std::string safe_token(std::string_view version);

} // namespace vxupdate
