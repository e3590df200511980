# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the DCP camera profile header reader and the maker label.
if(TARGET pm_raw)
  pm_add_fuzz_target(NAME dcp_header SOURCES ${PM_FUZZ_DIR}/dcp_header_fuzz.cpp LIBS pm_raw)
endif()
