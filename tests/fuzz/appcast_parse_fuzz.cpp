// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the update feed: the scan of every item, the choice of the item to offer, and
// the texts made from a chosen item. Every field read must lie within the feed's own bytes.
#include "win/updater/appcast.h"
#include "win/updater/xml_scan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view feed(reinterpret_cast<const char*>(data), size);
  std::vector<vxupdate::AppcastItem> items;
  const bool any = vxupdate::appcast_parse(feed, items);
  if (any != !items.empty()) std::abort();
  for (const vxupdate::AppcastItem& item : items) {
    // Decoding only shortens: no field can be longer than the feed.
    if (item.title.size() > size || item.url.size() > size || item.edSignature.size() > size) std::abort();
    (void)vxupdate::version_display(item);
    (void)vxupdate::item_is_bundle(item);
    (void)vxupdate::url_file_name(item.url);
    (void)vxupdate::size_text(item.length);
    const int self = vxupdate::version_compare(item.version, item.version);
    if (self != 0) std::abort();
  }
  for (const char* arch : {"x64", "arm64"}) {
    const vxupdate::AppcastItem* best = vxupdate::appcast_pick(items, "5", "27.0", arch, false);
    if (best && (best < items.data() || best >= items.data() + items.size())) std::abort();
    if (best && !vxupdate::item_is_newer(*best, std::string_view("5"), std::string_view("27.0")))
      std::abort();
  }
  (void)vxupdate::xml_unescape(feed);
  return 0;
}
