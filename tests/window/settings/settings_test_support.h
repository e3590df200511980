// SPDX-License-Identifier: GPL-3.0-or-later
// Painting a Settings pane without a window and acting on what it published: elements by role
// and name, presses, value changes, pop-up menus answered by the test, and the UI thread pumped
// until the panes' workers have reported.
#pragma once

#include "win/native/surface.h"
#include "win/native/ui_services.h"
#include "win/stage/api/uia_node.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::test {

class PaneDriver {
public:
  // Makes this thread the UI thread and selects the pane (running its shown hook).
  explicit PaneDriver(int paneId);
  ~PaneDriver();

  // Paints the pane surface (520 × 2400 client pixels, scale 1) and reads its elements.
  const std::vector<pm::uia::ElementInfo>& paint();
  // The element of a role whose name is exactly name (or starts with it followed by ": " for a
  // value row), from the last paint; none when absent.
  std::optional<pm::uia::ElementInfo> find(int role, const std::string& name) const;
  // The value text of a value row ("label: value" → "value"); empty when absent.
  std::string rowValue(const std::string& label) const;
  // Presses the element (paints first when needed); false when it is not there or not pressable.
  bool press(int role, const std::string& name);
  // Opens a choice, records its menu in lastMenu and picks the entry (-1: dismiss).
  bool pick(const std::string& choice, int entry);
  // The entries a choice offers (opens it and dismisses).
  std::vector<pm::ui::MenuEntry> menuOf(const std::string& choice);
  bool setValue(int role, const std::string& name, double value);
  // Types text into the pane's text field under key.
  bool type(const std::string& key, const std::string& text);
  // Pumps the main context until done(), however long that takes; true then.
  bool pumpUntil(const std::function<bool()>& done);

  pm::ui::Surface& surface();
  std::vector<pm::ui::MenuEntry> lastMenu;

private:
  std::vector<pm::uia::ElementInfo> elements_;
  void* image_ = nullptr;
  void* cr_ = nullptr;
};

// A folder under TMPDIR made fresh for the test.
std::string freshFolder(const std::string& name);
// Writes the file, making its folders.
void putFile(const std::string& path, const std::string& content);

} // namespace pm::test
