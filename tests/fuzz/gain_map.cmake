# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the gain-map metadata readers (JPEG header walk, MPF list, maker note, ISO payload).
if(TARGET pm_decode)
  pm_add_fuzz_target(NAME gain_map SOURCES ${PM_FUZZ_DIR}/gain_map_fuzz.cpp LIBS pm_decode)
endif()
