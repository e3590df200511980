// SPDX-License-Identifier: GPL-3.0-or-later
// The mask list of a develop ("cr.masks", the sidecar's JWMasks, a layer node's masks): its
// reader (lenient below the root: bad elements skipped, bad members defaulted, numbers clamped),
// its compact writer, the number and string writers it shares with the spot list, and the two
// constant tables (layer adjustments, raster kinds). Reading reaches the mask store through the
// raster components; its one state is the list the last parameter edit kept, which a read of that
// same text copies instead of parsing. Any thread.
#pragma once

#include "develop/mask_records.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::editor {

using pm::develop::JWMaskComponent;
using pm::develop::JWMaskLayer;
using pm::develop::JWMaskStroke;
// The component kinds, as the editor's mask code names them.
using pm::develop::kMaskBrush;
using pm::develop::kMaskColor;
using pm::develop::kMaskLinear;
using pm::develop::kMaskLuminance;
using pm::develop::kMaskPolygon;
using pm::develop::kMaskRadial;
using pm::develop::kMaskRaster;

// One row of the layer adjustment table: the key in "adj", the display title, the range, the
// default and the decimals shown.
struct MaskAdjustment {
  const char* key;
  const char* title;
  float minimum, maximum, fallback;
  int32_t decimals;
  float JWMaskLayer::*field;
};
extern const std::array<MaskAdjustment, 7> kMaskAdjustments;

// The raster kinds with their menu titles, in menu order.
struct MaskRasterKind {
  const char* key;
  const char* title;
};
extern const std::array<MaskRasterKind, 10> kMaskRasterKinds;

// The kind texts of "t", by kind number 0..6.
extern const std::array<const char*, 7> kMaskKindNames;

// A colour sample is five floats: three channel values, then the x and y where it was picked.
inline constexpr size_t kMaskSampleFloats = 5;
inline constexpr size_t kMaskSamplesMax = 5;

// Fills the layers (emptied first in every case); false for an empty text, a parse failure,
// characters after the value, a root that is not an object, or no "m" array. *error (when given)
// is then the first fault ("expected ',' or '}' (offset 17)", "no \"m\" array", ...) and empty on
// success. Every raster component gets its raster from the mask store (resolveRasterMasks).
bool readMaskList(const std::string& text, std::vector<JWMaskLayer>& layers, std::string* error = nullptr);

// Where the writer put each layer's parts, as offsets into its text: the layer's opening
// [begin, openingEnd), each component's [begin, end), and the end of its last component (where
// "]}" closes the layer).
struct MaskLayerSpans {
  size_t begin = 0, openingEnd = 0, end = 0;
  std::vector<std::pair<size_t, size_t>> components;
};
using MaskListLayout = std::vector<MaskLayerSpans>;
inline constexpr std::string_view kMaskListOpening = "{\"v\":1,\"m\":[";

// The compact text of the layers; the empty text for no layers. The layout (when given) says
// where each layer's parts went.
std::string writeMaskList(const std::vector<JWMaskLayer>& layers, MaskListLayout* layout = nullptr);
// The same text with each component written by writeComponent(out, layer index, component
// index) (the plain writer when it is empty), the text's room reserved first; even no layers
// make the list's frame.
using MaskComponentWriter = std::function<void(std::string& out, size_t layer, size_t component)>;
std::string writeMaskListWith(const std::vector<JWMaskLayer>& layers, size_t reserve, MaskListLayout* layout,
                              const MaskComponentWriter& writeComponent);

// The list the last in-place parameter edit wrote (applyMaskParameters), kept for the next step of
// the same slider and for the reads of it that follow: its text, its layers as they came out of the
// edit (openings and every component but the brushes read back from the text; brushes as written,
// which write the same text again), the writer's layout, and whether the layers are all the
// reader makes of the text (rasters unresolved) or only write it.
struct KeptMaskList {
  std::string text;
  std::vector<JWMaskLayer> layers;
  MaskListLayout layout;
  bool readExact = false;
};
// One list is kept per process; keeping another drops it.
void keepMaskList(std::shared_ptr<KeptMaskList> list);
// readMaskList (no error text), and when the text is the kept list's and reads as its layers, a
// copy of that list (layers unresolved) in source, for writeMaskListOver; source null otherwise.
bool readMaskListWithSource(const std::string& text, std::vector<JWMaskLayer>& layers,
                            std::shared_ptr<const KeptMaskList>& source);
// The kept list when its text is the text, taken out of its place for the caller to edit; null
// when another list is kept or a reader still holds it.
std::shared_ptr<KeptMaskList> takeKeptMaskList(const std::string& text);

// The text of the layers, where `from` is a list the writer wrote (its text, its layers and its
// layout) and alike(layer, component) says how much of a brush component writes as from's
// component at the same place, which the caller vouches for: 0 nothing, n > 0 its operation,
// inversion and first n strokes. Those bytes are copied from from's text, the rest written.
using MaskBrushPrefix = std::function<size_t(size_t layer, size_t component)>;
std::string writeMaskListCopyingBrushes(const std::vector<JWMaskLayer>& layers, const KeptMaskList& from,
                                        const MaskBrushPrefix& alike, MaskListLayout* layout = nullptr);
// writeMaskList of the layers (the same bytes), where each brush component's opening and leading
// strokes that write as those of the source's component at the same place are copied from the
// source's text: a copy of a list edited in a few of its values, or painted on, is written
// without writing its strokes again. Without a source, writeMaskList.
std::string writeMaskListOver(const std::vector<JWMaskLayer>& layers, const KeptMaskList* source);
// 0 unless both are brushes of the same operation and inversion; else how many of their leading
// strokes write the same text.
size_t brushStrokesWrittenAlike(const JWMaskComponent& a, const JWMaskComponent& b);

// The writer's pieces: a layer's opening (its name, switch, amount and adjustments, up to and
// including the "[" of its components) and one component, exactly as writeMaskList writes them.
void appendMaskLayerOpening(std::string& out, const JWMaskLayer& layer);
void appendMaskComponent(std::string& out, const JWMaskComponent& component);
// The reader's pieces for those texts: a layer's opening (the layer without components) and one
// component object, read as readMaskList reads them (rasters not resolved); false when the text
// does not parse as an object.
bool readMaskLayerOpening(std::string_view opening, JWMaskLayer& layer);
bool readMaskComponentText(std::string_view text, JWMaskComponent& component);

// A number with at most five decimals, trailing zeros dropped, never "-0"; written as in the C
// locale whatever the process's. Infinite and not-a-number values are 0.
void appendJsonNumber(std::string& text, double value);
// A quoted string: tab, line feed, carriage return, quote and backslash escaped by letter, other
// bytes below 0x20 as \u00XX, every other byte unchanged.
void appendJsonString(std::string& text, std::string_view bytes);
// ,"key":number
void appendJsonNumberField(std::string& text, std::string_view key, double value);

// The value clamped to [low, high]; an infinite or not-a-number value gives the point of the range
// nearest to zero.
float clampFinite(double value, float low, float high);

// The same in doubles, for the spot fields.
double clampFiniteDouble(double value, double low, double high);

// A double narrowed to a float without undefined behaviour: beyond the float range it is infinite.
float narrowToFloat(double value);

// The row of the raster kind table whose key is the name (exact), or -1.
int32_t rasterKindIndex(std::string_view name);

} // namespace pm::editor
