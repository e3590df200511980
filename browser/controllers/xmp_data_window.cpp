// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP data window's stand-in and the forwarding to the installed object.
#include "browser/controllers/xmp_data_window.h"

#include "foundation/stand_ins.h"

#include <atomic>

namespace pm::browser {

namespace xmp_data_window_detail {

// Routes requests to show XMP text to whichever object one atomic pointer holds, or to a base
// object that only logs while the pointer is null. Each request reads the pointer afresh, so an
// install takes effect from the next call.
std::atomic<XMPDataWindowBase*>& installedWindow() {
  static std::atomic<XMPDataWindowBase*> installed{nullptr};
  return installed;
}

[[maybe_unused]] const bool xmpDataWindowCensus =
    pm::standin::registerTable("XMP data window", [](pm::standin::Names& out) {
      pm::standin::addWhenEmpty(out, !installedWindow().load(), {"pm::browser::showXMPDataWindow"});
    });

} // namespace xmp_data_window_detail

void XMPDataWindowBase::show(const std::string& title, const std::string&) {
  pm::standin::announce("app", "pm::browser::showXMPDataWindow", title);
}

void installXMPDataWindow(XMPDataWindowBase* window) {
  xmp_data_window_detail::installedWindow().store(window);
}

void showXMPDataWindow(const std::string& title, const std::string& text) {
  static XMPDataWindowBase* standIn = new XMPDataWindowBase; // lives for the process
  // Loaded once into a local, so the null test and the call use the same pointer even if an
  // install happens in between.
  XMPDataWindowBase* installed = xmp_data_window_detail::installedWindow().load();
  (installed ? installed : standIn)->show(title, text);
}

} // namespace pm::browser
