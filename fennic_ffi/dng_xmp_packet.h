// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP packet of a DNG written from a mosaic, recording the picture it was made from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fennic {

// The companion application's XMP namespace; the same constant wherever "vorsk" is used.
inline constexpr const char* kVorskNamespace = "http://ns.plovermark.org/vorsk/1.0/";

// Adds vorsk:EnhancedFrom="name" to the first rdf:Description of `packet`, or builds a
// minimal packet holding it when there is none. An empty name, a packet that is not UTF-8,
// already declares the namespace or has no description element comes back unchanged.
std::optional<std::vector<uint8_t>> enhanced_from_packet(std::optional<std::vector<uint8_t>> packet,
                                                         const std::string& name);

} // namespace fennic
