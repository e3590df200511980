// SPDX-License-Identifier: GPL-3.0-or-later
// A surface as a host of the accessibility layer: automation ids of its regions, the element
// records it publishes, and the clients' actions carried back to its regions.
#include "win/native/surface.h"

#include <iterator>
#include <map>

namespace pm::ui {
namespace {

// Bytes of a region's name that go into its automation id.
constexpr size_t kIdNameBytes = 80;

// Role 17 and numbers outside the table give an empty prefix, so an unkeyed region with such a
// role gets an id that starts with ":".
const char* rolePrefix(int32_t role) {
  static const char* const prefixes[] = {"",      "button", "check", "radio", "combo",   "slider", "item",
                                         "tab",   "tabs",   "link",  "group", "menu",    "edit",   "text",
                                         "image", "region", "cell",  "",      "progress"};
  return role >= 0 && role < int32_t(std::size(prefixes)) ? prefixes[role] : "";
}

// The first bytes of a name, not cutting a character in two (clients take ids as UTF-8 text).
std::string idNamePart(const std::string& name) {
  if (name.size() <= kIdNameBytes) return name;
  // name[end] is the first byte left out. While it is a UTF-8 continuation byte the cut moves
  // back: for a two-byte character at bytes 79 and 80, end drops from 80 to 79 and the character
  // is left out whole.
  size_t end = kIdNameBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

} // namespace

std::vector<std::string> Surface::automationIds() const {
  std::vector<std::string> ids;
  ids.reserve(regions.size());
  std::map<std::string, int> uses;
  for (const HitRegion& r : regions) {
    if (r.node.role == 0) {
      // The empty entry keeps ids parallel to regions; callers use one index for both.
      ids.emplace_back();
      continue;
    }
    const std::string base =
        !r.key.empty() ? r.key : std::string(rolePrefix(r.node.role)) + ":" + idNamePart(r.node.name);
    // Two unkeyed buttons named "Delete" become "button:Delete" and "button:Delete#2". The count
    // follows region order, so a paint that reorders equal names swaps their ids; a key avoids
    // that.
    const int n = ++uses[base];
    ids.push_back(n == 1 ? base : base + "#" + std::to_string(n));
  }
  return ids;
}

int Surface::findNode(const std::string& id) const {
  if (id.empty()) return -1;
  const std::vector<std::string> ids = automationIds();
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == id) return int(i);
  return -1;
}

// The region of the entry that holds the keyboard focus, while the root's window has it; -1.
int Surface::focusedRegion() {
  Surface* r = root();
  if (!r->focusVisible || r->focusSurface != this || !r->windowHasFocus()) return -1;
  const std::vector<FocusEntry> entries = focusables();
  // The index was stored earlier and the regions may have been rebuilt with fewer entries since,
  // so it is checked against the current list.
  if (r->focusIndex < 0 || r->focusIndex >= int(entries.size())) return -1;
  // A focused text field has no region, so this is -1 for it as well.
  return entries[size_t(r->focusIndex)].region;
}

std::string Surface::focusedRegionId() {
  const int i = focusedRegion();
  if (i < 0) return {};
  return automationIds()[size_t(i)];
}

void Surface::nodes(std::vector<pm::uia::ElementInfo>& out) {
  if (!hwnd && !offscreen_) return;
  const std::vector<std::string> ids = automationIds();
  const int focused = focusedRegion();
  const RECT client = clientRect();
  for (size_t i = 0; i < regions.size(); ++i) {
    if (ids[i].empty()) continue;
    const HitRegion& r = regions[i];
    const pm::uia::Node& n = r.node;
    pm::uia::ElementInfo e;
    e.id = ids[i];
    e.role = n.role;
    e.name = n.name;
    e.valueText = n.valueText;
    e.helpText = n.helpText;
    e.left = r.rect.left;
    e.top = r.rect.top;
    e.right = r.rect.right;
    e.bottom = r.rect.bottom;
    // Regions scrolled out of view are still published, only marked, so that scrollIntoView can be
    // asked for them by id.
    e.offscreen = !r.rect.intersects(client);
    e.enabled = n.enabled;
    e.selected = n.checked;
    e.invokable = bool(r.press);
    e.focusable = !r.passive && (r.press || n.setValue);
    e.focused = int(i) == focused;
    e.hasRange = n.hasRange;
    e.rangeEditable = bool(n.setValue);
    e.value = n.value;
    e.minimum = n.minimum;
    e.maximum = n.maximum;
    e.step = n.step;
    out.push_back(std::move(e));
  }
}

void Surface::press(const std::string& id) {
  const int i = findNode(id);
  if (i < 0 || !hwnd) return;
  const HitRegion& r = regions[size_t(i)];
  if (!r.node.enabled || !r.press) return;
  // The action may destroy this surface or the whole tree, so the root and its lifetime token are
  // fetched first and no member is touched afterwards.
  const std::weak_ptr<char> rootAlive = root()->alive_;
  Surface* top = root();
  // Runs a copy: a repaint or destruction during the call would otherwise free the function while
  // it executes.
  auto action = r.press;
  action();
  if (!rootAlive.expired() && top->hwnd) top->invalidateTree();
}

void Surface::setValue(const std::string& id, double value) {
  const int i = findNode(id);
  if (i < 0 || !hwnd) return;
  const HitRegion& r = regions[size_t(i)];
  if (!r.node.enabled || !r.node.setValue) return;
  auto setter = r.node.setValue;
  // The setter may cause the regions to be rebuilt, which leaves r dangling; the key is copied for
  // the commit below.
  const std::string key = r.key;
  const std::weak_ptr<char> alive = alive_;
  setter(value);
  if (alive.expired()) return;
  // The setter may have closed the window while the object lives on; then nothing is committed.
  if (hwnd && onCommit) {
    auto commit = onCommit;
    commit(key);
    if (alive.expired()) return;
  }
  invalidate();
}

void Surface::focusNode(const std::string& id) {
  const int i = findNode(id);
  if (i < 0 || !hwnd) return;
  const std::vector<FocusEntry> entries = focusables();
  for (size_t p = 0; p < entries.size(); ++p) {
    if (entries[p].region != i) continue;
    Surface* r = root();
    r->focusSurface = this;
    // focusIndex counts positions in focusables(), where text fields are interleaved, so it is p
    // and not the region index i. A region without an entry there leaves the focus unchanged.
    r->focusIndex = int(p);
    r->focusVisible = true;
    if (!r->windowHasFocus()) r->focusWindow();
    revealRect(entries[p].rect);
    // The ring may have been showing on another surface of the tree, which must repaint to lose
    // it.
    r->invalidateTree();
    return;
  }
}

void Surface::focusStage() {
  root()->focusWindow();
}

void Surface::scrollIntoView(const std::string& id) {
  const int i = findNode(id);
  if (i < 0 || !hwnd) return;
  revealRect(regions[size_t(i)].rect);
  invalidate();
}

} // namespace pm::ui
