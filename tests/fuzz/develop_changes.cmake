# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the MCP develop change-set parser: arbitrary tool arguments and develop objects.
if(TARGET pm_mcp)
  pm_add_fuzz_target(NAME develop_changes SOURCES ${PM_FUZZ_DIR}/develop_changes_fuzz.cpp LIBS pm_mcp)
endif()
