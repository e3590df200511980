# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the RAW decode cache's file load (develop layer).
if(TARGET pm_develop)
  pm_add_fuzz_target(NAME raw_cache SOURCES ${PM_FUZZ_DIR}/raw_cache_fuzz.cpp LIBS pm_develop)
endif()
