// SPDX-License-Identifier: GPL-3.0-or-later
// The records of a develop's masks and spots as the develop core reads them, the slots through
// which the mask model (above this layer) serves it, and the shape evaluators. An unfilled
// slot logs "stand-in: <function>" (category "app") once and answers no. The AI layer meets the
// develop in the mask store (mask_store.h).
#pragma once

#include "develop/node_key_entry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pm::develop {

// An AI or brush mask raster: width × height values 0..1, row by row from the top.
struct JWMaskRasterMap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> values;
  float centroidX = 0.5f;
  float centroidY = 0.5f;
};
using JWMaskRasterMapRef = std::shared_ptr<const JWMaskRasterMap>;

struct JWMaskStroke {
  float radius = 0.03f;
  float feather = 50;
  float flow = 100;
  bool erase = false;
  std::vector<float> points; // x, y alternating
};

// Component kinds ("t").
enum JWMaskKind : int32_t {
  kMaskRadial = 0,
  kMaskLinear = 1,
  kMaskBrush = 2,
  kMaskRaster = 3,
  kMaskColor = 4,
  kMaskLuminance = 5,
  kMaskPolygon = 6,
};

struct JWMaskComponent {
  int32_t kind = kMaskRadial;
  bool subtract = false;
  bool invert = false;
  float cx = 0.5f, cy = 0.5f, rx = 0.25f, ry = 0.25f;
  float angle = 0; // degrees
  float feather = 50;
  float x0 = 0.5f, y0 = 0.25f, x1 = 0.5f, y1 = 0.6f;
  bool reflect = false;
  std::vector<JWMaskStroke> strokes;
  std::string rasterKind; // "k"
  std::string bitmapId;   // "h"
  std::string mvText;     // "mv"
  float nearLimit = 0;
  float farLimit = 40;
  float straighten = 0; // "sd", degrees
  std::array<float, 4> box = {0, 0, 1, 1};
  std::string phText;
  std::vector<float> samples; // five floats a sample: linear R, G, B, then x, y
  float range = 50;
  float lo = 50, hi = 100;
  std::vector<float> points; // polygon x, y alternating
  float offset = 0;          // polygon inset / outset
  JWMaskRasterMapRef raster; // attached by the reader; null when none
};

struct JWMaskLayer {
  std::string name;
  bool on = true;
  float amount = 100;
  float exposure = 0, contrast = 0, shadows = 0, temperature = 0, tint = 0, hue = 0, saturation = 0;
  std::vector<JWMaskComponent> components;
};

// One retouch spot; positions are fractions of the photo.
struct JWSpot {
  int32_t mode = 0; // 0 remove, 1 heal, 2 clone
  std::vector<double> points;
  double size = 0.02;
  double feather = 50;
  double opacity = 100;
  bool hasSource = false;
  double sourceX = 0, sourceY = 0;
};

// Normalised coordinates to picture pixels: x' = a·x + c·y + tx, y' = b·x + d·y + ty; `scale` is
// pixels per normalised unit for sizes.
struct JWSpotGeometry {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  double scale = 1;
};

// The 8-bit raster of the AI layer: one channel for a mask, four (R, G, B, A) for a frame.
struct JWMaskBitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 1;
  std::vector<uint8_t> pixels;

  bool isValid() const {
    return width > 0 && height > 0 && (channels == 1 || channels == 4) &&
           pixels.size() >= size_t(width) * size_t(height) * size_t(channels);
  }
};

// What the mask provider is asked: the kind ("background" sent as "subject"), the id of a stored
// bitmap to load (out: the id the provider stored its bitmap under), the model text (in: the
// component's "mv"; out: the computation's), the photo, the straighten angle (degrees), the box
// (left, top, right, bottom as fractions), the prepared frame while a computation runs, and why
// nothing was delivered.
struct JWMaskRasterRequest {
  std::string kind;
  std::string bitmapId;
  std::string modelTag;
  std::string photoPath;
  float straightenAngle = 0;
  std::array<float, 4> box = {0, 0, 1, 1};
  const JWMaskBitmap* frame = nullptr; // not owned
  std::string message;

  // One complete computation off the UI thread: the frame prepared through the frame hooks, the
  // provider run with it, the bitmap kept in the mask store. False with the reason written into
  // *error (when given) otherwise. Defined with the store (mask_store.cpp).
  bool compute(std::string* error = nullptr);
};

// Oklab L, a, b of each pixel of a picture scaled to width × height, row-major.
struct JWMaskPixelSource {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> lab;
};
using JWMaskPixelSourceRef = std::shared_ptr<const JWMaskPixelSource>;

struct MaskServices {
  // False when the text is not a mask list; the layers come with their AI rasters attached.
  std::function<bool(const std::string& text, std::vector<JWMaskLayer>& layers)> readMaskList;
  std::function<bool(const std::string& text, std::vector<JWSpot>& spots)> readSpotList;
};

// Replaces the services; an empty member restores its stand-in. Any thread.
void JWInstallMaskServices(MaskServices services);
// A copy of the services installed now, so that an installer can fill its members and keep the rest.
MaskServices JWInstalledMaskServices();

// The slots' calls (stand-ins when unfilled): the readers answer false.
bool JWReadMaskList(const std::string& text, std::vector<JWMaskLayer>& layers);
bool JWReadSpotList(const std::string& text, std::vector<JWSpot>& spots);

// The evaluators the develop's local maps and the editor's mask pictures share (mask_shapes.cpp).
// Each writes (row1 − row0) × width floats of coverage 0..1 for rows [row0, row1).
// Brush strokes: each stroke's coverage (the closest of its segments, soft over its feather)
// builds up at its flow, erasing strokes remove alike; scratch is a band of the same size.
void JWMaskBrushRows(const JWMaskComponent& component, const JWMaskGeometry& geometry, int32_t row0,
                     int32_t row1, float* band, std::vector<float>& scratch);
// Lightness range over the pixel source (L 0..1 read as 0..100); false when the source is unusable
// or the raster empty, and the band is then left as it was.
bool JWMaskLuminanceRows(float lo, float hi, float feather, const JWMaskPixelSource* source, int32_t width,
                         int32_t height, int32_t row0, int32_t row1, float* band);
// Polygon (x, y pairs over the window x0..x1, y0..y1 of the picture; hScale and vScale turn x and
// y differences into long-side units): even-odd inside test, feather fading inwards over 0.1 long
// side at 100, offset growing (positive) or shrinking the shape by up to 0.1; the band is zeroed
// first and stays 0 for fewer than 3 points.
void JWMaskPolygonRows(const std::vector<float>& points, float feather, float offset, float x0, float y0,
                       float x1, float y1, float hScale, float vScale, int32_t width, int32_t height,
                       int32_t row0, int32_t row1, float* band);

// The AI layer's kind normalisation: "background" is computed as "subject".
std::string JWNormalizeMaskKind(const std::string& kind);

} // namespace pm::develop
