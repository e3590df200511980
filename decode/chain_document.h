// SPDX-License-Identifier: GPL-3.0-or-later
// The chain document: a layered develop as compact JSON text (in the develop map under
// "pm.chain" and in the sidecar as vorsk:Chain), its reader and writer, and the name of a graph
// node.
//
// The text is an array of node objects, or an object whose first of "chain", "nodes", "steps"
// holding an array is that array. A node object has "kind" (a graph node's kind; none for a
// develop step), "cr" or "settings" (the develop map, as an object or as JSON text), "enabled",
// "nodeID", "title", "inputs", and for graph nodes "fork", "blend" and "opacity". Members of the
// wrong type count as missing; a node object never makes a read fail.
//
// A chain survives a write and a read with these changes: a graph node comes back enabled and
// without settings, a graph node without a name with an empty nodeID, an empty fork is dropped,
// and the OpenFX and image-file members are lost (image-file nodes are not written at all).
//
// Pure functions; any thread.
#pragma once

#include "decode/chain_step.h"
#include "foundation/compat/ns_any.h"
#include "foundation/compat/ns_error.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::decode {

// The steps of a chain text; none when it is not a chain (error code 10, "vorsk:Chain is not a
// JSON array", in the chain domain, when error is given); a list, possibly empty, otherwise.
std::optional<ChainStepList> JWChainStepsFromJSON(std::string_view text, ns::Error* error = nullptr);

// The chain text of the steps: compact JSON, object members in byte order; null and image-file
// steps are left out; "[]" for none.
std::string JWChainStepsToJSON(const ChainStepList& steps);

// A digest (64 hexadecimal digits) of what a develop step's chain text keeps of these settings:
// their texts, and their finite numbers and booleans, each with its key. Equal settings give
// equal digests, whichever kind of number holds a value (0 and -0 count as one). Made without
// writing the text, for a key asked for at every step of a slider.
std::string JWDevelopSettingsDigest(const ns::Dict& settings);

// Kinds 1 to 4 for a string equal (case counts) to one of their names; develop otherwise.
JWChainNodeKind JWChainNodeKindFromAny(const ns::Any& value);

// The develop settings of a node: a string is parsed as JSON first (an empty or unparsable one
// gives none); from an object the members holding a string, or a boolean or number whose value as
// a double is finite, unchanged; empty for anything else.
ns::Dict JWStepSettingsFromAny(const ns::Any& value);

// One string per element of an array (a non-string element gives the empty string); none for
// anything but an array.
std::optional<std::vector<std::string>> JWStringListFromAny(const ns::Any& value);

// A graph node's name: its nodeID when set and not empty, else "#step" and its index (the third
// node is "#step2"). The nodes are the chain's non-null steps in chain order.
std::string JWChainNodeName(const ChainStepList& nodes, size_t index);

} // namespace pm::decode
