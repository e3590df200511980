// SPDX-License-Identifier: GPL-3.0-or-later
// The file monitor: tells its clients when a watched file was modified on disk.
//
// Watched files are grouped by folder; each folder has one platform watch. Watch events are
// coalesced per folder into one recheck a quarter second later that compares each affected
// file's last-write time and size with the remembered baseline; only a real difference gives a
// notice (one call per file, full path, to every client). Folders on network volumes are also
// polled, and a folder whose watch was lost is polled until the watch can be made again.
// Rechecks, polls and rescans run on the monitor's single worker. Names are compared byte for
// byte ("IMG_1.JPG" and "img_1.jpg" are two files).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pm::platform {
class DirectoryWatcher;
}

namespace pm::cache {

using FileMonitorClient = std::function<void(const std::string& path)>;

class FileMonitor {
public:
  using Callback = FileMonitorClient;

  struct Options {
    pm::platform::DirectoryWatcher* watcher = nullptr; // the process-wide watcher when null
    double recheckDelay = 0.25;                         // seconds from the first event to the recheck
    double pollInterval = 30.0;                         // 0 or less switches polling off
    // Whether a folder lies on a network volume (then it is always polled); the volume's
    // timestamp policy when empty.
    std::function<bool(const std::string& folder)> isRemote;
    // Where the delayed work (rechecks, polls, rescans) goes, with its delay in seconds: the
    // monitor's own worker when empty. Tests hold the tasks and run them themselves, as a clock
    // they drive.
    std::function<void(double delaySeconds, std::function<void()> task)> schedule;
  };

  FileMonitor();
  explicit FileMonitor(Options options);
  // Ends every watch and the worker; tasks still queued do nothing.
  ~FileMonitor();
  FileMonitor(const FileMonitor&) = delete;
  FileMonitor& operator=(const FileMonitor&) = delete;

  // The process-wide monitor, created on first use and never destroyed.
  static FileMonitor& shared();

  // Replaces the callback of the client with that name, else appends a client.
  void addClient(const std::string& name, Callback callback);
  void removeClient(const std::string& name);
  std::vector<std::string> clientNames() const;
  // The function that runs notices (for instance on the UI thread); without one they run on
  // the monitor's worker.
  void setDispatcher(std::function<void(std::function<void()>)> dispatcher);

  // Starts watching one file; true when it was newly added. Watching it again refreshes its
  // baseline. False for a path without a folder or a name, or when the folder cannot be watched.
  bool watchFile(std::string_view path);
  void unwatchFile(std::string_view path);
  // Stops every watched folder that is folder or lies inside it.
  void unwatchTree(std::string_view folder);
  // Queues a full recheck of every watched folder.
  void rescanAll(std::string_view reason);
  // Stops every watched folder; clients and the dispatcher stay.
  void stopAll();

  // Number of watched folders (tests and diagnostics).
  size_t folderCount() const;

  struct Impl;

private:
  std::shared_ptr<Impl> impl_;
};

} // namespace pm::cache
