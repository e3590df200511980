// SPDX-License-Identifier: GPL-3.0-or-later
// Negative Development on the editor's side: what the palette and the assistant read of it, the
// routines that move the record "cr.negative", the channel curves and the slot values in and out
// of a develop, the measure key, the preview develop the measures run on, and the menu command
// that shows the palette. The controller's operations themselves are members of the controller
// (editor/controller_negative.cpp, editor/controller_negative_measure.cpp).
//
// The develop routines are pure and may run on any thread; the rest is UI thread only, except
// renderDevelopPreview and its slot, which may be used from any thread.
#pragma once

#include "editor/negative_curves.h"
#include "editor/negative_measure.h"
#include "editor/negative_settings.h"
#include "foundation/compat/ns_any.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::model {
class SerialQueue;
}

namespace pm::editor::detail {

// What the Negative Development palette draws, every frame.
struct NegativeSnapshot {
  bool on = false;       // busy, or the record is converted and enabled
  bool positive = false; // the record's film is the positive one
  double brightness = 0;
  bool ready = false; // not busy; converted, enabled and with points
  bool busy = false;
  std::string status; // the last failure, until the next operation starts or succeeds
};

// What the assistant's tools read: the snapshot and the raw text of "cr.negative".
struct NegativeStatus : NegativeSnapshot {
  std::string record;
};

// The record of a develop: only when "cr.negative" is a text the record reader takes.
std::optional<pm::negative::Settings> readNegative(const ns::Dict& develop);
// Stores the record's text, or removes the key when the record is the default one.
void writeNegative(ns::Dict& develop, const pm::negative::Settings& record);
// Replaces the three channel curves with the record's (a record without points changes nothing).
void writeChannelCurves(ns::Dict& develop, const pm::negative::Settings& record);
// Switching on: the develop's node colour space becomes sRGB (linear), the channels the points
// were measured in; the record keeps the space and gamma the develop had, unless the development
// was on already (wasOn: the develop is in that space and the record holds what it had before).
void enterNegativeSpace(ns::Dict& develop, pm::negative::Settings& record, bool wasOn);
// Switching off: the space and gamma the record kept come back, unless another space was chosen
// while it was on (that one stays).
void leaveNegativeSpace(ns::Dict& develop, const pm::negative::Settings& record);
// Removes every "cr.tcR.", "cr.tcG." and "cr.tcB." key.
void eraseChannelCurves(ns::Dict& develop);
// Every stored point of the three channel curves lies within 0.002 of the diagonal.
bool channelCurvesLinear(const ns::Dict& develop);
// Replaces the slot array "cr.adj." with the values.
void writeSlotValues(ns::Dict& develop, const std::vector<double>& values);
// Adds delta to the Exposure slot (nothing for |delta| ≤ 1e-9).
void addToExposure(ns::Dict& develop, double delta);
// The analysis's black, white and mean points into the record; the film base follows unless it
// is set by hand.
void applyAnalysis(pm::negative::Settings& record, const pm::negative::Analysis& analysis);
// Three black, white or mean points exactly.
bool hasPoints(const pm::negative::Settings& record);

// "+0.0 EV".
std::string formatEV(double ev);
// "(0.100, 0.200, 0.300)" for three values, "—" for any other count.
std::string formatTriple(const std::vector<double>& values);
// The border percentage to the nearest whole number, halves to even.
long long roundedBorder(double border);
// The measure key: every slot with "%.4f" joined by ",", then "|b" and the rounded border.
std::string analysisKey(const std::vector<double>& slots, double border);

// The measures' EV steps, absolute Exposure values.
inline constexpr double kNegativeStops[5] = {-1.0, -1.5, -2.0, -2.5, -3.0};
// The long edge of the measured develop, in pixels.
inline constexpr int64_t kNegativeMeasureEdge = 1024;
// A film whose clipped share is above this takes a stop off.
inline constexpr double kNegativeClipLimit = 0.02;

// The serial queue the measures run on, made on first use, kept for the process.
pm::model::SerialQueue& negativeQueue();

} // namespace pm::editor::detail

namespace pm::editor {

// Develops the photo with the develop at the long edge into RGBA pixels, 8 bits a channel, rows
// packed; true with the size on success. Any thread.
using DevelopPreviewFunction =
    std::function<bool(const std::string& path, const ns::Dict& develop, int64_t longEdge,
                       std::vector<uint8_t>& pixels, int64_t& width, int64_t& height)>;
// Replaces the preview develop (tests; empty: the editor's own, renderDevelopPreview of
// editor/develop_function.h).
void setDevelopPreviewFunction(DevelopPreviewFunction function);
bool renderDevelopPreview(const std::string& path, const ns::Dict& develop, int64_t longEdge,
                          std::vector<uint8_t>& pixels, int64_t& width, int64_t& height);

// The assistant's tools on the current controller: "no RAW editor is open" / an empty status
// when no photo is open in it.
std::string negativeAction(const std::string& action, bool flag, double value);
detail::NegativeStatus negativeStatus();

// The menu command "photo.negative": shows the palette in the open editor, else remembers the
// request for the next editor that opens a photo and opens the browser's selected photo in the
// editor (or, with none that can be edited, tells the user so).
void openNegativePalette();
// The remembered request, cleared by taking it.
bool takeNegativePaletteRequest();

} // namespace pm::editor
