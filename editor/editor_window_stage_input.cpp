// SPDX-License-Identifier: GPL-3.0-or-later
// The editor stage's input: who gets each press, drag, release, hover, wheel and key (the host
// overlay first, then the title bar, footer, grip and panels), the cursor, automation by id and
// drops of sidecar files.
#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/file_host.h"
#include "editor/host_overlay.h"
#include "editor/panels/control_ids.h"
#include "editor/panels/editor_texts.h"
#include "editor/panels/inspector.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_rows.h"
#include "editor/panels/viewer.h"
#include "foundation/text.h"
#include "nui/pmg_runtime.h"
#include "win/shell/keys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace editor_stage_input_detail {

// Key codes of the stage's key events.
enum : uint16_t {
  kKeyS = 1,
  kKeyZ = 6,
  kKeyC = 8,
  kKeyV = 9,
  kKeyEquals = 24,
  kKeyMinus = 27,
  kKey0 = 29,
  kKeyReturn = 36,
  kKeyL = 37,
  kKeySpace = 49,
  kKeyEscape = 53,
  kKeyPadPlus = 69,
  kKeyPadEnter = 76,
  kKeyPadMinus = 78,
  kKeyLeft = 123,
  kKeyRight = 124,
};

// Shift, control, option, command and help count; caps lock, numeric pad and function do not.
constexpr uint64_t kCountedModifiers = 0xFF5E0000;
constexpr uint64_t kControlSecond = 0x40000; // a second control bit, never set on this platform
// Ctrl plays the part of command here, so the save, copy, paste and zoom shortcuts below are Ctrl
// combinations.
constexpr uint64_t kCommand = pm::keys::kCtrlFlag;
constexpr uint64_t kOption = pm::keys::kAltFlag;

// The inspector width: kept within these, 300 restored by a double click on the grip.
constexpr float kInspectorMin = 280, kInspectorMax = 600, kInspectorDefault = 300;
// The zoom menu opens this far below its button.
constexpr float kZoomMenuGap = 2;

} // namespace editor_stage_input_detail

// Offers the press to one part after another, from the host overlay down to the viewer, and the
// first taker ends the search. The order therefore decides who wins where areas overlap. The
// taker's name in pressedId later routes the drags and the release. Returns 1 for a single and 2
// for a repeated press on the title bar, 0 for everything else.
int64_t PMEditorWindowStage::mouseDown(NUIStageView*, NUIPoint p, int64_t clicks, uint64_t modifiers) {
  using namespace editor_stage_input_detail;
  pme::EdCtx& c = *ctx_;
  const float x = float(p.x), y = float(p.y);
  c.pressedId.clear();
  c.pressedFooterItem = 0;
  // Runs before any hit test, so a press anywhere, even on the title bar or the overlay, ends an
  // open text edit first.
  if (NUIOverlayHost* overlay = c.stageView ? c.stageView->overlayHost() : nullptr)
    overlay->endTextEdit(true);
  if (hostOverlay && hostOverlay->mouseDown(x, y, clicks)) {
    c.pressedId = "hostoverlay";
    redraw();
    return 0;
  }
  if (c.frame.titleBar.contains(x, y)) return clicks < 2 ? 1 : 2;
  // The whole footer swallows the press: one between the buttons sets no owner and still reaches
  // nothing behind it.
  if (c.frame.footer.contains(x, y)) {
    if (const int64_t item = c.footerItemAt(x, y)) {
      c.pressedFooterItem = item;
      c.pressedId = "footer";
      redraw();
    }
    return 0;
  }
  if (c.hitGrip(x, y)) {
    if (clicks < 2) {
      // The starting point and width are kept so that each drag step is computed from the press,
      // not from the previous step, and clamping cannot build up an offset.
      c.gripDragging = true;
      c.gripPressX = x;
      c.gripPressWidth = c.inspectorWidth;
      c.pressedId = "grip";
    } else {
      c.inspectorWidth = kInspectorDefault;
      saveInspectorWidth();
    }
    redraw();
    return 0;
  }
  if (c.scrollbarMouseDown(x, y)) {
    c.pressedId = "scrollbar";
    redraw();
    return 0;
  }
  if (c.masksStripMouseDown(x, y, clicks)) {
    // The strip may have named a more specific owner itself; the general name is only the
    // fallback.
    if (c.pressedId.empty()) c.pressedId = "maskstrip";
    redraw();
    return 0;
  }
  const pme::EdDevelopPress develop = c.developMouseDown(x, y, clicks, modifiers);
  // Unlike the branches above, this one sets no owner. From here on a handler that wants the drags
  // and the release has to put its own name in pressedId.
  if (develop.taken) {
    if (develop.editRow) openValueField(*develop.editRow, develop.editRowRect);
    redraw();
    return 0;
  }
  // The || chain stops at the first handler that takes the press, so the order is a priority: the
  // inspector comes before the tools, and the viewer is asked only when all of these decline.
  const bool taken = c.inspectorMouseDown(x, y, clicks) || c.zoomScrubMouseDown(x, y, modifiers) ||
                     c.levelMouseDown(x, y) || c.cropMouseDown(x, y, clicks) ||
                     c.spotToolMouseDown(x, y, clicks, modifiers) ||
                     c.maskToolMouseDown(x, y, clicks, modifiers);
  if (taken) {
    redraw();
    return 0;
  }
  const pme::EdViewerPress viewer = c.viewerMouseDown(x, y, clicks);
  if (viewer.taken) {
    // The menu hangs from the button's lower left corner: a button at y 100 with height 20 puts it
    // at y 122.
    if (viewer.zoomButton) showZoomMenu({viewer.anchor.x, viewer.anchor.y + viewer.anchor.h + kZoomMenuGap});
    redraw();
  }
  return 0;
}

// Routes by the owner of the press, not by what lies under the pointer, so a drag keeps its target
// after leaving that target's area. With no owner only the pointer position changes.
void PMEditorWindowStage::mouseDragged(NUIStageView*, NUIPoint p, uint64_t modifiers) {
  using namespace editor_stage_input_detail;
  pme::EdCtx& c = *ctx_;
  const float x = float(p.x), y = float(p.y);
  c.mouseX = x;
  c.mouseY = y;
  const std::string& owner = c.pressedId;
  if (owner == "hostoverlay") {
    if (hostOverlay) hostOverlay->mouseDragged(x, y);
  } else if (owner == "grip") {
    // Moving left widens the inspector. Pressed at x 900 with width 300, the pointer at 850 gives
    // 350; at 500 it would give 700, which is clamped to 600.
    c.inspectorWidth = std::clamp(c.gripPressWidth - (x - c.gripPressX), kInspectorMin, kInspectorMax);
    drawNow();
    return;
  } else if (owner == "scrollbar") {
    c.scrollbarMouseDragged(x, y);
  } else if (owner == "develop") {
    c.developDrag(x, y);
  } else if (owner == "viewer") {
    c.viewerDrag(x, y);
  } else if (owner == "croptool") {
    c.cropDrag(x, y);
  } else if (owner == "leveltool") {
    c.levelDrag(x, y);
  } else if (owner == "zoomscrub") {
    c.zoomScrubDrag(x, y);
  } else if (owner == "masktool") {
    c.maskToolDrag(x, y, modifiers);
  } else if (owner == "spottool") {
    c.spotToolDrag(x, y);
  } else if (owner == "maskstrip") {
    c.masksStripDrag(x, y);
  } else if (owner == "presets") {
    c.presetsDrag(x, y);
  } else if (owner == "footer") {
    // Keeps the hovered button in step with the pointer while the press is held; pressedFooterItem
    // stays as it was, for the comparison on release.
    c.hoveredFooterItem = c.footerItemAt(x, y);
  }
  redraw();
}

void PMEditorWindowStage::mouseUp(NUIStageView*, NUIPoint p, uint64_t modifiers) {
  pme::EdCtx& c = *ctx_;
  const float x = float(p.x), y = float(p.y);
  // A copy, unlike the reference in mouseDragged, so the name stays valid whatever a release
  // handler does to pressedId.
  const std::string owner = c.pressedId;
  if (owner == "hostoverlay") {
    if (hostOverlay) hostOverlay->mouseUp(x, y);
  } else if (owner == "grip") {
    // Adopts the width the layout really gave the inspector, so that is what gets saved. A zero
    // width, when no inspector was laid out, leaves the preferred width alone.
    c.inspectorWidth = c.frame.inspector.w > 0 ? c.frame.inspector.w : c.inspectorWidth;
    c.gripDragging = false;
    saveInspectorWidth();
  } else if (owner == "scrollbar") {
    c.scrollbarMouseUp();
  } else if (owner == "develop") {
    c.developMouseUp(x, y);
  } else if (owner == "viewer") {
    c.viewerMouseUp(x, y);
  } else if (owner == "croptool") {
    c.cropMouseUp(x, y);
  } else if (owner == "leveltool") {
    c.levelMouseUp(x, y);
  } else if (owner == "zoomscrub") {
    c.zoomScrubMouseUp(x, y, modifiers);
  } else if (owner == "masktool") {
    c.maskToolMouseUp(x, y);
  } else if (owner == "spottool") {
    c.spotToolMouseUp(x, y);
  } else if (owner == "maskstrip") {
    c.masksStripMouseUp(x, y);
  } else if (owner == "presets") {
    c.presetsMouseUp(x, y);
  } else if (owner == "footer") {
    const int64_t item = c.footerItemAt(x, y);
    // A button acts only when press and release fall on the same one, so sliding off it cancels.
    // The item id doubles as the action code: 1 Cancel, 2 Save.
    if (item != 0 && item == c.pressedFooterItem && host_) host_->editorFinish_action(item);
  }
  // Cleared for every owner and only after its handler has run; a name left behind would make
  // keyDown go on refusing most keys.
  c.pressedFooterItem = 0;
  c.pressedId.clear();
  redraw();
}

void PMEditorWindowStage::mouseMoved(NUIStageView*, NUIPoint p) {
  pme::EdCtx& c = *ctx_;
  const float x = float(p.x), y = float(p.y);
  c.mouseX = x;
  c.mouseY = y;
  c.mouseInside = true;
  // When the overlay takes the move, the hover marks of the controls beneath it are dropped, so
  // nothing stays lit under the overlay.
  if (hostOverlay && hostOverlay->mouseMoved(x, y)) {
    c.hoveredFooterItem = 0;
    c.hoveredControlId.clear();
    redraw();
    return;
  }
  // Hovering has no single taker: every part below gets each move the overlay let through.
  c.hoveredFooterItem = c.footerItemAt(x, y);
  c.scrollbarMouseMoved(x, y);
  c.inspectorHover(x, y);
  c.viewerHover(x, y);
  c.masksStripHover(x, y);
  c.maskToolHover(x, y);
  redraw();
}

void PMEditorWindowStage::rightMouseDown(NUIStageView*, NUIPoint p) {
  pme::EdCtx& c = *ctx_;
  const float x = float(p.x), y = float(p.y);
  // The overlay and the masks strip get a right press even while another press is held; the parts
  // after the pressedId test do not.
  if ((hostOverlay && hostOverlay->rightMouseDown(x, y)) || c.masksStripRightMouseDown(x, y)) {
    redraw();
    return;
  }
  if (!c.pressedId.empty()) return;
  bool handled = false;
  // Tab 2 is the presets tab. Inside its rectangle only the presets are asked, and a refusal there
  // does not fall through to the spot tool or the develop controls.
  if (pme::inspectorTab(c) == 2 && !c.cropMode && c.presetsRect().contains(x, y))
    handled = c.presetsRightMouseDown(x, y);
  else
    handled = c.spotToolRightMouseDown(x, y) || c.developRightMouseDown(x, y);
  if (handled) redraw();
}

void PMEditorWindowStage::mouseExited(NUIStageView*) {
  pme::EdCtx& c = *ctx_;
  // Puts the pointer outside every rectangle at non-negative coordinates. pressedId is left alone,
  // so a drag that goes out of the window keeps its owner.
  c.mouseX = c.mouseY = -1;
  c.mouseInside = false;
  c.hoveredFooterItem = 0;
  c.hoveredControlId.clear();
  redraw();
}

void PMEditorWindowStage::scrollWheel(NUIStageView*, NUIPoint p, double, double dy, bool precise) {
  pme::EdCtx& c = *ctx_;
  const float x = float(p.x), y = float(p.y);
  // Coarse wheel steps are scaled by ten: a dy of 3 becomes 30, while a precise 3 stays 3. The
  // viewer gets the unscaled dy and the precise flag instead.
  const float amount = float(precise ? dy : dy * 10);
  if (hostOverlay && hostOverlay->scrollWheel(x, y, amount)) {
    redraw();
    return;
  }
  if (c.inspectorScroll(x, y, amount) || c.masksStripScroll(x, y, amount) ||
      c.viewerScroll(x, y, float(dy), precise))
    redraw();
}

void PMEditorWindowStage::magnify(NUIStageView*, double factor, NUIPoint p) {
  if (ctx_->magnifyViewer(float(p.x), float(p.y), float(factor))) redraw();
}

void PMEditorWindowStage::otherMouseDown(NUIStageView*, NUIPoint p, int64_t button) {
  pme::EdCtx& c = *ctx_;
  // Only button 2 pans, and only when the press starts in the viewer on an image that can be
  // panned.
  if (button != 2 || !c.frame.viewer.contains(float(p.x), float(p.y)) || !c.canPan()) return;
  // Borrowing the viewer's name lets this pan share viewerDrag and viewerMouseUp with the ordinary
  // viewer press.
  c.pressedId = "viewer";
  c.panning = true;
  pme::PanelState& panel = pme::panels(c);
  // The anchor goes into the panels' own state, not into the fields of the same name in EdCtx.
  panel.panAnchorX = float(p.x);
  panel.panAnchorY = float(p.y);
  redraw();
}

void PMEditorWindowStage::otherMouseDragged(NUIStageView*, NUIPoint p, int64_t button) {
  pme::EdCtx& c = *ctx_;
  if (button != 2 || c.pressedId != "viewer") return;
  c.viewerDrag(float(p.x), float(p.y));
  redraw();
}

void PMEditorWindowStage::otherMouseUp(NUIStageView*, NUIPoint p, int64_t button) {
  pme::EdCtx& c = *ctx_;
  if (button != 2 || c.pressedId != "viewer") return;
  c.viewerMouseUp(float(p.x), float(p.y));
  c.pressedId.clear();
  redraw();
}

// Returns true when the key is used up. The order is the overlay, the command shortcuts, the held
// Z, the active tools, the masks strip's Escape, then the plain keys.
bool PMEditorWindowStage::keyDown(NUIStageView*, const NUIKeyEvent& event) {
  using namespace editor_stage_input_detail;
  pme::EdCtx& c = *ctx_;
  // While a value is being typed the stage declines every key, so letters such as C or L cannot
  // trigger its shortcuts.
  if (valueFieldOpen()) return false;
  if (hostOverlay && hostOverlay->keyDown(event)) {
    redraw();
    return true;
  }
  // Without the mask, caps lock alone would make the mods == 0 tests below fail and switch off the
  // plain keys.
  const uint64_t mods = event.modifierFlags & kCountedModifiers;
  const uint16_t key = event.keyCode;
  const bool repeated = event.isRepeat;
  const bool pressing = !c.pressedId.empty();
  if (mods & (kCommand | kControlSecond)) {
    if (key == kKeyS || key == kKeyC || key == kKeyV) {
      // Needs command alone: with Shift added, for example, the key is declined. Without a host
      // the shortcut is still used up.
      if (mods != kCommand) return false;
      if (host_) {
        if (key == kKeyS) host_->editorSaveSnapshot();
        if (key == kKeyC) host_->editorCopySettings();
        if (key == kKeyV) host_->editorPasteSettings();
      }
      return true;
    }
    // Further modifiers are accepted here, so Ctrl+Shift+Equals zooms in too.
    if (key == kKeyEquals || key == kKeyPadPlus || key == kKeyMinus || key == kKeyPadMinus) {
      c.zoomStep(key == kKeyEquals || key == kKeyPadPlus);
      redraw();
      return true;
    }
    if (key == kKey0) {
      c.setZoomMode(0);
      redraw();
      return true;
    }
    // Other command combinations end here, so Ctrl+Z never reaches the zoom key below.
    return false;
  }
  // Comes before the tools and ignores whether a press is held, so Z can be taken up at any time;
  // keyUp ends it.
  if (key == kKeyZ && (mods == 0 || mods == kOption)) {
    c.zoomKeyHeld = true;
    redraw();
    return true;
  }
  // The tools see the typed characters before the stage's own plain keys, so an active tool can
  // claim a key such as C for itself.
  if (!pressing && (mods == 0 || mods == kOption)) {
    const std::string characters = pm::text::wideToUtf8(event.characters);
    if (c.spotToolKeyDown(characters, mods) || c.maskToolKeyDown(characters, mods)) {
      redraw();
      return true;
    }
  }
  if (key == kKeyEscape && c.masksStripEscape()) {
    redraw();
    return true;
  }
  if (mods != 0 || pressing) return false;
  switch (key) {
  case kKeyC:
    // Repeats are used up without effect; otherwise holding the key would flip crop mode on and
    // off.
    if (!repeated) {
      c.setCropMode(!c.cropMode);
      redraw();
    }
    return true;
  case kKeyReturn:
  case kKeyPadEnter:
    // In crop mode Return is used up but does not save.
    if (!c.cropMode && !repeated && host_) host_->editorFinish_action(2);
    return true;
  case kKeyL:
    if (!repeated) {
      c.toggleLevelTool();
      redraw();
    }
    return true;
  case kKeySpace:
    // Only records the press. Space also serves for panning, so its action waits for keyUp, when
    // it is known whether a pan took place.
    if (!repeated && !c.spaceHeld) {
      c.spaceHeld = true;
      c.spaceUsedForPan = false;
      c.spacePressTime = pmg::now();
      redraw();
    }
    return true;
  case kKeyEscape:
    // Each Escape undoes one step: the level tool, then crop mode, then the mask selection, and
    // last the editor itself. Only that last step ignores repeats, so holding the key backs out of
    // the tools without cancelling the edit.
    if (c.endLevelTool()) {
      redraw();
    } else if (c.cropMode) {
      c.setCropMode(false);
      redraw();
    } else if (!c.snapshot->selectedMaskId.empty()) {
      if (host_) host_->editorMaskSelect("");
    } else if (!repeated && host_) {
      host_->editorFinish_action(1);
    }
    return true;
  case kKeyLeft:
  case kKeyRight:
    // Repeats count here, so holding an arrow keeps stepping through the photos.
    if (host_) host_->editorStepPhoto(key == kKeyLeft ? -1 : 1);
    return true;
  default:
    if (repeated) return false;
    if (c.inspectorKeyDown(pm::text::wideToUtf8(event.characters))) {
      redraw();
      return true;
    }
    return false;
  }
}

bool PMEditorWindowStage::keyUp(NUIStageView*, const NUIKeyEvent& event) {
  using namespace editor_stage_input_detail;
  pme::EdCtx& c = *ctx_;
  // Tested before anything else and whatever the modifiers, so the held state cannot outlast a
  // release that arrives here.
  if (event.keyCode == kKeyZ) {
    c.zoomKeyHeld = false;
    redraw();
    return true;
  }
  // A Space release whose press the stage did not record, such as one typed into the value field,
  // is not acted on.
  if (event.keyCode != kKeySpace || !c.spaceHeld) return false;
  const bool usedForPan = c.spaceUsedForPan;
  c.spaceHeld = c.spaceUsedForPan = false;
  redraw();
  // A Space that served for panning, or is released during a press or with the value field open,
  // is used up without the action.
  if (usedForPan || !c.pressedId.empty() || valueFieldOpen()) return true;
  if (host_) host_->editorFinish_action(3);
  return true;
}

// The first match wins, so the grip and the scrollbar override the viewer's tools. An ongoing grip
// drag keeps cursor 1 even when the pointer runs off the grip.
int PMEditorWindowStage::cursorAt(NUIStageView*, NUIPoint p) {
  const pme::EdCtx& c = *ctx_;
  const float x = float(p.x), y = float(p.y);
  if (c.gripDragging || c.hitGrip(x, y)) return 1;
  if (ctx_->scrollbarWantsMouse(x, y)) return 0;
  const uint64_t mods = pmg::modifierFlags();
  if (c.zoomToolAt(x, y, mods) != 0) return 4;
  const bool inViewer = c.frame.viewer.contains(x, y);
  // Held Space puts the panning cursors ahead of the tools' cursor 4; the spot tool test below
  // also steps aside for it.
  if (c.spaceHeld && inViewer && c.canPan()) return c.panning ? 3 : 2;
  if (c.levelTool && inViewer) return 4;
  if (c.cropHandleAt(x, y) == 6 || c.maskToolHandleAt(x, y) ||
      (inViewer && c.spotToolActive() && !c.spaceHeld))
    return 4;
  return c.viewerCursorAt(x, y);
}

const std::vector<nui::Node>* PMEditorWindowStage::accessibleNodes(NUIStageView*) {
  // The row nodes are completed on each request, before the list is handed out. The returned
  // pointer refers to the context's own vector, so the stage must outlive its use.
  pme::completeRowNodes(*ctx_);
  return &ctx_->nodes;
}

// Presses a control by id through callbacks into the same menus and panels the mouse uses, with a
// click count of 1 for the inspector. An id that no control takes comes back in a message.
std::string PMEditorWindowStage::handlePressNode(const std::string& id) {
  pme::EdCtx& c = *ctx_;
  pme::PressTargets targets;
  targets.popUpZoomMenu = [this](NUIPoint point) { showZoomMenu(point); };
  targets.masksPanelPress = [&c](float x, float y) { pme::masksPanelMouseDown(c, x, y); };
  targets.inspectorPress = [&c](float x, float y) { c.inspectorMouseDown(x, y, 1); };
  targets.maskAddButtonRect = [&c] { return pme::maskAddButtonRect(c); };
  targets.masksToggleRect = [&c] { return pme::masksToggleRect(c); };
  targets.tabStripRect = [&c] { return pme::inspectorTabsRect(c); };
  targets.redraw = [this] { redraw(); };
  if (pme::pressControlById(c, id, targets)) return {};
  return id + ": not in Plovermark's NanoVG editor yet";
}

void PMEditorWindowStage::setNodeValue(NUIStageView*, double value, const std::string& nodeId) {
  pme::setControlValueById(*ctx_, value, nodeId, [this] { redraw(); });
}

int PMEditorWindowStage::draggingUpdated(NUIStageView*, const PMDragInfo& info, NUIPoint) {
  // One sidecar file among the dragged paths is enough to accept the drag.
  return sidecarPathsOf(info.paths).empty() ? 0 : 1;
}

bool PMEditorWindowStage::performDrop(NUIStageView*, const PMDragInfo& info, NUIPoint) {
  // Filtered again at the drop: only the sidecar files go to the host, whose answer becomes the
  // result. Without any, or without a host, the drop is refused.
  const std::vector<std::string> accepted = sidecarPathsOf(info.paths);
  if (accepted.empty() || !host_) return false;
  return host_->editorDropFiles(accepted);
}

void PMEditorWindowStage::openValueField(const pm::editor::EditorPanelRow& row, const nui::Rect& rowRect) {
  NUIOverlayHost* overlay = ctx_->stageView ? ctx_->stageView->overlayHost() : nullptr;
  // Needs the view's overlay, a host and a row with a slot; otherwise nothing opens.
  if (!overlay || row.slot < 0 || !host_) return;
  const nui::Rect& inspector = ctx_->frame.inspector;
  pme::Placed placed;
  placed.row = &row;
  // Without a usable row rectangle a 24 point band centred on the pointer stands in, across the
  // inspector's width: with the pointer at y 200 it spans 188 to 212.
  placed.rect =
      rowRect.w > 0 && rowRect.h > 0 ? rowRect : nui::Rect{inspector.x, ctx_->mouseY - 12, inspector.w, 24};
  pme::openValueField(*ctx_, overlay, placed);
}

void PMEditorWindowStage::showZoomMenu(NUIPoint point) {
  NUIOverlayHost* overlay = ctx_->stageView ? ctx_->stageView->overlayHost() : nullptr;
  if (!overlay) return;
  pme::EdCtx& c = *ctx_;
  std::vector<PMMenuItem> items = pme::zoomMenuItems(c);
  // Only the titles are translated, in place, before the menu is shown.
  for (PMMenuItem& item : items) item.title = pme::editorText(c, item.title);
  const std::string chosen = overlay->runMenuAt(items, point);
  pme::chooseZoomMenuItem(c, chosen);
  redraw();
}
