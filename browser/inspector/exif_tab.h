// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF tab: the current photo's header, the five summary sections and, behind a disclosure,
// every property the readers found. The properties are read on the load worker when the tab
// starts and when the current photo changes; build only formats the record it holds.
// UI thread only.
#pragma once

#include "browser/controllers/inspector_pages.h"
#include "browser/inspector/exif_metadata.h"
#include "browser/inspector/inspector_workers.h"

#include <functional>
#include <optional>
#include <string>

namespace pm::browser::inspector {

class NanoInspectorEXIFTab : public NanoInspectorTab {
public:
  void start(std::function<void()> changed) override;
  // Drops changed and closes the list of every property; the record stays.
  void stop() override;
  void build(NanoInspectorDoc& doc) override;
  // A new current photo (17) reloads; nothing else is looked at.
  void event(int change, const std::string& path) override;

  const std::optional<ImageMetadataRecord>& metadata() const { return metadata_; }

private:
  void reload();

  std::optional<ImageMetadataRecord> metadata_;
  bool allExpanded_ = false;
  std::function<void()> changed_;
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
