// SPDX-License-Identifier: GPL-3.0-or-later
// Text fields and popup menus over the stage: GtkEntry widgets laid over the GL area in its
// GtkOverlay, and the shell's popup menus for the stages' items. UI thread only.
#pragma once

#include "win/stage/api/stage_view.h"

namespace pm::stage {

class Overlays final : public NUIOverlayHost {
public:
  std::string runMenu(const std::vector<PMMenuItem>& items, const NUIPoint& position) override;
  std::string runMenuAt(const std::vector<PMMenuItem>& items, NUIPoint position) override {
    return runMenu(items, position);
  }
  void beginTextEdit(const std::string& text, const std::string& placeholder, nui::Rect rect,
                     std::function<void(const std::string&)> onCommit,
                     std::function<void()> onCancel) override;
  void endTextEdit(bool commit) override;
  bool isTextEditActive() override;
  void textField(const std::string& id, nui::Rect rect, const std::string& text,
                 const std::string& placeholder, std::function<void(const std::string&)> onChange,
                 std::function<void(const std::string&)> onSubmit,
                 std::function<void()> onEscapeEmpty) override;
  bool focusTextField(const std::string& id) override;
  bool hasFocus() override;
};

// The process-wide overlay host.
Overlays& overlays();
// The GtkOverlay that holds the stage; edits are laid over it. Set once by the main window.
void setOverlayContainer(void* gtkOverlay);
// A click on the stage commits an open transient edit.
void commitActiveTextEdit();
// Commits the transient edit, hides every keyed field, and gives the focus back to the stage.
void hideAllOverlays();

} // namespace pm::stage
