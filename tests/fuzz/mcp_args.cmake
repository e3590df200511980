# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the checks and readers of MCP tool arguments: schema checks, text caps, the
# coercing accessors and the resolution and confinement of paths (MCP layer).
if(TARGET pm_mcp)
  pm_add_fuzz_target(NAME mcp_args SOURCES ${PM_FUZZ_DIR}/mcp_args_fuzz.cpp LIBS pm_mcp)
endif()
