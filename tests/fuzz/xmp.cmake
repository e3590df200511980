# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the XMP sidecar readers.
pm_add_fuzz_target(NAME xmp SOURCES ${PM_FUZZ_DIR}/xmp_fuzz.cpp LIBS pm_xmp)
