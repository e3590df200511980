# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the develop readers of sidecar text (decode layer).
if(TARGET pm_decode)
  pm_add_fuzz_target(NAME xmp_scan SOURCES ${PM_FUZZ_DIR}/xmp_scan_fuzz.cpp LIBS pm_decode)
endif()
