// SPDX-License-Identifier: GPL-3.0-or-later
// The node colour space and gamma named by develop settings, and the space a splitter or
// combiner of a node graph works in (its own settings, else found along its inputs).
//
// Pure functions; any thread.
#pragma once

#include "decode/chain_step.h"
#include "foundation/compat/ns_any.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pm::develop {

// The ids of "cr.nodeColorSpace" and "cr.nodeGamma": false (outputs untouched) when neither is a
// text; else true, a missing or non-text one counting as the empty text (space 0, gamma 0).
bool JWNodeSpacesFromSettings(const ns::Dict& settings, int32_t& colorSpace, int32_t& gamma);

// Deeper walks than this along a graph's inputs are refused (a graph is far shallower).
inline constexpr int32_t kMaxNodeSpaceDepth = 64;

// The colour space a splitter or combiner works in. The graph is the runner's table: its nodes
// (the chain's non-null steps in chain order), each node's input names, and the node index of
// each name. A splitter or combiner whose own settings name a node space uses it; otherwise its
// earlier inputs are followed (an input name is looked up up to its first '#'): a splitter takes
// the node space of a develop step feeding it, or what the splitter feeding it works in, from its
// first earlier input only; a combiner asks each earlier develop step feeding it in turn. False
// when nothing answers (the runner then uses space 0 and gamma 0).
bool JWChainNodeColorSpace(const pm::decode::ChainStepList& nodes,
                           const std::vector<std::vector<std::string>>& inputs,
                           const std::map<std::string, size_t, std::less<>>& nameIndex, size_t index,
                           int32_t& colorSpace, int32_t& gamma, int32_t depth = 0);

} // namespace pm::develop
