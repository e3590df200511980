// SPDX-License-Identifier: GPL-3.0-or-later
// NanoInspectorXMPDataTab: what the selected photo's sidecar says, read through the sidecar
// manager, with the sidecar's own text below it, split into lines on the load worker.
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

// A sidecar longer than this is not read into memory: its text lines are left out.
inline constexpr uint64_t kMaxSidecarTextBytes = 64ull << 20;

// The sidecar's bytes as UTF-8 through pm::xmp::readUtf8File, at most kMaxSidecarTextBytes, with
// a byte-order mark dropped; empty when the read fails. Reads the disk on the calling thread.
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
  // Filled by the load worker: the text, its lines, and those lines already measured, which build()
  // moves into the document when the text is first shown.
  struct RawText {
    std::string text;
    std::vector<std::string> lines;
    std::optional<NanoInspectorDoc::PreparedLines> prepared;
  };
  // Hands the previous RawText to the load worker to free: a huge sidecar's lines take long to free.
  void releaseRawText();
  std::shared_ptr<RawText> raw_ = std::make_shared<RawText>();
  bool rawExpanded_ = false;
  std::function<void()> changed_;
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
