# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the .cube LUT reader (develop layer).
if(TARGET pm_develop)
  pm_add_fuzz_target(NAME cube_lut SOURCES ${PM_FUZZ_DIR}/cube_lut_fuzz.cpp LIBS pm_develop)
endif()
