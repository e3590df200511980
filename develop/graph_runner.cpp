// SPDX-License-Identifier: GPL-3.0-or-later
// The node graph runner: building the graph, evaluating its nodes in order, the root develop, the
// final read-back, and the OpenFX check shared with the chain runner.
#include "develop/graph_runner.h"

#include "develop/chain_node_space.h"
#include "develop/chain_output.h"
#include "develop/delivery.h"
#include "develop/delivery_kernels.h"
#include "develop/float_half.h"
#include "develop/graph_node_effects.h"
#include "develop/linear_f16.h"
#include "develop/node_spaces.h"
#include "develop/ofx_seam.h"
#include "develop/render_args.h"
#include "develop/render_calls.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/imageio/image_source.h"
#include "foundation/log.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_set>

namespace pm::develop {

using pm::decode::ChainStepList;
using pm::decode::JWChainNodeKind;
using pm::decode::JWRawDevelopChainStep;

namespace graph_runner_detail {

// Guards the function in clockSlot(), which now() copies and setGraphClockForTest() replaces,
// possibly from different threads.
std::mutex& clockMutex() {
  static std::mutex m;
  return m;
}
std::function<double()>& clockSlot() {
  static std::function<double()> clock;
  return clock;
}
double now() {
  std::function<double()> clock;
  {
    // The function is copied under the lock and called after it is released, so a slow clock holds
    // up no other thread and a clock that calls setGraphClockForTest() itself cannot deadlock.
    std::lock_guard lock(clockMutex());
    clock = clockSlot();
  }
  return clock ? clock() : ns::absoluteTimeNow();
}

// The OpenFX identifiers already reported missing.
std::mutex& warnedMutex() {
  // Allocated once and never deleted, like the set below, so a thread still running a graph while
  // the process exits does not meet a destroyed mutex.
  static std::mutex* m = new std::mutex;
  return *m;
}
std::set<std::string>& warnedIdentifiers() {
  static auto* s = new std::set<std::string>;
  return *s;
}

// The renderer's encoded bytes as the node's picture: wrapped as they are with HDR, else linear.
RasterRef imageOfEncoded(const std::vector<uint8_t>& bytes, int32_t width, int32_t height, bool hdr) {
  if (hdr) return JWHalfFloatImage(width, height, bytes);
  // A pixel is four 16-bit halves, 8 bytes, so 100 × 50 needs exactly 40000 bytes. The check
  // belongs here because the conversion gets a bare pointer and cannot see the length;
  // JWHalfFloatImage makes the same check itself.
  if (bytes.size() != size_t(width) * size_t(height) * 8) return nullptr;
  return JWLinearF16FromEncodedF16(reinterpret_cast<const uint16_t*>(bytes.data()), width, height);
}

// The picture behind an output: its own, or the root's for the root marker.
RasterRef imageOf(const JWGraphNodeOutput& output, JWGraphRunState& state) {
  // For a root marker this may develop the photo, which blocks on a render the first time in a
  // run. The result can be null in either case, so callers test it.
  return output.isRoot ? JWGraphRootImage(state).image : output.image;
}

// The OpenFX plug-in a develop node renders with, or "" and no parameters.
void ofxOf(const JWRawDevelopChainStep& step, std::string& identifier, ns::Dict& parameters) {
  identifier.clear();
  parameters = ns::Dict();
  if (!step.ofxPlugin || !JWOFXStepRenderable(*step.ofxPlugin)) return;
  identifier = *step.ofxPlugin;
  if (step.ofxParams) parameters = *step.ofxParams;
}

// Whether some node lists the name as an input.
bool isRead(const JWGraph& graph, const std::string& name) {
  return graph.lastConsumer.count(name) != 0;
}

// A node's verdict and what it leaves.
struct NodeResult {
  bool ok = false;
  JWGraphNodeOutput output;
};

// Renders one develop step over its first input; further inputs are ignored. The photo file is the
// source for a root marker, an earlier node's picture otherwise.
NodeResult developNode(const JWGraph& graph, size_t index, const JWGraphResults& results,
                       JWGraphRunState& state) {
  const JWRawDevelopChainStep& step = *graph.nodes[index];
  const auto& inputs = graph.inputs[index];
  JWGraphNodeOutput source{true};
  // A missing, empty or unknown input falls back to the photo here, whereas mixNode turns such a
  // name into a null picture.
  if (inputs.empty() || !JWGraphLookupInput(inputs[0], results, source)) source = JWGraphNodeOutput{true};
  // A disabled step hands its input on unchanged, crop and encoded bytes included. A root marker
  // stays a marker, so the photo is not developed just for this.
  if (!step.enabled) return {true, source};

  JWRawDevelopArgs args = JWPostChainArgs(graph.nodes[index]);
  args.device = state.request->device;
  // Both start from the input's crop record, and what they hold after the carry is stored in this
  // node's output, where the next node picks it up.
  bool carried = source.cropped;
  std::array<float, 4> crop = source.crop;
  JWCarryCrop(args, carried, crop);

  std::string ofx;
  ns::Dict ofxParameters;
  ofxOf(step, ofx, ofxParameters);

  std::vector<uint8_t> bytes;
  int32_t width = 0, height = 0;
  bool rendered = false;
  if (!source.isRoot) {
    if (!source.image) return {};
    // Orientation 1 is the EXIF identity: the request's orientation describes the photo file, not
    // a picture made by an earlier node. Denoise is switched off in this branch only; a node that
    // reads the photo keeps its own value.
    args.orientation = 1;
    args.denoise = 0;
    JWRawDevelopRenderBase base;
    base.image = source.image;
    // The longer side of the input picture in pixels, 3000 for a 3000 × 2000 one.
    base.longSide = float(std::max(source.image->width(), source.image->height()));
    rendered = graphRenderEncodedF16(state.request->path, args, ofx, ofxParameters, &base,
                                     state.request->maxSize, bytes, width, height);
  } else {
    args.orientation = state.request->orientation;
    rendered = graphRenderEncodedF16(state.request->path, args, ofx, ofxParameters, nullptr,
                                     state.request->maxSize, bytes, width, height);
  }
  if (!rendered || width <= 0 || height <= 0) return {};
  NodeResult result;
  result.output.image = imageOfEncoded(bytes, width, height, state.hdr);
  if (!result.output.image) return {};
  // The bytes are moved only after the picture has been made from them. Keeping them lets
  // finalPixels return the renderer's own output without encoding the picture again.
  result.output.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  result.output.cropped = carried;
  result.output.crop = crop;
  result.ok = true;
  return result;
}

// Stores the channel pictures in results itself, as "<name>#0" to "<name>#2", and returns the
// unsplit input as the node's own output. A reader of the plain name therefore gets the whole
// picture, and a reader of "grade#1" the second channel.
NodeResult splitterNode(const JWGraph& graph, size_t index, JWGraphResults& results, JWGraphRunState& state,
                        const std::string& name, bool last) {
  const auto& inputs = graph.inputs[index];
  JWGraphNodeOutput source{true};
  if (inputs.empty() || !JWGraphLookupInput(inputs[0], results, source)) source = JWGraphNodeOutput{true};
  const RasterRef image = imageOf(source, state);
  if (!image) return {};
  int32_t space = 0, gamma = 0;
  // When the colour space cannot be determined both values go back to 0, so a half-filled pair
  // never reaches the shader.
  if (!JWChainNodeColorSpace(graph.nodes, graph.inputs, graph.nameIndex, index, space, gamma))
    space = gamma = 0;
  const JWRawDevelopChainStep& step = *graph.nodes[index];
  for (int32_t channel = 0; channel < 3; ++channel) {
    const std::string channelName = name + "#" + std::to_string(channel);
    const bool wanted = last || isRead(graph, channelName);
    // Every channel is made (a channel that cannot be made fails the node); only read ones are kept.
    RasterRef picture =
        JWGraphEvaluateNode(step, {image}, nullptr, channel, state.request->device, space, gamma);
    if (!picture) return {};
    if (!wanted) continue;
    JWGraphNodeOutput out;
    out.image = std::move(picture);
    // Splitting does not change the framing, so each channel keeps the crop record of the source.
    out.cropped = source.cropped;
    out.crop = source.crop;
    results[channelName] = std::move(out);
  }
  return {true, source};
}

// Serves the parallel mixer, the layer mixer and the combiner: it resolves the input names to
// pictures, passes a picture through when there is nothing to mix, and otherwise leaves the
// shading to JWGraphEvaluateNode.
NodeResult mixNode(const JWGraph& graph, size_t index, const JWGraphResults& results,
                   JWGraphRunState& state) {
  const JWRawDevelopChainStep& step = *graph.nodes[index];
  const bool parallel = step.kind == JWChainNodeKind::parallelMixer;
  std::vector<std::string> names = graph.inputs[index];
  std::string forkName;
  // JWGraphBuild puts the fork name behind the ordinary inputs of a parallel mixer, so it has to
  // come off before the rest are treated as branches.
  if (parallel && !names.empty()) {
    forkName = names.back();
    names.pop_back();
  }
  // One picture per input: none for the empty name or an unknown one; the first known input lends
  // its crop to the node.
  std::vector<RasterRef> images;
  bool anyImage = false, lent = false;
  JWGraphNodeOutput carrier;
  for (const auto& inputName : names) {
    JWGraphNodeOutput found;
    RasterRef picture;
    if (JWGraphLookupInput(inputName, results, found)) {
      picture = imageOf(found, state);
      if (!lent) carrier = found;
      lent = true;
    }
    anyImage = anyImage || picture != nullptr;
    // A null is pushed for an input without a picture. Dropping it would shift the later inputs,
    // and layer modes and opacities are matched to inputs by position.
    images.push_back(std::move(picture));
  }
  JWGraphNodeOutput forkOutput;
  bool forkKnown = false;
  RasterRef forkImage;
  if (parallel && !forkName.empty()) {
    forkKnown = JWGraphLookupInput(forkName, results, forkOutput);
    if (forkKnown) forkImage = imageOf(forkOutput, state);
  }
  if (!anyImage) {
    // With no picture to mix, a parallel mixer passes on its fork if that name is known, and the
    // other kinds pass on the photo. The test that follows makes sure there is a picture behind
    // the marker, developing the root if needed.
    const JWGraphNodeOutput passed = parallel && forkKnown ? forkOutput : JWGraphNodeOutput{true};
    if (!imageOf(passed, state)) return {};
    return {true, passed};
  }
  int32_t space = 0, gamma = 0;
  // The kind is tested first, so the colour space is looked up for a combiner only; both mixers
  // run with 0 and 0.
  if (step.kind == JWChainNodeKind::combiner &&
      !JWChainNodeColorSpace(graph.nodes, graph.inputs, graph.nameIndex, index, space, gamma))
    space = gamma = 0;
  NodeResult result;
  result.output.image = JWGraphEvaluateNode(step, images, forkImage, 0, state.request->device, space, gamma);
  if (!result.output.image) return {};
  if (lent) {
    result.output.cropped = carrier.cropped;
    result.output.crop = carrier.crop;
  }
  result.ok = true;
  return result;
}

// Loads the first image of the file as a linear picture. The output has no encoded bytes and the
// default full-frame crop, so finalPixels must encode it if it ends the graph.
NodeResult imageFileNode(const JWRawDevelopChainStep& step) {
  if (!step.imagePath || step.imagePath->empty()) return {};
  CGImageSourceRef source = CGImageSourceCreateWithURL(step.imagePath->c_str());
  if (source == nullptr) return {};
  CGImageRef picture = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
  // Both objects come from Create functions and are owned here: the source is released as soon as
  // the image has been taken from it, the image after its conversion.
  CFRelease(source);
  if (picture == nullptr) return {};
  NodeResult result;
  result.output.image = chainLinearF16().fromCGImage(picture, 1);
  CFRelease(picture);
  result.ok = result.output.image != nullptr;
  return result;
}

// The final output's pixels.
bool finalPixels(const JWGraphNodeOutput& final, JWGraphRunState& state, std::vector<uint8_t>& pixels,
                 int32_t& width, int32_t& height) {
  // Encoded bytes go out as they are. They may have been made by an earlier node and handed on
  // through a disabled step or a splitter, since copies of an output share them.
  if (final.pixels && final.image && !final.isRoot) {
    pixels = *final.pixels;
    width = final.image->width();
    height = final.image->height();
    return true;
  }
  // HDR values are copied half for half; the sRGB curve further down is for the linear pictures of
  // a non-HDR run.
  if (state.hdr) {
    const RasterRef image = imageOf(final, state);
    if (!image) return false;
    const auto half = image->halfPixels();
    if (!image->isHalf() || half.empty()) return false;
    pixels.assign(reinterpret_cast<const uint8_t*>(half.data()),
                  reinterpret_cast<const uint8_t*>(half.data() + half.size()));
    width = image->width();
    height = image->height();
    return true;
  }
  // The root marker has no picture, so the root record is asked instead. It holds bytes whenever
  // it holds a picture; after a failed develop it has neither, and the encoder then answers false.
  if (final.isRoot) {
    const JWGraphNodeOutput& root = JWGraphRootImage(state);
    if (root.pixels) {
      if (root.pixels->empty() || !root.image || root.image->width() == 0) return false;
      pixels = *root.pixels;
      width = root.image->width();
      height = root.image->height();
      return true;
    }
    return JWGraphEncodedF16FromImage(root.image, pixels, width, height);
  }
  return JWGraphEncodedF16FromImage(final.image, pixels, width, height);
}

// The extended sRGB curve, mirrored for negative values.
float encodeSRGB(float linear) {
  // NaN is the one value that differs from itself; it is returned before the curve is applied.
  if (!(linear == linear)) return linear;
  // The curve runs on the magnitude and the sign is put back, so -0.25 gives the negative of what
  // 0.25 gives and out-of-gamut colours survive.
  const double magnitude = JWSRGBEncode(std::fabs(double(linear)));
  return float(linear < 0 ? -magnitude : magnitude);
}

} // namespace graph_runner_detail

std::string JWGraphNodeName(const JWRawDevelopChainStep& step, size_t index) {
  if (step.nodeID && !step.nodeID->empty()) return *step.nodeID;
  char text[32];
  // The index counts non-null steps from 0, so the fourth one without an ID is "#step3".
  std::snprintf(text, sizeof text, "#step%zu", index);
  return text;
}

bool JWChainIsGraph(const ChainStepList& steps) {
  for (const auto& step : steps) {
    if (step && (step->kind != JWChainNodeKind::develop || step->inputs)) return true;
  }
  return false;
}

JWGraph JWGraphBuild(const ChainStepList& steps) {
  JWGraph graph;
  // Null steps are dropped first, so node indexes, generated names and the failed node's number
  // all count the remaining steps.
  for (const auto& step : steps)
    if (step) graph.nodes.push_back(step);
  for (size_t i = 0; i < graph.nodes.size(); ++i) {
    const JWRawDevelopChainStep& step = *graph.nodes[i];
    std::vector<std::string> inputs;
    if (step.kind != JWChainNodeKind::imageFile) {
      // Without a list a step reads the node before it: three plain steps without IDs read "root",
      // "#step0" and "#step1". A list that is present but empty stays empty.
      if (step.inputs)
        inputs = *step.inputs;
      else
        inputs.push_back(i == 0 ? std::string(kGraphRootName) : JWGraphNodeName(*graph.nodes[i - 1], i - 1));
      // The fork goes last, where mixNode takes it off again, and defaults to the photo. Being
      // listed as an input, it also counts in lastConsumer and is kept until the mixer has run.
      if (step.kind == JWChainNodeKind::parallelMixer)
        inputs.push_back(step.fork && !step.fork->empty() ? *step.fork : std::string(kGraphRootName));
    }
    graph.inputs.push_back(std::move(inputs));
  }
  for (size_t i = 0; i < graph.nodes.size(); ++i) graph.nameIndex[JWGraphNodeName(*graph.nodes[i], i)] = i;
  // Nodes are visited in rising order and overwrite earlier entries, so each name ends with its
  // highest reader: read by nodes 2 and 5, it holds 5.
  for (size_t i = 0; i < graph.nodes.size(); ++i)
    for (const auto& name : graph.inputs[i])
      if (!name.empty()) graph.lastConsumer[name] = i;
  return graph;
}

bool JWGraphLookupInput(std::string_view name, const JWGraphResults& results, JWGraphNodeOutput& out) {
  if (name.empty()) return false;
  // Tested before the results, so "root" means the photo even if a node carries that ID.
  if (name == kGraphRootName) {
    out = JWGraphNodeOutput{true};
    return true;
  }
  const auto it = results.find(std::string(name));
  if (it == results.end()) return false;
  // The copy shares the picture, which therefore stays alive for the reader after the entry is
  // erased from the results.
  out = it->second;
  return true;
}

const JWGraphNodeOutput& JWGraphRootImage(JWGraphRunState& state) {
  if (state.rootDeveloped) return state.root;
  // Set before the render, so a failed develop is not tried again in this run; later calls get the
  // same record without a picture.
  state.rootDeveloped = true;
  state.root = JWGraphNodeOutput{true};
  JWRawDevelopArgs args;
  JWRawDevelopArgsFromSettings(args, pm::decode::JWSettingsMap{}, {});
  args.orientation = state.request->orientation;
  args.device = state.request->device;
  if (state.hdr) {
    const ChainStepList& steps = *state.steps;
    // The output terms come from the whole chain, so the photo used as an input is rendered in the
    // same HDR terms the chain asks for.
    args.hdr = 1;
    args.p3 = JWChainWantsP3(steps) ? 1 : 0;
    args.workingSpace = JWChainWorkingSpace(steps);
    args.hdrCeiling = JWChainHDRCeiling(steps);
    // A working space of 0 means none was chosen; the node space then follows the output, P3 or
    // Rec. 2020.
    args.nodeColorSpace =
        args.workingSpace != 0 ? args.workingSpace : JWNodeColorSpaceIndex(args.p3 ? "p3-d65" : "rec2020");
    args.workingSpaceChosen = args.workingSpace != 0;
  }
  std::vector<uint8_t> bytes;
  int32_t width = 0, height = 0;
  if (!graphRenderEncodedF16(state.request->path, args, "", ns::Dict(), nullptr, state.request->maxSize,
                             bytes, width, height) ||
      width <= 0 || height <= 0)
    return state.root;
  state.root.image = graph_runner_detail::imageOfEncoded(bytes, width, height, state.hdr);
  if (state.root.image) state.root.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  return state.root;
}

bool JWGraphEncodedF16FromImage(const RasterRef& image, std::vector<uint8_t>& pixels, int32_t& width,
                                int32_t& height) {
  pixels.clear();
  width = height = 0;
  if (!image || image->width() <= 0 || image->height() <= 0 || !image->isHalf()) return false;
  const auto in = image->halfPixels();
  const size_t count = size_t(image->width()) * size_t(image->height());
  if (in.size() != count * 4) return false;
  pixels.resize(count * 8);
  auto* out = reinterpret_cast<uint16_t*>(pixels.data());
  // The second argument is 64 rows' worth of pixels, 384000 for a width of 6000. A pixel touches
  // only its own four halves, so the ranges do not depend on one another.
  runChunks(count, size_t(image->width()) * 64, [&](size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
      for (size_t c = 0; c < 3; ++c)
        out[i * 4 + c] = floatToHalfSigned(graph_runner_detail::encodeSRGB(halfToFloat(in[i * 4 + c])));
      // The fourth half is copied bit for bit; the curve applies to colour only.
      out[i * 4 + 3] = in[i * 4 + 3];
    }
  });
  width = image->width();
  height = image->height();
  return true;
}

CGImageRef JWGraphImage16FromF16(const uint16_t* pixels, int32_t width, int32_t height) {
  // The delivery's wide SDR image is exactly this picture.
  return JWRawDevelopImageFromF16(pixels, width, height, true);
}

bool JWOFXStepRenderable(const std::string& identifier) {
  namespace d = graph_runner_detail;
  if (identifier.empty()) return false;
  for (const ns::Dict& plugin : jwofx::listPlugins()) {
    const ns::Any* id = plugin.find("identifier");
    if (id && id->stringValue() == identifier) return true;
  }
  bool first = false;
  {
    std::lock_guard lock(d::warnedMutex());
    // insert reports true only for an identifier not yet in the set, so one thread gets to log it.
    // The log call itself is made after the lock is released.
    first = d::warnedIdentifiers().insert(identifier).second;
  }
  if (first)
    pm::log::writef("cameraraw",
                    "[JWRawPostChain] OpenFX '%s' is not renderable on this PC: developed without it",
                    identifier.c_str());
  return false;
}

RasterRef JWHalfFloatImage(int32_t width, int32_t height, const std::vector<uint8_t>& bytes) {
  // The sides are tested before the casts, because a negative one would become a huge size_t. A 2
  // × 2 picture needs 32 bytes, which become 16 halves.
  if (width <= 0 || height <= 0 || bytes.size() != size_t(width) * size_t(height) * 8) return nullptr;
  std::vector<uint16_t> halves(bytes.size() / 2);
  std::memcpy(halves.data(), bytes.data(), bytes.size());
  return Raster::makeHalf(width, height, std::move(halves));
}

bool JWGraphRun(const ChainStepList& steps, const JWGraphRequest& request, int64_t* failedNode,
                std::vector<uint8_t>& pixels, int32_t& width, int32_t& height) {
  namespace d = graph_runner_detail;
  pixels.clear();
  width = height = 0;
  if (failedNode) *failedNode = 0;
  const JWGraph graph = JWGraphBuild(steps);
  if (graph.nodes.empty() || request.path.empty()) return false;

  JWGraphRunState state;
  state.request = &request;
  state.steps = &steps;
  state.hdr = JWChainWantsHDR(steps);
  const double start = d::now();
  std::string timing;
  JWGraphResults results;

  const size_t count = graph.nodes.size();
  // Nodes run in list order and are not sorted by dependency. A name that belongs to a later node
  // is not in the results yet and is treated like an unknown one by the node reading it.
  for (size_t i = 0; i < count; ++i) {
    const JWRawDevelopChainStep& step = *graph.nodes[i];
    const std::string name = JWGraphNodeName(step, i);
    const bool last = i + 1 == count;
    const double nodeStart = d::now();
    d::NodeResult result;
    switch (step.kind) {
    case JWChainNodeKind::develop:
      result = d::developNode(graph, i, results, state);
      break;
    case JWChainNodeKind::splitter:
      result = d::splitterNode(graph, i, results, state, name, last);
      break;
    case JWChainNodeKind::parallelMixer:
    case JWChainNodeKind::layerMixer:
    case JWChainNodeKind::combiner:
      result = d::mixNode(graph, i, results, state);
      break;
    case JWChainNodeKind::imageFile:
      result = d::imageFileNode(step);
      break;
    default:
      break; // an unknown kind fails
    }
    char entry[96];
    std::snprintf(entry, sizeof entry, " [%zu k%lld %.0f ms]", i, static_cast<long long>(step.kind),
                  (d::now() - nodeStart) * 1000.0);
    timing += entry;
    if (!result.ok) {
      // The number starts at 1 so that 0 can mean that no node failed, as when the graph is empty
      // or the final read-back fails.
      if (failedNode) *failedNode = int64_t(i) + 1;
      return false;
    }
    // Every intermediate result lives exactly until its last reader has run. The inputs go before
    // the node's own output is stored, so a node that reads the earlier node of its own name keeps
    // its output.
    for (const auto& input : graph.inputs[i]) {
      const auto consumer = graph.lastConsumer.find(input);
      if (consumer != graph.lastConsumer.end() && consumer->second == i) results.erase(input);
    }
    results[name] = std::move(result.output);
    // An output nobody reads is dropped at once to free its picture. The last node's stays,
    // because the read-back below looks it up by name.
    if (!last && !d::isRead(graph, name)) results.erase(name);
  }

  const auto final = results.find(JWGraphNodeName(*graph.nodes.back(), count - 1));
  if (final == results.end()) return false;
  const bool ok = d::finalPixels(final->second, state, pixels, width, height);
  if (!ok) {
    pixels.clear();
    width = height = 0;
  }
  const double total = (d::now() - start) * 1000.0;
  // The time covers the nodes and the read-back. A run stopped by a failed node has returned
  // earlier and logs no timing.
  if (total > kGraphSlowRunMilliseconds)
    pm::log::writef("cameraraw", "[JWGraphRun] %zu step(s) %s: %.0f ms \xE2\x80\x94%s", count, "headless",
                    total, timing.c_str());
  return ok;
}

void setGraphClockForTest(std::function<double()> clock) {
  std::lock_guard lock(graph_runner_detail::clockMutex());
  graph_runner_detail::clockSlot() = std::move(clock);
}

} // namespace pm::develop
