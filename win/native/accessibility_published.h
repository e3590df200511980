// SPDX-License-Identifier: GPL-3.0-or-later
// Internal to the accessibility layer: what is published for one hosted window, and the
// accessible object types that show it. UI thread only.
#pragma once

#include "win/stage/api/uia_node.h"

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pm::uia::detail {

struct Published;

// What a node object knows: its record as last published and the window it belongs to.
struct NodeData {
  Published* owner = nullptr; // null once the window is gone
  ElementInfo info;
  bool defunct = false;
};

// The elements published for one window.
struct Published {
  Host* host = nullptr;
  GtkWidget* widget = nullptr;
  std::function<void(void*)> destroyed;
  std::vector<ElementInfo> records;                                   // in the host's order
  std::unordered_map<std::string, AtkObject*> objects;                // by id, one reference each
  std::unordered_map<std::string, std::string> parentOf;              // effective parent id, "" for the area
  std::unordered_map<std::string, std::vector<std::string>> children; // parent id -> ids in order
  bool synced = false;
};

// The registration of a hosted widget; null when it has none (or it is gone).
Published* publishedFor(GtkWidget* widget);
// Marks the layer active and publishes the window's elements the first time.
void activate(Published& p);

// The area's own accessible (created on demand by GTK).
AtkObject* areaAccessible(Published& p);
// The object that holds the children of parentId: the area's accessible for "".
AtkObject* parentObject(Published& p, const std::string& parentId);

// The GL area type whose accessible is the stage's root, and the drawing area type of surfaces.
GType stageAreaType();
GType surfaceAreaType();

// The kinds of node object: ranges offer a value, lists the selection of their children.
enum class ObjectKind { plain, range, list };
ObjectKind objectKindFor(const ElementInfo& info);
ObjectKind objectKindOf(AtkObject* object);
// A node object of the kind info needs.
AtkObject* newNodeObject(Published* owner, const ElementInfo& info);
bool isRangeObject(AtkObject* object);
// The roles whose on-state is "selected" (radio buttons, list items, tabs, cells): what a list
// counts as its selection.
bool isSelectableRole(int32_t role);
NodeData* nodeData(AtkObject* object);
// The object's bounds in window (or screen) coordinates of the toolkit, in logical pixels.
AtkRectangle nodeExtents(AtkObject* object, AtkCoordType type);
// The states an element shows, for the state set and for change signals.
std::vector<AtkStateType> statesOf(const ElementInfo& info);

} // namespace pm::uia::detail
