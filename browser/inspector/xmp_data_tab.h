// SPDX-License-Identifier: GPL-3.0-or-later
// Inspector page for a photo's .xmp: its parsed values as facts and chips, and the file itself in
// a fold-out block.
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

// Files above 64 MiB are not loaded; their fold-out block stays hidden.
inline constexpr uint64_t kMaxSidecarTextBytes = 64ull << 20;

// pm::xmp::readUtf8File capped at kMaxSidecarTextBytes, less a leading EF BB BF; "" on any
// failure. Blocks.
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
  // Made off-thread: `lines` is the split text, `prepared` their laid-out lines, moved into the
  // document the first time the block is open.
  struct RawText {
    std::string text;
    std::vector<std::string> lines;
    std::optional<NanoInspectorDoc::PreparedLines> prepared;
  };
  // Destroys the old text on the load worker: freeing millions of split lines is slow.
  void releaseRawText();
  std::shared_ptr<RawText> raw_ = std::make_shared<RawText>();
  bool rawExpanded_ = false;
  std::function<void()> changed_;
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
