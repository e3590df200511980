// SPDX-License-Identifier: GPL-3.0-or-later
// The develop's door to the OpenFX host: the list of installed plug-ins and the render of one
// plug-in over an RGBA float buffer. The host lives in a layer above the develop and installs its
// two functions here at start (tests install a fake host). Until then stand-ins answer: they log
// "stand-in: jwofx::listPlugins" / "stand-in: jwofx::renderPlugin" once (category "cameraraw") and
// answer an empty list / "'<identifier>' not found", so steps develop without their plug-in.
//
// Every function may be called from any thread; no installed function runs under the seam's lock.
#pragma once

#include "foundation/compat/ns_any.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jwofx {

struct OpenFXHostServices {
  // The installed plug-ins, each with at least "identifier" and "label" texts.
  std::function<std::vector<ns::Dict>()> listPlugins;
  // Renders the plug-in over the buffer in place (width × height RGBA floats, rows packed, top row
  // first); the empty text on success, else the error, ending "' not found" for an identifier that
  // is not installed.
  std::function<std::string(const std::string& identifier, float* rgba, int32_t width, int32_t height,
                            const ns::Dict& parameters)>
      renderPlugin;
};

// Installs the functions; an empty member restores its stand-in.
void setOpenFXHostServices(OpenFXHostServices services);

// Calls through the seam.
std::vector<ns::Dict> listPlugins();
std::string renderPlugin(const std::string& identifier, float* rgba, int32_t width, int32_t height,
                         const ns::Dict& parameters);

} // namespace jwofx
