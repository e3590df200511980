# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the offline shadow's index.json reader.
if(TARGET pm_offline)
  pm_add_fuzz_target(NAME offline_index SOURCES ${PM_FUZZ_DIR}/offline_index_fuzz.cpp LIBS pm_offline)
endif()
