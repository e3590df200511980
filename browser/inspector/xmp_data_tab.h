// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's XMP Data page, and the row formatting its tests check directly.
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

// Files above this size (64 MiB) are shown without their text block.
inline constexpr uint64_t kMaxSidecarTextBytes = 64ull << 20;

// The file at `path` as text, a leading UTF-8 BOM removed; "" when it is larger than
// kMaxSidecarTextBytes, unreadable or not UTF-8. Blocking file I/O.
std::string readSidecarText(const std::string& path);

struct DevelopRow {
  std::optional<double> bar;
  std::string value;
  std::string label;
};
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
  void stop() override;
  void build(NanoInspectorDoc& doc) override;
  void event(int change, const std::string& path) override;

private:
  void reload();

  std::optional<pm::xmp::XMPMetadata> metadata_;
  bool sidecarExists_ = false;
  std::string sidecarPath_;
  // Made off the UI thread by reload(): the file's text, split at '\n', and the same lines already
  // laid out, which build() appends the first time the block is opened.
  struct RawText {
    std::string text;
    std::vector<std::string> lines;
    std::optional<NanoInspectorDoc::PreparedLines> prepared;
  };
  // Drops the current RawText on postLoadWork's thread: freeing millions of line strings would
  // stall the UI thread.
  void releaseRawText();
  std::shared_ptr<RawText> raw_ = std::make_shared<RawText>();
  bool rawExpanded_ = false;
  std::function<void()> changed_;
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
