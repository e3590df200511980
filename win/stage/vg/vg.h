// SPDX-License-Identifier: GPL-3.0-or-later
// The stage's vector renderer: paths, paints, images and text over a narrow back end.
//
// A C-style immediate API. A frame is nvgBeginFrame … nvgEndFrame; between them every call
// builds geometry on the CPU that the back end draws at nvgEndFrame into the framebuffer bound
// at that moment. Coordinates are in points; the device pixel ratio maps them to pixels.
// None of these functions are thread safe: one context belongs to one thread (the UI thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct NVGcontext;

struct NVGcolor {
  float r, g, b, a; // straight (not premultiplied) 0..1
};

enum NVGpaintKind { NVG_PAINT_COLOR = 0, NVG_PAINT_LINEAR, NVG_PAINT_RADIAL, NVG_PAINT_BOX, NVG_PAINT_IMAGE };

// A fill or stroke source. Geometry fields are in the user space in force when the paint was
// made; xform maps that space to view space (points).
struct NVGpaint {
  int kind = NVG_PAINT_COLOR;
  float xform[6] = {1, 0, 0, 1, 0, 0};
  float p0[2] = {0, 0}; // linear: start; radial: centre; box: rectangle origin; image: origin
  float p1[2] = {0, 0}; // linear: end; box and image: width and height
  float radius = 0;     // radial: inner radius; box: corner radius
  float radius2 = 0;    // radial: outer radius
  float feather = 0;    // box: blur width
  float angle = 0;      // image: rotation in radians
  NVGcolor innerColor = {0, 0, 0, 1};
  NVGcolor outerColor = {0, 0, 0, 1};
  int image = 0; // image handle for NVG_PAINT_IMAGE
};

enum NVGwinding { NVG_CCW = 1, NVG_CW = 2 };
enum NVGsolidity { NVG_SOLID = 1, NVG_HOLE = 2 };
enum NVGlineCap { NVG_BUTT = 0, NVG_ROUND = 1, NVG_SQUARE = 2, NVG_BEVEL = 3, NVG_MITER = 4 };

enum NVGalign {
  NVG_ALIGN_LEFT = 1 << 0,
  NVG_ALIGN_CENTER = 1 << 1,
  NVG_ALIGN_RIGHT = 1 << 2,
  NVG_ALIGN_TOP = 1 << 3,
  NVG_ALIGN_MIDDLE = 1 << 4,
  NVG_ALIGN_BOTTOM = 1 << 5,
  NVG_ALIGN_BASELINE = 1 << 6, // the default vertical alignment
};

enum NVGimageFlags {
  NVG_IMAGE_GENERATE_MIPMAPS = 1 << 0,
  NVG_IMAGE_REPEATX = 1 << 1,
  NVG_IMAGE_REPEATY = 1 << 2,
  NVG_IMAGE_FLIPY = 1 << 3,
  NVG_IMAGE_PREMULTIPLIED = 1 << 4,
  NVG_IMAGE_NEAREST = 1 << 5,
};

struct NVGglyphPosition {
  const char* str; // where the glyph's text starts in the input
  float x;         // pen position of the glyph's left edge
  float minx, maxx;
};

struct NVGtextRow {
  const char* start; // first byte of the row
  const char* end;   // one past the last byte drawn
  const char* next;  // where the next row starts
  float width;       // advance width of the row
  float minx, maxx;
};

namespace vg {
class Backend;
}

// Creates a context over a back end (owned by the context from now on). Null on failure.
NVGcontext* nvgCreateWithBackend(vg::Backend* backend);
// Creates a context drawing through OpenGL 3.3 core into the current context's framebuffer.
// Needs a current GL context. Null (with *error set when given) when the shaders are refused.
// flags: NVG_GL_TESSELLATE_SHAPES draws rectangles and circles from their tessellation too (the
// road of any other path), for comparing the two.
enum NVGglFlags { NVG_GL_TESSELLATE_SHAPES = 1 };
NVGcontext* nvgCreateGL3(const char** error = nullptr, int flags = 0);
void nvgDelete(NVGcontext* ctx);

// Frames.
void nvgBeginFrame(NVGcontext* ctx, float width, float height, float devicePixelRatio);
void nvgCancelFrame(NVGcontext* ctx);
void nvgEndFrame(NVGcontext* ctx);

// Colours.
NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b);
NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
NVGcolor nvgRGBf(float r, float g, float b);
NVGcolor nvgRGBAf(float r, float g, float b, float a);
NVGcolor nvgTransRGBA(NVGcolor c, unsigned char a);
NVGcolor nvgLerpRGBA(NVGcolor a, NVGcolor b, float t);

// State. The stack holds NVG_MAX_STATES entries; overflowing it is a programming error (asserts).
constexpr int NVG_MAX_STATES = 64;
void nvgSave(NVGcontext* ctx);
void nvgRestore(NVGcontext* ctx);
void nvgReset(NVGcontext* ctx);
void nvgGlobalAlpha(NVGcontext* ctx, float alpha);
void nvgStrokeColor(NVGcontext* ctx, NVGcolor color);
void nvgStrokePaint(NVGcontext* ctx, NVGpaint paint);
void nvgFillColor(NVGcontext* ctx, NVGcolor color);
void nvgFillPaint(NVGcontext* ctx, NVGpaint paint);
void nvgMiterLimit(NVGcontext* ctx, float limit);
void nvgStrokeWidth(NVGcontext* ctx, float width);
void nvgLineCap(NVGcontext* ctx, int cap);
void nvgLineJoin(NVGcontext* ctx, int join);

// Transforms (applied to what is drawn afterwards).
void nvgResetTransform(NVGcontext* ctx);
void nvgTransform(NVGcontext* ctx, float a, float b, float c, float d, float e, float f);
void nvgTranslate(NVGcontext* ctx, float x, float y);
void nvgRotate(NVGcontext* ctx, float angle);
void nvgScale(NVGcontext* ctx, float x, float y);
void nvgCurrentTransform(NVGcontext* ctx, float* xform);

// Scissor: an axis-aligned clip in view space; Intersect narrows the current one.
void nvgScissor(NVGcontext* ctx, float x, float y, float w, float h);
void nvgIntersectScissor(NVGcontext* ctx, float x, float y, float w, float h);
void nvgResetScissor(NVGcontext* ctx);

// Paints (made in the current transform).
NVGpaint nvgLinearGradient(NVGcontext* ctx, float sx, float sy, float ex, float ey, NVGcolor icol,
                           NVGcolor ocol);
NVGpaint nvgRadialGradient(NVGcontext* ctx, float cx, float cy, float inr, float outr, NVGcolor icol,
                           NVGcolor ocol);
NVGpaint nvgBoxGradient(NVGcontext* ctx, float x, float y, float w, float h, float r, float f, NVGcolor icol,
                        NVGcolor ocol);
NVGpaint nvgImagePattern(NVGcontext* ctx, float ox, float oy, float ex, float ey, float angle, int image,
                         float alpha);

// Images. Handles are positive; 0 means failure (never hidden: the caller sees it).
int nvgCreateImageRGBA(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data);
// The same with the levels below the first already made (vg::mip::byteLevelsBelow of data, largest
// first), for a picture made ready on another thread: NVG_IMAGE_GENERATE_MIPMAPS then costs the
// calling thread only the uploads.
int nvgCreateImageRGBAWithLevels(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data,
                                 const std::vector<std::vector<uint8_t>>& levels);
// Half-float RGBA (8 bytes a pixel), premultiplied or not as imageFlags says.
int nvgCreateImageRGBA16F(NVGcontext* ctx, int w, int h, int imageFlags, const void* data);
// One byte a pixel, drawn as coverage of the paint colour.
int nvgCreateImageAlpha(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data);
bool nvgUpdateImage(NVGcontext* ctx, int image, const void* data);
bool nvgUpdateImageRegion(NVGcontext* ctx, int image, int x, int y, int w, int h, const void* data);
// Rows [y, y + h) of the image from data (the whole picture) without remaking its mipmap levels;
// nvgUpdateImageLevels then makes them once, when the last rows are in.
bool nvgUpdateImageRows(NVGcontext* ctx, int image, int y, int h, const void* data);
bool nvgUpdateImageLevels(NVGcontext* ctx, int image, const void* data);
void nvgImageSize(NVGcontext* ctx, int image, int* w, int* h);
void nvgDeleteImage(NVGcontext* ctx, int image);
int nvgMaxTextureSize(NVGcontext* ctx);

// Paths.
void nvgBeginPath(NVGcontext* ctx);
void nvgMoveTo(NVGcontext* ctx, float x, float y);
void nvgLineTo(NVGcontext* ctx, float x, float y);
void nvgBezierTo(NVGcontext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y);
void nvgQuadTo(NVGcontext* ctx, float cx, float cy, float x, float y);
void nvgArcTo(NVGcontext* ctx, float x1, float y1, float x2, float y2, float radius);
void nvgClosePath(NVGcontext* ctx);
void nvgPathWinding(NVGcontext* ctx, int dir);
void nvgArc(NVGcontext* ctx, float cx, float cy, float r, float a0, float a1, int dir);
void nvgRect(NVGcontext* ctx, float x, float y, float w, float h);
void nvgRoundedRect(NVGcontext* ctx, float x, float y, float w, float h, float r);
void nvgRoundedRectVarying(NVGcontext* ctx, float x, float y, float w, float h, float radTopLeft,
                           float radTopRight, float radBottomRight, float radBottomLeft);
void nvgEllipse(NVGcontext* ctx, float cx, float cy, float rx, float ry);
void nvgCircle(NVGcontext* ctx, float cx, float cy, float r);
void nvgFill(NVGcontext* ctx);
void nvgStroke(NVGcontext* ctx);

// Fonts. Handles are >= 0; a negative handle means the font could not be loaded.
int nvgCreateFont(NVGcontext* ctx, const char* name, const char* path);
int nvgCreateFontAtIndex(NVGcontext* ctx, const char* name, const char* path, int faceIndex);
// The context copies the bytes.
int nvgCreateFontMem(NVGcontext* ctx, const char* name, const unsigned char* data, size_t size,
                     int faceIndex);
int nvgFindFont(NVGcontext* ctx, const char* name);
bool nvgAddFallbackFontId(NVGcontext* ctx, int baseFont, int fallbackFont);
bool nvgAddFallbackFont(NVGcontext* ctx, const char* baseFont, const char* fallbackFont);
// Whether glyphs missing from every registered font are looked up through fontconfig (default on).
void nvgSetSystemFallback(NVGcontext* ctx, bool enabled);

// Text state and drawing. Sizes are in points.
void nvgFontSize(NVGcontext* ctx, float size);
void nvgTextLetterSpacing(NVGcontext* ctx, float spacing);
void nvgTextLineHeight(NVGcontext* ctx, float lineHeight);
void nvgTextAlign(NVGcontext* ctx, int align);
void nvgFontFaceId(NVGcontext* ctx, int font);
void nvgFontFace(NVGcontext* ctx, const char* font);
// Draws UTF-8 text (end may be null: up to the terminator); returns the x after the last glyph.
float nvgText(NVGcontext* ctx, float x, float y, const char* string, const char* end);
// Draws text wrapped to rows of at most breakRowWidth.
void nvgTextBox(NVGcontext* ctx, float x, float y, float breakRowWidth, const char* string, const char* end);
// Measures text: returns the advance; bounds (xmin, ymin, xmax, ymax) when not null.
float nvgTextBounds(NVGcontext* ctx, float x, float y, const char* string, const char* end, float* bounds);
void nvgTextBoxBounds(NVGcontext* ctx, float x, float y, float breakRowWidth, const char* string,
                      const char* end, float* bounds);
int nvgTextGlyphPositions(NVGcontext* ctx, float x, float y, const char* string, const char* end,
                          NVGglyphPosition* positions, int maxPositions);
void nvgTextMetrics(NVGcontext* ctx, float* ascender, float* descender, float* lineh);
int nvgTextBreakLines(NVGcontext* ctx, const char* string, const char* end, float breakRowWidth,
                      NVGtextRow* rows, int maxRows);

// Raw GL drawn before this frame's vector pass (the viewer's photo quad). The callback runs at
// nvgEndFrame with the target framebuffer bound; the renderer restores its own GL state after.
using NVGrawDrawFn = void (*)(void* user);
void nvgRawDrawBeforeVectors(NVGcontext* ctx, NVGrawDrawFn fn, void* user);
// A callback run at every nvgEndFrame before anything of the frame is drawn (the stage clears
// its framebuffer there, so a clear colour chosen while the frame was built still applies).
// Stays installed until replaced; null removes it.
void nvgSetFrameStartCallback(NVGcontext* ctx, NVGrawDrawFn fn, void* user);

// Damage-driven frames. With tracking on, a frame is compared draw by draw with the frame drawn
// before it into the same framebuffer at the same size, and only the device-pixel boxes where
// they differ are cleared (the frame-start callback runs inside each, with the scissor test on)
// and drawn again; the rest of the framebuffer keeps the pixels the earlier frames left, which
// are the same. The first frame, a new size or framebuffer, a new frame key and a frame with raw
// drawing are drawn whole. Off by default (a caller that draws into several framebuffers or
// changes its pixels elsewhere must not turn it on).
void nvgSetDamageTracking(NVGcontext* ctx, bool on);
// Names what the frame-start callback draws (the stage's clear colour); a frame whose key differs
// from the frame before it is drawn whole.
void nvgSetFrameKey(NVGcontext* ctx, uint64_t key);
// The boxes the last frame drew, in device pixels from the framebuffer's top left (x, y, w, h
// each), at most maxBoxes of them: their count, 0 when nothing changed, -1 when it drew the whole
// framebuffer.
int nvgLastFrameDamage(NVGcontext* ctx, int* boxes, int maxBoxes);

// Transform helpers (2×3 matrices: a b c d e f).
void nvgTransformIdentity(float* dst);
void nvgTransformMultiply(float* dst, const float* src);
bool nvgTransformInverse(float* dst, const float* src);
void nvgTransformPoint(float* dstx, float* dsty, const float* xform, float srcx, float srcy);
float nvgDegToRad(float deg);
