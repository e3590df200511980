# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the thumbnail cache's level metadata as it is loaded from disk.
if(TARGET pm_cache)
  pm_add_fuzz_target(NAME cache_metadata SOURCES ${PM_FUZZ_DIR}/cache_metadata_fuzz.cpp LIBS pm_cache)
endif()
