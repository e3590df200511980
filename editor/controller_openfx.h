// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's OpenFX step: the request that opens the parameter palette, the palette's entry
// points (a slot table that tests fill, else the palette itself), the serial queue the
// plug-in listings run on, and the one-time set-up of the OpenFX host for the editor. The
// controller's menu, panel and snapshot operations are its members (editor/controller_openfx.cpp).
// UI thread only, except the queue.
#pragma once

#include "foundation/compat/ns_any.h"

#include <functional>
#include <string>

namespace pm::model {
class SerialQueue;
}

namespace pm::editor {

// Opens the parameter palette of one plug-in step.
struct OFXPanelRequest {
  std::string path;     // the photo being edited
  std::string pluginId; // "cr.ofxPlugin"
  std::string label;    // the window title: the plug-in's label, else its identifier
  ns::Dict params;      // decoded from "cr.ofxParams"; empty for the plug-in's defaults
  // The palette's values: commit false while a control is dragged, true once at its end.
  std::function<void(const ns::Dict& values, bool commit)> onChange;
  std::function<void()> onClose; // may be empty (the controller passes none)
};

// The serial queue "plovermark.editor.ofx", made on first use, kept for the process.
pm::model::SerialQueue& ofxQueue();

// The develop's text under the key; empty when it is absent or not a text.
std::string developText(const ns::Dict& develop, const std::string& key);

// Gives the OpenFX host its UI-thread runner and the version text it reports to plug-ins.
void installOpenFX();

} // namespace pm::editor

namespace pm::editor::ofxpalette {

// The parameter palette's entry points as a test replaces them; empty members call the palette
// itself (editor/ofx_palette.h).
struct PaletteSlots {
  std::function<void(OFXPanelRequest request)> show; // opens it, or updates an open one on the same plug-in
  std::function<bool()> isPaletteOpen;
  std::function<bool(const std::string& pluginId)> isPaletteOpenFor;
  // Takes over the photo's path and parameter text when they differ from the palette's.
  std::function<void(const std::string& path, const std::string& parameterText)> syncFromDevelop;
  std::function<void()> closePalette;
};
// Replaces the slots; empty members go back to the palette.
void installPaletteSlots(PaletteSlots slots);
PaletteSlots paletteSlotsNow();

void show(OFXPanelRequest request);
bool isPaletteOpen();
bool isPaletteOpenFor(const std::string& pluginId);
void syncFromDevelop(const std::string& path, const std::string& parameterText);
void closePalette();

} // namespace pm::editor::ofxpalette
