// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's XMP tab shows what the current photo's sidecar says: the photo's name and
// folder, when the sidecar was written and a button that reveals it in the file manager; then the
// develop settings, the looks in use, the rating and the colour label; the sidecar itself, folded
// away until asked for; and the develop version it was written with. The sidecar is read and
// parsed on the load worker, and the tab never changes it. Used on the UI thread only.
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

// The largest sidecar whose text the tab shows. A larger file, or anything that is not a plain
// file (a FIFO, a device, a folder), shows no text, and neither does one that is not UTF-8.
inline constexpr uint64_t kMaxSidecarTextBytes = 64ull << 20;

// The sidecar's text for the tab, with any leading byte-order mark removed, or an empty string
// when the file is too large, not a plain file or not UTF-8. Reads the file synchronously.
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
  // Forgets the change callback; a reload that finishes after this is thrown away.
  void stop() override;
  void build(NanoInspectorDoc& doc) override;
  // Reloads when the current photo changes (kCurrentItemChanged).
  void event(int change, const std::string& path) override;

private:
  void reload();

  std::optional<pm::xmp::XMPMetadata> metadata_;
  bool sidecarExists_ = false;
  std::string sidecarPath_; // the sidecar found, else where a new one would go
  // The sidecar's text as the load worker prepared it: split into lines and measured. The first
  // build that shows the text uses the measurements; later builds measure again.
  struct RawText {
    std::string text;
    std::vector<std::string> lines;
    std::optional<NanoInspectorDoc::PreparedLines> prepared;
  };
  // Freed on the load worker, since thousands of lines take a while to free.
  void releaseRawText();
  std::shared_ptr<RawText> raw_ = std::make_shared<RawText>();
  bool rawExpanded_ = false;
  std::function<void()> changed_;
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
