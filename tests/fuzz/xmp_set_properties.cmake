# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the packet setter of attribute properties (and the chain fields written with it).
if(TARGET pm_decode)
  pm_add_fuzz_target(NAME xmp_set_properties SOURCES ${PM_FUZZ_DIR}/xmp_set_properties_fuzz.cpp LIBS pm_decode pm_xmp)
endif()
