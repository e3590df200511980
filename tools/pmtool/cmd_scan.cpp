// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool scan: one folder (or, --tree, a whole tree) scanned into grid items as the folder model
// scans it, with each photo's sidecar facts, the scan's counts and what it learnt of sidecars.
#include "foundation/json.h"
#include "foundation/text.h"
#include "model/folder_scan.h"
#include "platform/directory_lister.h"
#include "tools/pmtool/command.h"
#include "win/shell/l10n.h"
#include "xmp/sidecar_manager.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

namespace scan_command_detail {

vxjson::JsonValue itemJson(const pm::model::BrowserItem& item) {
  vxjson::JsonValue entry = vxjson::JsonValue::object();
  entry.set("kind", vxjson::JsonValue::fromString(item.isFolder() ? "folder" : "image"));
  entry.set("path", vxjson::JsonValue::fromString(item.path()));
  const pm::model::ImageFile* image = item.imageIf();
  if (!image) return entry;
  entry.set("hasSidecar", vxjson::JsonValue::fromBool(image->hasSidecar));
  entry.set("hasMask", vxjson::JsonValue::fromBool(image->hasMask));
  if (image->sidecarFacts) {
    const pm::model::SidecarFacts& facts = *image->sidecarFacts;
    vxjson::JsonValue f = vxjson::JsonValue::object();
    f.set("present", vxjson::JsonValue::fromBool(facts.present));
    f.set("rating", vxjson::JsonValue::fromNumber(facts.rating));
    f.set("label", facts.label ? vxjson::JsonValue::fromString(*facts.label) : vxjson::JsonValue::null());
    entry.set("sidecarFacts", std::move(f));
  }
  return entry;
}

vxjson::JsonValue tallyJson(const pm::model::ScanTally& tally) {
  vxjson::JsonValue t = vxjson::JsonValue::object();
  t.set("images", vxjson::JsonValue::fromNumber(tally.images));
  t.set("folders", vxjson::JsonValue::fromNumber(tally.folders));
  t.set("sidecars", vxjson::JsonValue::fromNumber(tally.sidecars));
  t.set("others", vxjson::JsonValue::fromNumber(tally.others));
  vxjson::JsonValue extensions = vxjson::JsonValue::array();
  for (const std::string& e : tally.otherExtensions) extensions.push(vxjson::JsonValue::fromString(e));
  t.set("otherExtensions", std::move(extensions));
  t.set("summary", vxjson::JsonValue::fromString(tally.text()));
  return t;
}

vxjson::JsonValue sidecarsJson(const pm::model::ScanSidecars& sidecars) {
  vxjson::JsonValue s = vxjson::JsonValue::object();
  s.set("owners", vxjson::JsonValue::fromNumber(static_cast<double>(sidecars.sidecarOwners.size())));
  s.set("deferredReads", vxjson::JsonValue::fromNumber(static_cast<double>(sidecars.deferredReads.size())));
  s.set("cachedCount", vxjson::JsonValue::fromNumber(sidecars.cachedCount));
  s.set("readCount", vxjson::JsonValue::fromNumber(sidecars.readCount));
  return s;
}

int pmtoolScanCommand(const pmtool::Args& args) {
  bool tree = false;
  bool json = false;
  std::string folder;
  for (const std::string& a : args) {
    if (a == "--tree")
      tree = true;
    else if (a == "--json")
      json = true;
    else if (folder.empty() && !a.empty() && a[0] != '-')
      folder = a;
    else
      return pmtool::usageError("usage: pmtool scan FOLDER [--tree] [--json]");
  }
  if (folder.empty()) return pmtool::usageError("usage: pmtool scan FOLDER [--tree] [--json]");

  // The counts in the user's words, as the window words them.
  pm::l10n::initLanguage();
  auto manager = std::make_shared<pm::xmp::XMPSidecarManager>();
  pm::model::FolderScanContext context;
  context.listDirectory = pm::platform::makeDirectoryLister();
  context.sidecarManager = manager.get();
  context.readSidecarBasic = pm::model::FolderScan::makeSidecarBasicReader();
  pm::model::ScanTally tally;
  pm::model::ScanSidecars sidecars;
  bool listed = false;
  const std::vector<pm::model::BrowserItem> items =
      tree ? pm::model::FolderScan::scanTree(folder, context, tally, sidecars, &listed)
           : pm::model::FolderScan::scanFolder(folder, context, tally, sidecars, &listed);
  if (!listed) {
    std::fprintf(stderr, "pmtool: the folder could not be listed: %s\n", folder.c_str());
    return 1;
  }
  const std::vector<pm::model::BrowserItem> shown = pm::model::FolderScan::publishableItems(items);
  if (!json) {
    for (const pm::model::BrowserItem& item : shown)
      std::printf("%s %s\n", item.isFolder() ? "folder" : "image", item.path().c_str());
    std::printf("%s\n", tally.text().c_str());
    return 0;
  }
  // The same compact document as one serialised object, written an item at a time: a tree of
  // 100,000 photos is never held as one JSON value or one text.
  std::string text = "{\"folder\":\"" + vxjson::escapeString(folder) + "\",\"items\":[";
  bool ok = true;
  const auto flush = [&text, &ok](bool always) {
    if (!always && text.size() < (1u << 16)) return;
    ok = ok && pmtool::writeJson(text);
    text.clear();
  };
  for (size_t i = 0; i < shown.size(); ++i) {
    if (i > 0) text += ',';
    text += vxjson::serialize(itemJson(shown[i]));
    flush(false);
  }
  text += "],\"tally\":" + vxjson::serialize(tallyJson(tally)) +
          ",\"sidecars\":" + vxjson::serialize(sidecarsJson(sidecars)) + "}\n";
  flush(true);
  return ok && std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace scan_command_detail

using scan_command_detail::pmtoolScanCommand;

} // namespace

PMTOOL_COMMAND("scan",
               "FOLDER [--tree] [--json]  a folder (or tree) as the folder model scans it: items and counts",
               pmtoolScanCommand);
