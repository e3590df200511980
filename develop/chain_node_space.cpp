// SPDX-License-Identifier: GPL-3.0-or-later
// Node spaces from develop settings and along a graph's inputs.
#include "develop/chain_node_space.h"

#include "develop/node_spaces.h"
#include "develop/render_args.h"

namespace pm::develop {

namespace chain_node_space_detail {

using pm::decode::JWChainNodeKind;

std::string textOrEmpty(const ns::Any* value) {
  return value && value->kind == ns::Any::Kind::String ? value->text : std::string();
}

bool isText(const ns::Any* value) {
  return value && value->kind == ns::Any::Kind::String;
}

} // namespace chain_node_space_detail

bool JWNodeSpacesFromSettings(const ns::Dict& settings, int32_t& colorSpace, int32_t& gamma) {
  namespace d = chain_node_space_detail;
  const ns::Any* space = settings.find("cr.nodeColorSpace");
  const ns::Any* transfer = settings.find("cr.nodeGamma");
  // Decided before either output is written, so a caller's values survive a false return. One text
  // is enough to go on: a gamma alone still sets the colour space, from the empty text.
  if (!d::isText(space) && !d::isText(transfer)) return false;
  colorSpace = JWNodeColorSpaceIndex(d::textOrEmpty(space));
  gamma = JWNodeGammaIndex(d::textOrEmpty(transfer));
  return true;
}

bool JWChainNodeColorSpace(const pm::decode::ChainStepList& nodes,
                           const std::vector<std::vector<std::string>>& inputs,
                           const std::map<std::string, size_t, std::less<>>& nameIndex, size_t index,
                           int32_t& colorSpace, int32_t& gamma, int32_t depth) {
  namespace d = chain_node_space_detail;
  using Kind = d::JWChainNodeKind;
  // The depth and index tests come first, so nodes[index] is read only when it exists.
  if (depth > kMaxNodeSpaceDepth || index >= nodes.size() || !nodes[index]) return false;
  const auto& node = *nodes[index];
  const bool splitter = node.kind == Kind::splitter;
  // A node's own settings win over anything its inputs say.
  if ((splitter || node.kind == Kind::combiner) && JWNodeSpacesFromSettings(node.settings, colorSpace, gamma))
    return true;
  if (index >= inputs.size()) return false;
  for (const std::string& name : inputs[index]) {
    if (name.empty()) continue;
    // A splitter's channel ("name#2") is the splitter's own output.
    const std::string_view key = std::string_view(name).substr(0, name.find('#'));
    // The map's transparent comparator accepts the string_view directly, so no temporary string is
    // built for each lookup.
    const auto found = nameIndex.find(key);
    // Only strictly earlier nodes count, so each recursion moves to a smaller index and a cycle in
    // the names cannot loop.
    if (found == nameIndex.end() || found->second >= index || !nodes[found->second]) continue;
    const size_t input = found->second;
    const Kind kind = nodes[input]->kind;
    if (splitter && kind == Kind::develop) {
      const JWRawDevelopArgs args = JWPostChainArgs(nodes[input]);
      colorSpace = args.nodeColorSpace;
      gamma = args.nodeGamma;
      return true;
    }
    // The splitter's answer is final even when it is false; a combiner's later inputs are then not
    // tried.
    if (kind == Kind::splitter)
      return JWChainNodeColorSpace(nodes, inputs, nameIndex, input, colorSpace, gamma, depth + 1);
    if (!splitter && kind == Kind::develop) {
      // The nested call does not read the develop step's own node space, only its inputs: for
      // splitter, develop, combiner, the combiner gets the splitter's space. Without an answer,
      // the next input is tried.
      if (JWChainNodeColorSpace(nodes, inputs, nameIndex, input, colorSpace, gamma, depth + 1)) return true;
      continue;
    }
    if (splitter) return false; // a splitter looks at its first earlier input only
  }
  return false;
}

} // namespace pm::develop
