// SPDX-License-Identifier: GPL-3.0-or-later
// The service through which the program obtains a photo's metadata: finds the sidecar, merges it
// with the picture's embedded packet, parses, and caches per manager (parsed sidecar files) and
// process-wide (photos' combined metadata). Also the read-only shared-folder refusal.
#pragma once

#include "xmp/xmp_metadata.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::xmp {

// Always made with std::make_shared and shared. Every member is thread-safe; no file is read and
// nothing is parsed while a lock is held. Records handed out are never changed afterwards.
class XMPSidecarManager {
public:
  XMPSidecarManager();
  ~XMPSidecarManager();
  XMPSidecarManager(const XMPSidecarManager&) = delete;
  XMPSidecarManager& operator=(const XMPSidecarManager&) = delete;

  // The photo's metadata (sidecar merged over the embedded packet), or null when it has none.
  // Cached process-wide until the photo's or sidecar's time stamp changes or a writer calls
  // forgetCachedMetadata; one thread loads a photo while others asking for it wait.
  std::shared_ptr<const XMPMetadata> metadataFor(std::string_view photo);
  // With xmpText: the text stands in for the embedded packet and nothing is cached. Without: a
  // copy of metadataFor's record.
  std::optional<XMPMetadata> metadataCopy(std::string_view photo, const std::optional<std::string>& xmpText);
  // One sidecar file parsed (cached by its time stamp and size), or null when unreadable.
  std::shared_ptr<const XMPMetadata> metadataOfSidecar(std::string_view sidecar);
  // Combines the sidecar (when given) with the packet text (given, or the photo's embedded one).
  std::optional<XMPMetadata> loadMetadata(std::string_view photo, const std::optional<std::string>& xmpText,
                                          const std::optional<std::string>& sidecar);
  void forgetSidecar(std::string_view sidecar);
  std::optional<std::string> findSidecar(std::string_view photo);
  bool hasSidecar(std::string_view photo);
  std::vector<std::string> sidecarFiles(std::string_view photo);

  struct State;

private:
  std::unique_ptr<State> state_;
};

// Drops the photo's process-wide cache entry and re-checks its folder's sibling index. Called
// after every sidecar write, undo, rename and trash.
void forgetCachedMetadata(std::string_view path);
// Empties the process-wide cache and every folder index (volumes changed).
void forgetAllCachedMetadata();

// Folders shared with the user as read-only: a photo inside one must not have its sidecar
// changed. Both lists start empty.
void setReadOnlySharedFolders(std::vector<std::string> first, std::vector<std::string> second);
bool isInReadOnlySharedFolder(std::string_view path);
// The message shown when a change is refused, or "" when the path is not in such a folder.
std::string sharedReadOnlyRefusal(std::string_view path);
// The message of a change refused because the path names a folder, a FIFO, a socket or a device,
// beside which a sidecar would be a stray file; "" for a regular file (links followed) and for a
// path that names nothing (each caller decides on a photo that is not on disk).
std::string notAPhotoRefusal(std::string_view path);

namespace detail {
size_t cachedPhotoCount();
} // namespace detail

} // namespace pm::xmp
