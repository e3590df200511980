// SPDX-License-Identifier: GPL-3.0-or-later
// The pane driver of the Settings tests.
#include "tests/window/settings/settings_test_support.h"

#include "tests/native/test_surface.h"
#include "tests/support/test_support.h"
#include "win/native/form.h"
#include "win/shell/ui_thread.h"
#include "win/window/settings/settings_window.h"

#include <cairo.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace pm::test {

PaneDriver::PaneDriver(int paneId) {
  pinNativeFonts();
  pm::installUiThread();
  surface().onDraw = pm::settings::drawPane;
  pm::settings::selectPane(paneId);
  image_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 520, 2400);
  cr_ = cairo_create(static_cast<cairo_surface_t*>(image_));
}

// Drops any menu answer still installed, since pick() installs one that captures this driver.
PaneDriver::~PaneDriver() {
  pm::ui::setPopupMenuAnswerForTesting({});
  cairo_destroy(static_cast<cairo_t*>(cr_));
  cairo_surface_destroy(static_cast<cairo_surface_t*>(image_));
}

pm::ui::Surface& PaneDriver::surface() {
  return *pm::settings::paneSurface();
}

// The reference is to elements_, which the next paint refills; press(), setValue() and type()
// repaint too, so copy what must outlast them.
const std::vector<pm::uia::ElementInfo>& PaneDriver::paint() {
  surface().paintOffscreen(static_cast<cairo_t*>(cr_), 520, 2400, 1);
  elements_.clear();
  surface().nodes(elements_);
  return elements_;
}

// The rfind at position 0 is a prefix test: "Size" finds "Size" and "Size: 12" but not "Size
// limit: 3". The first match in published order wins.
std::optional<pm::uia::ElementInfo> PaneDriver::find(int role, const std::string& name) const {
  for (const pm::uia::ElementInfo& e : elements_)
    if (e.role == role && (e.name == name || e.name.rfind(name + ": ", 0) == 0)) return e;
  return std::nullopt;
}

std::string PaneDriver::rowValue(const std::string& label) const {
  const std::optional<pm::uia::ElementInfo> e = find(pm::uia::kRoleText, label);
  // Skips the label and ": ", so for "Size: 12" the value starts at 6. A bare "Size" is clamped to
  // 4 and gives an empty string, where substr(6) would throw.
  return e ? e->name.substr(std::min(e->name.size(), label.size() + 2)) : std::string();
}

bool PaneDriver::press(int role, const std::string& name) {
  paint();
  const std::optional<pm::uia::ElementInfo> e = find(role, name);
  if (!e || !e->invokable || !e->enabled) return false;
  // What an accessibility press does, without the window it asks for.
  const int i = surface().findNode(e->id);
  if (i < 0) return false;
  // Copied out because the action may change the regions, which could destroy the function while
  // it runs.
  auto action = surface().regions[size_t(i)].press;
  action();
  paint();
  return true;
}

bool PaneDriver::pick(const std::string& choice, int entry) {
  // The answer is in place only during this press, so the menu must open before press() returns.
  pm::ui::setPopupMenuAnswerForTesting([this, entry](const std::vector<pm::ui::MenuEntry>& entries) {
    lastMenu = entries;
    return entry;
  });
  // Cleared first, so a failed press leaves an empty list and not the previous menu.
  lastMenu.clear();
  const bool pressed = press(pm::uia::kRoleComboBox, choice);
  pm::ui::setPopupMenuAnswerForTesting({});
  return pressed;
}

std::vector<pm::ui::MenuEntry> PaneDriver::menuOf(const std::string& choice) {
  pick(choice, -1);
  return lastMenu;
}

bool PaneDriver::setValue(int role, const std::string& name, double value) {
  paint();
  const std::optional<pm::uia::ElementInfo> e = find(role, name);
  if (!e || !e->rangeEditable || !e->enabled) return false;
  const int i = surface().findNode(e->id);
  if (i < 0) return false;
  auto setter = surface().regions[size_t(i)].node.setValue;
  setter(value);
  paint();
  return true;
}

bool PaneDriver::type(const std::string& key, const std::string& text) {
  paint();
  auto it = surface().edits.find(key);
  if (it == surface().edits.end() || !it->second.onChange) return false;
  // The handler gets the whole text in one call, not key by key.
  it->second.onChange(text);
  paint();
  return true;
}

bool PaneDriver::pumpUntil(const std::function<bool()>& done) {
  return pm::test::eventually(
      [&] {
        // FALSE keeps the iteration from blocking, so the loop ends once nothing is ready; done()
        // is checked before each dispatch.
        while (!done() && g_main_context_iteration(nullptr, FALSE)) {
        }
        return done();
      },
      std::chrono::milliseconds(5));
}

std::string freshFolder(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path p = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / name;
  // Deletes whatever an earlier run left under this name. Keep name relative, as an absolute one
  // replaces the base folder.
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

void putFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Replaces existing content; the temporary stream closes at the end of the statement, so the
  // file can be read on return.
  std::ofstream(path, std::ios::binary) << content;
}

} // namespace pm::test
