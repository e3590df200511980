// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector page for a photo's sidecar: develop values, looks, rating and the file's raw text.
// A background job reads the file and measures its lines; the class's fields are touched only on
// the thread that draws.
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

// A bigger sidecar is shown as empty instead of being loaded.
inline constexpr uint64_t kMaxSidecarTextBytes = 64ull << 20;

// The sidecar's contents with a UTF-8 signature at the front dropped, read on the calling thread;
// "" when pm::xmp::readUtf8File (limited to kMaxSidecarTextBytes) gives nothing.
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
  // `lines` and `prepared` come from the background job; `prepared` serves the first build that
  // expands the block and is spent then.
  struct RawText {
    std::string text;
    std::vector<std::string> lines;
    std::optional<NanoInspectorDoc::PreparedLines> prepared;
  };
  // The previous text is dropped by the background job: a sidecar of millions of lines takes long
  // to free.
  void releaseRawText();
  std::shared_ptr<RawText> raw_ = std::make_shared<RawText>();
  bool rawExpanded_ = false;
  std::function<void()> changed_;
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
