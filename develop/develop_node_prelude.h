// SPDX-License-Identifier: GPL-3.0-or-later
// The node colour-space conversions the develop kernel calls when `uNodeOn` is 1. They pass the
// colour through until the node spaces are built.
#pragma once

#include "develop/develop_effect_inputs.h"

namespace pm::develop {

// Working linear RGB to the node's channels.
inline Vec3f nodeIn(const DevelopUniforms&, Vec3f c) {
  return c;
}
// The node's channels back to working linear RGB.
inline Vec3f nodeOut(const DevelopUniforms&, Vec3f c) {
  return c;
}

} // namespace pm::develop
