// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector tab for a photo's sidecar: who wrote it and when, the edits it records, its text
// (folded until opened) and its version line. Loading runs on the inspector's worker; the tab is
// read-only and lives on the UI thread.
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

// Above this size a sidecar's text is not shown; nor is the text of anything but a regular file,
// or text that is not UTF-8.
inline constexpr uint64_t kMaxSidecarTextBytes = 64ull << 20;

// The text to show for a sidecar (a leading BOM dropped), or "" when it may not be shown (see
// above). Blocking.
std::string readSidecarText(const std::string& path);

// A develop setting as a labelled value, with its bar position when it has one (-1..1).
struct DevelopRow {
  std::optional<double> bar;
  std::string value;
  std::string label;
};
// A look tool's chip: tag, value and whether it is switched on.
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
  // Drops the callback; a load still running is ignored when it returns.
  void stop() override;
  void build(NanoInspectorDoc& doc) override;
  // kCurrentItemChanged starts a reload.
  void event(int change, const std::string& path) override;

private:
  void reload();

  std::optional<pm::xmp::XMPMetadata> metadata_;
  bool sidecarExists_ = false;
  std::string sidecarPath_; // existing sidecar, or the path one would be created at
  // Text lines split and laid out by the worker; only the first build that shows them reuses
  // that layout.
  struct RawText {
    std::string text;
    std::vector<std::string> lines;
    std::optional<NanoInspectorDoc::PreparedLines> prepared;
  };
  // Released on the worker: a big sidecar's lines are slow to free.
  void releaseRawText();
  std::shared_ptr<RawText> raw_ = std::make_shared<RawText>();
  bool rawExpanded_ = false;
  std::function<void()> changed_;
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
