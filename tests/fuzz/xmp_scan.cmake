# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the one tag scanner of sidecar text and its readers: the develop readers (decode
# layer) and the sidecar patcher that reads the same scan.
if(TARGET pm_decode)
  pm_add_fuzz_target(NAME xmp_scan SOURCES ${PM_FUZZ_DIR}/xmp_scan_fuzz.cpp LIBS pm_decode)
endif()
