// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's background probes: folder item counts, the XMP facts (the sidecar's over the photo's
// own) of photos shown before the folder's reading reached them, and the origins of aliases. Each
// is scheduled on the UI thread, runs on a serial queue of its own and hands its result back to
// the UI thread, where it reaches the grid by cell id. Also the small functions that turn sidecar
// facts into grid values.
#pragma once

#include "browser/controllers/grid_coordinator.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pm::xmp {
class XMPSidecarManager;
struct XMPMetadata;
} // namespace pm::xmp

namespace pm::browser {

// The develop badges of a photo: bits 0x01 develop, 0x02 print simulation, 0x04 CMYK simulation,
// 0x08 LUT, 0x10 plug-in, 0x20 geometry (orientation, straighten, crop, lens), 0x40 curve.
struct DevelopBadges {
  uint64_t bits = 0;
  bool any = false;
  bool operator==(const DevelopBadges&) const = default;
};
DevelopBadges developBadges(const pm::xmp::XMPMetadata* metadata);

// "alias of " followed by the stem of the origin's name.
std::string aliasCaption(const std::string& originName);

// The probes' own sidecar reader, made on first use.
pm::xmp::XMPSidecarManager& probeSidecarManager();

// The number of entries of a folder the grid shows: subfolders other than packages, and regular
// files and reachable links whose extension the browser supports; 0 when it cannot be listed.
int32_t countFolderItems(const std::string& folder);

// The coordinator's probe operations (UI thread).
void scheduleFolderCount(GridCoordinator& coordinator, const std::string& path, const std::string& id);
void flushFolderCountChecks(GridCoordinator& coordinator);
void scheduleXMPLoad(GridCoordinator& coordinator, const std::string& path, const std::string& id);
void scheduleAliasOrigin(GridCoordinator& coordinator, const pm::model::ImageFile& photo);
void installEditedProbe(GridCoordinator& coordinator);

// The loaded-sidecar map is emptied when it holds more than this many photos as a load arrives.
constexpr size_t kLoadedSidecarLimit = 8192;
// The alias-origin cache is emptied when a chunk would make it exceed this many photos.
constexpr size_t kAliasOriginLimit = 20000;
// Alias results come back to the UI thread in chunks of this many.
constexpr size_t kAliasChunk = 256;

// Stops the three probe queues at shutdown (queued probes are dropped, a running one finishes).
void stopGridProbeQueues();
// Blocks until the probe queues made so far are idle (tests).
void waitForGridProbeQueues();

} // namespace pm::browser
