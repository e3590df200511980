// SPDX-License-Identifier: GPL-3.0-or-later
// The accessibility layer on ATK: a host's element records published as accessible objects
// under the stage area's own accessible, which GTK's AT-SPI bridge shows to screen readers and
// other clients. UI thread only (the bridge serves clients from the main loop).
#pragma once

#include "win/stage/api/uia_node.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::uia {

// The action name of every invokable element.
inline constexpr const char* kPressActionName = "press";
// The actions of expandable elements (section headers, drop-downs, menu buttons): each presses
// the element only when that changes its state (a drop-down or menu button counts as collapsed).
inline constexpr const char* kExpandActionName = "expand";
inline constexpr const char* kCollapseActionName = "collapse";

// Creates a GL area (a GtkWidget*, floating reference) whose accessible shows host's elements as
// its descendants: elements name their parent by id, the others sit directly under the area.
// destroyed is called with the area when it is destroyed (windowGone when it is empty).
void* createHostedGLArea(Host* host, std::function<void(void* window)> destroyed);
// The same for a drawing area (a GtkDrawingArea, floating reference): a native surface's window.
void* createHostedDrawingArea(Host* host, std::function<void(void* window)> destroyed);

// True once a client asked a hosted area for its children.
bool isActive();

// Forgets the window's host; the objects published for it become defunct.
void windowGone(void* window);

// The window drew a frame: when active, the host's current elements are compared with those
// published last, and objects are added, removed and updated with their change signals.
void frameDrawn(void* window);

// When active, announces the focus of the first published element marked focused.
void focusChanged(void* window);

// The ATK role (an AtkRole value) shown for a role number of an element record.
int controlTypeOfRole(int32_t role);

} // namespace pm::uia
