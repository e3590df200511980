// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool grid: one folder listed, filtered, sorted and cut into sections as the grid shows it.
#include "foundation/json.h"
#include "foundation/text.h"
#include "model/filter_facts.h"
#include "model/filter_pass.h"
#include "model/filter_state.h"
#include "model/folder_scan.h"
#include "model/grid_sort.h"
#include "model/grouping.h"
#include "platform/directory_lister.h"
#include "tools/pmtool/command.h"
#include "xmp/sidecar_manager.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

namespace grid_command_detail {

constexpr const char* kUsage =
    "usage: pmtool grid FOLDER [--sort KEY[:asc|:desc]] [--filter SECTION=VALUE]... [--group MODE] --json";

// Adds one switched-on value; false for an unknown section or a rating that is not a number.
bool addFilter(pm::model::FilterSelection& selection, const std::string& spec) {
  const size_t eq = spec.find('=');
  if (eq == std::string::npos) return false;
  const std::optional<pm::model::FilterSection> section = pm::model::filterSectionFromId(spec.substr(0, eq));
  if (!section) return false;
  const std::string value = spec.substr(eq + 1);
  using S = pm::model::FilterSection;
  switch (*section) {
  case S::fileType:
    selection.fileType.insert(value);
    return true;
  case S::dateCreated:
    selection.dateCreated.insert(value);
    return true;
  case S::dateModified:
    selection.dateModified.insert(value);
    return true;
  case S::orientation:
    selection.orientation.insert(value);
    return true;
  case S::aspectRatio:
    selection.aspectRatio.insert(value);
    return true;
  case S::colorMode:
    selection.colorMode.insert(value);
    return true;
  case S::colorProfile:
    selection.colorProfile.insert(value);
    return true;
  case S::rating: {
    char* end = nullptr;
    const long r = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || r < -128 || r > 127) return false;
    selection.rating.insert(static_cast<int32_t>(r));
    return true;
  }
  case S::colorLabel:
    selection.colorLabel.insert(pm::text::lowercase(value));
    return true;
  case S::fileSize:
    selection.fileSize.insert(value);
    return true;
  case S::resolution:
    selection.resolution.insert(value);
    return true;
  }
  return false;
}

bool parseSort(const std::string& spec, pm::model::GridSortOrder& order) {
  std::string key = spec;
  const size_t colon = spec.find(':');
  if (colon != std::string::npos) {
    key = spec.substr(0, colon);
    const std::string dir = spec.substr(colon + 1);
    if (dir == "asc")
      order.ascending = true;
    else if (dir == "desc")
      order.ascending = false;
    else
      return false;
  }
  const std::optional<int32_t> k = pm::model::sortKeyFromName(key);
  if (!k) return false;
  order.key = *k;
  return true;
}

vxjson::JsonValue itemJson(const pm::model::BrowserItem& item, const pm::model::FilterFacts& facts) {
  vxjson::JsonValue entry = vxjson::JsonValue::object();
  entry.set("kind", vxjson::JsonValue::fromString(item.isFolder() ? "folder" : "image"));
  entry.set("path", vxjson::JsonValue::fromString(item.path()));
  entry.set("name", vxjson::JsonValue::fromString(item.fileName()));
  if (item.isFolder()) return entry;
  entry.set("fileKind", vxjson::JsonValue::fromString(facts.kind));
  auto optText = [](const std::optional<std::string>& t) {
    return t ? vxjson::JsonValue::fromString(*t) : vxjson::JsonValue::null();
  };
  entry.set("rating", facts.rating ? vxjson::JsonValue::fromNumber(*facts.rating) : vxjson::JsonValue::null());
  entry.set("colorLabel", optText(facts.colorLabel));
  entry.set("orientation", optText(facts.orientation));
  entry.set("aspectRatio", optText(facts.aspectRatio));
  entry.set("fileSize", facts.fileSize ? vxjson::JsonValue::fromNumber(static_cast<double>(*facts.fileSize))
                                       : vxjson::JsonValue::null());
  entry.set("pixelCount", facts.pixelCount ? vxjson::JsonValue::fromNumber(static_cast<double>(*facts.pixelCount))
                                           : vxjson::JsonValue::null());
  return entry;
}

int pmtoolGridCommand(const pmtool::Args& args) {
  std::string folder;
  bool json = false;
  pm::model::GridSortOrder order;
  pm::model::FilterSelection selection;
  pm::model::GridGrouping grouping = pm::model::GridGrouping::none;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--json") {
      json = true;
    } else if (a == "--sort" && hasValue) {
      if (!parseSort(args[++i], order)) return pmtool::usageError(std::string("pmtool grid: unknown sort: ") + args[i]);
    } else if (a == "--filter" && hasValue) {
      if (!addFilter(selection, args[++i]))
        return pmtool::usageError(std::string("pmtool grid: unknown filter: ") + args[i]);
    } else if (a == "--group" && hasValue) {
      const std::optional<pm::model::GridGrouping> mode = pm::model::groupingFromKeyName(args[++i]);
      if (!mode) return pmtool::usageError(std::string("pmtool grid: unknown grouping: ") + args[i]);
      grouping = *mode;
    } else if (folder.empty() && !a.empty() && a[0] != '-') {
      folder = a;
    } else {
      return pmtool::usageError(kUsage);
    }
  }
  if (folder.empty() || !json) return pmtool::usageError(kUsage);

  auto manager = std::make_shared<pm::xmp::XMPSidecarManager>();
  pm::model::FolderScanContext scanContext;
  scanContext.listDirectory = pm::platform::makeDirectoryLister();
  scanContext.sidecarManager = manager.get();
  scanContext.readSidecarBasic = pm::model::FolderScan::makeSidecarBasicReader();
  pm::model::ScanTally tally;
  pm::model::ScanSidecars sidecars;
  bool listed = false;
  const std::vector<pm::model::BrowserItem> scanned =
      pm::model::FolderScan::scanFolder(folder, scanContext, tally, sidecars, &listed);
  if (!listed) {
    std::fprintf(stderr, "pmtool: the folder could not be listed: %s\n", folder.c_str());
    return 1;
  }
  std::vector<pm::model::BrowserItem> items = pm::model::FolderScan::publishableItems(scanned);
  // Each photo's XMP (its sidecar's over its own), as the folder model's reading fills it in.
  for (pm::model::BrowserItem& item : items)
    if (pm::model::ImageFile* photo = item.imageIf(); photo && !photo->xmp)
      photo->xmp = manager->metadataFor(photo->path);

  pm::model::ImageEXIFMetadataCache& cache = pm::model::ImageEXIFMetadataCache::shared();
  pm::model::FilterFactsContext context;
  context.cache = &cache;
  context.sidecarOrientation = [](const std::string& path) -> std::optional<int> {
    const std::optional<pm::model::SidecarOrientation> o = pm::model::sidecarOrientation(path);
    if (!o) return std::nullopt;
    return pm::model::exifOrientationOf(*o);
  };
  // One run, so every photo's facts are read up front, as the sort warmer would have done.
  for (const pm::model::BrowserItem& item : items)
    if (const pm::model::ImageFile* photo = item.imageIf()) cache.getOrLoad(*photo);

  std::vector<pm::model::BrowserItem> kept = pm::model::filterItems(items, selection, context, {});
  std::vector<pm::model::BrowserItem> sorted = pm::model::sortItems(std::move(kept), order, &cache);
  const pm::model::GroupedItems grouped =
      pm::model::groupItems(std::move(sorted), grouping, folder, {}, pm::model::GroupingHooks{});

  vxjson::JsonValue out = vxjson::JsonValue::object();
  out.set("folder", vxjson::JsonValue::fromString(folder));
  vxjson::JsonValue sort = vxjson::JsonValue::object();
  sort.set("key", vxjson::JsonValue::fromString(std::string(pm::model::sortKeyName(order.key))));
  sort.set("ascending", vxjson::JsonValue::fromBool(order.ascending));
  sort.set("foldersFirst", vxjson::JsonValue::fromBool(order.foldersFirst));
  out.set("sort", std::move(sort));
  out.set("group", vxjson::JsonValue::fromString(std::string(pm::model::groupKeyName(grouping))));
  out.set("listed", vxjson::JsonValue::fromNumber(static_cast<double>(items.size())));
  vxjson::JsonValue sections = vxjson::JsonValue::array();
  for (const pm::model::GridSection& s : grouped.sections) {
    vxjson::JsonValue entry = vxjson::JsonValue::object();
    entry.set("title", vxjson::JsonValue::fromString(s.title));
    entry.set("count", vxjson::JsonValue::fromNumber(s.count));
    sections.push(std::move(entry));
  }
  out.set("sections", std::move(sections));
  vxjson::JsonValue list = vxjson::JsonValue::array();
  for (const pm::model::BrowserItem& item : grouped.items)
    list.push(itemJson(item, pm::model::makeFilterFacts(item, true, context)));
  out.set("items", std::move(list));
  return pmtool::printJson(vxjson::serialize(out));
}

} // namespace grid_command_detail

using grid_command_detail::pmtoolGridCommand;

} // namespace

PMTOOL_COMMAND("grid",
               "FOLDER [--sort KEY[:asc|:desc]] [--filter SECTION=VALUE]... [--group MODE] --json  the grid's "
               "sections and items",
               pmtoolGridCommand);
