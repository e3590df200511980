# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the single-instance hand-over message (frame header and JSON body).
if(TARGET pm_shell)
  pm_add_fuzz_target(NAME hand_over SOURCES ${PM_FUZZ_DIR}/hand_over_fuzz.cpp LIBS pm_shell)
endif()
