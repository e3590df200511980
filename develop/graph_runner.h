// SPDX-License-Identifier: GPL-3.0-or-later
// The node graph runner: a layered develop whose steps are graph nodes (mixers, splitters,
// combiners, image files) or name their inputs is evaluated in memory as a directed graph whose
// edges are node names. Develop nodes render through the renderer; mix, split and combine nodes
// shade through the graph node effects. The result is one picture in the renderer's encoded form.
// Also the two small services of the chain runner: the 16-bit picture of a non-HDR result and
// whether a step's OpenFX plug-in can run here.
//
// A run lives on its caller's thread and blocks on every render; nodes run one after another.
// The only state shared between runs is the set of OpenFX identifiers already reported (its own
// mutex), so any number of threads may run graphs at once.
#pragma once

#include "decode/chain_step.h"
#include "develop/raster.h"
#include "foundation/compat/cg_image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pm::develop {

// The name that stands for the photo itself.
inline constexpr std::string_view kGraphRootName = "root";
// Runs longer than this are logged with their per-node times.
inline constexpr double kGraphSlowRunMilliseconds = 80;

// What the chain runner asks of one run.
struct JWGraphRequest {
  std::string path;        // the photo file
  int32_t orientation = 1; // its EXIF orientation as the caller knows it
  int64_t maxSize = 0;     // the largest side a develop may produce
  int32_t device = 0;      // copied into every develop node; 2 also lets the effects shade on the GPU
};

// The graph of one run.
struct JWGraph {
  pm::decode::ChainStepList nodes;                      // the non-null steps, in order
  std::vector<std::vector<std::string>> inputs;         // per node, its input names
  std::map<std::string, size_t, std::less<>> nameIndex; // name to node (a later duplicate wins)
  std::unordered_map<std::string, size_t> lastConsumer; // input name to the last node reading it
};

// What a node leaves behind; copies share the picture and the bytes.
struct JWGraphNodeOutput {
  bool isRoot = false; // stands for the photo itself; carries no picture of its own
  RasterRef image;     // RGBA halves: linear without HDR, the renderer's HDR values with it
  std::shared_ptr<const std::vector<uint8_t>> pixels; // a develop node's encoded bytes behind image
  bool cropped = false;                               // the picture is already cut to crop
  std::array<float, 4> crop = {0, 0, 1, 1};           // left, top, right, bottom, normalised
};

using JWGraphResults = std::unordered_map<std::string, JWGraphNodeOutput>;

// The state of one run: its request, the HDR flag, the whole step list (for the chain's output
// terms) and the root, developed at most once.
struct JWGraphRunState {
  const JWGraphRequest* request = nullptr;
  const pm::decode::ChainStepList* steps = nullptr;
  bool hdr = false;
  bool rootDeveloped = false;
  JWGraphNodeOutput root{true};
};

// The name of node index i: its nodeID when set and not empty, else "#step<i>".
std::string JWGraphNodeName(const pm::decode::JWRawDevelopChainStep& step, size_t index);

// Whether the chain runs as a graph: some non-null step is not a develop step, or has an inputs
// list (even an empty one).
bool JWChainIsGraph(const pm::decode::ChainStepList& steps);

JWGraph JWGraphBuild(const pm::decode::ChainStepList& steps);

// The output under a name: not found for the empty name, the root marker for "root", else a copy of
// the results entry.
bool JWGraphLookupInput(std::string_view name, const JWGraphResults& results, JWGraphNodeOutput& out);

// The root record, developing the photo with neutral settings on first use in the run.
const JWGraphNodeOutput& JWGraphRootImage(JWGraphRunState& state);

// The picture as the renderer's encoded form: width × height RGBA halves, linear values sRGB-encoded
// (unpremultiplied, same primaries). False (and nothing out) for no picture.
bool JWGraphEncodedF16FromImage(const RasterRef& image, std::vector<uint8_t>& pixels, int32_t& width,
                                int32_t& height);

// RGBA halves as a 16-bit sRGB picture: each colour clamped to 0..1 (negative values and NaN give
// 0), times 65535, rounded; the fourth sample skipped. Null for no pixels or a side below 1.
CGImageRef JWGraphImage16FromF16(const uint16_t* pixels, int32_t width, int32_t height);

// Whether the OpenFX plug-in of that identifier is installed. The first miss of each identifier in
// the process logs that the step is developed without it.
bool JWOFXStepRenderable(const std::string& identifier);

// A half-float raster over a copy of the bytes (width × height × 8); null when they do not match.
RasterRef JWHalfFloatImage(int32_t width, int32_t height, const std::vector<uint8_t>& bytes);

// Runs the graph. On success pixels holds width × height RGBA halves, rows packed: sRGB-encoded and
// unpremultiplied without HDR, the renderer's HDR values with it. On failure false and, when a node
// failed, failedNode (when given) is its index + 1 (else 0). The outputs are cleared on entry.
bool JWGraphRun(const pm::decode::ChainStepList& steps, const JWGraphRequest& request, int64_t* failedNode,
                std::vector<uint8_t>& pixels, int32_t& width, int32_t& height);

// ---- Seams ----------------------------------------------------------------------------------

// The clock the run times itself with, in seconds; empty restores the system's. Tests only.
void setGraphClockForTest(std::function<double()> clock);

} // namespace pm::develop
