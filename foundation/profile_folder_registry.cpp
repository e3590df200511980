// SPDX-License-Identifier: GPL-3.0-or-later
// The colour profile folder registry.
#include "foundation/profile_folder_registry.h"

namespace pm::model {

ProfileFolderRegistry& ProfileFolderRegistry::shared() {
  static ProfileFolderRegistry* const registry = new ProfileFolderRegistry();
  return *registry;
}

void ProfileFolderRegistry::setFolderProvider(FolderProvider provider) {
  FolderProvider old;
  std::lock_guard<std::mutex> lock(mutex_);
  old = std::move(provider_); // destroyed after the lock is released
  provider_ = std::move(provider);
  ++providerGeneration_;
  if (listValid_) {
    cached_.clear();
    listValid_ = false;
  }
}

ProfileFolderRegistry::FolderProvider ProfileFolderRegistry::folderProvider() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return provider_;
}

std::optional<std::vector<IccProfileEntry>> ProfileFolderRegistry::cachedList() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!listValid_) return std::nullopt;
  return cached_;
}

bool ProfileFolderRegistry::listValid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listValid_;
}

void ProfileFolderRegistry::storeList(std::vector<IccProfileEntry> list) {
  std::lock_guard<std::mutex> lock(mutex_);
  cached_ = std::move(list);
  listValid_ = true;
}

std::vector<IccProfileEntry> ProfileFolderRegistry::list(const ListBuilder& build) {
  FolderProvider provider;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listValid_) return cached_;
    provider = provider_;
    generation = providerGeneration_;
  }
  const std::vector<std::string> folders = provider ? provider() : std::vector<std::string>{};
  std::vector<IccProfileEntry> built = build ? build(folders) : std::vector<IccProfileEntry>{};
  std::lock_guard<std::mutex> lock(mutex_);
  if (generation == providerGeneration_) {
    cached_ = built;
    listValid_ = true;
  }
  return built;
}

std::string normalizeProfileName(const std::string& name) {
  if (name == "Panavision Genesis Daylight Log (derived, Bradford 50%)") return "Film Daylight";
  if (name == "Panavision Genesis Tungsten Log (by Adobe)") return "Film Tungsten";
  return name;
}

void setIccProfileFolderProvider(ProfileFolderRegistry::FolderProvider provider) {
  ProfileFolderRegistry::shared().setFolderProvider(std::move(provider));
}

} // namespace pm::model
