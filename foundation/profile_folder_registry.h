// SPDX-License-Identifier: GPL-3.0-or-later
// The colour profile folder registry: which folders hold the installed ICC profiles (a provider
// the browser services install at start) and the profile list built from them, kept until the
// provider changes. The colour profile list reads and fills it.
//
// One registry per process, created on first use and never destroyed. Every access holds its
// mutex; the provider and the list builder are called outside it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pm::model {

// One installed profile: its display name and file path (empty for the default entry).
struct IccProfileEntry {
  std::string name;
  std::string path;
  bool operator==(const IccProfileEntry&) const = default;
};

class ProfileFolderRegistry {
public:
  using FolderProvider = std::function<std::vector<std::string>()>;
  using ListBuilder = std::function<std::vector<IccProfileEntry>(const std::vector<std::string>& folders)>;

  static ProfileFolderRegistry& shared();

  // Replaces the provider; a valid cached list is emptied so the next reader builds it again.
  void setFolderProvider(FolderProvider provider);
  // A copy of the provider (empty until one is installed).
  FolderProvider folderProvider() const;
  // The cached list, when it is filled and current.
  std::optional<std::vector<IccProfileEntry>> cachedList() const;
  bool listValid() const;
  // Stores a newly built list and marks it valid.
  void storeList(std::vector<IccProfileEntry> list);
  // The cached list, or one built now: the provider's folders handed to build, both called
  // outside the mutex. A list built while another provider was installed is returned but not
  // kept, so it cannot stand for the new folders.
  std::vector<IccProfileEntry> list(const ListBuilder& build);

  ProfileFolderRegistry(const ProfileFolderRegistry&) = delete;
  ProfileFolderRegistry& operator=(const ProfileFolderRegistry&) = delete;

private:
  ProfileFolderRegistry() = default;
  mutable std::mutex mutex_;
  FolderProvider provider_;
  std::vector<IccProfileEntry> cached_;
  bool listValid_ = false;
  uint64_t providerGeneration_ = 0; // bumped by every setFolderProvider
};

// The current name of a profile that older sidecars store under a legacy name; any other name
// comes back unchanged (compared byte for byte).
std::string normalizeProfileName(const std::string& name);

// The names the colour profile list uses for the same registry.
using IccProfileRegistry = ProfileFolderRegistry;
void setIccProfileFolderProvider(ProfileFolderRegistry::FolderProvider provider);

} // namespace pm::model
