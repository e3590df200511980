// SPDX-License-Identifier: GPL-3.0-or-later
// The iCloud and Publish tabs: features this program does not offer on Linux, each one placeholder
// that says so. Their content never changes. UI thread only.
#pragma once

#include "browser/controllers/inspector_pages.h"

#include <functional>

namespace pm::browser::inspector {

class NanoInspectorICloudTab : public NanoInspectorTab {
public:
  void start(std::function<void()> changed) override {}
  void build(NanoInspectorDoc& doc) override;
};

class NanoInspectorPublishTab : public NanoInspectorTab {
public:
  void start(std::function<void()> changed) override {}
  void build(NanoInspectorDoc& doc) override;
};

} // namespace pm::browser::inspector
