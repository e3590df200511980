# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the Classic engine's DCP parser.
if(TARGET pm_raw)
  pm_add_fuzz_target(NAME dcp_profile SOURCES ${PM_FUZZ_DIR}/dcp_profile_fuzz.cpp LIBS pm_raw)
endif()
