// SPDX-License-Identifier: GPL-3.0-or-later
// The single output of a chain or node graph (SDR or HDR, ceiling, output name, ICC profile,
// working space), decided by the develop settings of its steps: the first enabled develop step that
// asks for HDR sets the terms. Null, disabled and graph-node steps take no part.
//
// The queries read the steps only; any thread.
#pragma once

#include "decode/chain_step.h"

#include <cstdint>
#include <string>

namespace pm::develop {

// Whether a taking-part step asks for HDR ("cr.hdr" a boolean, number or string whose integer
// value is not 0, or a double that is not 0).
bool JWChainWantsHDR(const pm::decode::ChainStepList& steps);
// Whether a taking-part step asks for HDR and for Display P3 ("cr.p3") in the same step.
bool JWChainWantsP3(const pm::decode::ChainStepList& steps);
// The first HDR step's "cr.hdrCeiling" above 3.99 (as a float; limited to 1024), passing over the
// steps without one; 0 when none gives one.
float JWChainHDRCeiling(const pm::decode::ChainStepList& steps);
// The first HDR step's non-empty "cr.output"; else "p3-d65" when the chain wants P3; else empty.
std::string JWChainOutputName(const pm::decode::ChainStepList& steps);
// Empty unless the chain wants HDR; then the first taking-part step's non-empty "cr.icc".
std::string JWChainICCName(const pm::decode::ChainStepList& steps);
// The node colour-space row (not 0) of the first HDR step's "cr.workingSpace"; 0 when none.
int32_t JWChainWorkingSpace(const pm::decode::ChainStepList& steps);

} // namespace pm::develop
