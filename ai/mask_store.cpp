// SPDX-License-Identifier: GPL-3.0-or-later
// The mask store: mask folders, the id index and its rescan, and the grey PNG writer and reader.
#include "ai/ai_service.h"

#include "develop/raster_mask_regeneration.h"
#include "foundation/atomic_write.h"
#include "foundation/crypto.h"
#include "foundation/imageio/png_grey.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace pm::ai {

namespace fs = std::filesystem;

namespace {

// Normalised lexically, without a trailing separator (the root "/" stays).
fs::path normalised(const std::string& text) {
  std::string s = fs::path(text).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

// Entry names of a folder, "." and ".." left out; empty when it cannot be listed. Stops at the
// first error of the listing.
template <typename Visit> bool listFolder(const std::string& folder, Visit visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    visit(::dirfd(dir), name);
  }
  ::closedir(dir);
  return true;
}

// The text from the last "." of the name; a leading dot does not count.
bool hasPngExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && name.compare(dot, std::string::npos, ".png") == 0;
}

void indexFolder(const std::string& folder, std::map<std::string, std::string>& index) {
  listFolder(folder, [&](int, const std::string& name) {
    if (hasPngExtension(name)) index[name.substr(0, name.size() - 4)] = folder + "/" + name;
  });
}

std::string temporaryToken() {
  return pm::crypto::uuidString().substr(0, 8);
}

} // namespace

int64_t Service::steadyNow() const {
  if (steadyNowForTesting) return steadyNowForTesting();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Service::masksFolderFor(const std::string& photoPath) {
  std::lock_guard<std::mutex> lock(stateLock);
  if (cacheRoot.empty()) return {};
  if (!photoPath.empty()) {
    const fs::path photo = normalised(photoPath);
    const fs::path root = normalised(cacheRoot);
    const fs::path relative = photo.lexically_relative(root);
    std::vector<std::string> parts;
    for (const fs::path& part : relative) parts.push_back(part.string());
    if (parts.size() >= 2 && parts.front() != ".." && parts.front() != ".")
      return (fs::path(cacheRoot) / parts.front() / "masks").string();
  }
  return (fs::path(cacheRoot) / "_masks").string();
}

std::string Service::pathForBitmapId(const std::string& id) {
  if (!VXAIIsValidBitmapId(id)) return {};
  {
    std::lock_guard<std::mutex> lock(stateLock);
    const auto found = maskIndex.find(id);
    struct stat st {};
    if (found != maskIndex.end() && ::lstat(found->second.c_str(), &st) == 0) return found->second;
  }
  rescanMasks();
  std::lock_guard<std::mutex> lock(stateLock);
  const auto found = maskIndex.find(id);
  return found == maskIndex.end() ? std::string() : found->second;
}

void Service::rescanMasks() {
  const int64_t now = steadyNow();
  std::string root;
  {
    std::lock_guard<std::mutex> lock(stateLock);
    if (lastScan != 0 && now - lastScan <= kMaskRescanIntervalNs) return;
    if (cacheRoot.empty()) return;
    root = cacheRoot;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::map<std::string, std::string> index;
  listFolder(root, [&](int dirFd, const std::string& name) {
    struct stat st {};
    // Links are not folders: only what is a folder itself is walked.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
    indexFolder(name == "_masks" ? root + "/_masks" : root + "/" + name + "/masks", index);
  });
  std::lock_guard<std::mutex> lock(stateLock);
  maskIndex = std::move(index);
  lastScan = now;
}

bool saveMaskPNG(const JWMaskBitmap& bitmap, const std::string& path) {
  if (!bitmap.isValid() || bitmap.channels != 1) return false;
  const fs::path target(path);
  if (!target.has_filename()) return false;
  std::error_code ignored;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ignored);
  std::string bytes;
  if (!vxlib::imageio::encodeGreyPng(bitmap.pixels, bitmap.width, bitmap.height, bytes)) return false;
  const std::string name = target.filename().string();
  const std::string tempName = "." + name + ".tmp-" + temporaryToken();
  const std::string stalePrefix = "." + name + ".tmp-";
  pm::AtomicWriteOptions options;
  options.tempName = tempName;
  options.staleTempPrefix = stalePrefix;
  return pm::atomicWriteFile(path, bytes, options).ok;
}

std::shared_ptr<JWMaskBitmap> loadMaskPNG(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  auto mask = std::make_shared<JWMaskBitmap>();
  mask->channels = 1;
  if (!vxlib::imageio::decodeGreyPng(bytes.data(), bytes.size(), uint32_t(pm::develop::kGPUMaxDimensionMax),
                                     mask->width, mask->height, mask->pixels))
    return nullptr;
  return mask->isValid() ? mask : nullptr;
}

} // namespace pm::ai
