# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzz target of the DNG writers' source reading: the TIFF directory walker and the XMP packet.
pm_add_fuzz_target(NAME dng_tiff SOURCES ${PM_FUZZ_DIR}/dng_tiff_fuzz.cpp LIBS fennic_ffi_core)
