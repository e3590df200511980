// SPDX-License-Identifier: GPL-3.0-or-later
// The stage's accessibility host: publishes the current window stage's accessible nodes as
// element records and carries the clients' actions back to the stage. UI thread only.
#pragma once

#include "win/stage/api/stage_interfaces.h"
#include "win/stage/api/uia_node.h"

#include <functional>
#include <string>
#include <vector>

namespace pm::stage {

// The accessibility layer's role number for a node kind of the toolkit.
int32_t roleOfNodeKind(int32_t kind);

// Turns nodes (rectangles in stage points) into element records appended to out, bounds in
// window pixels at scale pixels a point. Nodes without an id and repeated ids (after the first)
// are left out. A cell saying it has the focus is marked focused when the stage has the keyboard
// focus; the first such id goes to focusedId.
void appendElements(const std::vector<nui::Node>& nodes, double scale, bool stageHasFocus,
                    std::vector<pm::uia::ElementInfo>& out, std::string& focusedId);

class StageHost final : public pm::uia::Host {
public:
  // The one host of the process (never destroyed).
  static StageHost& instance();

  void nodes(std::vector<pm::uia::ElementInfo>& out) override;
  void press(const std::string& id) override;
  void focusNode(const std::string& id) override;
  void setValue(const std::string& id, double value) override;
  void focusStage() override;
  void scrollIntoView(const std::string& id) override;

  // Creates the stage's GL area (a GtkWidget*) with its accessible, and hooks the end of every
  // drawn frame to afterFrame. Clients reach the host through the area's accessible.
  void* createStageArea();
  // The stage area is being destroyed: its accessible objects are dropped.
  void stageWindowGone(void* window);
  // After each drawn frame: lets the accessibility layer raise its change events and announces
  // a newly focused cell once.
  void afterFrame();

  // The parts of the outside world the host reads and tells; tests replace them.
  struct Environment {
    std::function<bool()> layerActive;
    std::function<void*()> window;
    std::function<bool()> stageHasFocus;
    std::function<void(void* window)> frameDrawn;
    std::function<void(void* window)> focusChanged;
  };
  // Replaces the environment; an empty entry keeps the real one. Tests only.
  void setEnvironmentForTesting(Environment environment);
  const std::string& focusedId() const { return focusedId_; }
  const std::string& announcedFocusId() const { return announcedFocusId_; }

private:
  StageHost();
  Environment env_;
  std::string focusedId_;        // found while publishing
  std::string announcedFocusId_; // last told to the accessibility layer
};

} // namespace pm::stage
