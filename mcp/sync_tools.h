// SPDX-License-Identifier: GPL-3.0-or-later
// The sync family (search index, thumbnail cache, Catalog entries) and the publish family, whose
// eight tools are listed and refused with their reason. UI thread.
#pragma once

#include "mcp/provider.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::cache {
class MultiResolutionCache;
}
namespace pm::model {
class CatalogStore;
}

namespace pm::mcp {

class SyncTools : public Provider {
public:
  const char* family() const override { return "sync"; }
  std::string notReady() const override;
};

class PublishTools : public Provider {
public:
  const char* family() const override { return "publish"; }
};

// Why the cloud library's and the sharing's tools answer isError here.
inline constexpr const char* kICloudReason =
    "the iCloud library sync and iCloud sharing are not available in Plovermark for Linux.";

// Where the sync tools find the browser's stores; an empty slot reads the browser's services
// (tests put their own stores here).
struct SyncStores {
  std::function<bool()> browserRunning;
  std::function<pm::cache::MultiResolutionCache*()> cache;
  std::function<pm::model::CatalogStore*()> catalog;
  std::function<std::optional<std::string>()> openFolder;
  std::function<std::vector<std::string>()> favourites;
};
void setSyncStores(SyncStores stores);

} // namespace pm::mcp
