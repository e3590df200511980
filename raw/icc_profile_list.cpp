// SPDX-License-Identifier: GPL-3.0-or-later
// ICC profile list: folder scans, naming and sorting, and the cached name resolution.
#include "raw/icc_profile_list.h"

#include "foundation/folders.h"
#include "foundation/imageio/icc_profile.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "xmp/sidecar_lookup.h"

#include <algorithm>
#include <cstdlib>

namespace pm::model {

namespace icc_profile_list_detail {

// A profile whose own description equals one of these strings is left out of the folder listing,
// even when its file is present.
constexpr const char* kLegacyProfileNames[] = {
    "Panavision Genesis Daylight Log (derived, Bradford 50%)",
    "Panavision Genesis Tungsten Log (by Adobe)",
};

bool isLegacyName(const std::string& name) {
  return std::find(std::begin(kLegacyProfileNames), std::end(kLegacyProfileNames), name) !=
         std::end(kLegacyProfileNames);
}

} // namespace icc_profile_list_detail

// The comparison is exact, so a name that differs in case or spacing is treated as a real profile
// name and looked up.
bool isDefaultIccProfileName(const std::optional<std::string>& name) {
  return !name || name->empty() || *name == kDefaultIccProfileName || *name == "sRGB (predefinito)" ||
         *name == "Embedded";
}

std::vector<IccProfileEntry> iccProfileEntriesFor(const std::vector<std::string>& paths) {
  std::vector<IccProfileEntry> entries;
  for (const std::string& path : paths) {
    std::string bytes;
    // Bounded like an embedded profile: anything larger is no profile worth offering.
    if (!pm::xmp::readFileBytes(path, bytes, vxlib::imageio::kMaxIccBytes)) continue;
    // An ICC header is 128 bytes and the tag count takes four more, so 132 bytes hold both. The
    // size test must come first: compare throws when its start lies past the end of the string.
    if (bytes.size() < 132 || bytes.compare(16, 4, "RGB ") != 0) continue;
    std::optional<std::string> name = readIccDescription(bytes);
    entries.push_back({name ? *name : pm::path::stem(path), path});
  }
  return entries;
}

std::vector<IccProfileEntry> iccProfilesInFolders(const std::vector<std::string>& folders) {
  std::vector<std::string> paths;
  for (const std::string& folder : folders) {
    std::vector<std::string> names;
    // A folder that cannot be listed is skipped, and the scan goes on with the next one.
    if (!pm::xmp::listFileNames(folder, names)) continue;
    for (const std::string& name : names) {
      const std::string ext = pm::path::lowercaseExtension(name);
      if (ext == "icc" || ext == "icm") paths.push_back(pm::path::join(folder, name));
    }
  }
  std::vector<IccProfileEntry> found = iccProfileEntriesFor(paths);
  // The sort must be stable: equal names keep the folder order, so the duplicate check below keeps
  // the profile from the earlier folder.
  std::stable_sort(found.begin(), found.end(), [](const IccProfileEntry& a, const IccProfileEntry& b) {
    return pm::text::compareNatural(a.name, b.name) < 0;
  });
  // The default entry goes in first with an empty path, so a file that describes itself by the
  // same name is dropped as a duplicate.
  std::vector<IccProfileEntry> list{{kDefaultIccProfileName, ""}};
  for (IccProfileEntry& entry : found) {
    if (icc_profile_list_detail::isLegacyName(entry.name)) continue;
    const bool present =
        std::any_of(list.begin(), list.end(), [&](const IccProfileEntry& e) { return e.name == entry.name; });
    if (!present) list.push_back(std::move(entry));
  }
  return list;
}

std::vector<IccProfileEntry> availableIccProfiles() {
  // With no provider registered the scan gets no folders, and the list holds just the default
  // entry.
  const ProfileFolderRegistry::FolderProvider provider = ProfileFolderRegistry::shared().folderProvider();
  return iccProfilesInFolders(provider ? provider() : std::vector<std::string>{});
}

std::optional<std::string> iccProfilePathForName(const std::optional<std::string>& name) {
  if (isDefaultIccProfileName(name)) return std::nullopt;
  const std::vector<IccProfileEntry> list = ProfileFolderRegistry::shared().list(iccProfilesInFolders);
  const std::string wanted = normalizeProfileName(*name);
  for (const IccProfileEntry& entry : list) {
    if (entry.name != wanted) continue;
    // An empty path marks the default entry, which stands for no file.
    if (entry.path.empty()) return std::nullopt;
    return entry.path;
  }
  return std::nullopt;
}

std::optional<std::string> iccProfileNameForPath(const std::string& path) {
  const std::string key = pm::path::key(path);
  // The default entry has no path and is passed over, so it cannot match an empty argument.
  for (const IccProfileEntry& entry : availableIccProfiles())
    if (!entry.path.empty() && pm::path::key(entry.path) == key) return entry.name;
  return std::nullopt;
}

std::vector<std::string> linuxIccProfileFolders() {
  std::vector<std::string> folders = {"/usr/share/color/icc", "/usr/share/color/icc/colord",
                                      "/usr/local/share/color/icc"};
  const std::string dataHome = pm::folders::baseFolder(pm::folders::Base::localData);
  if (!dataHome.empty()) folders.push_back(pm::path::join(dataHome, "icc"));
  const char* home = std::getenv("HOME");
  // A relative HOME is ignored, since it would be resolved against the working directory.
  if (home && *home == '/') folders.push_back(pm::path::join(home, ".color/icc"));
  // Last in order, so in iccProfilesInFolders a system profile wins over a bundled one of the same
  // name.
  folders.push_back(pm::folders::resources("profiles"));
  return folders;
}

} // namespace pm::model
