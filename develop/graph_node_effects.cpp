// SPDX-License-Identifier: GPL-3.0-or-later
// The develop graph's node effects: their table, the per-pixel arithmetic of the four effects, the
// graph shader tree and its rendering, and the builders of each node kind.
#include "develop/graph_node_effects.h"

#include "develop/bands.h"
#include "develop/develop_effects.h"
#include "develop/develop_gpu.h"
#include "develop/develop_node_prelude.h"
#include "develop/develop_uniforms.h"
#include "develop/float_half.h"
#include "foundation/dispatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>

namespace pm::develop {

namespace graph_node_effects_detail {

using pm::decode::JWChainNodeKind;
using pm::decode::JWRawDevelopChainStep;

// The node prelude's uniforms, as the develop kernel declares them.
constexpr HelperUniformDecl kPreludeDecls[] = {
    {"uNodeOn", 1},  {"uNodeModel", 1}, {"uNodeTF", 1},    {"uNodeToR", 3},   {"uNodeToG", 3},
    {"uNodeToB", 3}, {"uNodeFromR", 3}, {"uNodeFromG", 3}, {"uNodeFromB", 3}, {"uNodeCurveMask", 3},
};

// The shared prelude declarations come first and the effect's own follow, so the splitter and the
// merger declare the same set of node uniforms.
std::vector<HelperUniformDecl> withPrelude(std::initializer_list<HelperUniformDecl> own) {
  std::vector<HelperUniformDecl> decls(std::begin(kPreludeDecls), std::end(kPreludeDecls));
  decls.insert(decls.end(), own);
  return decls;
}

// The prelude's uniforms of a shader, as the node conversions read them.
DevelopUniforms nodeUniformsOf(const HelperShader& shader) {
  DevelopUniforms u;
  // A uniform the shader lacks reads as 0, so a shader without uNodeOn counts as conversion off,
  // since the rows test it against 0.5.
  auto one = [&](const char* name) {
    const float* v = shader.uniform(name);
    return v ? v[0] : 0.f;
  };
  auto three = [&](const char* name) {
    const float* v = shader.uniform(name);
    return v ? Vec3f(v[0], v[1], v[2]) : Vec3f();
  };
  u.uNodeOn = one("uNodeOn");
  u.uNodeModel = one("uNodeModel");
  u.uNodeTF = one("uNodeTF");
  u.uNodeToR = three("uNodeToR");
  u.uNodeToG = three("uNodeToG");
  u.uNodeToB = three("uNodeToB");
  u.uNodeFromR = three("uNodeFromR");
  u.uNodeFromG = three("uNodeFromG");
  u.uNodeFromB = three("uNodeFromB");
  u.uNodeCurveMask = three("uNodeCurveMask");
  return u;
}

// Writes the node colour space's uniforms through the develop binder, then copies them over.
void setNodeUniforms(HelperEffectBuilder& builder, int32_t space, int32_t gamma) {
  // The develop builder is only a carrier here: JWSetNodeUniforms fills its inputs, u refers into
  // them, and the values are copied out by name. The names must stay those of kPreludeDecls, which
  // nodeUniformsOf reads back.
  DevelopEffectBuilder develop;
  JWSetNodeUniforms(develop, space, gamma);
  const DevelopUniforms& u = develop.inputs().u;
  builder.setUniform("uNodeOn", u.uNodeOn);
  builder.setUniform("uNodeModel", u.uNodeModel);
  builder.setUniform("uNodeTF", u.uNodeTF);
  auto put3 = [&](const char* name, Vec3f v) {
    const float f[3] = {v.r, v.g, v.b};
    builder.setUniform(name, std::span<const float>(f, 3));
  };
  put3("uNodeToR", u.uNodeToR);
  put3("uNodeToG", u.uNodeToG);
  put3("uNodeToB", u.uNodeToB);
  put3("uNodeFromR", u.uNodeFromR);
  put3("uNodeFromG", u.uNodeFromG);
  put3("uNodeFromB", u.uNodeFromB);
  put3("uNodeCurveMask", u.uNodeCurveMask);
}

float uniformOr(const HelperShader& shader, const char* name, float fallback) {
  const float* v = shader.uniform(name);
  return v ? v[0] : fallback;
}

// ---- Per-pixel arithmetic over rows ----------------------------------------------------------
// Children are rows of RGBA floats in the effect's child order; out is RGBA, alpha 1.

using RowFn = void (*)(const HelperShader& shader, const float* const* children, int32_t width, float* out);

// Adds to the running result what a branch changed relative to the fork. With accumulated 0.6,
// branch 0.7 and fork 0.5 the output is 0.8. Nothing is clamped, so negative values and values
// above 1 pass through.
void parallelMixRow(const HelperShader&, const float* const* c, int32_t width, float* out) {
  for (int32_t x = 0; x < width; ++x) {
    const size_t i = size_t(x) * 4;
    for (int k = 0; k < 3; ++k) out[i + k] = c[0][i + k] + (c[1][i + k] - c[2][i + k]);
    out[i + 3] = 1;
  }
}

// Child 0 is the backdrop and child 1 the layer laid over it. Alpha of both is ignored; opacity
// comes from the uniform alone.
void layerBlendRow(const HelperShader& shader, const float* const* c, int32_t width, float* out) {
  const float mode = uniformOr(shader, "uMode", 0), opacity = uniformOr(shader, "uOpacity", 1);
  for (int32_t x = 0; x < width; ++x) {
    const size_t i = size_t(x) * 4;
    const Vec3f r =
        JWBlendPixel({c[0][i], c[0][i + 1], c[0][i + 2]}, {c[1][i], c[1][i + 1], c[1][i + 2]}, mode, opacity);
    out[i] = r.r, out[i + 1] = r.g, out[i + 2] = r.b, out[i + 3] = 1;
  }
}

// Spreads one channel over R, G and B as grey, which is why channelMergeRow can take its red from
// the first image, its green from the second and its blue from the third.
void channelSplitRow(const HelperShader& shader, const float* const* c, int32_t width, float* out) {
  const DevelopUniforms u = nodeUniformsOf(shader);
  const float channel = uniformOr(shader, "uChannel", 0);
  for (int32_t x = 0; x < width; ++x) {
    const size_t i = size_t(x) * 4;
    Vec3f v{c[0][i], c[0][i + 1], c[0][i + 2]};
    // Negatives are cut to 0 before nodeIn sees them. With the conversion off the values pass
    // unchanged, negatives included.
    if (u.uNodeOn > 0.5f) v = nodeIn(u, Vec3f(std::max(v.r, 0.f), std::max(v.g, 0.f), std::max(v.b, 0.f)));
    // The channel travels as a float, so it is chosen by midpoints: below 0.5 is red, below 1.5 is
    // green, anything else is blue.
    const float s = channel < 0.5f ? v.r : (channel < 1.5f ? v.g : v.b);
    out[i] = out[i + 1] = out[i + 2] = s;
    out[i + 3] = 1;
  }
}

// The counterpart of channelSplitRow: it gathers one channel from each child and converts with
// nodeOut, where the splitter used nodeIn.
void channelMergeRow(const HelperShader& shader, const float* const* c, int32_t width, float* out) {
  const DevelopUniforms u = nodeUniformsOf(shader);
  for (int32_t x = 0; x < width; ++x) {
    const size_t i = size_t(x) * 4;
    Vec3f v{c[0][i], c[1][i + 1], c[2][i + 2]};
    // Here the clamp follows the conversion, because nodeOut may be handed any split values;
    // without a conversion, negatives are kept.
    if (u.uNodeOn > 0.5f) {
      v = nodeOut(u, v);
      v = {std::max(v.r, 0.f), std::max(v.g, 0.f), std::max(v.b, 0.f)};
    }
    out[i] = v.r, out[i + 1] = v.g, out[i + 2] = v.b, out[i + 3] = 1;
  }
}

// Ties each effect kind to its row arithmetic for GraphShader::drawRows. Another kind gives null,
// which makes drawRows fail, so a new effect needs an entry here as well as in specOf.
RowFn rowFor(DevelopEffectKind kind) {
  switch (kind) {
  case DevelopEffectKind::graphParallelMix:
    return parallelMixRow;
  case DevelopEffectKind::graphLayerBlend:
    return layerBlendRow;
  case DevelopEffectKind::graphChannelSplit:
    return channelSplitRow;
  case DevelopEffectKind::graphChannelMerge:
    return channelMergeRow;
  default:
    return nullptr;
  }
}

// The effects as plain helper kernels over image children (how a device draws them).
template <RowFn F>
bool imageKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out) {
  // One row buffer per child is reused for every y, in the order the effect declares its children.
  // The row functions index children by number, so that order is part of their contract.
  const auto names = shader.effect().children();
  std::vector<std::vector<float>> rows(names.size(), std::vector<float>(size_t(width) * 4));
  std::vector<const float*> pointers(names.size());
  for (int32_t y = y0; y < y1; ++y) {
    for (size_t k = 0; k < names.size(); ++k) {
      const DevelopChild& child = shader.child(names[k]);
      for (int32_t x = 0; x < width; ++x) {
        // Sampling is at pixel centres, hence the added half: pixel 0 reads position 0.5.
        const Vec4f v = child.eval(float(x) + 0.5f, float(y) + 0.5f);
        float* p = rows[k].data() + size_t(x) * 4;
        p[0] = v.r, p[1] = v.g, p[2] = v.b, p[3] = v.a;
      }
      pointers[k] = rows[k].data();
    }
    // The output buffer begins at row y0, not at row 0 of the image.
    F(shader, pointers.data(), width, out + size_t(y - y0) * size_t(width) * 4);
  }
  return true;
}

struct EffectSpec {
  DevelopEffectKind kind;
  std::vector<HelperUniformDecl> uniforms;
  std::vector<std::string_view> children;
  HelperKernel kernel;
};

// The index is the slot in JWRawMixTable, which effect() looks up with int(which), so the cases
// must follow the order of JWRawMixEffect. The child names must likewise keep the order in which
// the row functions and the graph builders number their children.
EffectSpec specOf(int index) {
  switch (index) {
  case 0:
    return {DevelopEffectKind::graphParallelMix,
            {},
            {"accImg", "branchImg", "forkImg"},
            imageKernel<parallelMixRow>};
  case 1:
    return {DevelopEffectKind::graphLayerBlend,
            {{"uMode", 1}, {"uOpacity", 1}},
            {"dstImg", "srcImg"},
            imageKernel<layerBlendRow>};
  case 2:
    return {DevelopEffectKind::graphChannelSplit,
            withPrelude({{"uChannel", 1}}),
            {"srcImg"},
            imageKernel<channelSplitRow>};
  default:
    return {DevelopEffectKind::graphChannelMerge,
            withPrelude({}),
            {"rImg", "gImg", "bImg"},
            imageKernel<channelMergeRow>};
  }
}

JWRawMixTable buildTable() {
  JWRawMixTable table;
  for (int i = 0; i < 4; ++i) {
    EffectSpec spec = specOf(i);
    // A build error is logged and the slot is left unfilled, while the other effects are still
    // built. The graph builders test their effect before use and return an empty result without
    // it.
    if (const std::optional<std::string> error = developEffectBuildVerdict(spec.kind)) {
      std::fprintf(stderr, "[JWRawMix] SkSL error (effect %d): %s\n", i, error->c_str());
      continue;
    }
    table.effects[i] = std::make_shared<HelperEffect>(spec.kind, std::move(spec.uniforms),
                                                      std::move(spec.children), spec.kernel);
  }
  return table;
}

// Guards the replaceable GPU function below. Callers copy the function under the lock and run the
// copy after releasing it.
std::mutex& gpuMutex() {
  static std::mutex m;
  return m;
}
GraphGPUShader& gpuShader() {
  static GraphGPUShader s;
  return s;
}

const RasterRef& blackPixel() {
  static const RasterRef black = Raster::makeHalf(1, 1, {0, 0, 0, floatToHalf(1.f)});
  return black;
}

DevelopChild blackChild() {
  DevelopChild c;
  c.image = blackPixel();
  c.tiling = ChildTiling::clamp;
  c.sampling = ChildSampling::nearest;
  c.toImage[0] = 0, c.toImage[4] = 0; // every position reads the one pixel
  return c;
}

// Draws an effect node of a graph shader on the device (on the GPU queue): the inner effects first,
// each read back and bound to its parent as an image of the node's size. Null when a step fails.
std::unique_ptr<DevelopGPUSurface> drawOnDevice(DevelopGPUDevice& device, const GraphShader& node, int32_t w,
                                                int32_t h) {
  // Only effect nodes are drawn here; a leaf is bound straight to its parent as an image further
  // down.
  if (node.isLeaf() || !node.builder()) return nullptr;
  // The children are bound on a copy, since the node is const and may be shared by several
  // parents, as the accumulated and fork shaders are.
  HelperEffectBuilder builder = *node.builder();
  const auto names = node.effect()->effect().children();
  for (size_t k = 0; k < names.size(); ++k) {
    // A missing or null child becomes opaque black, the same value drawRows fills in, so both
    // paths agree.
    const GraphShader* child = k < node.children().size() ? node.children()[k].get() : nullptr;
    if (!child) {
      builder.setChild(names[k], blackChild());
    } else if (child->isLeaf()) {
      builder.setChild(names[k], child->child());
    } else {
      // Recursion goes one level deeper per nested effect, and the inner result is rendered at the
      // full node size. A stack of five layers over a bottom image nests five effects, with four
      // read back.
      const std::unique_ptr<DevelopGPUSurface> inner = drawOnDevice(device, *child, w, h);
      if (!inner) return nullptr;
      bool read = false;
      // The row stride is w * 8 bytes: four half floats of two bytes each.
      RasterRef image = Raster::makeHalfFilled(
          w, h, [&](uint16_t* pixels) { read = inner->readPixels(pixels, size_t(w) * 8); });
      if (!image || !read) return nullptr;
      DevelopChild bound;
      // The inner image already has the node's size, so nearest sampling at pixel centres returns
      // its pixels without interpolation.
      bound.image = std::move(image);
      bound.tiling = ChildTiling::clamp;
      bound.sampling = ChildSampling::nearest;
      builder.setChild(names[k], std::move(bound));
    }
  }
  // The shader is made only now, after all the children are bound to the builder.
  const HelperShaderRef shader = builder.makeShader();
  std::unique_ptr<DevelopGPUSurface> surface = device.makeRenderTarget(w, h, true);
  if (!shader || !surface || !surface->drawHelperShader(*shader, w, h)) return nullptr;
  return surface;
}

std::mutex& overrideMutex() {
  static std::mutex m;
  return m;
}
std::optional<JWRawMixTable>& overrideTable() {
  static std::optional<JWRawMixTable> t;
  return t;
}

// An override table wins as a whole: if its slot is null, null is returned and the built table is
// not consulted. The lock is released before JWRawMix, whose first call may have to build the
// table.
HelperEffectRef effect(JWRawMixEffect which) {
  {
    std::lock_guard lock(overrideMutex());
    if (overrideTable()) return overrideTable()->effects[int(which)];
  }
  return JWRawMix().effects[int(which)];
}

// ---- Blend functions of the non-separable modes --------------------------------------------------

float lum(Vec3f c) {
  // Rec. 709 luminance weights. They add up to 1, so adding the same amount to all three channels
  // moves the luminance by exactly that amount, which setLum depends on.
  return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}
float cmax(Vec3f c) {
  return std::max(c.r, std::max(c.g, c.b));
}
float cmin(Vec3f c) {
  return std::min(c.r, std::min(c.g, c.b));
}
float sat(Vec3f c) {
  return cmax(c) - cmin(c);
}
// Stretches the colour so its smallest channel becomes 0 and its largest s. {0.2, 0.4, 0.6} with s
// = 0.8 has range 0.4 and factor 2, giving {0, 0.4, 0.8}. A grey has no hue to stretch and gives
// black, which also avoids dividing by a range near 0.
Vec3f setSat(Vec3f c, float s) {
  const float n = cmin(c), range = cmax(c) - n;
  if (!(range > 0.000001f)) return Vec3f(0.f);
  const float k = s / range;
  return {(c.r - n) * k, (c.g - n) * k, (c.b - n) * k};
}
// Pulls the channels towards the luminance l until the outlying one reaches 0 or 1; scaling about
// l leaves the luminance unchanged. The callers' colours spread over at most 1, so apart from
// rounding only one of the two ends can be exceeded.
Vec3f clipColour(Vec3f c) {
  const float l = lum(c), n = cmin(c), x = cmax(c);
  auto scale = [&](float f) { c = {l + (c.r - l) * f, l + (c.g - l) * f, l + (c.b - l) * f}; };
  if (n < 0) scale(l / std::max(l - n, 0.000001f));
  if (x > 1) scale((1 - l) / std::max(x - l, 0.000001f));
  return c;
}
Vec3f setLum(Vec3f c, float l) {
  const float dl = l - lum(c);
  return clipColour({c.r + dl, c.g + dl, c.b + dl});
}

// Blends one channel. d and s are the raw backdrop and layer, dc and sc the same clamped to 0..1.
// The plain sums, products and comparisons use the raw values and so keep highlights above 1; the
// modes with a threshold, root or division need the clamped ones. The result itself is not
// clamped.
float separable(int mode, float d, float s, float dc, float sc) {
  switch (mode) {
  case 0:
    return s;
  case 1:
    return d + s;
  case 2:
    return d - s;
  case 3:
    return std::fabs(d - s);
  case 4:
    return d * s;
  case 5:
    return d + s - d * s;
  // Overlay and hard light share both formulas and differ in which side picks the branch. With dc
  // = 0.25 and sc = 0.8, overlay gives 2 * 0.25 * 0.8 = 0.4 and hard light 1 - 2 * 0.75 * 0.2 =
  // 0.7.
  case 6:
    return dc < 0.5f ? 2 * dc * sc : 1 - 2 * (1 - dc) * (1 - sc);
  case 7:
    return sc < 0.5f ? 2 * dc * sc : 1 - 2 * (1 - dc) * (1 - sc);
  case 8: {
    if (sc < 0.5f) return dc - (1 - 2 * sc) * dc * (1 - dc);
    // The cubic and the square root meet at dc = 0.25, where both give 0.5, so the curve has no
    // step there.
    const float D = dc >= 0.25f ? std::sqrt(dc) : ((16 * dc - 12) * dc + 4) * dc;
    return dc + (2 * sc - 1) * (D - dc);
  }
  case 9:
    return std::min(d, s);
  case 10:
    return std::max(d, s);
  // A full layer gives 1 even over black. Below that, the floor on the divisor keeps the quotient
  // finite.
  case 11:
    return sc >= 1 ? 1.f : std::min(1.f, dc / std::max(1 - sc, 0.00001f));
  // The mirror case of dodge: a layer at 0 gives 0 even over white, and the small floor again
  // bounds the division.
  case 12:
    return sc <= 0 ? 0.f : 1 - std::min(1.f, (1 - dc) / std::max(sc, 0.00001f));
  case 13:
    return d + s - 2 * d * s;
  case 14:
    return d + s - 1;
  default:
    return d + 2 * s - 1; // 15 linearLight
  }
}

float clamp01(float v) {
  return std::clamp(v, 0.f, 1.f);
}

} // namespace graph_node_effects_detail

// Built on the first call and then shared for the life of the process; initialisation of a
// function-local static is thread-safe. JWBuildRawMix makes a fresh table each time instead.
const JWRawMixTable& JWRawMix() {
  static const JWRawMixTable table = graph_node_effects_detail::buildTable();
  return table;
}

JWRawMixTable JWBuildRawMix() {
  return graph_node_effects_detail::buildTable();
}

// Passing nullopt returns to the built table. The table is consulted when a graph is built, so
// graphs made earlier keep the effects they hold.
void JWUseRawMixForTest(std::optional<JWRawMixTable> table) {
  namespace g = graph_node_effects_detail;
  std::lock_guard lock(g::overrideMutex());
  g::overrideTable() = std::move(table);
}

const std::vector<std::string>& JWBlendModeNames() {
  // The position of a name is its mode number, as used by separable and JWBlendPixel, so
  // reordering or inserting names would change which formula runs.
  static const std::vector<std::string> names = {
      "normal",     "add",         "subtract", "difference", "multiply",   "screen",    "overlay",
      "hardLight",  "softLight",   "darken",   "lighten",    "colorDodge", "colorBurn", "exclusion",
      "linearBurn", "linearLight", "hue",      "saturation", "color",      "luminosity"};
  return names;
}

// The match is exact, including case. An unknown name gives nullopt, which JWGraphLayerModes
// treats as normal.
std::optional<int> JWBlendModeForName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const auto& names = JWBlendModeNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return int(i);
  return std::nullopt;
}

Vec3f JWBlendPixel(Vec3f d, Vec3f s, float modeValue, float opacity) {
  namespace g = graph_node_effects_detail;
  // The mode by half-integer thresholds: below 0.5 is 0, … 18.5 or more (and NaN) is 19.
  int mode = 19;
  for (int m = 0; m < 19; ++m) {
    if (modeValue < float(m) + 0.5f) {
      mode = m;
      break;
    }
  }
  // The four hue, saturation, colour and luminosity modes work wholly on these clamped copies; the
  // other modes receive both the raw and the clamped values.
  const Vec3f dc{g::clamp01(d.r), g::clamp01(d.g), g::clamp01(d.b)};
  const Vec3f sc{g::clamp01(s.r), g::clamp01(s.g), g::clamp01(s.b)};
  Vec3f b;
  // Mode 16 takes the hue of the layer with the saturation and luminance of the backdrop; 17 takes
  // only the saturation of the layer; 18 takes its hue and saturation; 19 takes only its
  // luminance.
  switch (mode) {
  case 16:
    b = g::setLum(g::setSat(sc, g::sat(dc)), g::lum(dc));
    break;
  case 17:
    b = g::setLum(g::setSat(dc, g::sat(sc)), g::lum(dc));
    break;
  case 18:
    b = g::setLum(sc, g::lum(dc));
    break;
  case 19:
    b = g::setLum(dc, g::lum(sc));
    break;
  default:
    for (int k = 0; k < 3; ++k) b[k] = g::separable(mode, d[k], s[k], dc[k], sc[k]);
  }
  // A NaN opacity counts as fully opaque. The mix starts from the raw backdrop, so finite values
  // above 1 survive at opacity 0. From 0.2 towards a blend of 0.6, opacity 0.25 gives 0.3.
  const float t = std::isnan(opacity) ? 1.f : g::clamp01(opacity);
  return {d.r + (b.r - d.r) * t, d.g + (b.g - d.g) * t, d.b + (b.b - d.b) * t};
}

GraphShaderRef GraphShader::leaf(DevelopChild child) {
  auto shader = std::make_shared<GraphShader>();
  shader->child_ = std::move(child);
  return shader;
}

// Gives null when the builder cannot make its shader, and callers must test for that. The builder
// is kept beside the shader because drawOnDevice needs it to bind images in place of the child
// nodes.
GraphShaderRef GraphShader::node(const HelperEffectBuilder& builder, std::vector<GraphShaderRef> children) {
  HelperShaderRef effect = builder.makeShader();
  if (!effect) return nullptr;
  auto shader = std::make_shared<GraphShader>();
  shader->effect_ = std::move(effect);
  shader->builder_ = builder;
  shader->children_ = std::move(children);
  return shader;
}

// Evaluates rows y0 up to but not including y1 into out, whose first row is y0. Children are drawn
// first for the same rows, then combined pixel by pixel. On false, out may be partly written or
// untouched.
bool GraphShader::drawRows(int32_t width, int32_t y0, int32_t y1, float* out) const {
  namespace g = graph_node_effects_detail;
  const size_t rowFloats = size_t(width) * 4;
  if (isLeaf()) {
    for (int32_t y = y0; y < y1; ++y) {
      float* row = out + size_t(y - y0) * rowFloats;
      for (int32_t x = 0; x < width; ++x) {
        const Vec4f v = child_.eval(float(x) + 0.5f, float(y) + 0.5f);
        float* p = row + size_t(x) * 4;
        p[0] = v.r, p[1] = v.g, p[2] = v.b, p[3] = v.a;
      }
    }
    return true;
  }
  const g::RowFn fn = g::rowFor(effect_->effect().kind());
  if (!fn) return false;
  const size_t count = effect_->effect().children().size();
  const size_t rows = size_t(y1 - y0);
  // These buffers stay alive while the children recurse, so memory grows with depth times the
  // number of rows asked for. A child used in several places is drawn again for each use.
  std::vector<std::vector<float>> inputs(count);
  for (size_t k = 0; k < count; ++k) {
    std::vector<float>& buffer = inputs[k];
    buffer.resize(rows * rowFloats);
    const GraphShader* child = k < children_.size() ? children_[k].get() : nullptr;
    if (!child) {
      for (size_t i = 0; i < buffer.size(); i += 4)
        buffer[i] = buffer[i + 1] = buffer[i + 2] = 0, buffer[i + 3] = 1;
    } else if (!child->drawRows(width, y0, y1, buffer.data())) {
      return false;
    }
  }
  std::vector<const float*> pointers(count);
  for (size_t r = 0; r < rows; ++r) {
    // The row functions handle a single row, so the pointers are moved to row r of every input
    // before each call.
    for (size_t k = 0; k < count; ++k) pointers[k] = inputs[k].data() + r * rowFloats;
    fn(*effect_, pointers.data(), width, out + r * rowFloats);
  }
  return true;
}

// Wraps an image as a leaf for a node of the given size. A null or empty image becomes opaque
// black, so callers can pass absent inputs directly.
GraphShaderRef JWGraphImageShader(const RasterRef& image, int32_t width, int32_t height) {
  namespace g = graph_node_effects_detail;
  DevelopChild child;
  child.tiling = ChildTiling::clamp;
  child.sampling = ChildSampling::nearest;
  if (!image || image->width() <= 0 || image->height() <= 0) return GraphShader::leaf(g::blackChild());
  child.image = image;
  // A different size is stretched to fit. For an image 200 wide in a node 100 wide the x factor is
  // 2, so the centre 0.5 of the first pixel reads position 1.0, between the first two image
  // pixels, which is why sampling becomes linear.
  if (image->width() != width || image->height() != height) {
    child.sampling = ChildSampling::linear;
    child.toImage[0] = float(image->width()) / float(std::max(width, 1));
    child.toImage[4] = float(image->height()) / float(std::max(height, 1));
  }
  return GraphShader::leaf(std::move(child));
}

// Tries the GPU when allowed and falls back to the row evaluation if that fails, so a refused or
// failed GPU draw still yields an image. Null means bad arguments or a failed evaluation.
RasterRef JWGraphRasterizeShader(const GraphShaderRef& shader, int32_t width, int32_t height, bool allowGPU) {
  namespace g = graph_node_effects_detail;
  if (!shader || width <= 0 || height <= 0) return nullptr;
  if (allowGPU) {
    GraphGPUShader gpu;
    {
      // The function is copied out so that the lock is not held during a whole render.
      std::lock_guard lock(g::gpuMutex());
      gpu = g::gpuShader();
    }
    std::vector<uint16_t> pixels;
    const bool shaded =
        gpu ? gpu(*shader, width, height, pixels) : JWGraphShadeF16GPU(*shader, width, height, pixels);
    // The pixel count is checked as well as the returned flag, because a function set from outside
    // may report success with a buffer that does not fit the raster.
    if (shaded && pixels.size() == size_t(width) * size_t(height) * 4)
      return Raster::makeHalf(width, height, std::move(pixels));
  }
  std::atomic<bool> failed{false};
  RasterRef image = Raster::makeHalfFilled(width, height, [&](uint16_t* pixels) {
    runBands(bandCount(height), [&](int32_t band) {
      const int32_t y0 = band * kBandRows, y1 = std::min(height, y0 + kBandRows);
      uint16_t* dst = pixels + size_t(y0) * size_t(width) * 4;
      std::vector<float> rows;
      // Once one band has failed the result will be dropped, so later bands skip their drawing.
      // The relaxed read is only a shortcut; missing a fresh failure merely costs wasted work.
      bool ok = !failed.load(std::memory_order_relaxed);
      if (ok) {
        try {
          // A failed allocation of the band buffer is turned into a failed band, so the exception
          // does not leave the callback.
          rows.resize(size_t(y1 - y0) * size_t(width) * 4);
        } catch (const std::bad_alloc&) {
          ok = false;
        }
      }
      // Row by row: a stack of many layers holds one row per level, not one band per level.
      for (int32_t y = y0; ok && y < y1; ++y)
        ok = shader->drawRows(width, y, y + 1, rows.data() + size_t(y - y0) * size_t(width) * 4);
      if (!ok) {
        failed.store(true);
        std::fill(dst, dst + size_t(y1 - y0) * size_t(width) * 4, uint16_t(0));
        return;
      }
      // The surface is opaque: alpha reads 1 whatever the shader gave.
      for (size_t i = 0; i < rows.size(); i += 4) {
        // The signed conversion keeps negative colour values, which the parallel mixer can produce
        // by subtracting the fork.
        dst[i] = floatToHalfSigned(rows[i]);
        dst[i + 1] = floatToHalfSigned(rows[i + 1]);
        dst[i + 2] = floatToHalfSigned(rows[i + 2]);
        dst[i + 3] = floatToHalf(1.f);
      }
    });
  });
  return failed.load() ? nullptr : image;
}

// Without a fork the first present image stands in for it and then adds a difference of zero.
// Images of 0.5 and 0.7 with no fork therefore give 0.5 + 0 + 0.2 = 0.7. The fork also sets the
// output size.
GraphShaderSized JWGraphParallelMixShader(const std::vector<RasterRef>& images, RasterRef fork) {
  namespace g = graph_node_effects_detail;
  if (!fork) {
    for (const RasterRef& image : images)
      if (image) {
        fork = image;
        break;
      }
  }
  const HelperEffectRef fx = g::effect(JWRawMixEffect::parallelMix);
  if (!fx || !fork) return {};
  const int32_t w = fork->width(), h = fork->height();
  const GraphShaderRef forkShader = JWGraphImageShader(fork, w, h);
  // The sum starts from the fork itself, so if every image is null the result is the fork
  // unchanged.
  GraphShaderRef acc = forkShader;
  for (const RasterRef& image : images) {
    if (!image) continue;
    // Each step wraps the previous result, so the graph is as deep as the number of present
    // images.
    acc = GraphShader::node(HelperEffectBuilder(fx), {acc, JWGraphImageShader(image, w, h), forkShader});
    if (!acc) return {};
  }
  return {acc, w, h};
}

GraphShaderSized JWGraphLayerMixShader(const std::vector<RasterRef>& images, const std::vector<int>& modes,
                                       const std::vector<float>& opacities) {
  namespace g = graph_node_effects_detail;
  // The lowest present image is the backdrop and sets the size; its own mode and opacity are not
  // used.
  size_t bottom = images.size();
  for (size_t i = 0; i < images.size(); ++i)
    if (images[i]) {
      bottom = i;
      break;
    }
  const HelperEffectRef fx = g::effect(JWRawMixEffect::layerBlend);
  if (!fx || bottom == images.size()) return {};
  const int32_t w = images[bottom]->width(), h = images[bottom]->height();
  GraphShaderRef acc = JWGraphImageShader(images[bottom], w, h);
  for (size_t j = bottom + 1; j < images.size(); ++j) {
    if (!images[j]) continue;
    HelperEffectBuilder builder(fx);
    // j is the position in the original list, so skipped null images do not shift the settings of
    // the layers above them. Lists that are too short default to normal at full opacity.
    builder.setUniform("uMode", j < modes.size() ? float(modes[j]) : 0.f);
    builder.setUniform("uOpacity", j < opacities.size() ? opacities[j] : 1.f);
    acc = GraphShader::node(builder, {acc, JWGraphImageShader(images[j], w, h)});
    if (!acc) return {};
  }
  return {acc, w, h};
}

GraphShaderSized JWGraphChannelShader(const RasterRef& image, int32_t channel, int32_t nodeColorSpace,
                                      int32_t nodeGamma) {
  namespace g = graph_node_effects_detail;
  const HelperEffectRef fx = g::effect(JWRawMixEffect::channelSplit);
  if (!fx || !image) return {};
  const int32_t w = image->width(), h = image->height();
  HelperEffectBuilder builder(fx);
  // A channel outside 0..2 goes to the nearest end, so 5 selects blue.
  builder.setUniform("uChannel", float(std::clamp(channel, 0, 2)));
  g::setNodeUniforms(builder, nodeColorSpace, nodeGamma);
  GraphShaderRef shader = GraphShader::node(builder, {JWGraphImageShader(image, w, h)});
  if (!shader) return {};
  return {shader, w, h};
}

GraphShaderSized JWGraphMergeShader(const RasterRef& r, const RasterRef& g, const RasterRef& b,
                                    int32_t nodeColorSpace, int32_t nodeGamma) {
  namespace d = graph_node_effects_detail;
  const HelperEffectRef fx = d::effect(JWRawMixEffect::channelMerge);
  // The first plane present in red, green, blue order sets the size. The others are stretched to
  // it, and absent ones read as black.
  const RasterRef& first = r ? r : (g ? g : b);
  if (!fx || !first) return {};
  const int32_t w = first->width(), h = first->height();
  HelperEffectBuilder builder(fx);
  d::setNodeUniforms(builder, nodeColorSpace, nodeGamma);
  GraphShaderRef shader = GraphShader::node(
      builder, {JWGraphImageShader(r, w, h), JWGraphImageShader(g, w, h), JWGraphImageShader(b, w, h)});
  if (!shader) return {};
  return {shader, w, h};
}

void JWGraphLayerModes(const pm::decode::JWRawDevelopChainStep& step, size_t inputCount,
                       std::vector<int>& modes, std::vector<float>& opacities) {
  // Both lists are refilled to inputCount, so every input starts as normal at opacity 1 and only a
  // usable entry in the step changes it.
  modes.assign(inputCount, 0);
  opacities.assign(inputCount, 1.f);
  for (size_t t = 0; t < inputCount; ++t) {
    if (step.blend && t < step.blend->size())
      if (const std::optional<int> mode = JWBlendModeForName((*step.blend)[t])) modes[t] = *mode;
    if (step.opacity && t < step.opacity->size()) {
      const ns::Any& value = (*step.opacity)[t];
      using K = ns::Any::Kind;
      // Values of other kinds are ignored, leaving the opacity at 1.
      if (value.kind == K::Bool || value.kind == K::Int || value.kind == K::UInt || value.kind == K::Double) {
        const double v = value.doubleValue();
        // NaN is tested before the clamp, which could not bring it into range.
        if (!std::isnan(v)) opacities[t] = float(std::clamp(v, 0.0, 1.0));
      }
    }
  }
}

RasterRef JWGraphEvaluateNode(const pm::decode::JWRawDevelopChainStep& step,
                              const std::vector<RasterRef>& inputs, const RasterRef& fork, int32_t channel,
                              int32_t device, int32_t nodeColorSpace, int32_t nodeGamma) {
  using pm::decode::JWChainNodeKind;
  GraphShaderSized sized;
  switch (step.kind) {
  case JWChainNodeKind::parallelMixer:
    sized = JWGraphParallelMixShader(inputs, fork);
    break;
  case JWChainNodeKind::layerMixer: {
    std::vector<int> modes;
    std::vector<float> opacities;
    JWGraphLayerModes(step, inputs.size(), modes, opacities);
    sized = JWGraphLayerMixShader(inputs, modes, opacities);
    break;
  }
  case JWChainNodeKind::splitter:
    // Short input lists are allowed in every kind: the missing images are passed as null and the
    // builders decide what that means.
    sized = JWGraphChannelShader(inputs.empty() ? nullptr : inputs[0], channel, nodeColorSpace, nodeGamma);
    break;
  case JWChainNodeKind::combiner:
    sized =
        JWGraphMergeShader(inputs.size() > 0 ? inputs[0] : nullptr, inputs.size() > 1 ? inputs[1] : nullptr,
                           inputs.size() > 2 ? inputs[2] : nullptr, nodeColorSpace, nodeGamma);
    break;
  default:
    return nullptr;
  }
  if (!sized.shader) return nullptr;
  // Only device 2 lets the GPU be tried; any other value goes straight to the row evaluation.
  return JWGraphRasterizeShader(sized.shader, sized.width, sized.height, device == 2);
}

// Returns true with width * height * 4 half floats, or false with pixels empty. A leaf is refused
// because drawOnDevice draws effect nodes only, so the caller evaluates it by rows.
bool JWGraphShadeF16GPU(const GraphShader& shader, int32_t width, int32_t height,
                        std::vector<uint16_t>& pixels) {
  namespace g = graph_node_effects_detail;
  pixels.clear();
  if (shader.isLeaf() || width <= 0 || height <= 0 || JWDevelopGPUQuiescing()) return false;
  bool ok = false;
  // All device work runs on the GPU queue. The call waits for the block, so capturing locals by
  // reference is valid.
  vxdispatch::dispatch_sync(JWDevelopGPUQueue().queue, [&] {
    const DevelopGPUContextRef context = JWDevelopGPUContext();
    if (!context || !context->rgbaHalfRenderable() || !context->rgbaHalfTexturable()) return;
    // Both limits apply, because an inner result is first a render target and then a texture for
    // its parent.
    const int32_t limit = std::min(context->maxTextureSize(), context->maxRenderTargetSize());
    if (width > limit || height > limit) return;
    const std::unique_ptr<DevelopGPUSurface> surface = g::drawOnDevice(*context, shader, width, height);
    if (!surface) return;
    // The allocation failure is caught inside the block so that it does not cross the dispatch
    // call; ok stays false and the caller falls back.
    try {
      pixels.resize(size_t(width) * size_t(height) * 4);
    } catch (const std::bad_alloc&) {
      return;
    }
    ok = surface->readPixels(pixels.data(), size_t(width) * 8);
  });
  if (!ok) pixels.clear();
  return ok;
}

// An empty function restores JWGraphShadeF16GPU as the default. Renders that already copied the
// previous function finish with it.
void setGraphGPUShader(GraphGPUShader shader) {
  namespace g = graph_node_effects_detail;
  std::lock_guard lock(g::gpuMutex());
  g::gpuShader() = std::move(shader);
}

} // namespace pm::develop
