// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP data tab: what the current photo's sidecar holds: a header with the photo's name and
// folder, the sidecar's date and a chip that shows the sidecar in the file manager; the develop
// settings, the program's look tools, the rating and label; the sidecar's text behind a
// disclosure; its develop version. The sidecar is parsed and read on the load worker; the tab
// never writes. UI thread only.
#pragma once

#include "browser/controllers/inspector_pages.h"
#include "browser/inspector/inspector_workers.h"
#include "xmp/xmp_metadata.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::browser::inspector {

// The most of a sidecar's text the tab reads: a larger file (or a FIFO, a device, a folder) has
// no text block, as an ill-formed one has none.
inline constexpr uint64_t kMaxSidecarTextBytes = 64ull << 20;

// A sidecar's text as the tab shows it: a regular file of at most kMaxSidecarTextBytes, valid
// UTF-8, without a leading byte-order mark; empty otherwise. Blocks on the read.
std::string readSidecarText(const std::string& path);

// One develop fact: label (translated), value text and the bar value (-1..1 over its usual range).
struct DevelopRow {
  std::optional<double> bar;
  std::string value;
  std::string label;
};
// One look tool as a chip: its tag ("CURVE", "LUT", "OFX", "WHEELS", "HSL"), value and whether on.
struct LookRow {
  bool on = true;
  std::string value;
  std::string tag;
};
std::vector<DevelopRow> developRows(const pm::xmp::CameraRawSettings& settings);
std::vector<LookRow> lookRows(const pm::xmp::CameraRawSettings& settings);

class NanoInspectorXMPDataTab : public NanoInspectorTab {
public:
  void start(std::function<void()> changed) override;
  // Drops changed: a reload that completes afterwards is dropped.
  void stop() override;
  void build(NanoInspectorDoc& doc) override;
  // A new current photo (17) reloads.
  void event(int change, const std::string& path) override;

private:
  void reload();

  std::optional<pm::xmp::XMPMetadata> metadata_;
  bool sidecarExists_ = false;
  std::string sidecarPath_; // the sidecar found, else where a new one would go
  // The sidecar's text and what the load worker made of it: its lines, and the tab's laid-out
  // lines for them, which the first build that shows them takes (later builds make them again).
  struct RawText {
    std::string text;
    std::vector<std::string> lines;
    std::optional<NanoInspectorDoc::PreparedLines> prepared;
  };
  // Let go of on the load worker: thousands of lines take a while to free.
  void releaseRawText();
  std::shared_ptr<RawText> raw_ = std::make_shared<RawText>();
  bool rawExpanded_ = false;
  std::function<void()> changed_;
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
