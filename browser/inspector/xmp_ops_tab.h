// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP Ops tab: the sidecar operations of this run, newest first, with a Clear button; its
// badge counts them. It keeps no copy of the log: every build reads it as it is. While it is
// shown it is the log's listener. UI thread only.
#pragma once

#include "browser/controllers/inspector_pages.h"

#include <functional>
#include <string>

namespace pm::browser::inspector {

class NanoInspectorXMPOpsTab : public NanoInspectorTab {
public:
  ~NanoInspectorXMPOpsTab() override;
  void start(std::function<void()> changed) override;
  void stop() override;
  void build(NanoInspectorDoc& doc) override;
  // "0 ops", "1 op", up to "500 ops".
  std::string badgeText() override;

private:
  std::function<void()> changed_;
};

} // namespace pm::browser::inspector
