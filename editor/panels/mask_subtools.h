// SPDX-License-Identifier: GPL-3.0-or-later
// The mask tool's sub-tools on the first layer of its copy: the polygon tool (draws, closes,
// reshapes and trims polygons), the colour-sample tool (asks the host to pick or remove samples)
// and the objects-box tool (asks the host for the box of an objects mask), with their marks over
// the photo. Points are screen points. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pme {

class EdCtx;
struct MaskUI;
struct ViewerMapping;

// The code point of a text of exactly one character of one to three UTF-8 bytes; 0 otherwise.
uint32_t singleCodePoint(const std::string& text);
bool isDeleteKey(uint32_t codePoint);

// Lookups on the first layer of the tool's copy (-1 when none).
bool hasOpenPolygon(const MaskUI& ui);
int32_t firstOpenPolygon(const MaskUI& ui);
int32_t firstPolygon(const MaskUI& ui);
int32_t firstColorComponent(const MaskUI& ui);
int32_t objectsComponent(const MaskUI& ui);
// The box shown for the objects component: being drawn, sent, or stored (left, top, right, bottom).
std::optional<std::array<float, 4>> objectsBox(const MaskUI& ui, int32_t index);

// Mouse-down after the gradient handles missed; each answers handled.
bool objectsBoxMouseDown(EdCtx& ctx, const ViewerMapping& m, float x, float y);
bool polygonMouseDown(EdCtx& ctx, const ViewerMapping& m, float x, float y, int64_t clicks);
bool colorSampleMouseDown(EdCtx& ctx, const ViewerMapping& m, float x, float y, uint64_t modifiers);
void polygonVertexDragged(EdCtx& ctx, const ViewerMapping& m, float x, float y);
void objectsBoxDragged(EdCtx& ctx, const ViewerMapping& m, float x, float y);
void objectsBoxMouseUp(EdCtx& ctx);
bool colorSampleKeyDown(EdCtx& ctx, const std::string& text);
bool polygonKeyDown(EdCtx& ctx, const std::string& text);
bool objectsBoxKeyDown(EdCtx& ctx, const std::string& text);

void drawPolygons(EdCtx& ctx, const ViewerMapping& m);
void drawColorSamples(EdCtx& ctx, const ViewerMapping& m);
void drawObjectsBox(EdCtx& ctx, const ViewerMapping& m);

} // namespace pme
