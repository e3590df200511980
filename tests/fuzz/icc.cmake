# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the ICC profile readers.
if(TARGET pm_raw)
  pm_add_fuzz_target(NAME icc SOURCES ${PM_FUZZ_DIR}/icc_fuzz.cpp LIBS pm_raw)
endif()
