# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the update package: the zip's extraction with its entry check, one entry's text
# and the bundle's identity (updater layer).
if(TARGET pm_updater)
  pm_add_fuzz_target(NAME update_package SOURCES ${PM_FUZZ_DIR}/update_package_fuzz.cpp LIBS pm_updater)
endif()
