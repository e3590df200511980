// SPDX-License-Identifier: GPL-3.0-or-later
// The update feed: reading its items with a tolerant text scan, comparing versions, choosing the
// item to offer on this machine, and the small texts the other updater parts share.
//
// Pure computation on byte strings (UTF-8), except machine_arch, which asks the system. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxupdate {

// One item of the feed; copied freely (into the staging run and the dialogs).
struct AppcastItem {
  std::string title;
  std::string version;            // build number or version
  std::string shortVersionString; // the version users see
  std::string os;                 // "linux" for this program
  std::string arch;
  std::string type; // the package's MIME type
  std::string url;
  std::string edSignature; // base64 Ed25519 signature of the package
  std::string minimumSystemVersion;
  std::string pubDate;
  uint64_t length = 0; // package size in bytes; 0 when absent
};

// One component of a version text: a run of digits or a run of letters.
struct VersionPart {
  bool isNumber = false;
  uint64_t number = 0;
  std::string letters;
  bool operator==(const VersionPart&) const = default;
};

// The operating-system name items for this program carry.
inline constexpr std::string_view kOsName = "linux";
// The file name of a package URL that leaves nothing.
inline constexpr std::string_view kDefaultPackageName = "update.zip";

// Clears items and appends one record per complete <item> in document order; true when any.
bool appcast_parse(std::string_view feed, std::vector<AppcastItem>& items);

// The item to offer: the newest candidate for this system, architecture and package kind that is
// newer than the running build and short version; the first of equal ones. Null when none.
const AppcastItem* appcast_pick(const std::vector<AppcastItem>& items, std::string_view build,
                                std::string_view shortVersion, std::string_view machineArch, bool needBundle);

std::vector<VersionPart> version_parts(std::string_view version);
// -1 when a is older than b, 0 when equal, 1 when newer.
int version_compare(std::string_view a, std::string_view b);
// Whether the item is newer than the running build number or short version (either may be absent).
bool item_is_newer(const AppcastItem& item, std::optional<std::string_view> build,
                   std::optional<std::string_view> shortVersion);
// The version users see: the short version, else the version (trimmed).
std::string version_display(const AppcastItem& item);
// Whether the item's package is an app-package bundle (by MIME type or file name).
bool item_is_bundle(const AppcastItem& item);
// "%llu KB" below 1 MiB, "%.1f MB" below 10 MiB, "%.0f MB" above (2^20 bytes a megabyte).
std::string size_text(uint64_t bytes);
// The last path segment of url, without query and fragment, with \ " * : < > | made "_";
// "update.zip" when empty.
std::string url_file_name(std::string_view url);
// "x64" on x86_64, "arm64" on aarch64, else the machine name of uname, lower-cased.
std::string machine_arch();
// The name lower-cased, with "", "amd64", "x86_64", "x86-64" as "x64" and "aarch64", "arm64ec"
// as "arm64".
std::string arch_normalize(std::string_view name);

} // namespace vxupdate
