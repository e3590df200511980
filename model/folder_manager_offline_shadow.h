// SPDX-License-Identifier: GPL-3.0-or-later
// The offline disk shadow as the folder model sees it: listings of folders on disconnected
// volumes, recording what scans of connected folders found, volumes coming and going.
//
// The shadow itself (a higher layer) implements the interface; the default bodies are the
// stand-in: each logs "stand-in: <function>" (category "app") and answers nothing.
#pragma once

#include "model/image_file.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::model {

// The recorded content of a folder on a disconnected volume.
struct OfflineListing {
  struct File {
    std::string path; // full path, built from the folder as the caller gave it
    double mtime = 0; // seconds since 1970, as recorded
    bool hasSidecar = false;
  };
  std::vector<std::string> subfolders; // full paths, in byte order of their names
  std::vector<File> files;             // in recorded order
};

class FolderManagerOfflineShadow {
public:
  virtual ~FolderManagerOfflineShadow() = default;
  // The listing of a folder whose volume is not connected; none when nothing is recorded.
  virtual std::optional<OfflineListing> offlineListing(const std::string& folder);
  // Remembers what a scan of a connected folder found.
  virtual void record(const std::string& folder, const std::vector<BrowserItem>& items);
  // The same for a listing the caller shares: a shadow may read it on its own thread. By
  // default it is recorded as above.
  virtual void recordShared(const std::string& folder, std::shared_ptr<const std::vector<BrowserItem>> items);
  // The disk at mountPoint came back; answers the mount point it was last seen under when that
  // differs (the favourites there move), else none.
  virtual std::optional<std::string> volumeArrived(const std::string& mountPoint);
  virtual void volumeRemoved(const std::string& mountPoint);
  // Reconciles the volume's offline edits with its disk, then calls done.
  virtual void reconcile(const std::string& mountPoint, std::function<void()> done);
  // Walks the folder trees in the background to fill the shadow.
  virtual void warmTree(const std::vector<std::string>& folders);
};

} // namespace pm::model
