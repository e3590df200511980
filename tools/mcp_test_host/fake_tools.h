// SPDX-License-Identifier: GPL-3.0-or-later
// The fake tool family of the MCP test host.
#pragma once

namespace pm::mcp::testhost {

// Installs the family's catalogue rows and registers its provider.
void registerFakeTools();

} // namespace pm::mcp::testhost
