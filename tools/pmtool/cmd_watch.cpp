// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool watch: prints the changes that the directory watcher reports for folders.
#include "platform/directory_watcher.h"
#include "tools/pmtool/command.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

const char* watchActionText(pm::platform::DirectoryChange::Action action) {
  using Action = pm::platform::DirectoryChange::Action;
  switch (action) {
  case Action::Added:
    return "added";
  case Action::Removed:
    return "removed";
  case Action::Modified:
    return "modified";
  case Action::RenamedFrom:
    return "renamed-from";
  case Action::RenamedTo:
    return "renamed-to";
  }
  return "modified";
}

bool parseWatchKinds(const std::string& list, pm::platform::DirectoryWatchOptions& o) {
  o.fileNames = o.directoryNames = o.lastWrite = o.size = false;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    const std::string kind =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (kind == "names")
      o.fileNames = true;
    else if (kind == "folders")
      o.directoryNames = true;
    else if (kind == "write")
      o.lastWrite = true;
    else if (kind == "size")
      o.size = true;
    else
      return false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

int watchCommand(const pmtool::Args& args) {
  constexpr const char* kUsage = "usage: pmtool watch [--recursive] [--kinds names,folders,write,size] "
                                 "[--seconds N] [--changes N] FOLDER...";
  pm::platform::DirectoryWatchOptions options;
  double seconds = -1;
  long changes = -1;
  std::vector<std::string> folders;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--recursive") {
      options.recursive = true;
    } else if (a == "--kinds" && i + 1 < args.size()) {
      if (!parseWatchKinds(args[++i], options)) return pmtool::usageError(kUsage);
    } else if (a == "--seconds" && i + 1 < args.size()) {
      seconds = std::atof(args[++i].c_str());
    } else if (a == "--changes" && i + 1 < args.size()) {
      changes = std::atol(args[++i].c_str());
    } else if (a.rfind("--", 0) == 0) {
      return pmtool::usageError(kUsage);
    } else {
      folders.push_back(a);
    }
  }
  if (folders.empty()) return pmtool::usageError(kUsage);

  std::mutex m;
  std::condition_variable cv;
  long seen = 0;
  size_t ended = 0;
  auto watcher = pm::platform::makeDirectoryWatcher();
  auto print = [&](uint64_t id, const pm::platform::DirectoryChange& change) {
    using Kind = pm::platform::DirectoryChange::Kind;
    std::lock_guard lock(m);
    if (change.kind == Kind::Overflow) {
      std::printf("%llu overflow\n", static_cast<unsigned long long>(id));
      ++seen;
    } else if (change.kind == Kind::Error) {
      std::printf("%llu error %s\n", static_cast<unsigned long long>(id), change.error.c_str());
      ++seen;
      ++ended;
    }
    for (const auto& e : change.entries) {
      std::printf("%llu %s %s\n", static_cast<unsigned long long>(id), watchActionText(e.action),
                  e.name.c_str());
      ++seen;
    }
    std::fflush(stdout);
    cv.notify_all();
  };
  size_t live = 0;
  for (const std::string& folder : folders) {
    std::string error;
    const uint64_t id = watcher->watch(folder, options, print, &error);
    std::lock_guard lock(m);
    if (!id) {
      std::fprintf(stderr, "pmtool: %s: %s\n", folder.c_str(), error.c_str());
      continue;
    }
    ++live;
    std::printf("watching %llu %s\n", static_cast<unsigned long long>(id), folder.c_str());
    std::fflush(stdout);
  }
  if (live == 0) return 1;

  std::unique_lock lock(m);
  auto done = [&] { return (changes >= 0 && seen >= changes) || ended == live; };
  if (seconds >= 0)
    cv.wait_for(lock, std::chrono::duration<double>(seconds), done);
  else
    cv.wait(lock, done);
  lock.unlock();
  watcher.reset();
  return 0;
}

} // namespace

PMTOOL_COMMAND(
    "watch",
    "[--recursive] [--kinds names,folders,write,size] [--seconds N] [--changes N] FOLDER...  print "
    "the changes in folders",
    watchCommand);
