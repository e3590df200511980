// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP Ops tab's lines and badge.
#include "browser/inspector/xmp_ops_tab.h"

#include "browser/inspector/inspector_format.h"
#include "browser/inspector/xmp_operations_log.h"
#include "win/shell/l10n.h"

#include <utility>

namespace pm::browser::inspector {

// Lists the logged sidecar operations, newest first, and counts them for the badge. The entries
// live in the process-wide log, not in the tab, so build() and badgeText() read them afresh.
// Between start() and stop() the log's listener passes changes on to changed_. That listener
// captures this, so it must be gone before the tab is; the destructor removes it if stop() has not
// run.
NanoInspectorXMPOpsTab::~NanoInspectorXMPOpsTab() {
  if (changed_) setXmpOperationsListener(nullptr);
}

void NanoInspectorXMPOpsTab::start(std::function<void()> changed) {
  changed_ = std::move(changed);
  setXmpOperationsListener([this] {
    if (changed_) changed_();
  });
}

void NanoInspectorXMPOpsTab::stop() {
  setXmpOperationsListener(nullptr);
  // Also tells the destructor that nothing is left to remove, so it will not clear a listener set
  // by someone else since.
  changed_ = nullptr;
}

std::string NanoInspectorXMPOpsTab::badgeText() {
  const int64_t n = int64_t(xmpOperationLog().entries.size());
  return formatCount(pm::l10n::pluralText("%d op", "%d ops", int32_t(n)).c_str(), n);
}

void NanoInspectorXMPOpsTab::build(NanoInspectorDoc& doc) {
  doc.text(pm::l10n::tr("XMP Operations Log"), 13, tint::primary, [&](PMNanoInspectorLine& l) {
    l.titleBold = true;
    // Clearing happens on a later UI turn, so the click itself leaves the entries untouched.
    l.controls.push_back(
        doc.button("xmpops.clear", pm::l10n::tr("Clear"), {}, false, [] { xmpOperationsClear(); }));
  });
  const std::vector<XMPOperationRecord>& entries = xmpOperationLog().entries;
  if (entries.empty()) {
    doc.add(PMInspectorLineKind::placeholder, pm::l10n::tr("No XMP operations yet"),
            [](PMNanoInspectorLine& l) {
              l.symbol = "doc.text";
              l.note = pm::l10n::tr("Rotate images to see XMP operations");
            });
    return;
  }
  // Entries are stored oldest first, hence the reverse walk.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    doc.gap(4);
    doc.text(
        it->operation, 0, tint::orange,
        [&](PMNanoInspectorLine& l) {
          l.titleBold = true;
          l.detail = it->time;
        },
        it->text());
    doc.text(
        it->path, 0, tint::primary, [](PMNanoInspectorLine& l) { l.monospaced = true; }, it->path);
    if (!it->detail.empty())
      doc.text(
          it->detail, 10, tint::secondary,
          [](PMNanoInspectorLine& l) {
            l.maxLines = 0;
            l.monospaced = true;
          },
          it->detail);
  }
}

} // namespace pm::browser::inspector
