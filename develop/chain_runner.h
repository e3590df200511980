// SPDX-License-Identifier: GPL-3.0-or-later
// The chain runner: one picture file developed through a layered develop. A plain chain is a
// sequence of develop steps, each developing the previous step's result; a chain with graph
// features goes whole to the node graph runner. The result is handed from step to step in memory
// or, by argument, through temporary TIFF files in a private folder of the temporary directory.
//
// A call owns everything it makes and runs on its caller's thread, blocking on every render;
// several threads may run chains at once (each file hand-over has its own folder).
#pragma once

#include "decode/chain_step.h"
#include "foundation/compat/cg_image.h"
#include "foundation/compat/ns_error.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pm::develop {

// The prefix of a file hand-over's temporary folder, followed by a new UUID.
inline constexpr std::string_view kChainTemporaryPrefix = "JWRawDevelopChain-";
// handOver of a file hand-over; any other value hands over in memory.
inline constexpr int64_t kChainHandOverFiles = 1;

// The chain's picture (the caller releases it), or null with error (when given) filled: code 1
// "invalid develop request" for an empty path or maxSize ≤ 0; code 3 when a step, the graph or the
// plain develop fails; code 4 when a result cannot be handed to the next step. Only the first
// error of a sequence is kept.
CGImageRef JWRawDevelopChain(const std::string& path, const pm::decode::ChainStepList& steps,
                             int32_t orientation, int64_t maxSize, int64_t handOver, int32_t device,
                             ns::Error* error);

// The chain's picture delivered as the chain's single output asks (HDR, a named output space, an
// assigned ICC profile); null with the error as above.
CGImageRef JWRawDevelopChainImage(const std::string& path, const pm::decode::ChainStepList& steps,
                                  int32_t orientation, int64_t maxSide, int64_t handOver, int32_t device,
                                  ns::Error* error);

// The picture JWRawDevelopChainImage makes of a plain chain that delivers it as it is (no output
// space or assigned profile, a last step without HDR) or as sRGB from a linear last step (no
// assigned profile), at a maxSide of at least 1024 (16-bit sRGB),
// handed over as its last step develops instead of held whole: `begin` once with its size (false
// stops the develop), then `row` with each row of width RGBA values, bit for bit that picture's row,
// from any thread, rows of different bands at once. *taken (when given) false: a chain this road
// does not serve (nothing was developed; ask for the picture); true with false returned: the
// chain failed, error set as JWRawDevelopChainImage sets it (the sink may have begun).
bool JWRawDevelopChainRows(const std::string& path, const pm::decode::ChainStepList& steps,
                           int32_t orientation, int64_t maxSide, int32_t device,
                           const std::function<bool(int32_t width, int32_t height)>& begin,
                           const std::function<void(int32_t y, const uint16_t* row)>& row, bool* taken,
                           ns::Error* error);

// ---- Seams ----------------------------------------------------------------------------------

// Writes the picture as a one-image TIFF through the image destination; false when the
// destination does not open or finalise.
bool chainWriteHandOverTIFF(const std::string& path, CGImageRef image);

// Replaces the hand-over's TIFF write (tests watch the files or fail the write); empty restores
// chainWriteHandOverTIFF.
void setChainHandOverWriterForTest(std::function<bool(const std::string& path, CGImageRef image)> writer);

} // namespace pm::develop
