// SPDX-License-Identifier: GPL-3.0-or-later
// Editing XMP packets as text by namespace URI and local name: the one in-place patcher is xmp/'s
// (xmp/sidecar_patcher.h), whose names stay usable here.
#pragma once

#include "decode/develop_map.h"
#include "foundation/crypto.h"
#include "xmp/sidecar_patcher.h"

namespace pm::decode {

using pm::xmp::JWXMPEscapeAttribute;
using pm::xmp::JWXMPEscapeText;
using pm::xmp::JWXMPMarkupForPrefix;
using pm::xmp::JWXMPNewPacket;
using pm::xmp::JWXMPPrefixDeclared;
using pm::xmp::JWXMPPrefixForNamespace;
using pm::xmp::JWXMPPropertyList;
using pm::xmp::JWXMPReadProperty;
using pm::xmp::JWXMPRemoveProperties;
using pm::xmp::JWXMPRemoveProperty;
using pm::xmp::JWXMPSetElementProperty;
using pm::xmp::JWXMPSetProperties;

// SHA-256 of the text's bytes as 64 lower-case hexadecimal digits.
inline std::string JWSHA256Hex(std::string_view text) {
  return pm::crypto::sha256Hex(text);
}

} // namespace pm::decode
