// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's sidecar tab. Reading and laying out a sidecar happens off the main thread; the
// tab's members belong to the main thread.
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

// Sidecars larger than this are not read into memory.
inline constexpr uint64_t kMaxSidecarTextBytes = 64ull << 20;

// The file's text without a leading byte-order mark, read where called: "" whenever readUtf8File,
// given kMaxSidecarTextBytes, has none.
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
  // Split into lines and laid out on the worker; `prepared` is used up by the first build that
  // shows the lines.
  struct RawText {
    std::string text;
    std::vector<std::string> lines;
    std::optional<NanoInspectorDoc::PreparedLines> prepared;
  };
  // Hands the old text to the worker to free: freeing millions of lines would stall the UI.
  void releaseRawText();
  std::shared_ptr<RawText> raw_ = std::make_shared<RawText>();
  bool rawExpanded_ = false;
  std::function<void()> changed_;
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
