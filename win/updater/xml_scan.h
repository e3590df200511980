// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's plain-text scanning of XML (update feeds and bundle manifests), not an XML parser.
#pragma once

#include <string>
#include <string_view>

namespace vxupdate {

// The entity decoding of a bundle manifest: "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;"
// become their characters, however far the ";" is; numeric references and any other
// ampersand-name-semicolon sequence are copied unchanged, as is an "&" without a ";" after it.
std::string xml_unescape(std::string_view text);

} // namespace vxupdate
