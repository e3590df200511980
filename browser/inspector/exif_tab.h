// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF tab: the current photo's header, the five summary sections and, behind a disclosure,
// every property the readers found. The properties are read on the load worker when the tab
// starts and when the current photo changes, and their texts made there too; build only lays
// them out.
// UI thread only.
#pragma once

#include "browser/controllers/inspector_pages.h"
#include "browser/inspector/exif_metadata.h"
#include "browser/inspector/inspector_workers.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  // The record's texts, made with it on the load worker in the interface language of then; made
  // again on the UI thread when the language has changed since.
  struct Texts {
    std::string language;
    std::string pixels;
    std::vector<SummaryGroup> groups;
    std::vector<MetadataRow> rows;
    std::string all; // every row as "key\tvalue", one a line
  };
  static Texts textsOf(const ImageMetadataRecord& record);
  void reload();

  std::optional<ImageMetadataRecord> metadata_;
  std::optional<Texts> texts_; // of metadata_
  bool allExpanded_ = false;
  std::function<void()> changed_;
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
