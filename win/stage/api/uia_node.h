// SPDX-License-Identifier: GPL-3.0-or-later
// Accessibility records shared by the stage and the native windows: the element record a host
// publishes for a window, the host interface the accessibility layer calls, and the node record
// with which form controls describe themselves. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pm::uia {

// The accessibility layer's role numbers (what clients are shown for each is decided by the
// layer; see controlTypeOfRole in win/native/accessibility_layer.h).
enum RoleNumber : int32_t {
  kRoleButton = 1,
  kRoleCheckBox = 2,
  kRoleRadioButton = 3,
  kRoleComboBox = 4,
  kRoleSlider = 5,
  kRoleListItem = 6,
  kRoleTabItem = 7,
  kRoleTab = 8,
  kRoleHyperlink = 9,
  kRoleSplitButton = 10,
  kRoleExpandButton = 11,
  kRoleEdit = 12,
  kRoleText = 13,
  kRoleImage = 14,
  kRoleGroup = 15,
  kRoleDataItem = 16,
  kRoleList = 17,
  kRoleProgressBar = 18,
};

// One accessible element as a host publishes it. Bounds are window pixels of the host's window.
struct ElementInfo {
  std::string id;       // the automation id; unique within one published list
  std::string parentId; // empty, or the id of another element of the same list
  int32_t role = kRoleButton;
  std::string name;
  std::string valueText;
  std::string helpText;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool offscreen = false;
  bool enabled = true;
  bool selected = false;
  bool invokable = true;
  bool focusable = false;
  bool focused = false;
  bool hasRange = false;
  bool rangeEditable = false;
  double value = 0, minimum = 0, maximum = 1, step = 0;
  int32_t positionInSet = 0, sizeOfSet = 0;

  bool operator==(const ElementInfo&) const = default;
};

// What the accessibility layer asks of the owner of a window. Calls arrive on the UI thread.
class Host {
public:
  virtual ~Host() = default;
  // Appends the window's current elements to out.
  virtual void nodes(std::vector<ElementInfo>& out) = 0;
  // Performs the element's action (a button's click).
  virtual void press(const std::string& id) = 0;
  virtual void focusNode(const std::string& id) = 0;
  virtual void setValue(const std::string& id, double value) = 0;
  // Gives the keyboard focus to the window itself.
  virtual void focusStage() = 0;
  virtual void scrollIntoView(const std::string& id) = 0;
};

// How a form control of a native window describes itself to the accessibility layer.
struct Node {
  int32_t role = kRoleButton;
  std::string name;
  std::string valueText;
  std::string helpText;
  bool checked = false; // shown to clients as selected
  bool enabled = true;
  bool hasRange = false;
  double value = 0, minimum = 0, maximum = 1, step = 0;
  // Sets the control's value; when present the range is editable.
  std::function<void(double)> setValue;

  Node(int32_t nodeRole, std::string nodeName) : role(nodeRole), name(std::move(nodeName)) {}
  bool rangeEditable() const { return static_cast<bool>(setValue); }
};

} // namespace pm::uia
