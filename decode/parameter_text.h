// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter text: the one-line form of an OpenFX step's values ("name=v1,v2;other=v"), kept in
// the develop key "cr.ofxParams" and the sidecar property JWOFXParams. '%', ',', ';', '=' and
// control bytes are percent-escaped inside names and values; UTF-8 passes through.
//
// Pure functions, callable from any thread.
#pragma once

#include "foundation/compat/ns_any.h"

#include <string>
#include <string_view>

namespace pm::decode {

// Entries in key order; each value must be a non-empty ns::Any array (others write nothing).
// Numbers (bool, integers, doubles) as formatParameterNumber, every other item as its escaped
// text, with a number-like string's first byte escaped too so it reads back as a string.
std::string encodeParameterText(const ns::Dict& parameters);

// Every value comes back as an array of doubles and strings. Never fails: segments that do not
// fit are skipped.
ns::Dict decodeParameterText(std::string_view text);

std::string escapeParameterText(std::string_view text);
std::string unescapeParameterText(std::string_view text);

// "%.4f" (C locale) without trailing zeros and point; "-0" and non-finite values give "0".
std::string formatParameterNumber(double value);

} // namespace pm::decode
