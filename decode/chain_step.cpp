// SPDX-License-Identifier: GPL-3.0-or-later
// Constructors of chain steps and the chain error.
#include "decode/chain_step.h"

namespace pm::decode {

// Builds the step records that chains share, and the error record of chain operations. Each
// constructor fills a fresh record and returns it as a pointer to const, so holders of a step
// cannot alter it through that pointer; JWStepWithInputs therefore works on a copy. The plug-in
// name and the fork are filtered here, which lets consumers take a set value as not empty.
ChainStep JWMakeDevelopStep(const ns::Dict& settings, bool enabled, std::optional<std::string> nodeID,
                            std::optional<std::string> title, std::optional<std::string> ofxPlugin,
                            std::optional<ns::Dict> ofxParams) {
  auto step = std::make_shared<JWRawDevelopChainStep>();
  step->settings = settings;
  step->enabled = enabled;
  step->nodeID = std::move(nodeID);
  step->title = std::move(title);
  if (ofxPlugin && !ofxPlugin->empty()) {
    step->ofxPlugin = std::move(ofxPlugin);
    step->ofxParams = std::move(ofxParams);
  }
  return step;
}

ChainStep JWMakeDevelopStep(const ns::Dict& settings) {
  return JWMakeDevelopStep(settings, true, std::nullopt, std::nullopt);
}

ChainStep JWMakeGraphNodeStep(JWChainNodeKind kind, std::string nodeID, std::optional<std::string> title,
                              std::vector<std::string> inputs, std::optional<std::string> fork,
                              std::optional<std::vector<std::string>> blend,
                              std::optional<std::vector<ns::Any>> opacity) {
  auto step = std::make_shared<JWRawDevelopChainStep>();
  step->kind = kind;
  step->nodeID = std::move(nodeID);
  step->title = std::move(title);
  step->inputs = std::move(inputs);
  if (fork && !fork->empty()) step->fork = std::move(fork);
  step->blend = std::move(blend);
  step->opacity = std::move(opacity);
  return step;
}

ChainStep JWStepWithInputs(const ChainStep& step, std::optional<std::vector<std::string>> inputs) {
  if (!step) return nullptr;
  // Copying the whole record carries over the plug-in, fork and image members too; other holders
  // of the source step keep seeing its old inputs.
  auto copy = std::make_shared<JWRawDevelopChainStep>(*step);
  copy->inputs = std::move(inputs);
  return copy;
}

std::string_view JWChainNodeKindName(JWChainNodeKind kind) {
  switch (kind) {
  case JWChainNodeKind::parallelMixer:
    return "parallelMixer";
  case JWChainNodeKind::layerMixer:
    return "layerMixer";
  case JWChainNodeKind::splitter:
    return "splitter";
  case JWChainNodeKind::combiner:
    return "combiner";
  default:
    // Develop and imageFile share the empty name, so the name cannot tell them apart. The chain
    // writer asks for a name only after both kinds have been dealt with.
    return {};
  }
}

ns::Error JWChainError(int64_t code, std::string_view message) {
  ns::Error error;
  error.message = message.empty() ? std::string("develop chain failed") : std::string(message);
  error.code = code;
  error.detail = std::string(kChainErrorDomain);
  return error;
}

} // namespace pm::decode
