// SPDX-License-Identifier: GPL-3.0-or-later
// The folder model's thumbnail-cache side for the browser: each operation forwards to the
// thumbnail cache, the scheduler, the texture preloader, the folder preview cache, the favourite
// thumbnail store or the space map, taken from the services record at the moment of the call.
// Monitoring starts on the utility queue and stale-thumbnail checks run on the background queue,
// paced; both end at their next path once the services stop. No state, no lock of its own.
#pragma once

#include <functional>

#include "model/folder_manager_hooks.h"

namespace pm::browser {

class CacheHooks : public pm::model::FolderManagerCacheHooks {
public:
  void noteCurrentFolder(const std::optional<std::string>& folder) override;
  void cancelPrefetch() override;
  void folderChanged(const std::string& folder, const std::optional<std::string>& previous) override;
  void folderOpened(const std::string& folder) override;
  void folderHasNoPhotos(const std::string& folder) override;
  void folderLeft(const std::string& folder) override;
  void dropFolderWork(const std::string& folder) override;
  void startMonitoringImages(const std::vector<std::string>& photoPaths) override;
  void entryBurst(const std::vector<std::string>& photoPaths) override;
  void prefetchFolder(const std::string& folder, std::vector<std::string> photoPaths) override;
  void reservedSlot11() override {}
  void warmImagesAround(const std::vector<std::string>& photoPaths, const std::string& folder) override;
  void resetWarmImages() override;
  void pregenerateFolderPreviews(const std::string& folder) override;
  void cancelFolderPreviews() override;
  void refreshFavoriteThumbnail(const std::string& path, bool flag) override;
  void forgetFavoriteThumbnail(const std::string& path) override;
  void folderListed(const std::string& folder) override;
  void reservedSlot19() override {}
  void checkAndInvalidateIfNeeded(const std::vector<std::string>& photoPaths) override;
  std::optional<double> backgroundPause() override;
  bool isCacheIdle() override;

  // Tests: replaces the 150 ms wait after every 25th checked photo, and the check of one photo
  // (empty restores the cache's own check). Set before checks are queued.
  static void setCheckSeams(std::function<void()> pause, std::function<void(const std::string&)> check);
};

} // namespace pm::browser
