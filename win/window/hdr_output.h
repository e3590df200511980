// SPDX-License-Identifier: GPL-3.0-or-later
// HDR display output of the stage. The stage is always SDR on Linux for now: with the
// preference on, the reason is logged once when graphics start.
#pragma once

namespace pm::stage {

// The preference that asks for HDR output.
constexpr const char* kHdrPreferenceKey = "PMHdrDisplayOutput";

// Whether the stage should present HDR, decided once when graphics start; with the preference
// on it logs why the stage stays SDR (once per process). Always false here.
bool hdrOutputWanted();
// Whether HDR output is active (read by other windows).
bool hdrOutputState();
void setHdrOutputActive(bool active);

} // namespace pm::stage
