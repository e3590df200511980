// SPDX-License-Identifier: GPL-3.0-or-later
// Recording fakes of the browser window stage's hosts, grid and viewer, all writing one log.
#pragma once

#include "nui/grid_view.h"
#include "nui/window_stage.h"

#include <cstdio>
#include <string>
#include <vector>

namespace pm::test {

using Log = std::vector<std::string>;

// Turns the calls a window stage makes on its host, grid, centre and viewer into short text lines
// in a Log that the test owns. The fakes hold the log by reference, so it must outlive them, and
// sharing one log shows the order of calls between them. Their answers are constants or public
// fields that a test sets beforehand. Numbers are printed with %g, so a width of 250.0 reads "250"
// and expected lines stay short. fullChrome supplies bar content to go with them.
inline std::string rectText(nui::Rect r) {
  char s[96];
  std::snprintf(s, sizeof s, "%g,%g,%g,%g", r.x, r.y, r.w, r.h);
  return s;
}

// Besides logging, this host looks back into the stage during a call, to catch state that is gone
// once the call returns.
struct RecordingHost : PMNanoHost {
  Log& log;
  // Not owned. It must be set again whenever the test builds another stage. While it is null,
  // actions leave pressedDuringAction alone and layouts are logged with a question mark.
  PMNanoWindowStage* stage = nullptr;
  int64_t pressedDuringAction = -1; // the context's pressedItem while chromeAction ran
  bool logLayout = true;
  explicit RecordingHost(Log& l) : log(l) {}
  void chromeAction(int64_t item, nui::Rect rect) override {
    // Read here because the stage is still inside its mouse handling; once that returns, the press
    // has been cleared.
    if (stage) pressedDuringAction = stage->context().pressedItem;
    log.push_back("action " + std::to_string(item));
  }
  void setThumbnailSize(double size) override {
    char s[48];
    std::snprintf(s, sizeof s, "size %g", size);
    log.push_back(s);
  }
  void panelWidthsChanged(double sidebar, double inspector) override {
    char s[64];
    // Widths of 250 and 680 become "widths 250 680", sidebar first.
    std::snprintf(s, sizeof s, "widths %g %g", sidebar, inspector);
    log.push_back(s);
  }
  void nanoWindowDidLayout() override {
    if (logLayout)
      log.push_back("layout search=" + (stage ? rectText(stage->searchFieldRect()) : std::string("?")));
  }
};

// Records what reaches the grid. Calls that it does not override, such as mouse moves and drags,
// leave no trace in the log.
struct RecordingGrid : PMNanoGridHost {
  Log& log;
  bool keys = true; // keyDown answers
  bool logDraw = true;
  explicit RecordingGrid(Log& l) : log(l) {}
  void draw(pm::PMCtx& c) override {
    // The count is the number of nodes in the context at the moment the grid is drawn, which tells
    // how much was added before it.
    if (logDraw) log.push_back("grid nodes=" + std::to_string(c.nodes.size()));
  }
  void mouseDown(NUIPoint p, int64_t clicks, uint64_t) override {
    char s[64];
    // The cast makes the argument match %lld on platforms where int64_t is a plain long.
    std::snprintf(s, sizeof s, "grid down %g,%g x%lld", p.x, p.y, (long long)clicks);
    log.push_back(s);
  }
  void mouseUp(NUIPoint, uint64_t) override { log.push_back("grid up"); }
  void mouseExited() override { log.push_back("grid exited"); }
  void scrollWheel(NUIPoint, double, double dy, bool precise, uint64_t) override {
    // Only the kind of scrolling is logged; the position and the amount are not, so a test cannot
    // check them here.
    log.push_back(std::string("grid scroll ") + (precise ? "precise" : "lines"));
  }
  bool keyDown(const NUIKeyEvent&) override {
    log.push_back("grid key");
    return keys;
  }
  // Adds one fixed node after those already in the list, by which a test can tell that the grid
  // was asked.
  void appendAccessibleNodes(std::vector<nui::Node>& nodes) override {
    nui::Node n;
    n.id = "grid.cell";
    nodes.push_back(n);
  }
  int draggingUpdated(const PMDragInfo&, NUIPoint) override {
    log.push_back("grid drag");
    return 1;
  }
  void draggingExited() override { log.push_back("grid drag exited"); }
  bool performDrop(const PMDragInfo&, NUIPoint) override {
    log.push_back("grid drop");
    return true;
  }
};

// Logs its drawing only. It answers false to presses, moves and scrolls, so it never claims input.
struct RecordingCentre : PMNanoCentreHost {
  Log& log;
  explicit RecordingCentre(Log& l) : log(l) {}
  void draw(pm::PMCtx& c) override { log.push_back("centre nodes=" + std::to_string(c.nodes.size())); }
  bool mouseDown(NUIPoint, int64_t) override { return false; }
  void mouseUp(NUIPoint) override {}
  bool mouseMoved(NUIPoint) override { return false; }
  void mouseExited() override {}
  bool rightMouseDown(NUIPoint) override { return false; }
  bool scrollWheel(NUIPoint, double, double) override { return false; }
  std::string toolTip() override { return {}; }
};

// A viewer that is active from the start; a test clears the active field to have isActive answer
// false.
struct FakeViewer : PMNanoViewerHost {
  Log& log;
  bool active = true;
  explicit FakeViewer(Log& l) : log(l) {}
  bool isActive() override { return active; }
  void draw(pm::PMCtx& c) override {
    log.push_back("viewer draw");
    // Gives the context a node under a fixed id, so that a test can see whether the viewer's
    // controls are among the nodes.
    c.addControlNode("hud.close", "Close", {10, 10, 20, 20}, nui::RoleButton, false, true);
  }
  void releaseTextures() override { log.push_back("viewer release"); }
  void mouseDown(NUIPoint, int64_t, uint64_t) override { log.push_back("viewer down"); }
  void mouseDragged(NUIPoint, uint64_t) override { log.push_back("viewer dragged"); }
  void mouseUp(NUIPoint, uint64_t) override { log.push_back("viewer up"); }
  void mouseMoved(NUIPoint) override {}
  void mouseExited() override {}
  void rightMouseDown(NUIPoint) override {}
  void otherMouseDown(NUIPoint, int64_t) override { log.push_back("viewer other down"); }
  void otherMouseDragged(NUIPoint, int64_t) override { log.push_back("viewer other dragged"); }
  void otherMouseUp(NUIPoint, int64_t) override { log.push_back("viewer other up"); }
  void scrollWheel(NUIPoint, double, double, bool) override {}
  void magnify(double, NUIPoint) override {}
  bool keyDown(const NUIKeyEvent&) override {
    log.push_back("viewer key");
    return true;
  }
  // Takes the release as it takes the press, but without a log entry.
  bool keyUp(const NUIKeyEvent&) override { return true; }
  // Differs from the 0 and 1 that the window gives for its own areas and handles, so a 4 shows
  // that the viewer was asked.
  int cursorAt(NUIPoint) override { return 4; }
  std::string toolTip() override { return "viewer tip"; }
};

// A chrome with every bar item's text set.
inline std::shared_ptr<PMNanoChrome> fullChrome() {
  // Each call makes a new object, so a test may change fields without affecting another.
  auto ch = std::make_shared<PMNanoChrome>();
  ch->canGoBack = true;
  // Leaves one navigation item disabled, which the input tests use for a press that must do
  // nothing.
  ch->canGoForward = false;
  ch->canGoUp = true;
  ch->upHelp = "Go to parent folder (Ctrl+Up)";
  ch->title = "Holiday 2025";
  ch->subtitle = "/photos/Holiday 2025";
  ch->busyText = "Updating\xE2\x80\xA6";
  ch->titleMark = true;
  ch->showSubfolders = true;
  ch->subfoldersHelp = "Show Subfolders: showing images from subfolders";
  ch->groupingOn = true;
  ch->groupValue = "Capture Date";
  ch->groupHelp = "Group the grid into sections \xE2\x80\x94 Capture Date";
  ch->sortValue = "Name";
  ch->countText = "1234 / 2000 images";
  ch->countHighlighted = true;
  // The space after the escape matters: a hex escape takes in all hex digits that follow, so a 3
  // directly behind it would become part of it.
  ch->skippedText = "\xC2\xB7 3 skipped";
  ch->countHelp = "1234 images shown";
  ch->messageText = "Copied 3 files";
  ch->messageHelp = "The copy finished";
  ch->badgeText = "2";
  ch->badgeLabel = "Background work";
  ch->badgeDot = true;
  ch->badgeBright = true;
  ch->rightText = "Cache: 12 in queue";
  ch->rightHelp = "Thumbnails being made";
  ch->noticeText = "Disk not connected";
  ch->noticeHelp = "The favourite's disk is not connected";
  // Makes the notice act on a press, as item 14.
  ch->noticeClickable = true;
  ch->noticeWarning = true;
  return ch;
}

} // namespace pm::test
