# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the MCP server's line framing and JSON-RPC dispatch.
if(TARGET pm_mcp)
  pm_add_fuzz_target(NAME mcp_protocol SOURCES ${PM_FUZZ_DIR}/mcp_protocol_fuzz.cpp LIBS pm_mcp)
endif()
