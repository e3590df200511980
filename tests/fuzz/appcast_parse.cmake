# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the update feed's scanner and the item choice (updater layer).
if(TARGET pm_updater)
  pm_add_fuzz_target(NAME appcast_parse SOURCES ${PM_FUZZ_DIR}/appcast_parse_fuzz.cpp LIBS pm_updater)
endif()
