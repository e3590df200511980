// SPDX-License-Identifier: GPL-3.0-or-later
// Two-way conversion between ns::Any values and JSON (vxjson) values and texts.
//
// Numbers go out as doubles (integers beyond 2^53 lose their low digits) and come back as Int
// when whole and below 9e15 in magnitude, else as Double. Data goes out as Base64 text and
// comes back as that String. Free of shared state; callable from any thread.
#pragma once

#include "foundation/compat/ns_any.h"
#include "foundation/compat/ns_error.h"
#include "foundation/json.h"

#include <cstdint>
#include <vector>

namespace ns {

vxjson::JsonValue jsonFromAny(const Any& value);
Any anyFromJson(const vxjson::JsonValue& json);
// Parses the bytes as one JSON document. On failure gives Null and, when an error record is
// given, the parser's message ("fine prematura (offset 0)"), code 0 and an empty detail.
Any anyFromJsonData(const std::vector<uint8_t>& bytes, Error* error = nullptr);
// Compact JSON text with the keys of every object sorted, as bytes.
std::vector<uint8_t> jsonDataFromAny(const Any& value);

} // namespace ns
