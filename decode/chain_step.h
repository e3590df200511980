// SPDX-License-Identifier: GPL-3.0-or-later
// One step of a layered develop ("chain") in memory: a develop step (its develop map, a switch,
// its name and title in the graph, an OpenFX plug-in applied to its result) or a node of a graph
// (parallel and layer mixers, splitters, combiners, image files), with its constructors and the
// error record of chain operations.
//
// Steps are built once and never changed ("changing" one makes a new step), shared as pointers to
// const records, so a step list may be read by several render jobs and graph runs at once.
#pragma once

#include "foundation/compat/ns_any.h"
#include "foundation/compat/ns_error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::decode {

enum class JWChainNodeKind : uint64_t {
  develop = 0,
  parallelMixer = 1,
  layerMixer = 2,
  splitter = 3,
  combiner = 4,
  imageFile = 5, // decoded from imagePath; never in chain text
};

struct JWRawDevelopChainStep {
  ns::Dict settings;                    // "cr." keys of a develop step; empty for graph nodes from text
  bool enabled = true;                  // a disabled develop step is skipped
  std::optional<std::string> nodeID;    // the node's name in the graph (inputs refer to it)
  std::optional<std::string> title;     // shown to the user
  std::optional<std::string> ofxPlugin; // OpenFX plug-in on this step's result; never empty
  std::optional<ns::Dict> ofxParams;    // its parameters; only with ofxPlugin
  JWChainNodeKind kind = JWChainNodeKind::develop;
  std::optional<std::vector<std::string>> inputs; // names of the nodes that feed this one
  std::optional<std::string> fork;                // a parallel mixer's common base node; never empty
  std::optional<std::vector<std::string>> blend;  // a layer mixer's blend modes, per input
  std::optional<std::vector<ns::Any>> opacity;    // a layer mixer's opacities, per input
  std::optional<std::string> imagePath;           // an image-file node's picture
};

using ChainStep = std::shared_ptr<const JWRawDevelopChainStep>;
// A chain in chain order; null entries are allowed and every consumer skips them.
using ChainStepList = std::vector<ChainStep>;

// A develop step. nodeID and title are kept as given (an empty text stays set); ofxPlugin only
// when given and not empty, ofxParams only with it.
ChainStep JWMakeDevelopStep(const ns::Dict& settings, bool enabled, std::optional<std::string> nodeID,
                            std::optional<std::string> title, std::optional<std::string> ofxPlugin = {},
                            std::optional<ns::Dict> ofxParams = {});
// An enabled develop step of the settings alone.
ChainStep JWMakeDevelopStep(const ns::Dict& settings);

// A graph node: enabled, no settings, nodeID and inputs set (possibly empty), fork only when given
// and not empty.
ChainStep JWMakeGraphNodeStep(JWChainNodeKind kind, std::string nodeID, std::optional<std::string> title,
                              std::vector<std::string> inputs, std::optional<std::string> fork = {},
                              std::optional<std::vector<std::string>> blend = {},
                              std::optional<std::vector<ns::Any>> opacity = {});

// A copy of the step with its inputs replaced; null for a null step.
ChainStep JWStepWithInputs(const ChainStep& step, std::optional<std::vector<std::string>> inputs);

// "parallelMixer", "layerMixer", "splitter", "combiner" for kinds 1 to 4; empty otherwise.
std::string_view JWChainNodeKindName(JWChainNodeKind kind);

// Codes of chain errors.
inline constexpr int64_t kChainErrorInvalidRequest = 1;
inline constexpr int64_t kChainErrorDevelopFailed = 3;
inline constexpr int64_t kChainErrorHandOver = 4;
inline constexpr int64_t kChainErrorNotAChain = 10;
// The domain of chain errors, carried in the error's detail.
inline constexpr std::string_view kChainErrorDomain = "JWRawDevelopChain";

// An error of the chain domain; "develop chain failed" when the message is empty.
ns::Error JWChainError(int64_t code, std::string_view message);

} // namespace pm::decode
