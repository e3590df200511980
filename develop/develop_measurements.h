// SPDX-License-Identifier: GPL-3.0-or-later
// The measurements a develop needs before it runs, made on a 64-pixel proxy of the source: the
// print layer's L* bounds, the desaturate-white anchor and the tone white. Each runs only when a
// control that reads it is active and its field is still unmeasured. Re-entrant; the time spent
// making the proxy goes to the calling thread's JWDevelopThreadTimings().proxyMs.
#pragma once

#include "develop/adjust_values.h"
#include "develop/raster.h"

namespace pm::develop {

// The settings with their unmeasured fields measured: the input itself (a copy of it) when
// nothing needed measuring, else a copy with printL0/printL1, desatWhiteMax and toneWhite filled
// as needed. `highlightBase` is the flag the develop itself runs with; the proxy develops use it.
// Sets the thread's proxy time (0 when no proxy was made).
JWAdjustValues JWMeasureAdjustValues(const JWAdjustValues& settings, const RasterRef& source,
                                     bool highlightBase);

// The 1st and 99th percentiles of the L* (0..1) of the proxy developed on the CPU without the
// print simulation and sharpening. *black = 0 and *white = 1 first; true only when white exceeds
// black by more than 0.001. False without a proxy or when the develop fails.
bool JWPrintLevelsFor(const RasterRef& proxy, const JWAdjustValues& settings, bool highlightBase,
                      float* black, float* white);

// The top of the picture before exposure: the highlight level of the proxy (the 99.5th percentile
// of its luminance, 0.02..1). *white is 1.0 on entry and when nothing is found.
void JWToneWhiteFor(const RasterRef& proxy, float* white);

} // namespace pm::develop
