# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the packet setter of element properties (and the develop writer that uses it).
if(TARGET pm_decode)
  pm_add_fuzz_target(NAME xmp_set_element SOURCES ${PM_FUZZ_DIR}/xmp_set_element_fuzz.cpp LIBS pm_decode pm_xmp)
endif()
