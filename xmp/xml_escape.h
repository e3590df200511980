// SPDX-License-Identifier: GPL-3.0-or-later
// Escaping of text written into XML attribute values and element content of sidecars.
#pragma once

#include <string>
#include <string_view>

namespace pm::xmp {

// How tab, line feed and carriage return are written: "&#9;" (the sidecar writer's form) or
// "&#x9;" (the develop settings' packet edits); contentOnly, for element content, escapes only
// '&', '<' and '>' and copies every other byte.
enum class ControlReferences { decimal, hexadecimal, contentOnly };

// Escapes a value for a double- or single-quoted attribute (and for element content):
// '&' '<' '>' '"' become the predefined entities, and tab, line feed and carriage return
// become character references so that attribute-value normalisation cannot turn them
// into spaces. Every other byte (the apostrophe included) is copied unchanged.
std::string escapeXML(std::string_view text, ControlReferences controls = ControlReferences::decimal);

} // namespace pm::xmp
