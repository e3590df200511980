// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a photo lies on a network share: the viewer batches more cache levels for such files,
// since every read over the network costs more than a local one.
#pragma once

#include "browser/viewer/grid_thumbnails_network.h"
#include "platform/volume.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pm::browser {

// The memory behind isNetworkSharePath, over given volume facts and clock (tests use fakes).
// Every member may be called from any thread.
class NetworkShareMemo {
public:
  static constexpr double kRememberSeconds = 30;
  // A browse of many folders does not grow the memory without end.
  static constexpr size_t kMaxFolders = 4096;

  NetworkShareMemo(std::function<pm::platform::VolumeFacts(const std::string& path)> facts,
                   std::function<double()> now);
  bool isNetworkShare(const std::string& path);
  // Replaces the clock and forgets every answer.
  void setClock(std::function<double()> now);

private:
  struct Entry {
    bool network = false;
    double at = 0;
  };
  std::function<pm::platform::VolumeFacts(const std::string&)> facts_;
  std::function<double()> now_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_; // by folder key
};

} // namespace pm::browser
