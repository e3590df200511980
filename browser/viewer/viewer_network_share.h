// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a photo lies on a network share: the viewer batches more cache levels for such files,
// since every read over the network costs more than a local one.
#pragma once

#include "platform/volume.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pm::cache {

// True for a path on a mounted network file system that the volume facts identify and that is
// not the system's volume. Remembered per folder for 30 seconds. Any thread.
bool isNetworkSharePath(const std::string& path);

} // namespace pm::cache

namespace pm::browser {

// The memory behind isNetworkSharePath, over given volume facts and clock (tests use fakes).
// Every member may be called from any thread.
class NetworkShareMemo {
public:
  static constexpr double kRememberSeconds = 30;

  NetworkShareMemo(std::function<pm::platform::VolumeFacts(const std::string& path)> facts,
                   std::function<double()> now);
  bool isNetworkShare(const std::string& path);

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
