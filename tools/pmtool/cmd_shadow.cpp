// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool shadow: the offline disk shadow in a given store folder — read one index.json, show the
// stored volumes, warm folder trees into it, reconcile a card, or list a folder from it.
#include "foundation/input_file.h"
#include "foundation/path.h"
#include "platform/offline/offline_disk_shadow.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/input_arguments.h"
#include "tools/pmtool/volume_options.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kShadowUsage =
    "usage: pmtool shadow [--root DIR] [--mountinfo FILE [--devices FILE]] "
    "parse-index FILE | dump | warm FOLDER... | reconcile MOUNT | list FOLDER";
// An index file larger than this is not one of ours.
constexpr uint64_t kShadowIndexLimit = 256ull << 20;

void printShadowVolumes(pm::offline::OfflineDiskShadow& shadow) {
  for (const std::string& key : shadow.volumeKeys()) {
    const auto v = shadow.volumeCopy(key);
    if (!v) continue;
    std::printf("volume %s\t%s\t%s\t%zu folders\t%zu pending\n", key.c_str(), v->mountPoint.c_str(),
                v->volumeName.c_str(), v->folders.size(), v->pendingOfflineEdits.size());
    for (const auto& [folderKey, folder] : v->folders)
      std::printf("  folder \"%s\"\t%zu files\t%zu subfolders\n", folderKey.c_str(), folder.files.size(),
                  folder.subfolders.size());
    for (const std::string& edit : v->pendingOfflineEdits) std::printf("  pending %s\n", edit.c_str());
  }
}

int shadowCommand(const pmtool::Args& given) {
  pmtool::Args args = given;
  pmtool::VolumeFixtureFiles files;
  if (const int rc = pmtool::takeVolumeOptions(args, files)) return rc;
  std::string root;
  pmtool::Args rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--root") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return pmtool::usageError("--root needs a value");
      root = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.empty()) return pmtool::usageError(kShadowUsage);
  const std::string verb = rest[0];

  if (verb == "parse-index") {
    if (rest.size() != 2) return pmtool::usageError(kShadowUsage);
    std::string text;
    std::string error;
    if (!pm::readInputFile(rest[1], text, &error, kShadowIndexLimit)) {
      std::fprintf(stderr, "pmtool: %s: %s\n", rest[1].c_str(), error.c_str());
      return 1;
    }
    const auto volume = pm::offline::parseVolumeIndex(text);
    if (!volume) {
      std::fprintf(stderr, "pmtool: %s: not a shadow index\n", rest[1].c_str());
      return 1;
    }
    return pmtool::printJson(pm::offline::serializeVolumeIndex(*volume));
  }

  if (root.empty()) return pmtool::usageError("pmtool shadow " + verb + " needs --root DIR");
  const bool known = verb == "dump" || (verb == "warm" && rest.size() >= 2) ||
                     ((verb == "reconcile" || verb == "list") && rest.size() == 2);
  if (!known) return pmtool::usageError(kShadowUsage);
  // The store is read from its folder, which a warm or a reconcile may make; a store that is not
  // there holds nothing to show.
  if (const std::string why = pmtool::unlistableFolder(root);
      !why.empty() && (why != "no such folder" || verb == "dump" || verb == "list")) {
    std::fprintf(stderr, "pmtool: shadow: %s: %s\n", root.c_str(), why.c_str());
    return 1;
  }

  pm::offline::OfflineDiskShadow shadow({root});
  shadow.start();
  shadow.waitUntilIdle();
  int rc = 0;
  if (verb == "warm") {
    shadow.warmTree(pmtool::Args(rest.begin() + 1, rest.end()));
    shadow.waitUntilIdle();
    printShadowVolumes(shadow);
  } else if (verb == "reconcile") {
    shadow.reconcile(rest[1], {});
    shadow.waitUntilIdle();
    printShadowVolumes(shadow);
  } else if (verb == "list") {
    const auto listing = shadow.offlineListing(rest[1]);
    if (!listing) {
      std::fprintf(stderr, "pmtool: %s: not in the shadow of a disk that is away\n", rest[1].c_str());
      rc = 1;
    } else {
      for (const std::string& folder : listing->subfolders) std::printf("folder %s\n", folder.c_str());
      for (const auto& file : listing->files)
        std::printf("file %s\t%.6f\t%s\n", file.path.c_str(), file.mtime, file.hasSidecar ? "sidecar" : "-");
    }
  } else {
    printShadowVolumes(shadow);
  }
  shadow.stop();
  return rc;
}

} // namespace

PMTOOL_COMMAND("shadow",
               "[--root DIR] [--mountinfo FILE [--devices FILE]] parse-index FILE|dump|warm FOLDER...|"
               "reconcile MOUNT|list FOLDER  the offline disk shadow in DIR",
               shadowCommand);
