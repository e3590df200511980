// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's controllers together with the full-screen viewer, as the shell reaches them: the
// controllers' object with the viewer's three operations (install it, is it showing, does it take
// a menu command). The program installs this object in place of the controllers' own.
#pragma once

#include "browser/controllers/browser_controllers.h"

namespace pm::browser {

class ViewerControllerSet : public BrowserControllerSet {
public:
  // Installs the viewer on the grid coordinator's stage (the coordinator is installed first).
  void installViewer() override;
  bool isViewerShowing() override;
  bool viewerPerformsCommand(const std::string& id) override;
  std::string viewerPhoto() override;
};

// Installs the set (with the viewer) as the shell's browser controllers.
void installViewerControllers();

} // namespace pm::browser
