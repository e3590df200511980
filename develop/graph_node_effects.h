// SPDX-License-Identifier: GPL-3.0-or-later
// The node effects of a develop graph: the parallel mix (fork and branches), the layer blend (twenty
// blend modes with an opacity), the channel split and the channel merge, as helper effects of the
// develop core, and the builders that chain them over a node's input images into one shader that is
// rendered once into a new linear RGBA half-float raster (alpha 1).
//
// A graph shader is a tree: its leaves are images bound as children (stretched to the node's size)
// and its inner nodes are the four effects with their uniforms; a node's picture is drawn in one
// pass over the tree, so blending many inputs makes no intermediate images. Shaders are immutable
// once made; the effect table and the blend-mode list are made once per process. Any thread.
#pragma once

#include "decode/chain_step.h"
#include "develop/helper_effects.h"
#include "develop/raster.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::develop {

// The effect table's order.
enum class JWRawMixEffect : int { parallelMix = 0, layerBlend = 1, channelSplit = 2, channelMerge = 3 };

// The four node effects, made on first use (a build the effect build hook of develop_effects.h
// fails leaves its slot null after one line "[JWRawMix] SkSL error (effect %d): %s" on standard
// error; the others are still made). Kept until exit.
struct JWRawMixTable {
  HelperEffectRef effects[4];
};
const JWRawMixTable& JWRawMix();
// The table built now (no slot), as JWRawMix builds it the first time.
JWRawMixTable JWBuildRawMix();
// Tests only: the builders use this table instead of the process's (nullopt: the process's again).
void JWUseRawMixForTest(std::optional<JWRawMixTable> table);

// The blend-mode names; a mode's number is its position ("normal" 0 … "luminosity" 19).
const std::vector<std::string>& JWBlendModeNames();
// The mode of a name; nothing for an empty or unknown name.
std::optional<int> JWBlendModeForName(std::string_view name);

// The layer blend of one pixel: d the lower layer, s the upper, mode as the effect reads uMode
// (below 0.5 is 0, … 18.5 or more is 19), opacity clamped to 0..1.
Vec3f JWBlendPixel(Vec3f d, Vec3f s, float mode, float opacity);

class GraphShader;
using GraphShaderRef = std::shared_ptr<const GraphShader>;

// A node of a graph shader: an image leaf or one of the node effects over child shaders.
class GraphShader {
public:
  // A leaf reading the child as bound.
  static GraphShaderRef leaf(DevelopChild child);
  // An effect with the uniforms the builder holds over its children (in the effect's child order;
  // a null child reads opaque black). Null when the builder has no effect.
  static GraphShaderRef node(const HelperEffectBuilder& builder, std::vector<GraphShaderRef> children);

  bool isLeaf() const { return !effect_; }
  const DevelopChild& child() const { return child_; }
  // The effect with its uniforms (children unbound); null for a leaf.
  const HelperShaderRef& effect() const { return effect_; }
  // The builder it was made from, for binding the children as images.
  const std::optional<HelperEffectBuilder>& builder() const { return builder_; }
  const std::vector<GraphShaderRef>& children() const { return children_; }

  // Rows [y0, y1) of a width-wide drawing, each pixel taken at its centre, as RGBA floats into out
  // (width × 4 a row, rows packed). False when an effect cannot draw.
  bool drawRows(int32_t width, int32_t y0, int32_t y1, float* out) const;

private:
  DevelopChild child_;
  HelperShaderRef effect_;
  std::optional<HelperEffectBuilder> builder_;
  std::vector<GraphShaderRef> children_;
};

// A shader with the node's output size.
struct GraphShaderSized {
  GraphShaderRef shader;
  int32_t width = 0;
  int32_t height = 0;
};

// The image as a shader stretched to width × height: an opaque black colour without an image (or
// for a side of 0 or less); an image of exactly that size sampled nearest with the identity
// matrix; any other size scaled to it and sampled bilinear. Clamped at the edges both ways.
GraphShaderRef JWGraphImageShader(const RasterRef& image, int32_t width, int32_t height);

// The shader drawn into a new RGBA half raster of width × height (opaque, sign kept). With allowGPU
// the GPU shading seam is asked first and its pixels are used when it succeeds; otherwise (and
// when it fails) the CPU draws. Null for a null shader, a side of 0 or less, or no memory.
RasterRef JWGraphRasterizeShader(const GraphShaderRef& shader, int32_t width, int32_t height, bool allowGPU);

// The builders; each gives the shader and the output size, or a null shader.
GraphShaderSized JWGraphParallelMixShader(const std::vector<RasterRef>& images, RasterRef fork);
GraphShaderSized JWGraphLayerMixShader(const std::vector<RasterRef>& images, const std::vector<int>& modes,
                                       const std::vector<float>& opacities);
GraphShaderSized JWGraphChannelShader(const RasterRef& image, int32_t channel, int32_t nodeColorSpace,
                                      int32_t nodeGamma);
GraphShaderSized JWGraphMergeShader(const RasterRef& r, const RasterRef& g, const RasterRef& b,
                                    int32_t nodeColorSpace, int32_t nodeGamma);

// The picture of a mix, split or combine node (kinds 1 to 4; others give null) from its input
// images (entries may be null) and fork image. GPU shading is allowed when device is 2.
RasterRef JWGraphEvaluateNode(const pm::decode::JWRawDevelopChainStep& step,
                              const std::vector<RasterRef>& inputs, const RasterRef& fork, int32_t channel,
                              int32_t device, int32_t nodeColorSpace, int32_t nodeGamma);

// The layer mixer's mode and opacity of every input position: the blend name's mode (normal for a
// missing, empty or unknown name) and the opacity as a number clamped to 0..1 (1 for a missing
// entry or one that is neither a boolean nor a number).
void JWGraphLayerModes(const pm::decode::JWRawDevelopChainStep& step, size_t inputCount,
                       std::vector<int>& modes, std::vector<float>& opacities);

// ---- Seams -------------------------------------------------------------------------------------

// Shades a graph shader on the GPU into width × height RGBA half floats (top row first); false when
// it cannot. The default draws on the develop's GPU device, on its queue: each effect of the tree
// into a render target of the node's size, inner effects first, each bound to the next as an
// image. Without a device (this build has no GPU back end) it answers false and the nodes shade on
// the CPU.
using GraphGPUShader = std::function<bool(const GraphShader& shader, int32_t width, int32_t height,
                                          std::vector<uint16_t>& pixels)>;
// Replaces the GPU shading; empty restores the default. Any thread.
void setGraphGPUShader(GraphGPUShader shader);
// The default: the tree on the develop's GPU device.
bool JWGraphShadeF16GPU(const GraphShader& shader, int32_t width, int32_t height,
                        std::vector<uint16_t>& pixels);

} // namespace pm::develop
